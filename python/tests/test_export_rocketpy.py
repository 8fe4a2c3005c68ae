"""RocketPy's surface files rebuilt with RocketPy's documented conventions give back the table's
forces and moments, and its projected angles go back to the table's pitch and yaw.

RocketPy's conventions, as its user guide gives them: z_B along the axis towards the nose;
alpha = atan(V_y / V_z) and beta = atan(V_x / V_z) of the body's velocity relative to the air;
F_B = (Y, -N, -A) from cY, cN, cA; moments cm, cn, cl about x_B, y_B, z_B; the aeroballistic
normal force and moment split by RocketPy into the plane of the crossflow. Its x_B and y_B are a
roll of the body away from each other: the export takes x_B = y, y_B = -z (ROCKETPY below), and
the test checks that this gives RocketPy's angles the values its guide states."""

import csv
import itertools
import json
import math
import os

import numpy as np
import pytest

from exporting import CAPSULE, CAPSULE_CG, Grid, database, export
from vorix.export import _rocketpy, cli, from_rocketpy, to_rocketpy

#: RocketPy's body axes (rows) in the table's.
ROCKETPY = np.array([[0.0, 1.0, 0.0], [0.0, 0.0, -1.0], [-1.0, 0.0, 0.0]])


def velocity(pitch: float, yaw: float) -> np.ndarray:
    """The body's velocity relative to the air in RocketPy's axes (radians)."""
    stream = np.array([math.cos(yaw) * math.cos(pitch), -math.sin(yaw),
                       math.cos(yaw) * math.sin(pitch)])
    return ROCKETPY @ -stream


@pytest.fixture(scope="module")
def tables(tmp_path_factory):
    out = {}
    for name, grid in (("three", ("--mach", "5,8,12")), ("one", ("--mach", "8"))):
        folder = str(tmp_path_factory.mktemp(name))
        out[name] = database(folder, CAPSULE, CAPSULE_CG, *grid, "--gamma", "1.4", "--pitch",
                             "-20:40:5", "--yaw", "-10:10:5")
    return out


def read_surface(path: str):
    """A coefficient file: its header and its rows as {node: value}."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], {tuple(float(v) for v in r[:-1]): float(r[-1]) for r in rows[1:]}


def test_the_frame_gives_rocketpys_angles():
    assert np.allclose(np.cross(ROCKETPY[0], ROCKETPY[1]), ROCKETPY[2])
    assert np.allclose(ROCKETPY @ [-1, 0, 0], [0, 0, 1])  # z_B towards the nose
    for pitch, yaw in itertools.product(np.radians([-80, -30, -5, 0, 7, 45, 85]),
                                        np.radians([-75, -10, 0, 3, 40, 88])):
        v = velocity(pitch, yaw)
        alpha, beta = math.atan(v[1] / v[2]), math.atan(v[0] / v[2])
        assert alpha == pytest.approx(pitch, abs=1e-14)
        assert math.tan(beta) == pytest.approx(math.tan(yaw) / math.cos(pitch), rel=1e-13)
        assert to_rocketpy(pitch, yaw) == pytest.approx((alpha, beta), abs=1e-14)


def test_the_projected_angles_round_trip():
    for pitch, yaw in itertools.product(np.radians(np.linspace(-89, 89, 37)),
                                        np.radians(np.linspace(-89, 89, 37))):
        back = from_rocketpy(*to_rocketpy(pitch, yaw))
        assert back == pytest.approx((pitch, yaw), abs=1e-12)
    for alpha, beta in itertools.product(np.radians(np.linspace(-89, 89, 19)),
                                         np.radians(np.linspace(-89, 89, 19))):
        assert to_rocketpy(*from_rocketpy(alpha, beta)) == pytest.approx((alpha, beta),
                                                                         abs=1e-12)


def _table_loads(grid: Grid, mach: float, pitch: float, yaw: float):
    force = np.array([grid.at("mn_" + c, mach, pitch, yaw) for c in ("CA", "CN_y", "CN_z")])
    moment = np.array([grid.at("mn_" + c, mach, pitch, yaw) for c in ("Cm_x_O", "Cm_y_O",
                                                                      "Cm_z_O")])
    return force, moment


def body_deviation(folder: str, grid: Grid) -> float:
    """The largest deviation of the loads rebuilt from the body-frame files from the table's,
    over every node of the files, checking their layout on the way: the header, a rectangular
    grid of RocketPy's alpha and beta (and Mach), and vorix-db's values where a node is the
    table's own (no pitch or no yaw)."""
    several = len(grid.machs) > 1
    names = ("alpha", "beta", "mach") if several else ("alpha", "beta")
    files = {}
    for c in ("cN", "cY", "cA", "cm", "cn", "cl"):
        header, rows = read_surface(os.path.join(folder, "body", c + ".csv"))
        assert header == [*names, c]
        files[c] = rows
    nodes = {(a, b, m)[:len(names)] for a, b, m in itertools.product(
        np.radians(grid.pitches), np.radians(grid.yaws), grid.machs)}
    for c, rows in files.items():
        assert set(rows) == nodes, c
    worst, exact = 0.0, 0
    for node in sorted(nodes):
        alpha, beta = node[0], node[1]
        mach = node[2] if several else grid.machs[0]
        v = np.array([math.tan(beta), math.tan(alpha), 1.0])
        stream = -(ROCKETPY.T @ (v / np.linalg.norm(v)))
        pitch = math.degrees(math.atan2(stream[2], stream[0]))
        yaw = math.degrees(math.asin(-stream[1]))
        f_b = np.array([files["cY"][node], -files["cN"][node], -files["cA"][node]])
        m_b = np.array([files["cm"][node], files["cn"][node], files["cl"][node]])
        force, moment = _table_loads(grid, mach, pitch, yaw)
        worst = max(worst, np.abs(ROCKETPY.T @ f_b - force).max(),
                    np.abs(ROCKETPY.T @ m_b - moment).max())
        key = (mach, grid.pitches[int(np.argmin(np.abs(np.radians(grid.pitches) - alpha)))],
               grid.yaws[int(np.argmin(np.abs(np.radians(grid.yaws) - beta)))])
        if key[1] == 0 or key[2] == 0:
            row = grid.rows[key]
            want = np.array([float(row["mn_" + c]) for c in ("CA", "CN_y", "CN_z")])
            worst = max(worst, np.abs(ROCKETPY.T @ f_b - want).max())
            exact += 1
    assert exact == len(grid.machs) * (len(grid.pitches) + len(grid.yaws) - 1)
    return worst


@pytest.mark.parametrize("which", ["three", "one"])
def test_the_body_form_rebuilds_the_tables_loads(tables, tmp_path, which):
    table = tables[which]
    r = export("rocketpy", table, "-o", str(tmp_path / "surface"))
    assert r.returncode == 0 and r.stderr == "", r.stderr
    assert body_deviation(str(tmp_path / "surface"), Grid(table)) <= 1e-12


SIGNS = [("BODY_AXES", k) for k in range(3)] + [("FORCE", k) for k in range(3)]


@pytest.mark.parametrize("name, k", SIGNS)
def test_a_flipped_sign_fails_the_rebuild(tables, tmp_path, monkeypatch, name, k):
    value = [list(e) for e in getattr(_rocketpy, name)]
    value[k][1] = -value[k][1]
    monkeypatch.setattr(_rocketpy, name, tuple(tuple(e) for e in value))
    assert cli.main(["rocketpy", tables["three"], "-o", str(tmp_path / "s"), "--form",
                     "body"]) == 0
    assert body_deviation(str(tmp_path / "s"), Grid(tables["three"])) > 1e-3


def test_the_aeroballistic_form_rebuilds_the_tables_loads(tables, tmp_path):
    table = tables["three"]
    grid = Grid(table)
    r = export("rocketpy", table, "-o", str(tmp_path / "surface"), "--form", "aeroballistic")
    assert r.returncode == 0 and r.stderr == "", r.stderr
    assert sorted(os.listdir(tmp_path / "surface")) == ["aeroballistic", "surface.json"]
    files = {}
    for c in ("cN", "cA", "cm"):
        header, rows = read_surface(str(tmp_path / "surface" / "aeroballistic" / (c + ".csv")))
        assert header == ["alpha_total", "mach", c]
        files[c] = rows
    angles = sorted({n[0] for n in files["cN"]})
    assert angles == pytest.approx(np.radians([p for p in grid.pitches if p >= 0]), abs=0)
    for mach in grid.machs:
        assert files["cN"][(0.0, mach)] == 0 and files["cm"][(0.0, mach)] == 0
    # Every node of the table whose total angle is one of the files': the plane of the pitch
    # (either sign) and that of the yaw.
    cases = [(p, 0.0) for p in grid.pitches] + [(0.0, y) for y in grid.yaws
                                                if abs(y) in grid.pitches]
    for mach, (pitch, yaw) in itertools.product(grid.machs, cases):
        total = math.radians(max(abs(pitch), abs(yaw)))
        v = velocity(math.radians(pitch), math.radians(yaw))
        assert math.acos(v[2]) == pytest.approx(total, abs=1e-14)
        node = (min(angles, key=lambda a: abs(a - total)), mach)
        n, a, m = files["cN"][node], files["cA"][node], files["cm"][node]
        cross = np.hypot(v[0], v[1])
        cx, cy = (v[0] / cross, v[1] / cross) if cross > 0 else (0.0, 0.0)
        f_b = np.array([-n * cx, -n * cy, -a])
        m_b = m * np.array([cy, -cx, 0.0])
        row = grid.rows[(mach, pitch, yaw)]
        force = [float(row["mn_" + c]) for c in ("CA", "CN_y", "CN_z")]
        moment = [float(row["mn_" + c]) for c in ("Cm_x_O", "Cm_y_O", "Cm_z_O")]
        assert np.abs(ROCKETPY.T @ f_b - force).max() <= 1e-12, (mach, pitch, yaw)
        assert np.abs(ROCKETPY.T @ m_b - moment).max() <= 1e-12, (mach, pitch, yaw)


def test_the_surface_says_what_it_is(tables, tmp_path):
    table = tables["three"]
    grid = Grid(table)
    r = export("rocketpy", table, "-o", str(tmp_path / "s"), "--newtonian")
    assert r.returncode == 0, r.stderr
    s = json.load(open(tmp_path / "s" / "surface.json"))
    assert s["reference_area"] == grid.ref_area and s["reference_length"] == grid.ref_length
    assert s["theory"] == "Newtonian" and s["angles"] == "radians"
    assert s["center_of_gravity_of_the_table"] == list(grid.cg)
    for form, names in (("body", ("cN", "cY", "cA", "cm", "cn", "cl")),
                        ("aeroballistic", ("cN", "cA", "cm"))):
        assert sorted(s[form]) == sorted(names)
        for c, path in s[form].items():
            assert os.path.isfile(tmp_path / "s" / path)
    # --newtonian: the Newtonian coefficients, cp0_half times smaller than the others.
    _, rows = read_surface(str(tmp_path / "s" / "aeroballistic" / "cA.csv"))
    row = grid.rows[(8.0, 10.0, 0.0)]
    assert rows[(math.radians(10), 8.0)] == float(row["CA"])
