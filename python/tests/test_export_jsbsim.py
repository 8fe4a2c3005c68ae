"""JSBSim reads the exported aircraft and returns the table's loads: frozen cases at table nodes
and between them, with the moments about the nose point and about the centre of gravity, with
and without body rates; the mass and inertia as given, converted exactly."""

import os

import pytest

from exporting import OFF_PLANE_CG, Grid, database, deck_with_cg, export_jsbsim, \
    frozen_check, jsbsim_or_skip, run_jsbsim


@pytest.fixture(scope="module")
def tables(tmp_path_factory):
    """The capsule with its centre of gravity off the plane y = 0, on a grid of negative and
    positive pitch and yaw: three Mach numbers without and with rate derivatives, and one Mach
    number (a table of alpha x beta alone) with them."""
    jsbsim_or_skip()
    out = {}
    for kind, mach in (("static", "5,8,12"), ("rates", "5,8,12"), ("one Mach", "8")):
        folder = tmp_path_factory.mktemp("table")
        deck = deck_with_cg(str(folder), OFF_PLANE_CG)
        out[kind] = database(str(folder), deck, OFF_PLANE_CG, "--mach", mach, "--gamma",
                             "1.4", "--pitch", "-20:40:5", "--yaw", "-10:10:5",
                             derivatives=kind != "static")
    return out


@pytest.mark.parametrize("kind", ["static", "rates", "one Mach"])
@pytest.mark.parametrize("moments", ["nose", "cg"])
@pytest.mark.parametrize("newtonian", [False, True])
def test_frozen_loads_are_the_tables(tables, tmp_path, kind, moments, newtonian):
    root = str(tmp_path)
    folder = export_jsbsim(tables[kind], root, *(["--newtonian"] if newtonian else []),
                           moments=moments)
    # One table per axis, and per axis and rate when the table has the rate derivatives; one
    # block per Mach number of three, none for one.
    text = open(os.path.join(folder, "capsule.xml")).read()
    assert text.count("<tableData breakPoint=") == (0 if kind == "one Mach" else 3) * (
        6 if kind == "static" else 24)
    worst = frozen_check(Grid(tables[kind]), root, "capsule", moments, newtonian)
    assert worst["interpolation"] <= 1e-12 and worst["nodes"] <= 1e-12, worst


def test_mass_inertia_and_reference_values_as_given(tables, tmp_path):
    """Written in JSBSim's units, converted from the exact definitions of the foot and the
    pound, so that JSBSim's own rounded factors play no part."""
    root = str(tmp_path)
    table = tables["static"]
    export_jsbsim(table, root, moments="cg")
    out = {k: v[0] for k, v in run_jsbsim(root, "capsule", "hold.xml", "h.csv").items()}
    foot, inch, pound, g = 0.3048, 0.0254, 0.45359237, 9.80665
    slug = pound * g / foot
    grid = Grid(table)
    want = {"inertia/mass-slugs": 1500 / slug, "inertia/ixx-slugs_ft2": 400 / slug / foot ** 2,
            "inertia/iyy-slugs_ft2": 350 / slug / foot ** 2,
            "inertia/izz-slugs_ft2": 350 / slug / foot ** 2,
            "metrics/Sw-sqft": grid.ref_area / foot ** 2,
            "metrics/cbarw-ft": grid.ref_length / foot, "metrics/bw-ft": grid.ref_length / foot}
    for axis, value in zip("xyz", grid.cg):
        want["inertia/cg-%s-in" % axis] = value / inch
        want["metrics/aero-rp-%s-in" % axis] = value / inch
    for k, v in want.items():
        assert out[k] == pytest.approx(v, rel=1e-15, abs=1e-15), k
