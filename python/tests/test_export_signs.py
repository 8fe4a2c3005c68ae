"""Every sign of the exporter's mapping shows: flipped one at a time (the axes, the rates, the
frame of the locations), each fails the frozen check, and those of the pitch axis, the normal
force and the pitch and yaw damping fail the free flight too. The unflipped exporter, run the same
way, passes both."""

import os

import pytest

from exporting import CAPSULE, CAPSULE_CG, FLIGHT_GRID, FLIGHT_START, FLIGHT_TRIM_MACH, \
    OFF_PLANE_CG, Grid, database, deck_with_cg, flight_check, frozen_check, jsbsim_or_skip, \
    run_jsbsim, trim
from vorix.export import _jsbsim, cli

SIGNS = ([("AXES", k, a[0]) for k, a in enumerate(_jsbsim.AXES)] +
         [("RATES_FROM_JSBSIM", k, "rate " + r[0]) for k, r in enumerate(
             _jsbsim.RATES_FROM_JSBSIM)] +
         [("FRAME", k, "frame " + "xyz"[k]) for k in range(3)])


def _flipped(name: str, k: int):
    value = list(getattr(_jsbsim, name))
    if name == "FRAME":
        value[k] = -value[k]
    else:
        entry = list(value[k])
        entry[-1] = -entry[-1]
        value[k] = tuple(entry)
    return tuple(value)


def _export(table: str, root: str, moments: str, *options: str) -> None:
    status = cli.main(["jsbsim", table, "-o", os.path.join(root, "aircraft"), "--name",
                       "capsule", "--mass", "1500", "--inertia", "400,350,350", "--moments",
                       moments, *options])
    assert status == 0


@pytest.fixture(scope="module")
def tables(tmp_path_factory):
    jsbsim_or_skip()
    folder = str(tmp_path_factory.mktemp("frozen"))
    deck = deck_with_cg(folder, OFF_PLANE_CG)
    frozen = database(folder, deck, OFF_PLANE_CG, "--mach", "5,8,12", "--gamma", "1.4",
                      "--pitch", "-20:40:5", "--yaw", "-10:10:5", derivatives=True)
    folder = str(tmp_path_factory.mktemp("flight"))
    flight = database(folder, CAPSULE, CAPSULE_CG, *FLIGHT_GRID, derivatives=True)
    return frozen, flight, trim(folder, CAPSULE, FLIGHT_TRIM_MACH, CAPSULE_CG)


def _frozen_failures(table: str, root: str) -> list:
    failures = []
    for moments in ("nose", "cg"):
        _export(table, os.path.join(root, moments), moments)
        try:
            frozen_check(Grid(table), os.path.join(root, moments), "capsule", moments)
        except AssertionError as e:
            failures.append("%s: %s" % (moments, str(e).splitlines()[0]))
    return failures


def test_the_exporter_run_in_process_passes(tables, tmp_path):
    assert _frozen_failures(tables[0], str(tmp_path)) == []


@pytest.mark.parametrize("name, k, what", SIGNS, ids=[s[2] for s in SIGNS])
def test_a_flipped_sign_fails_the_frozen_check(tables, tmp_path, monkeypatch, name, k, what):
    monkeypatch.setattr(_jsbsim, name, _flipped(name, k))
    failures = _frozen_failures(tables[0], str(tmp_path))
    assert failures, "the flipped sign of %s went unnoticed" % what
    print(what, failures)


FLIGHT = [("none", None, None), ("PITCH", "AXES", 4), ("NORMAL", "AXES", 2),
          ("pitch damping", "RATES_FROM_JSBSIM", 1), ("yaw damping", "RATES_FROM_JSBSIM", 2)]


@pytest.mark.parametrize("what, name, k", FLIGHT, ids=[f[0] for f in FLIGHT])
def test_a_flipped_sign_fails_the_free_flight(tables, tmp_path, monkeypatch, what, name, k):
    _, table, trim = tables
    if name is not None:
        monkeypatch.setattr(_jsbsim, name, _flipped(name, k))
    root = str(tmp_path)
    _export(table, root, "nose", *FLIGHT_START)
    log = run_jsbsim(root, "capsule", "fly.xml", "flight.csv")
    if name is None:
        flight_check(log, trim, 8)
    else:
        with pytest.raises(AssertionError):
            flight_check(log, trim, 8)
