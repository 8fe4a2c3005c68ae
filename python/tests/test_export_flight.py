"""A free flight in JSBSim of the exported capsule, started well off trim with a sideslip, with the
damping from the table: the angle of attack swings about the trim of vorix-db for the capsule's
centre of gravity and settles there, the sideslip dies out."""

import pytest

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
