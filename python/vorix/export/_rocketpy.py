"""RocketPy GenericSurface tables from a database table: one CSV file per coefficient, a header
naming the independent variables (angles in radians) and the value last.

RocketPy's body frame has z along the axis towards the nose; its x and y are taken here as the
table's y and -z (BODY_AXES), which makes its angles of the stream those of the table:

- the body's velocity relative to the air, in the table's axes, is -(cos yaw cos pitch,
  -sin yaw, cos yaw sin pitch); in RocketPy's, (sin yaw, cos yaw sin pitch, cos yaw cos pitch);
- RocketPy's alpha = atan(V_y / V_z) = pitch, and its beta = atan(V_x / V_z), a projected
  angle: tan beta = tan yaw / cos pitch (to_rocketpy, from_rocketpy).

Its force is F_B = (Y, -N, -A) for side, normal and axial force (cY, cN, cA), and its moments
about x_B, y_B and z_B are cm (pitch), cn (yaw) and cl (roll). All moments are about the nose
point, which is on the axis: RocketPy takes it as the surface's center_of_pressure and moves the
moments to the centre of mass itself.

Two forms:
- body: cN, cY, cA, cm, cn, cl against (alpha, beta[, mach]) on a rectangular grid of RocketPy's
  angles, alpha the table's pitch values and beta its yaw values (as projected angles); the value
  at a node is the table's at pitch alpha and yaw atan(tan beta cos alpha), interpolated linearly
  in yaw, so that the grid is rectangular where RocketPy interpolates;
- aeroballistic, for a body of revolution (every body of vorix): cN, cA, cm against
  (alpha_total[, mach]), from the table's rows of yaw 0 and pitch >= 0, zero at zero angle;
  RocketPy splits the normal force and the moment into the two planes itself."""

import json
import math
from typing import Dict, List, Sequence, Tuple

from vorix.export._errors import REFUSED, ExportError
from vorix.export._table import Table, number_text

#: RocketPy's body axes x_B, y_B, z_B as (axis of the table, sign): x_B = y, y_B = -z, z_B = -x.
BODY_AXES = ((1, 1), (2, -1), (0, -1))
#: RocketPy's force in its body axes, F_B = (Y, -N, -A): for each component, the coefficient and
#: its sign.
FORCE = (("cY", 1), ("cN", -1), ("cA", -1))
#: RocketPy's moments about x_B, y_B and z_B.
MOMENT = ("cm", "cn", "cl")
#: The table's body-axis force and moment about the nose point.
TABLE_FORCE = ("CA", "CN_y", "CN_z")
TABLE_MOMENT = ("Cm_x_O", "Cm_y_O", "Cm_z_O")

FORMS = ("body", "aeroballistic")
BODY_FILES = ("cN", "cY", "cA", "cm", "cn", "cl")
AEROBALLISTIC_FILES = ("cN", "cA", "cm")


def _velocity(pitch: float, yaw: float) -> Tuple[float, float, float]:
    """The body's velocity relative to the air (unit) in RocketPy's axes; angles in radians."""
    s = (math.cos(yaw) * math.cos(pitch), -math.sin(yaw), math.cos(yaw) * math.sin(pitch))
    return tuple(-sign * s[axis] for axis, sign in BODY_AXES)


def to_rocketpy(pitch: float, yaw: float) -> Tuple[float, float]:
    """RocketPy's (alpha, beta) of the table's (pitch, yaw), all in radians, for a velocity with
    a forward component (|pitch|, |yaw| below pi/2)."""
    v = _velocity(pitch, yaw)
    return math.atan(v[1] / v[2]), math.atan(v[0] / v[2])


def from_rocketpy(alpha: float, beta: float) -> Tuple[float, float]:
    """The table's (pitch, yaw) of RocketPy's (alpha, beta), in radians: the velocity
    (tan beta, tan alpha, 1) normalised."""
    vx, vy, vz = math.tan(beta), math.tan(alpha), 1.0
    norm = math.sqrt(vx * vx + vy * vy + vz * vz)
    # The table's stream direction s = -(velocity) in its own axes.
    s = [0.0, 0.0, 0.0]
    for (axis, sign), v in zip(BODY_AXES, (vx, vy, vz)):
        s[axis] = -sign * v / norm
    yaw = math.asin(max(-1.0, min(1.0, -s[1])))
    return math.atan2(s[2], s[0]), yaw


def _in_rocketpy_axes(vector: Sequence[float]) -> Tuple[float, float, float]:
    return tuple(sign * vector[axis] for axis, sign in BODY_AXES)


def _body_coefficients(force: Sequence[float], moment: Sequence[float]) -> Dict[str, float]:
    """RocketPy's six coefficients of a force and moment given in the table's body axes."""
    fb = _in_rocketpy_axes(force)
    mb = _in_rocketpy_axes(moment)
    out = {name: sign * f for (name, sign), f in zip(FORCE, fb)}
    out.update(zip(MOMENT, mb))
    return out


def _csv(variables: Sequence[str], value: str, rows: List[Sequence[float]]) -> bytes:
    head = ",".join('"%s"' % v for v in (*variables, value))
    return ("\n".join([head] + [",".join(number_text(v) for v in r) for r in rows]) +
            "\n").encode()


def _snap(yaw: float, yaws: Sequence[float]) -> float:
    """A yaw of the table's grid when within rounding of one."""
    for y in yaws:
        if abs(yaw - y) <= 1e-9 * max(1.0, abs(y)):
            return y
    return yaw


def _along_yaw(row: Sequence[float], yaws: Sequence[float], yaw: float) -> float:
    """The row's value at yaw, linear between the grid's yaw values."""
    if yaw in yaws:
        return row[yaws.index(yaw)]
    k = max(i for i in range(len(yaws) - 1) if yaws[i] <= yaw)
    w = (yaw - yaws[k]) / (yaws[k + 1] - yaws[k])
    return row[k] + w * (row[k + 1] - row[k])


def _body_form(table: Table, prefix: str, warnings: List[str]) -> Dict[str, bytes]:
    pitches = [p for p in table.pitches if -90 < p < 90]
    yaws = [y for y in table.yaws if -90 < y < 90]
    if len(pitches) < len(table.pitches):
        warnings.append("the body-frame form leaves out the pitch angles beyond -90..90 deg: "
                        "RocketPy's alpha and beta are angles to the body's forward velocity")
    if len(yaws) < len(table.yaws):
        warnings.append("the body-frame form leaves out the yaw angles of -90 and 90 deg")
    if len(pitches) < 2 or len(yaws) < 2:
        raise ExportError(REFUSED, "%s: the body-frame form needs two pitch and two yaw angles "
                          "within -90..90 deg" % table.name)
    if table.yaws[0] > 0 or table.yaws[-1] < 0:
        raise ExportError(REFUSED, "%s: the body-frame form needs a yaw range that holds 0 (the "
                          "yaw of RocketPy's beta at a pitch lies between 0 and beta)"
                          % table.name)
    force = [table.values(prefix + c) for c in TABLE_FORCE]
    moment = [table.values(prefix + c) for c in TABLE_MOMENT]
    several = len(table.machs) > 1
    variables = ("alpha", "beta", "mach") if several else ("alpha", "beta")
    rows: Dict[str, List[Sequence[float]]] = {c: [] for c in BODY_FILES}
    for pitch in pitches:
        j = table.pitches.index(pitch)
        for beta in yaws:
            a, b = math.radians(pitch), math.radians(beta)
            yaw = _snap(math.degrees(from_rocketpy(a, b)[1]), table.yaws)
            for i, mach in enumerate(table.machs):
                f = [_along_yaw(v[i][j], table.yaws, yaw) for v in force]
                m = [_along_yaw(v[i][j], table.yaws, yaw) for v in moment]
                coefficients = _body_coefficients(f, m)
                node = (a, b, mach) if several else (a, b)
                for c in BODY_FILES:
                    rows[c].append((*node, coefficients[c]))
    return {"body/%s.csv" % c: _csv(variables, c, rows[c]) for c in BODY_FILES}


def _aeroballistic_form(table: Table, prefix: str) -> Dict[str, bytes]:
    if 0.0 not in table.yaws or 0.0 not in table.pitches:
        raise ExportError(REFUSED, "%s: the aeroballistic form needs pitch 0 and yaw 0 in the "
                          "grid (--form body exports the other one alone)" % table.name)
    k = table.yaws.index(0.0)
    pitches = [p for p in table.pitches if p >= 0]
    if len(pitches) < 2:
        raise ExportError(REFUSED, "%s: the aeroballistic form needs two pitch angles from 0 up"
                          % table.name)
    # In the plane of yaw 0, the crossflow runs along the table's +z for a positive pitch: the
    # normal force is CN_z, the moment about the nose point Cm_y_O.
    values = {"cN": table.values(prefix + "CN_z"), "cA": table.values(prefix + "CA"),
              "cm": table.values(prefix + "Cm_y_O")}
    several = len(table.machs) > 1
    variables = ("alpha_total", "mach") if several else ("alpha_total",)
    out = {}
    for c in AEROBALLISTIC_FILES:
        rows = []
        for pitch in pitches:
            j = table.pitches.index(pitch)
            for i, mach in enumerate(table.machs):
                v = values[c][i][j][k]
                if pitch == 0 and c != "cA":
                    v = 0.0  # no crossflow, no direction: the table holds rounding there
                node = (math.radians(pitch), mach) if several else (math.radians(pitch),)
                rows.append((*node, v))
        out["aeroballistic/%s.csv" % c] = _csv(variables, c, rows)
    return out


def export(table: Table, newtonian: bool, forms: Sequence[str], source: str
           ) -> Tuple[Dict[str, bytes], List[str]]:
    """The files of the surface folder by name, and the warnings."""
    prefix = "" if newtonian else "mn_"
    warnings: List[str] = []
    files: Dict[str, bytes] = {}
    if "body" in forms:
        files.update(_body_form(table, prefix, warnings))
    if "aeroballistic" in forms:
        files.update(_aeroballistic_form(table, prefix))
    description = {
        "source": source,
        "theory": "Newtonian" if newtonian else "modified Newtonian",
        "method": table.method,
        "gamma": table.gamma,
        "reference_area": table.ref_area,
        "reference_length": table.ref_length,
        "center_of_pressure": "the nose point, on the axis; the moments are about it",
        "center_of_gravity_of_the_table": list(table.cg),
        "angles": "radians",
    }
    for form, names in (("body", BODY_FILES), ("aeroballistic", AEROBALLISTIC_FILES)):
        if form in forms:
            description[form] = {c: "%s/%s.csv" % (form, c) for c in names}
    files["surface.json"] = (json.dumps(description, indent=2) + "\n").encode()
    return files, warnings


#: Every file the export may write into its folder.
FILES = ("surface.json", *("body/%s.csv" % c for c in BODY_FILES),
         *("aeroballistic/%s.csv" % c for c in AEROBALLISTIC_FILES))
