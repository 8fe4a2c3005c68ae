"""vorix.surface: the data behind vorix-db --vtk, as arrays, and the same VTK file."""

import os
import subprocess

import numpy as np
import pytest

import vorix
from conftest import CAPSULE, EXAMPLES, VORIX_DB

DECKS = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".deck"))


def vtk_section(text, head, count, width):
    """The `count` rows of `width` numbers after the line that starts with `head`, as the single
    precision numbers that the file writes."""
    lines = text.splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith(head)) + 1
    if lines[at].startswith("LOOKUP_TABLE") or lines[at] == "int":
        at += 1
    return np.array([line.split() for line in lines[at:at + count]], dtype=np.float32).reshape(
        count, width)


@pytest.mark.filterwarnings("ignore::vorix.DeckWarning")
@pytest.mark.parametrize("deck", DECKS)
@pytest.mark.parametrize("attitude", [None, (37.5, -12)])
def test_the_programs_surface(tmp_path, deck, attitude):
    path = os.path.join(EXAMPLES, deck)
    args = [VORIX_DB, "--quiet", "--allow-warnings", "-o", str(tmp_path / "t.csv"), "--vtk",
            str(tmp_path / "db.vtk")]
    if attitude:
        args += ["--pitch", str(attitude[0]), "--yaw", str(attitude[1])]
    subprocess.run(args + [path], check=True, timeout=120)
    s = vorix.surface(path, *(attitude or ()))
    s.to_vtk(tmp_path / "py.vtk")
    text = (tmp_path / "db.vtk").read_text()
    assert (tmp_path / "py.vtk").read_text() == text
    n, m = len(s.points), len(s.quads)
    assert s.normals.shape == (n, 3) and s.cp.shape == s.visible.shape == (n,)
    assert s.blocks.shape == (m,) and s.quads.max() < n
    # The file's single-precision values are the arrays' values.
    assert np.array_equal(vtk_section(text, "POINTS", n, 3), s.points.astype(np.float32))
    assert np.array_equal(vtk_section(text, "SCALARS Cp", n, 1)[:, 0], s.cp.astype(np.float32))
    assert np.array_equal(vtk_section(text, "visible 1", n, 1)[:, 0], s.visible)
    # The stream comes from the deck's attitude or the one given; a point is visible where its
    # normal faces the stream, with Cp = 2 sin^2 of its inclination there and 0 elsewhere.
    body = vorix.Body(path)
    pitch, yaw = attitude or (body.conditions["pitch_deg"], body.conditions["yaw_deg"])
    p, y = np.radians(pitch), np.radians(yaw)
    assert np.allclose(s.free_stream, [np.cos(y) * np.cos(p), -np.sin(y), np.cos(y) * np.sin(p)],
                       atol=1e-15)
    facing = s.normals @ s.free_stream
    clear = np.abs(facing) > 1e-12
    assert np.array_equal(s.visible[clear], facing[clear] < 0)
    assert np.allclose(s.cp, np.where(s.visible, 2 * facing ** 2, 0), atol=1e-12, rtol=0)


def test_arrays_over_the_cores_vectors():
    s = vorix.surface(CAPSULE, 10, 0)
    for a in (s.points, s.normals, s.cp, s.quads, s.blocks, s.free_stream):
        assert not a.flags.owndata and not a.flags.writeable
        assert type(a.base).__name__ == "Surface"
    assert not s.visible.flags.writeable and s.visible.dtype == bool
    assert s.pitch == 10 and s.yaw == 0


@pytest.mark.parametrize("args, error, message", [
    (("x",), TypeError, "pitch: expected a number of degrees, not str"),
    ((None, [1, 2]), TypeError, "yaw: expected a number of degrees, not list"),
    ((float("nan"),), ValueError, "pitch: 'nan' is not a number"),
    ((0, float("-inf")), ValueError, "yaw: '-inf' is not a number"),
    ((True,), TypeError, "pitch: expected a number of degrees, not bool"),
])
def test_bad_attitudes(args, error, message):
    with pytest.raises(error) as e:
        vorix.surface(CAPSULE, *args)
    assert str(e.value).startswith(message), str(e.value)


def test_a_surface_that_cannot_be_written(tmp_path):
    s = vorix.surface(CAPSULE)
    with pytest.raises(OSError, match="cannot create the output"):
        s.to_vtk(tmp_path / "no" / "s.vtk")
    assert os.listdir(tmp_path) == []
