"""Shared pieces of the package's tests: the built programs, runs of them, and checks of the
pictures they draw. The build folder comes from VORIX_BUILD_DIR (ctest sets it; by hand it
defaults to build/ of the repository), and the package is imported from its build tree."""

import csv
import os
import re
import subprocess
import xml.etree.ElementTree as ET
from typing import Optional, Sequence

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORIX_BUILD_DIR", os.path.join(SOURCE, "build"))
PLOT = os.path.join(BUILD, "vorix-plot")
VORIX = os.path.join(BUILD, "vorix")
VORIX_DB = os.path.join(BUILD, "vorix-db")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
EXAMPLES = os.path.join(SOURCE, "examples")
CAPSULE = os.path.join(EXAMPLES, "capsule.deck")


def plot(*args: str, stdin: Optional[bytes] = None, cwd: Optional[str] = None,
         env: Optional[dict] = None) -> subprocess.CompletedProcess:
    """Runs the built vorix-plot; standard output and error as bytes."""
    return subprocess.run([PLOT, *args], input=stdin if stdin is not None else b"",
                          capture_output=True, cwd=cwd, env=env, timeout=120)


def vorix_db(out: str, *args: str, deck: str = CAPSULE) -> str:
    """A table of the built vorix-db at path out."""
    subprocess.run([VORIX_DB, "--quiet", "-o", out, *args, deck], check=True, timeout=300)
    return out


def run_vorix(folder: str, deck: str) -> str:
    """A run of the built vorix on a deck in folder."""
    os.makedirs(folder, exist_ok=True)
    with open(deck, "rb") as d, open(os.path.join(folder, "console.txt"), "wb") as out:
        subprocess.run([VORIX], stdin=d, stdout=out, cwd=folder, check=True, timeout=300)
    return folder


@pytest.fixture(scope="session")
def runs(tmp_path_factory) -> dict:
    """A run of vorix on every example deck, by deck name."""
    root = tmp_path_factory.mktemp("runs")
    decks = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".deck"))
    return {d[:-5]: run_vorix(str(root / d[:-5]), os.path.join(EXAMPLES, d)) for d in decks}


@pytest.fixture(scope="session")
def sweep(tmp_path_factory) -> str:
    """The sweep that real use asks for: 5 Mach numbers x 21 pitch x 11 yaw angles, exact."""
    root = tmp_path_factory.mktemp("sweep")
    return vorix_db(str(root / "db.csv"), "--mach", "5:25:5", "--pitch", "-10:30:2",
                    "--yaw", "-10:10:2")


def check_png(path: str, width: int, height: int) -> None:
    """A valid PNG (every chunk checked by the decoder) of the size, with content: more than a
    few colours and some ink on at least 1% of its pixels."""
    from PIL import Image
    with Image.open(path) as im:
        assert im.format == "PNG", path
        im.verify()
    with Image.open(path) as im:
        im.load()
        assert im.size == (width, height), (path, im.size)
        rgb = im.convert("RGB")
        colours = rgb.getcolors(maxcolors=1 << 16)
        assert colours is None or len(colours) > 8, "%s: blank, %d colours" % (path, len(colours))
        ink = sum(n for n, c in (colours or []) if min(c) < 200) if colours else width * height
        assert ink >= 0.01 * width * height, "%s: next to no ink" % path


def svg_text(path: str) -> str:
    """The text of a well-formed SVG file."""
    root = ET.parse(path).getroot()
    assert root.tag.endswith("svg"), path
    return " ".join(t for t in root.itertext())


def check_pdf(path: str) -> None:
    with open(path, "rb") as f:
        data = f.read()
    assert data.startswith(b"%PDF-"), path
    assert b"%%EOF" in data[-64:], path
    assert b"/Type /Page" in data, path


def one_line_error(r: subprocess.CompletedProcess, status: int) -> str:
    """The message of a failed run: the status, one line on standard error, nothing on standard
    output."""
    err = r.stderr.decode(errors="replace")
    assert r.returncode == status, (r.returncode, err)
    assert err.count("\n") == 1 and err.startswith("vorix-plot: "), err
    assert r.stdout == b""
    return err


#: The name of a temporary output as the writer makes it: ".BASE.HOST.PID.RANDOM.tmp".
TEMPORARY = re.compile(r"\..+\.[0-9]+\.[0-9a-f]{16}\.tmp\Z")


def same_as_the_program(t, data: bytes, folder) -> None:
    """A table of the package (database or trim) against the program's CSV `data`: the same
    columns in order, every number the double its field reads back as (an empty field NaN), the
    text columns as read, and to_csv the same bytes, as text and as a file written whole in the
    empty `folder`."""
    import numpy as np
    rows = list(csv.reader(data.decode().splitlines()))
    header, body = rows[0], rows[1:]
    assert list(t.columns) == header
    assert len(t) == len(body)
    for i, name in enumerate(header):
        fields = [r[i] for r in body]
        got = t[name]
        if name in ("method", "deck_warnings"):
            assert got.tolist() == fields
        elif name in ("case", "seed") and fields[0] != "":
            assert got.dtype == np.uint64 and got.tolist() == [int(f) for f in fields]
        else:
            want = np.asarray([float(f) if f else np.nan for f in fields], dtype=np.float64)
            assert np.array_equal(np.asarray(got, dtype=np.float64).view(np.uint64),
                                  want.view(np.uint64)), name
    assert t.to_csv() == data.decode()
    t.to_csv(os.path.join(folder, "python.csv"))
    with open(os.path.join(folder, "python.csv"), "rb") as f:
        assert f.read() == data
    assert os.listdir(folder) == ["python.csv"]  # no temporary file left


def leftovers(folder: str) -> Sequence[str]:
    """Temporary outputs (files or folders) left in a folder tree."""
    return [os.path.join(d, f) for d, ds, fs in os.walk(folder) for f in (*ds, *fs)
            if TEMPORARY.match(f)]
