"""The command vorix-export: a vorix-db database table as a JSBSim aircraft or as RocketPy surface
tables.

Exit status: 0 done, 2 a usage error or a table that cannot be read or exported as asked, 4 the
output cannot be written, 1 an internal error; every failure is one line on standard error and
leaves nothing written."""

import argparse
import difflib
import os
import re
import sys
from typing import List, Optional, Sequence, Tuple

from vorix import _command
from vorix.export import _jsbsim, _rocketpy, _table
from vorix.export._errors import OUTPUT, REFUSED, ExportError, shown
from vorix.export._folder import check_target, write_folder

PROG = "vorix-export"
COMMANDS = ("jsbsim", "rocketpy")

USAGE_TEXT = """\
usage: vorix-export jsbsim TABLE.csv -o DIR --mass KG --inertia IXX,IYY,IZZ [--name NAME]
                    [--moments nose|cg] [--newtonian] [--gamma G] [--cg X,Y,Z]
                    [--altitude M] [--start-mach M] [--start-pitch DEG] [--start-yaw DEG]
                    [--flight-path DEG] [--duration S] [--dt S] [--rate HZ]
       vorix-export rocketpy TABLE.csv -o DIR [--form both|body|aeroballistic] [--newtonian]
                    [--gamma G] [--cg X,Y,Z]
       vorix-export --help | --version

  jsbsim    a JSBSim aircraft in DIR/NAME: NAME.xml (metrics, mass and inertia, the six body
            axes as tables of alpha = pitch, beta = yaw and Mach, damping terms from the rate
            derivatives when the table has them), init.xml (the start state), hold.xml (a
            frozen-state script), fly.xml (a free flight) and output.xml (what both log). DIR is
            the aircraft folder of a JSBSim root (ROOT/aircraft).
  rocketpy  RocketPy GenericSurface tables in DIR: body/ (cN, cY, cA, cm, cn, cl against its
            alpha, beta and Mach), aeroballistic/ (cN, cA, cm against the total angle of attack
            and Mach) and surface.json (reference area and length, the moment point)

  TABLE.csv   a merged vorix-db database table (- for standard input), of one gamma and one
              centre of gravity, or picked with --gamma and --cg
  -o DIR      the output folder; written whole, replacing an earlier export
  --name      the aircraft's name (default: the table's name without .csv)
  --mass      the mass [kg]
  --inertia   the principal moments of inertia about the centre of gravity, in the body axes
              (x along the axis) [kg m^2]
  --moments   the moment reference point AERORP: the nose point (default) or the centre of
              gravity
  --newtonian the Newtonian coefficients instead of the modified Newtonian ones (mn_ columns)
  --gamma     the gamma whose rows are exported
  --cg        the centre of gravity whose rows are exported [m]
  --altitude, --start-mach, --start-pitch, --start-yaw, --flight-path
              the start state of init.xml: altitude [m] (40000), Mach number (the table's
              highest), angle of attack and sideslip [deg] (0, 0; within -90..90), flight-path
              angle [deg] (0)
  --duration, --dt, --rate
              the free flight's length [s] (30), its frame time [s] (0.005), the output rate
              [Hz] (20, at most 1/dt)
  --form      rocketpy: both forms (default), or one
"""

_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]*\Z")
_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")
_JSBSIM_ONLY = ("name", "mass", "inertia", "moments", "altitude", "start_mach", "start_pitch",
                "start_yaw", "flight_path", "duration", "dt", "rate")


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        raise ExportError(REFUSED, "%s (see vorix-export --help)" % shown(message))


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog=PROG, add_help=False, allow_abbrev=False)
    p.add_argument("-h", "--help", action="store_true")
    p.add_argument("--version", action="store_true")
    p.add_argument("-o", dest="out")
    p.add_argument("--newtonian", action="store_true")
    p.add_argument("--gamma")
    p.add_argument("--cg")
    p.add_argument("--name")
    p.add_argument("--mass")
    p.add_argument("--inertia")
    p.add_argument("--moments")
    p.add_argument("--altitude")
    p.add_argument("--start-mach")
    p.add_argument("--start-pitch")
    p.add_argument("--start-yaw")
    p.add_argument("--flight-path")
    p.add_argument("--duration")
    p.add_argument("--dt")
    p.add_argument("--rate")
    p.add_argument("--form")
    p.add_argument("words", nargs="*")
    return p


def _options() -> List[str]:
    return [o for a in _parser()._actions for o in a.option_strings]


def _check_options(argv: Sequence[str]) -> None:
    """An unknown option, named with the nearest known one."""
    known = _options()
    for a in argv:
        if a == "--":
            return
        if not a.startswith("-") or a == "-" or _NUMBER.match(a):
            continue
        name = a.split("=", 1)[0]
        if name in known or (a.startswith("-o") and not a.startswith("--")):
            continue
        near = difflib.get_close_matches(name, known, n=1, cutoff=0.6)
        hint = " (did you mean %s?)" % near[0] if near else " (see vorix-export --help)"
        raise ExportError(REFUSED, "unknown option %s%s" % (shown(name), hint))


def _number(option: str, text: str, low: Optional[float] = None, high: Optional[float] = None,
            above: Optional[float] = None) -> float:
    t = text.strip()
    if not _NUMBER.match(t):
        raise ExportError(REFUSED, "%s %s: not a number" % (option, shown(text)))
    v = float(t)
    if v != v or v in (float("inf"), float("-inf")):
        raise ExportError(REFUSED, "%s %s: not a finite number" % (option, shown(text)))
    if above is not None and not v > above:
        raise ExportError(REFUSED, "%s %s: it must be above %s" % (option, shown(text),
                                                                   _table.number_text(above)))
    if low is not None and not low <= v <= high:
        raise ExportError(REFUSED, "%s %s: it must lie in %s..%s" % (
            option, shown(text), _table.number_text(low), _table.number_text(high)))
    return v


def _numbers(option: str, text: str, count: int, above: Optional[float] = None
             ) -> Tuple[float, ...]:
    parts = text.split(",")
    if len(parts) != count:
        raise ExportError(REFUSED, "%s %s: expected %d numbers separated by commas"
                          % (option, shown(text), count))
    return tuple(_number(option, p, above=above) for p in parts)


def _warn(lines: Sequence[str]) -> None:
    for w in lines:
        sys.stderr.write("%s: warning: %s\n" % (PROG, w))


def _jsbsim_options(args, table_path: str) -> _jsbsim.Options:
    name = args.name
    if name is None:
        if table_path == _table.STDIN:
            raise ExportError(REFUSED, "jsbsim: a table read from standard input needs --name")
        name = os.path.basename(table_path)
        name = name[:-4] if name.endswith(".csv") else name
        if not _NAME.match(name):
            raise ExportError(REFUSED, "jsbsim: the table's name %s is no aircraft name (letters, "
                              "digits, _ . -): give one with --name" % shown(name))
    elif not _NAME.match(name):
        raise ExportError(REFUSED, "--name %s: an aircraft name is made of letters, digits, _ . "
                          "and -, starting with a letter or digit" % shown(name))
    if args.mass is None or args.inertia is None:
        raise ExportError(REFUSED, "jsbsim needs --mass KG and --inertia IXX,IYY,IZZ (see "
                          "vorix-export --help)")
    moments = args.moments or "nose"
    if moments not in ("nose", "cg"):
        raise ExportError(REFUSED, "--moments %s: nose or cg" % shown(moments))
    o = _jsbsim.Options(
        name=name, mass=_number("--mass", args.mass, above=0),
        inertia=_numbers("--inertia", args.inertia, 3, above=0), moments_at=moments,
        newtonian=args.newtonian)
    values = {}
    for option, field, kw in (("--altitude", "altitude", dict(low=0, high=1e6)),
                              ("--start-mach", "mach", dict(above=0)),
                              ("--start-pitch", "pitch", dict(low=-90, high=90)),
                              ("--start-yaw", "yaw", dict(low=-90, high=90)),
                              ("--flight-path", "flight_path", dict(low=-90, high=90)),
                              ("--duration", "duration", dict(above=0)),
                              ("--dt", "dt", dict(above=0)),
                              ("--rate", "rate", dict(above=0))):
        text = getattr(args, option[2:].replace("-", "_"))
        if text is not None:
            values[field] = _number(option, text, **kw)
    o = o._replace(**values)
    if o.rate > 1 / o.dt * (1 + 1e-12):
        raise ExportError(REFUSED, "--rate %s Hz is above the frame rate %s Hz of --dt %s s: "
                          "JSBSim would log nothing" % (_table.number_text(o.rate),
                                                        _table.number_text(1 / o.dt),
                                                        _table.number_text(o.dt)))
    return o


def _run(argv: Sequence[str]) -> int:
    _check_options(argv)
    args = _parser().parse_intermixed_args(list(argv))
    if args.help:
        sys.stdout.write(USAGE_TEXT)
        return 0
    if args.version:
        from vorix._version import __version__
        sys.stdout.write("%s %s\n" % (PROG, __version__))
        return 0
    if not args.words:
        sys.stderr.write(USAGE_TEXT)
        return REFUSED
    cmd = args.words[0]
    if cmd not in COMMANDS:
        raise ExportError(REFUSED, "unknown command %s: jsbsim or rocketpy (see vorix-export "
                          "--help)" % shown(cmd))
    if len(args.words) != 2:
        raise ExportError(REFUSED, "%s takes exactly one TABLE.csv (see vorix-export --help)"
                          % cmd)
    path = args.words[1]
    if not path:
        raise ExportError(REFUSED, "%s: empty file name" % cmd)
    if not args.out:
        raise ExportError(REFUSED, "%s needs -o DIR, the output folder" % cmd)
    gamma = _number("--gamma", args.gamma, above=1) if args.gamma is not None else None
    cg = _numbers("--cg", args.cg, 3) if args.cg is not None else None
    source = "standard input" if path == _table.STDIN else os.path.basename(path)

    if cmd == "jsbsim":
        if args.form is not None:
            raise ExportError(REFUSED, "--form is an option of rocketpy only")
        o = _jsbsim_options(args, path)
        target = os.path.join(args.out, o.name)
        ours = (o.name + ".xml", *_jsbsim.FILES)
        check_target(target, ours)
        table = _table.read(path, _jsbsim.columns(o), gamma=gamma, cg=cg)
        warnings = _jsbsim.check(table, o)
        files = _jsbsim.export(table, o, source)
    else:
        given = [o for o in _JSBSIM_ONLY if getattr(args, o) is not None]
        if given:
            raise ExportError(REFUSED, "--%s is an option of jsbsim only"
                              % given[0].replace("_", "-"))
        form = args.form or "both"
        if form not in ("both", *_rocketpy.FORMS):
            raise ExportError(REFUSED, "--form %s: both, body or aeroballistic" % shown(form))
        forms = _rocketpy.FORMS if form == "both" else (form,)
        target = args.out
        ours = _rocketpy.FILES
        check_target(target, ours)
        prefix = "" if args.newtonian else "mn_"
        needed = [prefix + c for c in (*_rocketpy.TABLE_FORCE, *_rocketpy.TABLE_MOMENT)]
        table = _table.read(path, needed, gamma=gamma, cg=cg)
        files, warnings = _rocketpy.export(table, args.newtonian, forms, source)
    write_folder(target, files, ours)
    # Warnings of what was written: a run that fails says only why it failed.
    _warn(warnings)
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs vorix-export on argv (sys.argv[1:] by default); returns the exit status."""
    return _command.main(PROG, _run, argv, ExportError, "internal error", 1, OUTPUT)
