"""Shared pieces of the tests of vorix-export: database tables to export, the exporter run as a
user runs it, JSBSim run on its aircraft, and the checks of what JSBSim does with it.

The checks derive what JSBSim must report from the table alone, with the frames as JSBSim
documents them, not from the exporter's own mapping: JSBSim's structural frame is the table's
body frame (x aft, y right, z up, origin at the nose point); its body frame is that turned 180 deg
about y (x forward, y right, z down); alpha = pitch, beta = yaw."""

import csv
import math
import os
import subprocess
import xml.etree.ElementTree as ET
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np
import pytest

from conftest import BUILD, CAPSULE, SOURCE, VORIX, VORIX_DB

EXPORT = os.path.join(BUILD, "vorix-export")
JSBSIM = os.environ.get("VORIX_JSBSIM", os.path.join(SOURCE, ".deps", "jsbsim", "JSBSim"))

#: The capsule's centre of gravity in the deck, and one off the plane y = 0, whose y arm shows
#: the sign of every transfer across y.
CAPSULE_CG = (0.4, 0.0, -0.03)
OFF_PLANE_CG = (0.4, 0.02, -0.03)

RATE_COEFFICIENTS = ("CA", "CN_y", "CN_z", "Cm_x_cg", "Cm_y_cg", "Cm_z_cg")
RATES = ("p", "q", "r")

#: JSBSim's body axes against the table's: x and z reversed.
TO_JSBSIM_BODY = np.array([-1.0, 1.0, -1.0])


def jsbsim_or_skip() -> str:
    """JSBSim's executable; without it the test is skipped (tools/jsbsim fetches it), except
    in CI, where that is a failure."""
    if os.access(JSBSIM, os.X_OK):
        return JSBSIM
    if os.environ.get("CI") == "true":
        pytest.fail("JSBSim is not at %s: tools/setup fetches it" % JSBSIM)
    pytest.skip("JSBSim is not at %s: run tools/jsbsim" % JSBSIM)


def export(*args: str, cwd: Optional[str] = None) -> subprocess.CompletedProcess:
    """Runs the built vorix-export; standard output and error as text."""
    return subprocess.run([EXPORT, *args], capture_output=True, text=True, cwd=cwd, timeout=300)


def deck_with_cg(folder: str, cg: Sequence[float]) -> str:
    """The capsule's deck with another centre of gravity."""
    text = open(CAPSULE).read()
    line = "0.4 0 -0.03\n"
    assert text.count(line) == 1
    path = os.path.join(folder, "capsule_cg.deck")
    with open(path, "w") as f:
        f.write(text.replace(line, "%r %r %r\n" % tuple(cg)))
    return path


def reference_values(deck: str, folder: str) -> Tuple[float, float]:
    """Reference area and length of a deck's body, as vorix prints them."""
    os.makedirs(folder, exist_ok=True)
    with open(deck, "rb") as d:
        out = subprocess.run([VORIX], stdin=d, capture_output=True, cwd=folder, check=True,
                             timeout=300).stdout.decode()
    values = {}
    for line in out.splitlines():
        for what in ("area", "length"):
            if line.strip().startswith("Reference %s:" % what):
                values[what] = float(line.split(":")[1].split()[0])
    return values["area"], values["length"]


def database(folder: str, deck: str, cg: Sequence[float], *grid: str,
             derivatives: bool = False) -> str:
    """A database table of vorix-db (with --derivatives, the stability and damping derivatives
    too), whose reference values are checked against those vorix prints for the deck and whose
    centre of gravity against `cg` (the deck's)."""
    path = os.path.join(folder, "capsule.csv")
    subprocess.run([VORIX_DB, "--quiet", *(["--derivatives"] if derivatives else []), "-o", path,
                    *grid, deck], check=True, timeout=300)
    area, length = reference_values(deck, os.path.join(folder, "vorix"))
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        assert float(r["ref_area"]) == pytest.approx(area, rel=1e-13)
        assert float(r["ref_length"]) == pytest.approx(length, rel=1e-13)
        assert tuple(float(r[c]) for c in ("cg_x", "cg_y", "cg_z")) == tuple(cg)
        assert all(rate_column(c, x) in r for c in RATE_COEFFICIENTS for x in RATES) \
            == derivatives
    return path


def rate_column(coefficient: str, rate: str) -> str:
    return "d%s_d%s" % (coefficient, rate)


class Grid:
    """A database table as arrays [mach][pitch][yaw] over its sorted grid values, and its own
    interpolation: linear in each of pitch, yaw and Mach (JSBSim's tables are bilinear in
    their rows and columns, and linear between their blocks)."""

    def __init__(self, path: str) -> None:
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
        self.machs = sorted({float(r["mach"]) for r in rows})
        self.pitches = sorted({float(r["pitch_deg"]) for r in rows})
        self.yaws = sorted({float(r["yaw_deg"]) for r in rows})
        self.first = rows[0]
        self.ref_area = float(rows[0]["ref_area"])
        self.ref_length = float(rows[0]["ref_length"])
        self.cg = np.array([float(rows[0][c]) for c in ("cg_x", "cg_y", "cg_z")])
        self.rows = {(float(r["mach"]), float(r["pitch_deg"]), float(r["yaw_deg"])): r
                     for r in rows}
        self.columns = [c for c in rows[0] if c not in ("method", "seed")]
        shape = (len(self.machs), len(self.pitches), len(self.yaws))
        self.values: Dict[str, np.ndarray] = {}
        for c in self.columns:
            a = np.empty(shape)
            for i, m in enumerate(self.machs):
                for j, p in enumerate(self.pitches):
                    for k, y in enumerate(self.yaws):
                        text = self.rows[(m, p, y)][c]
                        a[i, j, k] = float(text) if text else math.nan
            self.values[c] = a

    def has_rates(self) -> bool:
        return "dCA_dp" in self.values

    @staticmethod
    def _cell(axis: Sequence[float], x: float) -> Tuple[int, float]:
        if len(axis) == 1:
            return 0, 0.0
        x = min(max(x, axis[0]), axis[-1])
        k = max(i for i in range(len(axis) - 1) if axis[i] <= x)
        return k, (x - axis[k]) / (axis[k + 1] - axis[k])

    def at(self, column: str, mach: float, pitch: float, yaw: float,
           scale: Optional[str] = None) -> float:
        """The column (times the column scale, node by node) at a point."""
        a = self.values[column]
        if scale is not None:
            a = a * self.values[scale]
        (i, u), (j, v), (k, w) = (self._cell(self.machs, mach), self._cell(self.pitches, pitch),
                                  self._cell(self.yaws, yaw))
        i1, j1, k1 = (min(i + 1, a.shape[0] - 1), min(j + 1, a.shape[1] - 1),
                      min(k + 1, a.shape[2] - 1))
        total = 0.0
        for ii, wi in ((i, 1 - u), (i1, u)):
            for jj, wj in ((j, 1 - v), (j1, v)):
                for kk, wk in ((k, 1 - w), (k1, w)):
                    if wi * wj * wk:
                        total += wi * wj * wk * a[ii, jj, kk]
        return total


def wind_axes(pitch: float, yaw: float) -> np.ndarray:
    """The turn from body into wind axes (pitch about y, then yaw about z; degrees)."""
    cp, sp = math.cos(math.radians(pitch)), math.sin(math.radians(pitch))
    cy, sy = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    return np.array([[cy * cp, -sy, cy * sp], [sy * cp, cy, sy * sp], [-sp, 0.0, cp]])


def export_jsbsim(table: str, root: str, *options: str, moments: str = "nose",
                  name: str = "capsule") -> str:
    """The table exported as JSBSim's aircraft name under root/aircraft; returns the folder."""
    r = export("jsbsim", table, "-o", os.path.join(root, "aircraft"), "--name", name,
               "--mass", "1500", "--inertia", "400,350,350", "--moments", moments, *options)
    assert r.returncode == 0, r.stderr
    return os.path.join(root, "aircraft", name)


def logged_properties(folder: str) -> List[str]:
    """The properties the aircraft's output directive asks for, in order, checking that each
    column's caption is its property."""
    out = []
    for p in ET.parse(os.path.join(folder, "output.xml")).getroot().iter("property"):
        name = p.text.strip()
        assert p.get("caption") == name
        out.append(name)
    return out


def run_jsbsim(root: str, name: str, script: str, log: str,
               properties: Sequence[Tuple[str, float]] = ()) -> Dict[str, np.ndarray]:
    """Runs one of the aircraft's scripts; returns the logged columns by property. Fails on a
    non-zero exit and on any requested column missing from the log (JSBSim only warns of a
    property it does not know, and leaves its column out)."""
    args = [jsbsim_or_skip(), "--root=" + root, "--script=aircraft/%s/%s" % (name, script),
            "--nohighlight", "--outputlogfile=" + log]
    args += ["--property=%s=%r" % (k, float(v)) for k, v in properties]
    r = subprocess.run(args, capture_output=True, text=True, cwd=root, timeout=120,
                       env=dict(os.environ, JSBSIM_DEBUG="0"))
    assert r.returncode == 0, (r.returncode, r.stdout[-2000:], r.stderr[-2000:])
    with open(os.path.join(root, log), newline="") as f:
        rows = list(csv.reader(f))
    wanted = logged_properties(os.path.join(root, "aircraft", name))
    assert rows[0] == ["Time"] + wanted, sorted(set(wanted) - set(rows[0]))
    data = np.array([[float(v) for v in r] for r in rows[1:]])
    return {c: data[:, k] for k, c in enumerate(rows[0])}


#: Frozen cases (Mach, pitch, yaw, body rates p, q, r in rad/s): at table nodes, at zero rates
#: and with rates; between nodes; negative pitch and non-zero yaw among them.
NODES = [(8, 5, 5), (8, -15, -10), (12, 35, 0), (5, -20, 10), (12, 0, -5)]
BETWEEN = [(6.5, 7.3, 2.5), (10, 22.5, -7.5), (7, -3.7, 8.2), (11.2, -12.6, -3.1)]
RATES_SET = (0.7, -1.3, 2.1)


def frozen_cases() -> List[Tuple[float, float, float, Tuple[float, float, float]]]:
    out = [(*c, (0.0, 0.0, 0.0)) for c in NODES + BETWEEN]
    out += [(*c, RATES_SET) for c in NODES[:2] + BETWEEN[:3]]
    return out


def frozen_check(grid: Grid, root: str, name: str, moments: str, newtonian: bool = False,
                 tolerance: float = 1e-12) -> Dict[str, float]:
    """Runs the frozen script at every frozen case and holds all nine loads of JSBSim, turned
    back into coefficients with JSBSim's own qbar, S and L, to the table's interpolation plus
    the damping of the logged rates, and at the nodes to the table's rows (vorix-db's values).
    Returns the largest deviations; an AssertionError names the first case and load that
    deviates by more than the tolerance."""
    prefix = "" if newtonian else "mn_"
    scale = None if newtonian else "cp0_half"
    worst = {"interpolation": 0.0, "nodes": 0.0}
    for n, (mach, pitch, yaw, (p, q, r)) in enumerate(frozen_cases()):
        log = "frozen-%s-%d.csv" % (moments, n)
        ic = [("ic/mach", mach), ("ic/alpha-deg", pitch), ("ic/beta-deg", yaw),
              ("ic/p-rad_sec", p), ("ic/q-rad_sec", q), ("ic/r-rad_sec", r)]
        out = {k: v[0] for k, v in run_jsbsim(root, name, "hold.xml", log, ic).items()}
        assert abs(out["aero/alpha-deg"] - pitch) < 1e-9, (n, out["aero/alpha-deg"])
        assert abs(out["aero/beta-deg"] - yaw) < 1e-9, (n, out["aero/beta-deg"])
        assert abs(out["velocities/mach"] - mach) < 1e-9, (n, out["velocities/mach"])
        qs = out["aero/qbar-psf"] * out["metrics/Sw-sqft"]
        qsl = qs * out["metrics/cbarw-ft"]
        jsb = {}
        body = TO_JSBSIM_BODY * [out["forces/fb%s-aero-lbs" % a] for a in "xyz"] / qs
        wind = np.array([out["forces/fw%s-aero-lbs" % a] for a in "xyz"]) / qs
        moment = TO_JSBSIM_BODY * [out["moments/%s-aero-lbsft" % a] for a in "lmn"] / qsl
        jsb.update(zip(("CA", "CN_y", "CN_z"), body))
        jsb.update(zip(("CD", "CL_y", "CL_z"), wind))
        jsb.update(zip(("Cm_x_cg", "Cm_y_cg", "Cm_z_cg"), moment))
        # The table's reduced rates from JSBSim's body rates: its p and r about axes opposite to
        # the table's x and z.
        rates = TO_JSBSIM_BODY * [out["velocities/%s-aero-rad_sec" % a] for a in "pqr"] * [
            out["aero/bi2vel"], out["aero/ci2vel"], out["aero/bi2vel"]]
        assert abs(out["aero/ci2vel"] - grid.ref_length / 0.3048 / 2 /
                   out["velocities/vt-fps"]) < 1e-15
        alpha, beta = out["aero/alpha-deg"], out["aero/beta-deg"]
        node = (mach, pitch, yaw) in grid.rows and (p, q, r) == (0, 0, 0)
        for what in ("interpolation", "nodes") if node else ("interpolation",):
            if what == "nodes":
                row = grid.rows[(mach, pitch, yaw)]
                static = {c: float(row[prefix + c]) for c in (
                    "CA", "CN_y", "CN_z", "Cm_x_cg", "Cm_y_cg", "Cm_z_cg")}
            else:
                static = {c: grid.at(prefix + c, mach, alpha, beta) for c in (
                    "CA", "CN_y", "CN_z", "Cm_x_cg", "Cm_y_cg", "Cm_z_cg")}
            want = dict(static)
            if grid.has_rates():
                for c in RATE_COEFFICIENTS:
                    want[c] += sum(grid.at(rate_column(c, x), mach, alpha, beta, scale) * rates[k]
                                   for k, x in enumerate(RATES))
            force = np.array([want["CA"], want["CN_y"], want["CN_z"]])
            want.update(zip(("CD", "CL_y", "CL_z"), wind_axes(alpha, beta) @ force))
            if what == "nodes":
                for c in ("CD", "CL_y", "CL_z"):
                    assert abs(want[c] - float(row[prefix + c])) < tolerance, (n, c)
            for c, v in want.items():
                d = abs(jsb[c] - v)
                worst[what] = max(worst[what], d)
                assert d <= tolerance, "case %d (Mach %s, pitch %s, yaw %s, rates %s), %s: " \
                    "JSBSim %r, the table %r (%s)" % (n, mach, pitch, yaw, (p, q, r), c, jsb[c],
                                                      v, what)
        # The coefficient functions hold the table's values where they are.
        for c in ("CA", "CN_y", "CN_z"):
            assert abs(out["aero/coeff/" + prefix + c] -
                       grid.at(prefix + c, mach, alpha, beta)) < tolerance
    return worst


#: The capsule's table for a free flight: Mach numbers over the whole entry below, pitch and yaw
#: every 2.5 deg, with the derivatives (the damping).
FLIGHT_GRID = ("--mach", "4,5,6,8,10,12,16,20,25,30", "--gamma", "1.4", "--pitch", "-20:40:2.5",
               "--yaw", "-10:10:2.5")
#: The capsule's entry, for --mass 1500 and --inertia 400,350,350 (a 2 m capsule of 2 m^3; a
#: uniform solid of its shape has the radii of gyration of these moments within 10%): from
#: 120 km at Mach 27 (7.4 km/s) on a flight path of -3 deg, as a capsule returns from orbit, at
#: 25 deg angle of attack (17.7 deg off the trim) and 8 deg sideslip, for 220 s, down to 27 km
#: and Mach 5. The swing of alpha falls as the dynamic pressure rises (from 0.5 Pa to 45 kPa)
#: and by the table's damping (Cm_q about -0.57 at Mach 8), against the lift's slope of a blunt
#: capsule, which is negative and drives the swing: without the damping the last swing is a
#: quarter of the first and the sideslip keeps an eighth of its start; with it, 0.08 and 0.04.
FLIGHT_START = ("--altitude", "120000", "--start-mach", "27", "--start-pitch", "25",
                "--start-yaw", "8", "--flight-path", "-3", "--duration", "220")
FLIGHT_TRIM_MACH = 8


def extrema(t: np.ndarray, x: np.ndarray) -> List[Tuple[float, float]]:
    """The local extrema of a sampled curve, as (time, value)."""
    out = []
    for k in range(1, len(x) - 1):
        if (x[k] - x[k - 1]) * (x[k + 1] - x[k]) < 0 or (x[k] == x[k + 1] and x[k] != x[k - 1]):
            out.append((t[k], x[k]))
    return out


def flight_check(log: Dict[str, np.ndarray], trim: float, start_yaw: float) -> Dict[str, float]:
    """Holds a free flight to its settling: the angle of attack oscillates about the trim, its
    centre over the last swings within 0.05 deg of it, its swing below a tenth of the first;
    the sideslip goes to zero. Returns the figures."""
    t, alpha, beta = log["Time"], log["aero/alpha-deg"], log["aero/beta-deg"]
    assert np.isfinite(alpha).all() and np.isfinite(beta).all()
    ext = extrema(t, alpha)
    assert len(ext) >= 8, "alpha does not oscillate: %d extrema" % len(ext)
    values = [v for _, v in ext]
    # The centre of a decaying swing from three extrema in a row: the mean of the middle one
    # and of the average of its neighbours.
    centre = (values[-3] + 2 * values[-2] + values[-1]) / 4
    first = abs(values[1] - values[0]) / 2
    last = abs(values[-1] - values[-2]) / 2
    tail = t >= t[-1] - 5
    figures = {"centre": centre, "trim": trim, "first_swing": first, "last_swing": last,
               "beta_tail": float(np.abs(beta[tail]).max()), "extrema": len(ext)}
    assert abs(centre - trim) <= 0.05, figures
    assert last < 0.1 * first, figures
    assert figures["beta_tail"] < 0.1 * abs(start_yaw), figures
    return figures


def trim(folder: str, deck: str, mach: float, cg: Sequence[float]) -> float:
    """The trim pitch at yaw 0 of a deck's body that vorix-db trim finds for its centre of
    gravity (`cg`, checked): the one stable trim point between -20 and 40 deg, where the
    capsule flies."""
    path = os.path.join(folder, "trim.csv")
    subprocess.run([VORIX_DB, "trim", "--quiet", "--mach", repr(mach), "--gamma", "1.4", "--yaw",
                    "0", "-o", path, deck], check=True, timeout=300)
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    assert all(tuple(float(r[c]) for c in ("cg_x", "cg_y", "cg_z")) == tuple(cg) for r in rows)
    pitches = [float(r["trim_pitch_deg"]) for r in rows
               if r["stable"] == "1" and -20 <= float(r["trim_pitch_deg"]) <= 40]
    assert len(pitches) == 1, rows
    return pitches[0]
