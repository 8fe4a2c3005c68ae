"""A JSBSim aircraft from a database table: the aircraft file with the six body axes as 3-D tables
(pitch rows, yaw columns, one block per Mach number), the damping terms of the rate derivatives,
the metrics, mass and inertia; an initial condition, a frozen-state and a free-flight script, and
the output directive they share.

Frames. JSBSim's structural frame (x aft, y right, z up, in inches) is taken to be the table's
body frame, origin at the nose point: every location is written with the table's numbers. JSBSim's
body frame is that frame turned 180 deg about y (x forward, y right, z down), and its angles of
the stream are exactly the table's: alpha = pitch, beta = yaw, for any pitch in -180..180 and yaw
in -90..90. Every sign of the mapping is in AXES, RATES and FRAME below.

Units are converted here, exactly, so that JSBSim converts nothing: it rounds its own factors
(kg m^2 to slug ft^2 by 1/1.35594, 9e-5 off)."""

from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple
from xml.sax.saxutils import escape

from vorix.export._errors import REFUSED, ExportError
from vorix.export._table import RATE_COEFFICIENTS, RATES, Table, Values, number_text, \
    rate_column

FT = 0.3048  #: m, exact
IN = 0.0254  #: m, exact
LB = 0.45359237  #: kg (pound of mass), exact
G0 = 9.80665  #: m/s^2, standard gravity: a pound of force is LB * G0 newtons
SLUG = LB * G0 / FT  #: kg: the mass a pound of force accelerates by a foot per second squared
SLUG_FT2 = SLUG * FT * FT  #: kg m^2
#: JSBSim's pounds per slug: it reads the empty weight in pounds and divides it by this number
#: for the mass, so the weight written is the exact mass in slugs times this number.
JSBSIM_LBS_PER_SLUG = 32.174049

#: The six axes: JSBSim's name, the table's coefficient (moments without their _O or _cg) and the
#: sign from the table's body axes to JSBSim's. AXIAL, SIDE and NORMAL are JSBSim's aft, right and
#: up forces, as CA, CN_y and CN_z are the table's; a moment about x or z changes sign with the
#: turn about y, one about y keeps it.
AXES = (("AXIAL", "CA", 1), ("SIDE", "CN_y", 1), ("NORMAL", "CN_z", 1),
        ("ROLL", "Cm_x", -1), ("PITCH", "Cm_y", 1), ("YAW", "Cm_z", -1))
MOMENTS = ("ROLL", "PITCH", "YAW")
#: The reduced rates of the table from JSBSim's body rates relative to the air: the table's p^ is
#: -bi2vel times JSBSim's p (the x axes are opposite), q^ = ci2vel q, r^ = -bi2vel r; bi2vel and
#: ci2vel are both L/(2V), the span and chord being the reference length.
RATES_FROM_JSBSIM = (("p", "aero/bi2vel", "velocities/p-aero-rad_sec", -1),
                     ("q", "aero/ci2vel", "velocities/q-aero-rad_sec", 1),
                     ("r", "aero/bi2vel", "velocities/r-aero-rad_sec", -1))
#: Signs of the table's x, y, z in JSBSim's structural frame (the centre of gravity, AERORP).
FRAME = (1, 1, 1)

#: Integrators of the free flight: third-order Adams-Bashforth for all four. JSBSim's default
#: (explicit Euler for the rotation) pumps energy into a pitch oscillation.
_INTEGRATORS = ("simulation/integrator/rate/rotational",
                "simulation/integrator/rate/translational",
                "simulation/integrator/position/rotational",
                "simulation/integrator/position/translational")
_ADAMS_BASHFORTH_3 = 4
_FROZEN = 0

#: Every file the export writes into its folder, besides NAME.xml.
FILES = ("init.xml", "hold.xml", "fly.xml", "output.xml")

#: Properties of JSBSim the output directive logs, besides the model's own functions.
LOGGED = (
    "aero/alpha-deg", "aero/beta-deg", "velocities/mach", "velocities/vt-fps", "aero/qbar-psf",
    "metrics/Sw-sqft", "metrics/bw-ft", "metrics/cbarw-ft", "aero/ci2vel", "aero/bi2vel",
    "velocities/p-aero-rad_sec", "velocities/q-aero-rad_sec", "velocities/r-aero-rad_sec",
    "velocities/u-aero-fps", "velocities/v-aero-fps", "velocities/w-aero-fps",
    "forces/fbx-aero-lbs", "forces/fby-aero-lbs", "forces/fbz-aero-lbs",
    "forces/fwx-aero-lbs", "forces/fwy-aero-lbs", "forces/fwz-aero-lbs",
    "moments/l-aero-lbsft", "moments/m-aero-lbsft", "moments/n-aero-lbsft",
    "position/h-sl-meters", "flight-path/gamma-deg", "attitude/phi-deg", "attitude/theta-deg",
    "attitude/psi-deg", "inertia/mass-slugs", "inertia/ixx-slugs_ft2", "inertia/iyy-slugs_ft2",
    "inertia/izz-slugs_ft2", "inertia/cg-x-in", "inertia/cg-y-in", "inertia/cg-z-in",
    "metrics/aero-rp-x-in", "metrics/aero-rp-y-in", "metrics/aero-rp-z-in")


class Options(NamedTuple):
    """What the aircraft is made of besides the table."""
    name: str
    mass: float  #: kg
    inertia: Tuple[float, float, float]  #: Ixx, Iyy, Izz about the centre of gravity [kg m^2]
    moments_at: str = "nose"  #: "nose" or "cg": the moment reference point (AERORP)
    newtonian: bool = False  #: Newtonian coefficients instead of the modified Newtonian ones
    altitude: float = 40000.0  #: start: altitude above sea level [m]
    mach: Optional[float] = None  #: start Mach number (default: the table's highest)
    pitch: float = 0.0  #: start pitch = angle of attack [deg]
    yaw: float = 0.0  #: start yaw = sideslip [deg]
    flight_path: float = 0.0  #: start flight-path angle [deg]
    duration: float = 30.0  #: free flight [s]
    dt: float = 0.005  #: frame time [s]
    rate: float = 20.0  #: output rate [Hz]


def columns(options: Options) -> List[str]:
    """The table columns the aircraft is made from."""
    prefix = "" if options.newtonian else "mn_"
    at = "_O" if options.moments_at == "nose" else "_cg"
    out = [prefix + c + (at if axis in MOMENTS else "") for axis, c, _ in AXES]
    return out + ([] if options.newtonian else ["cp0_half"])


def check(table: Table, options: Options) -> List[str]:
    """Refuses a table JSBSim cannot take; returns the warnings of one that it takes."""
    if table.yaws[0] < -90 or table.yaws[-1] > 90:
        bad = table.yaws[0] if table.yaws[0] < -90 else table.yaws[-1]
        raise ExportError(REFUSED, "%s: yaw %s deg: JSBSim's sideslip beta lies in -90..90 deg"
                          % (table.name, number_text(bad)))
    if table.pitches[0] < -180 or table.pitches[-1] > 180:
        bad = table.pitches[0] if table.pitches[0] < -180 else table.pitches[-1]
        raise ExportError(REFUSED, "%s: pitch %s deg: JSBSim's angle of attack lies in -180..180 "
                          "deg" % (table.name, number_text(bad)))
    warnings = []
    if (table.pitches[0] > -180 or table.pitches[-1] < 180 or table.yaws[0] > -90
            or table.yaws[-1] < 90):
        warnings.append("the grid spans pitch %s..%s and yaw %s..%s deg, and JSBSim holds the "
                        "values of its edges beyond it: a free body can reach pitch -180..180 "
                        "and yaw -90..90" % tuple(number_text(v) for v in (
                            table.pitches[0], table.pitches[-1], table.yaws[0], table.yaws[-1])))
    if not options.newtonian and table.gamma != 1.4:
        warnings.append("gamma %s: JSBSim's air has gamma 1.4, and it looks up the modified "
                        "Newtonian values of gamma %s at its own Mach number"
                        % (number_text(table.gamma), number_text(table.gamma)))
    return warnings


def _cross(a: Sequence[float], b: Sequence[float]) -> Tuple[float, float, float]:
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _coefficients(table: Table, options: Options) -> List[Tuple[str, str, Values]]:
    """The coefficient tables: (function name, description, values), the six of the axes first,
    then the rate derivatives (when the table has them) as (axis, rate) in AXES x RATES order."""
    mn = not options.newtonian
    prefix = "mn_" if mn else ""
    at = "_O" if options.moments_at == "nose" else "_cg"
    theory = "modified Newtonian" if mn else "Newtonian"
    out = []
    for axis, c, _ in AXES:
        column = prefix + c + (at if axis in MOMENTS else "")
        where = (" about the nose point" if at == "_O" else " about the centre of gravity") \
            if axis in MOMENTS else ""
        out.append((column, "%s %s%s, from the column %s" % (theory, c, where, column),
                    table.values(column)))
    if not table.has_rates:
        return out
    scale = table.values("cp0_half") if mn else None
    n = (len(table.machs), len(table.pitches), len(table.yaws))
    # The derivatives of the body-axis coefficients about the centre of gravity, modified
    # Newtonian ones being cp0_half times the Newtonian ones.
    d = {}
    for c in RATE_COEFFICIENTS:
        for r in RATES:
            v = table.values(rate_column(c, r))
            if scale is not None:
                v = [[[scale[i][j][k] * v[i][j][k] for k in range(n[2])] for j in range(n[1])]
                     for i in range(n[0])]
            d[(c, r)] = v
    arm = tuple(x / table.ref_length for x in table.cg)
    for axis, c, _ in AXES:
        for r in RATES:
            if axis not in MOMENTS:
                name = "d%s_d%s" % (c, r)
                values = d[(c, r)]
                what = "derivative of %s" % c
            elif at == "_cg":
                name = "d%s_cg_d%s" % (c, r)
                values = d[(c + "_cg", r)]
                what = "derivative of %s_cg" % c
            else:
                # About the nose point: the moment about the centre of gravity plus the arm from
                # the nose to the centre of gravity times the force, in units of L.
                name = "d%s_O_d%s" % (c, r)
                k = "xyz".index(c[-1])
                values = [[[d[(c + "_cg", r)][i][j][m] + _cross(arm, (
                    d[("CA", r)][i][j][m], d[("CN_y", r)][i][j][m],
                    d[("CN_z", r)][i][j][m]))[k] for m in range(n[2])] for j in range(n[1])]
                    for i in range(n[0])]
                what = "derivative of %s_O (from %s_cg and the force derivatives)" % (c, c)
            out.append((prefix + name, "%s %s with respect to the reduced rate %s^ = %s L/(2V) "
                        "of the table's body axes" % (theory, what, r, r), values))
    return out


def _table_xml(values: Values, table: Table, indent: str) -> List[str]:
    """A JSBSim table of alpha (rows) x beta (columns) [x Mach (one block each)]."""
    width = 24
    lines = [indent + "<table>",
             indent + '  <independentVar lookup="row">aero/alpha-deg</independentVar>',
             indent + '  <independentVar lookup="column">aero/beta-deg</independentVar>']
    several = len(table.machs) > 1
    if several:
        lines.append(indent + '  <independentVar lookup="table">velocities/mach</independentVar>')
    for i, mach in enumerate(table.machs):
        if several:
            lines.append(indent + '  <tableData breakPoint="%s">' % number_text(mach))
        else:
            lines.append(indent + "  <tableData>")
        lines.append(indent + "    " + " " * 12 + "".join(
            number_text(y).rjust(width) for y in table.yaws))
        for j, pitch in enumerate(table.pitches):
            lines.append(indent + "    " + number_text(pitch).rjust(12) + "".join(
                number_text(v).rjust(width) for v in values[i][j]))
        lines.append(indent + "  </tableData>")
    lines.append(indent + "</table>")
    return lines


def _product(name: str, description: str, factors: Sequence[str], sign: int) -> List[str]:
    lines = ['      <function name="%s">' % name,
             "        <description>%s</description>" % escape(description),
             "        <product>"]
    if sign < 0:
        lines.append("          <value>-1</value>")
    lines += ["          <property>%s</property>" % f for f in factors]
    return lines + ["        </product>", "      </function>"]


def _location(name: str, point: Sequence[float]) -> str:
    xyz = [s * v / IN for s, v in zip(FRAME, point)]
    return '    <location name="%s" unit="IN"> <x> %s </x> <y> %s </y> <z> %s </z> </location>' \
        % (name, *(number_text(v) for v in xyz))


def aircraft(table: Table, options: Options, source: str) -> str:
    """The aircraft file NAME.xml."""
    o = options
    coefficients = _coefficients(table, o)
    length_ft = table.ref_length / FT
    reference = (0.0, 0.0, 0.0) if o.moments_at == "nose" else table.cg
    theory = "Newtonian" if o.newtonian else "modified Newtonian"
    lines = [
        '<?xml version="1.0"?>',
        "<!-- Written by vorix-export. The structural frame is the table's body frame: origin at",
        "     the nose point, x aft along the axis, y right, z up, so that alpha is the table's",
        "     pitch and beta its yaw. The axes hold the coefficients times qbar S (forces) and",
        "     qbar S L (moments about AERORP); JSBSim moves the moments to the centre of gravity.",
        "     Units are converted exactly from the table's SI units. -->",
        '<fdm_config name="%s" version="2.0" release="PRODUCTION">' % o.name,
        "  <fileheader>",
        "    <author>vorix-export</author>",
        "    <description>%s coefficients of %s (method %s, gamma %s), moments about %s"
        "</description>" % (theory, escape(source), escape(table.method),
                            number_text(table.gamma),
                            "the nose point" if o.moments_at == "nose" else
                            "the centre of gravity"),
        "  </fileheader>",
        "  <metrics>",
        '    <wingarea unit="FT2"> %s </wingarea>' % number_text(table.ref_area / (FT * FT)),
        '    <wingspan unit="FT"> %s </wingspan>' % number_text(length_ft),
        '    <chord unit="FT"> %s </chord>' % number_text(length_ft),
        _location("AERORP", reference),
        "  </metrics>",
        "  <mass_balance>"]
    for axis, moment in zip("xyz", o.inertia):
        lines.append('    <i%s%s unit="SLUG*FT2"> %s </i%s%s>'
                     % (axis, axis, number_text(moment / SLUG_FT2), axis, axis))
    lines += [
        '    <emptywt unit="LBS"> %s </emptywt>'
        % number_text(o.mass / SLUG * JSBSIM_LBS_PER_SLUG),
        _location("CG", table.cg),
        "  </mass_balance>",
        "  <ground_reactions/>",
        "  <aerodynamics>"]
    for name, description, values in coefficients:
        lines += ['    <function name="aero/coeff/%s">' % name,
                  "      <description>%s</description>" % escape(description)]
        lines += _table_xml(values, table, "      ")
        lines.append("    </function>")
    rates = coefficients[len(AXES):]
    for k, (axis, c, sign) in enumerate(AXES):
        moment = axis in MOMENTS
        kind = "moment" if moment else "force"
        size = ["aero/qbar-psf", "metrics/Sw-sqft"] + (["metrics/cbarw-ft"] if moment else [])
        lines.append('    <axis name="%s">' % axis)
        lines += _product("aero/%s/%s" % (kind, axis), "the %s of the table" % kind,
                          size + ["aero/coeff/" + coefficients[k][0]], sign)
        if rates:
            for m, (rate, factor, body_rate, rate_sign) in enumerate(RATES_FROM_JSBSIM):
                name = rates[3 * k + m][0]
                lines += _product("aero/%s/%s_%s" % (kind, axis, rate),
                                  "the %s of the rate %s" % (kind, rate),
                                  size + [factor, body_rate, "aero/coeff/" + name],
                                  sign * rate_sign)
        lines.append("    </axis>")
    lines += ["  </aerodynamics>", "</fdm_config>", ""]
    return "\n".join(lines)


def _init(table: Table, o: Options) -> str:
    mach = o.mach if o.mach is not None else table.machs[-1]
    return "\n".join([
        '<?xml version="1.0"?>',
        "<!-- The start of the free flight, and of the frozen state unless properties of the",
        "     command line replace it: altitude, Mach number, flight-path angle, heading east,",
        "     angle of attack (the table's pitch) and sideslip (its yaw). The body rates follow",
        "     the turn of the local horizontal frame. -->",
        '<initialize name="init">',
        '  <latitude unit="DEG"> 0 </latitude>',
        '  <longitude unit="DEG"> 0 </longitude>',
        '  <altitudeMSL unit="FT"> %s </altitudeMSL>' % number_text(o.altitude / FT),
        '  <psi unit="DEG"> 90 </psi>',
        '  <gamma unit="DEG"> %s </gamma>' % number_text(o.flight_path),
        "  <mach> %s </mach>" % number_text(mach),
        '  <alpha unit="DEG"> %s </alpha>' % number_text(o.pitch),
        '  <beta unit="DEG"> %s </beta>' % number_text(o.yaw),
        "</initialize>", ""])


def _script(o: Options, what: str) -> str:
    hold = what == "hold"
    end = o.dt if hold else o.duration
    integrator = _FROZEN if hold else _ADAMS_BASHFORTH_3
    comment = (["<!-- The frozen state: no integrator runs, so that the logged row of time 0",
                "     holds the loads at the start state (set it with ic/ properties on the",
                "     command line). -->"] if hold else
               ["<!-- The free flight from the start state, with third-order Adams-Bashforth",
                "     integrators: JSBSim's default, explicit Euler for the rotation, adds energy",
                "     to a pitch oscillation. -->"])
    lines = ['<?xml version="1.0"?>'] + comment + [
        '<runscript name="%s %s">' % (o.name, "frozen state" if hold else "free flight"),
        '  <use aircraft="%s" initialize="init"/>' % o.name,
        '  <output file="output.xml"/>',
        '  <run start="0" end="%s" dt="%s">' % (number_text(end), number_text(o.dt))]
    lines += ['    <property value="%d"> %s </property>' % (integrator, p) for p in _INTEGRATORS]
    return "\n".join(lines + ["  </run>", "</runscript>", ""])


def _output(o: Options, functions: Sequence[str]) -> str:
    lines = ['<?xml version="1.0"?>',
             "<!-- What the scripts log, as CSV with the property names for a header, into",
             "     %s_log.csv in the JSBSim root (its outputlogfile option renames it). The"
             % o.name,
             "     rate must not exceed the frame rate: JSBSim would log nothing. -->",
             '<output name="%s_log.csv" type="CSV" rate="%s">' % (o.name, number_text(o.rate))]
    lines += ['  <property caption="%s"> %s </property>' % (p, p) for p in (*LOGGED, *functions)]
    return "\n".join(lines + ["</output>", ""])


def logged(table: Table, options: Options) -> List[str]:
    """Every property the output directive logs, in order: the header of the CSV after Time."""
    names = ["aero/coeff/" + c[0] for c in _coefficients(table, options)]
    rates = table.has_rates
    for axis, _, _ in AXES:
        kind = "moment" if axis in MOMENTS else "force"
        names.append("aero/%s/%s" % (kind, axis))
        if rates:
            names += ["aero/%s/%s_%s" % (kind, axis, r[0]) for r in RATES_FROM_JSBSIM]
    return [*LOGGED, *names]


def export(table: Table, options: Options, source: str) -> Dict[str, bytes]:
    """The files of the aircraft folder, by name."""
    o = options
    functions = logged(table, o)[len(LOGGED):]
    files = {o.name + ".xml": aircraft(table, o, source), "init.xml": _init(table, o),
             "hold.xml": _script(o, "hold"), "fly.xml": _script(o, "fly"),
             "output.xml": _output(o, functions)}
    return {name: text.encode() for name, text in files.items()}
