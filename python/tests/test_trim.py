"""vorix.trim against the program vorix-db trim: the same rows to the last bit and the same CSV
byte for byte over every example deck and several thread counts; combinations without a trim
point; the trim points themselves; bad input."""

import csv
import os
import subprocess
import warnings

import numpy as np
import pytest

import vorix
from conftest import CAPSULE, EXAMPLES, VORIX_DB, same_as_the_program

DECKS = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".deck"))
#: Two Mach numbers and gammas (one search serves them all), centres of gravity on and off the
#: axis, yaw from the side.
GRID = {"mach": "5,25", "gamma": "1.2,1.4", "cg-x": "0.3,0.9", "cg-z": "0,-0.05", "yaw": "0,7.5"}
KEYWORDS = {"mach": [5, 25], "gamma": np.array([1.2, 1.4]), "cg_x": "0.3,0.9", "cg_z": (0, -0.05),
            "yaw": [0, 7.5]}


def program_trim(tmp_path, deck, pitch_range, jobs, grid=GRID):
    """vorix-db trim's table: its bytes and its rows as fields."""
    out = tmp_path / "trim.csv"
    args = [VORIX_DB, "trim", "--quiet", "--allow-warnings", "--jobs", str(jobs), "-o", str(out)]
    if pitch_range is not None:
        args += ["--pitch-range", pitch_range]
    for k, v in grid.items():
        args += ["--" + k, v]
    subprocess.run(args + [deck], check=True, timeout=300)
    data = out.read_bytes()
    out.unlink()
    return data, list(csv.reader(data.decode().splitlines()))


@pytest.mark.parametrize("deck", DECKS)
@pytest.mark.parametrize("pitch_range, given, program_jobs, jobs", [
    (None, None, 1, 3),
    ("-30:60", (-30, 60), 4, 1),
])
def test_the_programs_rows_and_csv(tmp_path, deck, pitch_range, given, program_jobs, jobs):
    path = os.path.join(EXAMPLES, deck)
    data, rows = program_trim(tmp_path, path, pitch_range, program_jobs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vorix.VorixWarning)
        t = vorix.trim(path, pitch_range=given, jobs=jobs, allow_warnings=True, **KEYWORDS)
    # Every combination has at least its one row.
    assert len(rows) - 1 >= 2 * 2 * 2 * 2 * 2
    same_as_the_program(t, data, str(tmp_path))


def test_trim_points_are_where_the_moment_vanishes():
    t = vorix.trim(CAPSULE, cg_x=[0.3, 0.5], pitch_range=(-60, 60))
    points = ~np.isnan(t["trim_pitch_deg"])
    assert points.all() and len(t) >= 2
    for k in range(len(t)):
        # The table's point, computed again as a database row at its pitch: the pitching moment
        # about the centre of gravity is 0 there, its slope is the table's, and its sign is what
        # `stable` says.
        row = vorix.database(CAPSULE, cg_x=t["cg_x"][k], pitch=t["trim_pitch_deg"][k],
                             yaw=t["yaw_deg"][k], derivatives=True)
        assert abs(row["Cm_y_cg"][0]) <= 1e-12
        assert row["dCm_y_cg_dpitch"][0] == pytest.approx(t["dCm_y_cg_dpitch"][k], rel=1e-9)
        assert row["CD"][0] == pytest.approx(t["CD"][k], rel=1e-12)
        assert t["stable"][k] == (1.0 if t["dCm_y_cg_dpitch"][k] < 0 else 0.0)
    # Moving the centre of gravity aft moves the trim: the two centres give different points.
    assert len(set(t["trim_pitch_deg"][t["cg_x"] == 0.3]) &
               set(t["trim_pitch_deg"][t["cg_x"] == 0.5])) == 0


def test_a_combination_without_a_trim_point(tmp_path):
    # The sphere-cone about a centre of gravity far forward over a small range: no trim point,
    # one row of the combination with its trim fields empty (NaN).
    deck = os.path.join(EXAMPLES, "sphere_cone.deck")
    data, rows = program_trim(tmp_path, deck, "5:10", 1, {"cg-x": "0.05", "cg-z": "0.3"})
    t = vorix.trim(deck, cg_x=0.05, cg_z=0.3, pitch_range="5:10", allow_warnings=True)
    assert t.to_csv() == data.decode()
    assert len(t) == 1 and np.isnan(t["trim_pitch_deg"][0]) and np.isnan(t["stable"][0])
    assert t["cg_x"][0] == 0.05 and not np.isnan(t["mach"][0])
    assert "0 trim points" in repr(t)
    frame = t.to_pandas()
    assert list(frame.columns) == list(t.columns) and frame["CD"].isna().all()


BAD = [
    ({"pitch_range": "10:0"}, ValueError, "pitch_range"),
    ({"pitch_range": "-200:0"}, ValueError, "pitch_range"),
    ({"pitch_range": "a:b"}, ValueError, "pitch_range"),
    ({"pitch_range": (0,)}, TypeError, "pitch_range: expected (low, high) in degrees"),
    ({"pitch_range": (0, "1")}, TypeError, "pitch_range: expected (low, high) in degrees"),
    ({"pitch_range": 5}, TypeError, "pitch_range: expected (low, high) in degrees"),
    ({"pitch": [0, 10]}, TypeError, "trim() got an unexpected keyword argument 'pitch'"),
    ({"method": "mc"}, TypeError, "trim() got an unexpected keyword argument 'method'"),
    ({"yaw": "x"}, ValueError, "yaw: 'x' is not a number"),
    ({"jobs": 0}, ValueError, "jobs: '0' is not a whole number from 1 to 4096"),
    ({"cg": (1, 0)}, TypeError, "cg: expected the point (x, y, z) of three numbers"),
    ({"allow_warnings": None}, TypeError, "allow_warnings: expected True or False"),
]


@pytest.mark.parametrize("keywords, error, message", BAD)
def test_bad_values(tmp_path, monkeypatch, keywords, error, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as e:
        vorix.trim(CAPSULE, **keywords)
    assert str(e.value).startswith(message), str(e.value)
    assert "\n" not in str(e.value)
    assert os.listdir(tmp_path) == []
    with pytest.raises(OSError, match="cannot create the output"):
        vorix.trim(CAPSULE, pitch_range=(0, 30)).to_csv(str(tmp_path / "no" / "t.csv"))
