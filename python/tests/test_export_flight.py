"""A free flight in JSBSim of the exported capsule, started well off trim with a sideslip, with the
damping from the table: the angle of attack swings about the trim of vorix-db for the capsule's
centre of gravity and settles there, the sideslip dies out; and the README's example."""

import csv
import os
import shlex
import subprocess
from typing import List

import numpy as np
import pytest

from conftest import BUILD, SOURCE, VORIX_DB
from exporting import CAPSULE, CAPSULE_CG, database, export_jsbsim, fine_trim, flight_check, \
    jsbsim_or_skip, run_jsbsim

START = ("--start-mach", "8", "--start-pitch", "25", "--start-yaw", "8", "--duration", "40")


@pytest.fixture(scope="module")
def capsule(tmp_path_factory):
    """The capsule's table (pitch and yaw every 2.5 deg, Mach numbers over the whole flight) and
    its trim at Mach 8."""
    jsbsim_or_skip()
    folder = str(tmp_path_factory.mktemp("capsule"))
    table = database(folder, CAPSULE, CAPSULE_CG, "--mach", "3,5,8,12", "--gamma", "1.4",
                     "--pitch", "-20:40:2.5", "--yaw", "-10:10:2.5", rates="damped")
    return table, fine_trim(folder, CAPSULE, 8)


@pytest.mark.parametrize("moments", ["nose", "cg"])
def test_the_capsule_settles_at_its_trim(capsule, tmp_path, moments):
    table, trim = capsule
    root = str(tmp_path)
    export_jsbsim(table, root, *START, moments=moments)
    log = run_jsbsim(root, "capsule", "fly.xml", "flight.csv")
    assert log["Time"][-1] >= 40 - 1e-9
    assert abs(log["aero/alpha-deg"][0] - 25) < 1e-9 and abs(log["aero/beta-deg"][0] - 8) < 1e-9
    figures = flight_check(log, trim, 8)
    # The capsule stays within the table's Mach numbers, so that no lookup is clamped in Mach.
    assert 3 < log["velocities/mach"].min() and log["velocities/mach"].max() <= 8 + 1e-9
    print(moments, figures)


def _readme_commands() -> List[str]:
    text = open(os.path.join(SOURCE, "README.md")).read()
    start = text.index("```sh\n", text.index("#### Flying the capsule in JSBSim")) + len("```sh\n")
    return text[start:text.index("```", start)].strip().splitlines()


def test_the_readmes_example_flies(tmp_path):
    """The README's commands, as written but for the folders (the build folder, JSBSim's, and a
    scratch folder for /tmp/vorix-jsbsim)."""
    jsbsim = jsbsim_or_skip()
    scratch = str(tmp_path / "vorix-jsbsim")
    lines = _readme_commands()
    assert lines[0] == "mkdir -p /tmp/vorix-jsbsim" and lines[1].startswith("build/vorix-db ")

    def placed(line: str) -> str:
        words = []
        for w in shlex.split(line):
            for old, new in (("build/", BUILD + "/"), (".deps/jsbsim/JSBSim", jsbsim),
                             ("examples/", os.path.join(SOURCE, "examples") + "/")):
                if w.startswith(old):
                    w = new + w[len(old):]
            words.append(shlex.quote(w.replace("/tmp/vorix-jsbsim", scratch)))
        return " ".join(words)
    subprocess.run(placed(lines[0]), shell=True, check=True)
    words = shlex.split(lines[1])
    help_text = subprocess.run([VORIX_DB, "--help"], capture_output=True, text=True).stdout
    if "--derivatives" in help_text:
        subprocess.run(placed(lines[1]), shell=True, check=True, cwd=SOURCE)
    else:
        # TEMPORARY, until vorix-db writes the rate-derivative columns (--derivatives): the table
        # of the README's grid from the tests' stand-in.
        grid = [w for w in words[1:-1] if w not in ("--quiet", "--derivatives")]
        out = grid.index("-o")
        table = placed(grid.pop(out + 1))
        grid.pop(out)
        made = database(str(tmp_path), CAPSULE, CAPSULE_CG, *grid, rates="damped")
        os.replace(made, table)
    for line in lines[2:]:
        r = subprocess.run(placed(line), shell=True, cwd=SOURCE, capture_output=True, text=True)
        assert r.returncode == 0, (line, r.stdout[-2000:], r.stderr[-2000:])
    with open(os.path.join(scratch, "capsule_log.csv"), newline="") as f:
        rows = list(csv.reader(f))
    log = {c: np.array([float(r[k]) for r in rows[1:]]) for k, c in enumerate(rows[0])}
    flight_check(log, fine_trim(str(tmp_path), CAPSULE, 8), 8)
    with open(os.path.join(scratch, "hold.csv"), newline="") as f:
        hold = next(csv.DictReader(f))
    assert float(hold["Time"]) == 0 and abs(float(hold["aero/alpha-deg"]) - 10) < 1e-9
    assert abs(float(hold["aero/beta-deg"]) - 5) < 1e-9
