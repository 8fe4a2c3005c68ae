"""The examples of examples/python, run as a user runs them, with what they say checked."""

import csv
import importlib
import os
import re
import subprocess
import sys

import pytest

import vorix
from conftest import CAPSULE, EXAMPLES, VORIX_DB, check_png

SCRIPTS = os.path.join(EXAMPLES, "python")


def run(script, *args):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vorix.__file__)))
    return subprocess.run([os.path.join(SCRIPTS, script), *args], capture_output=True,
                          text=True, env=env, timeout=120)


def script_module(name):
    """An example imported as a module, for its functions."""
    sys.path.insert(0, SCRIPTS)
    try:
        return importlib.import_module(name)
    finally:
        sys.path.remove(SCRIPTS)


def test_sweep_into_a_dataframe(tmp_path):
    r = run("sweep.py", str(tmp_path / "sweep.csv"))
    assert r.returncode == 0 and r.stderr == "", r.stderr
    blocks = r.stdout.split("\n\n")
    assert len(blocks) == 2
    assert len(blocks[0].splitlines()) == 1 + 7 and len(blocks[1].splitlines()) == 1 + 5
    subprocess.run([VORIX_DB, "--quiet", "--mach", "5,10,15,20,25", "--pitch", "-30:30:2",
                    "--yaw", "0", "-o", str(tmp_path / "db.csv"), CAPSULE], check=True)
    assert (tmp_path / "sweep.csv").read_bytes() == (tmp_path / "db.csv").read_bytes()


def test_design_loop_with_scipy():
    r = run("design.py", "0.8", "12")
    assert r.returncode == 0 and r.stderr == "", r.stderr
    m = re.fullmatch(r"half angle (\S+) deg: L/D (\S+) at pitch 12 deg \(\d+ evaluations\)\n",
                     r.stdout)
    assert m, r.stdout
    design = script_module("design")
    # The angle found gives the L/D asked for, and a degree either side does not.
    angle = float(m.group(1))
    assert abs(design.lift_to_drag(angle, 12) - 0.8) < 1e-8
    assert abs(design.lift_to_drag(angle + 1, 12) - 0.8) > 1e-2
    r = run("design.py", "5")
    assert r.returncode == 1
    assert r.stderr == "design.py: no half angle from 5 to 45 degrees gives L/D 5 at pitch 10\n"


def test_trim_against_the_centre_of_gravity(tmp_path):
    r = run("trim_cg.py", str(tmp_path / "trim.png"))
    assert r.returncode == 0 and r.stderr == "", r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("cg_x [m]  trim pitch [deg]  L/D")
    printed = [[float(v) for v in line.split()] for line in lines[1:]]
    # The stable rows of vorix-db trim's table of the same grid, in its order, to the digits
    # printed.
    subprocess.run([VORIX_DB, "trim", "--quiet", "--cg-x", "0.2:0.8:0.05", "--pitch-range",
                    "-60:60", "-o", str(tmp_path / "trim.csv"), CAPSULE], check=True)
    with open(tmp_path / "trim.csv") as f:
        rows = [r for r in csv.DictReader(f) if r["stable"] == "1"]
    assert len(printed) == len(rows) == 13
    for got, row in zip(printed, rows):
        want = [float(row[c]) for c in ("cg_x", "trim_pitch_deg", "L_D", "dCm_y_cg_dpitch",
                                        "dCm_y_cg_dq")]
        assert got == pytest.approx(want, abs=6e-6), (got, want)
    check_png(str(tmp_path / "trim.png"), 1200, 900)


def test_design_loop_that_trims_at_a_chosen_lift_to_drag_ratio():
    r = run("trim_design.py", "0.1")
    assert r.returncode == 0 and r.stderr == "", r.stderr
    m = re.fullmatch(r"half angle (\S+) deg: trims at pitch (\S+) deg with L/D (\S+) "
                     r"\(\d+ evaluations\)\n", r.stdout)
    assert m, r.stdout
    trim_design = script_module("trim_design")
    # The angle found trims stably at the L/D asked for, and a degree either side does not.
    angle = float(m.group(1))
    pitch, ld = trim_design.trimmed(angle)
    assert abs(ld - 0.1) < 1e-8 and pitch == pytest.approx(float(m.group(2)), abs=1e-6)
    assert abs(trim_design.trimmed(angle + 1)[1] - 0.1) > 1e-3
    assert abs(trim_design.trimmed(angle - 1)[1] - 0.1) > 1e-3
    r = run("trim_design.py", "2")
    assert r.returncode == 1
    assert r.stderr.startswith("trim_design.py: no half angle from 10 to 40 degrees trims at "
                               "L/D 2 (from ")


def test_the_readmes_example(tmp_path, monkeypatch, capsys):
    # The command and the Python block of the README's section on the package, run as they
    # stand: the command from the repository with this build's package, the block with its deck
    # found from the repository and its files written here.
    source = os.path.dirname(EXAMPLES)
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("## Python: the package vorix"):]
    command = section[section.index("```sh\n") + 6:]
    command = command[:command.index("\n")]
    assert command.startswith("PYTHONPATH=build/python /usr/bin/python3 -c ")
    package = os.path.dirname(os.path.dirname(vorix.__file__))
    r = subprocess.run(["sh", "-c", command.replace("build/python", package, 1)], cwd=source,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stderr == "", r.stderr
    assert "[2 rows x 55 columns]" in r.stdout
    code = section[section.index("```python\n") + 10:]
    code = code[:code.index("```\n")]
    monkeypatch.chdir(tmp_path)
    exec(compile(code.replace('"examples/', '"%s/' % EXAMPLES), "README.md", "exec"), {})
    assert sorted(os.listdir(tmp_path)) == ["capsule.csv", "capsule.vtk", "trim.csv"]
    printed = capsys.readouterr().out.splitlines()
    assert [line.split()[0] for line in printed] == ["15", "20", "25"]
