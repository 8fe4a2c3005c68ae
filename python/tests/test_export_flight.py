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

from conftest import BUILD, SOURCE
from exporting import CAPSULE, CAPSULE_CG, FLIGHT_GRID, FLIGHT_START, FLIGHT_TRIM_MACH, \
    database, export_jsbsim, flight_check, jsbsim_or_skip, run_jsbsim, trim


@pytest.fixture(scope="module")
def capsule(tmp_path_factory):
    """The capsule's table with its derivatives, and its trim from vorix-db trim."""
    jsbsim_or_skip()
    folder = str(tmp_path_factory.mktemp("capsule"))
    table = database(folder, CAPSULE, CAPSULE_CG, *FLIGHT_GRID, derivatives=True)
    return table, trim(folder, CAPSULE, FLIGHT_TRIM_MACH, CAPSULE_CG)


@pytest.mark.parametrize("moments", ["nose", "cg"])
def test_the_capsule_settles_at_its_trim(capsule, tmp_path, moments):
    table, trim = capsule
    root = str(tmp_path)
    export_jsbsim(table, root, *FLIGHT_START, moments=moments)
    log = run_jsbsim(root, "capsule", "fly.xml", "flight.csv")
    assert log["Time"][-1] >= 220 - 1e-9
    assert abs(log["aero/alpha-deg"][0] - 25) < 1e-9 and abs(log["aero/beta-deg"][0] - 8) < 1e-9
    figures = flight_check(log, trim, 8)
    # The capsule stays within the table's Mach numbers, so that no lookup is clamped in Mach,
    # and its angles within the table's.
    assert 4 < log["velocities/mach"].min() and log["velocities/mach"].max() < 30
    assert -20 < log["aero/alpha-deg"].min() and log["aero/alpha-deg"].max() < 40
    assert np.abs(log["aero/beta-deg"]).max() < 10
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
    for line in lines:
        r = subprocess.run(placed(line), shell=True, cwd=SOURCE, capture_output=True, text=True)
        assert r.returncode == 0, (line, r.stdout[-2000:], r.stderr[-2000:])
    with open(os.path.join(scratch, "capsule_log.csv"), newline="") as f:
        rows = list(csv.reader(f))
    log = {c: np.array([float(r[k]) for r in rows[1:]]) for k, c in enumerate(rows[0])}
    flight_check(log, trim(str(tmp_path), CAPSULE, FLIGHT_TRIM_MACH, CAPSULE_CG), 8)
    # The README's table has the derivatives: the aircraft flies with the table's damping.
    assert np.abs(log["aero/moment/PITCH_q"]).max() > 0 and \
        np.abs(log["aero/moment/YAW_r"]).max() > 0
    with open(os.path.join(scratch, "hold.csv"), newline="") as f:
        hold = next(csv.DictReader(f))
    assert float(hold["Time"]) == 0 and abs(float(hold["aero/alpha-deg"]) - 10) < 1e-9
    assert abs(float(hold["aero/beta-deg"]) - 5) < 1e-9
