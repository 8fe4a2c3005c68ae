"""The command vorix-plot: pictures of vorix runs and vorix-db tables, and the sample points as a
VTK point cloud.

Exit status: 0 done, 1 an input is missing or malformed, 2 a usage error, 3 a library the
picture needs is not installed, 4 the output cannot be written or drawing failed; every failure
is one line on standard error."""

import argparse
import difflib
import os
import sys
from typing import Optional, Sequence

from vorix import _command
from vorix.plot._errors import INPUT, LIBRARY, OUTPUT, USAGE, PlotError, shown

PROG = "vorix-plot"
COMMANDS = ("history", "surface", "db", "trim", "derivatives", "vtk")
#: The commands that draw a table, and the options that only they take.
TABLES = ("db", "trim", "derivatives")
FORMATS = ("png", "svg", "pdf")

USAGE_TEXT = """\
usage: vorix-plot [--format png|svg|pdf] [--size WxH] [--deck NAME] [-o FILE] history DIR
       vorix-plot [--format png|svg|pdf] [--size WxH] [--deck NAME] [-o FILE] surface DIR
       vorix-plot [--format png|svg|pdf] [--size WxH] [--deck NAME] [-o FILE]
                  [--x VAR] [--where COND]... [--modified] db TABLE.csv|-
       vorix-plot [--format png|svg|pdf] [--size WxH] [--deck NAME] [-o FILE]
                  [--x VAR] [--where COND]... trim|derivatives TABLE.csv|-
       vorix-plot [-o FILE] vtk DIR
       vorix-plot --help | --version

  history   cumulative averages of CD, CL,y and CL,z against trials from DIR/convergence.dat,
            the reported per-trial values as dots, a band of +-2 standard errors
  surface   the sample points of trial 1 (DIR/visible_points.dat, DIR/hidden_points.dat) seen
            from the side, from above and from the front, coloured by Cp, hidden points grey,
            with the free stream's direction
  db        CD, CL_z, L/D and Cm_y about the centre of gravity against the x variable, and the
            drag polar, from a vorix-db CSV table (- for standard input); one curve per value
            of the other grid variables, identical curves drawn once
  trim      the trim pitch and the L/D there against the centre of gravity's coordinate that
            varies, from a vorix-db trim table; stable points filled, unstable ones open
  derivatives
            Cm_alpha and Cm_q about the centre of gravity against pitch, from a table of
            vorix-db --derivatives; one curve per value of the other grid variables
  vtk       the sample points of trial 1 as a VTK point cloud (Cp, visible, wind-axis force)

  --format    png, svg or pdf; by default that of the -o name's extension, else png
  --size      WIDTHxHEIGHT in pixels (PDF: 100 pixels an inch); defaults 900x1000 (history),
              1200x900 (surface, trim), 1200x1100 (db, derivatives)
  --deck      the deck's name for the title (history, surface: the run folder's name without it)
  -o FILE     output file, - for standard output; default DIR/history.EXT, DIR/surface.EXT,
              TABLE.EXT (the table's name without .csv; TABLE-derivatives.EXT for
              derivatives), DIR/points.vtk
  --x VAR     db: the x variable, mach, gamma, pitch, yaw, cg_x, cg_y or cg_z (default: the
              attitude with most values, else the centre of gravity's, else Mach or gamma);
              derivatives: the same (default pitch); trim: cg_x, cg_y, cg_z or yaw (default:
              the centre of gravity's coordinate with most values)
  --where C   db, trim, derivatives: only rows with C, such as mach=25, yaw=-10,0,10,
              pitch>=0, cg_x=1.2 or method=mc; all conditions hold (the option may be repeated)
  --modified  db: the modified Newtonian coefficients (mn_ columns), which depend on Mach
"""

_OPTIONS = ("--format", "--size", "--deck", "-o", "--x", "--where", "--modified", "--help",
            "-h", "--version")
_DB_ONLY = ("x", "where", "modified")


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        raise PlotError(USAGE, "%s (see vorix-plot --help)" % shown(message))


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog=PROG, add_help=False, allow_abbrev=False)
    p.add_argument("-h", "--help", action="store_true")
    p.add_argument("--version", action="store_true")
    p.add_argument("--format")
    p.add_argument("--size")
    p.add_argument("--deck")
    p.add_argument("-o", dest="out")
    p.add_argument("--x")
    p.add_argument("--where", action="append", default=[])
    p.add_argument("--modified", action="store_true")
    p.add_argument("words", nargs="*")
    return p


def _check_options(argv: Sequence[str]) -> None:
    """An unknown option, named with the nearest known one."""
    for a in argv:
        if a == "--":
            return
        if not a.startswith("-") or a == "-":
            continue
        name = a.split("=", 1)[0]
        if name in _OPTIONS or (a.startswith("-o") and not a.startswith("--")):
            continue
        near = difflib.get_close_matches(name, _OPTIONS, n=1, cutoff=0.6)
        hint = " (did you mean %s?)" % near[0] if near else " (see vorix-plot --help)"
        raise PlotError(USAGE, "unknown option %s%s" % (shown(name), hint))


def _size(text: Optional[str]):
    if text is None:
        return None
    parts = text.split("x")
    if len(parts) != 2 or not all(s.isdigit() and s.isascii() for s in parts):
        raise PlotError(USAGE, "--size %s: expected WIDTHxHEIGHT in pixels, such as 800x600"
                        % shown(text))
    w, h = int(parts[0]), int(parts[1])
    if not (200 <= w <= 10000 and 200 <= h <= 10000):
        raise PlotError(USAGE, "--size %s: width and height from 200 to 10000 pixels"
                        % shown(text))
    return (w, h)


def _picture_format(fmt: Optional[str], out: Optional[str]) -> str:
    """The format: the -o name's extension when it has one, which --format must not contradict;
    --format (png by default) for a name without an extension and for standard output."""
    if fmt is not None and fmt not in FORMATS:
        raise PlotError(USAGE, "unknown format %s: png, svg or pdf" % shown(fmt))
    if out is None or out == "-":
        return fmt or "png"
    ext = os.path.splitext(os.path.basename(out))[1][1:]
    if not ext:
        return fmt or "png"
    if ext.lower() not in FORMATS:
        raise PlotError(USAGE, "-o %s: a picture's name ends in .png, .svg or .pdf (a name "
                        "without an extension takes --format)" % shown(out))
    if fmt is not None and fmt != ext.lower():
        raise PlotError(USAGE, "-o %s: the name asks for %s, --format for %s" % (
            shown(out), ext.lower(), fmt))
    return ext.lower()


def _max_points(default: int) -> int:
    text = os.environ.get("VORIX_PLOT_MAX_POINTS")
    if text is None:
        return default
    if not (text.isascii() and text.isdigit()) or int(text) <= 0:
        raise PlotError(USAGE, "VORIX_PLOT_MAX_POINTS must be a positive integer, not %s"
                        % shown(text))
    return int(text)


def _need(modules: Sequence[str]) -> None:
    """Imports the libraries the command needs; a missing one ends with status 3."""
    debian = {"numpy": "python3-numpy", "pandas": "python3-pandas",
              "matplotlib": "python3-matplotlib"}
    for m in modules:
        try:
            __import__(m)
        except ImportError:
            raise PlotError(LIBRARY, "%s is not installed for %s: on Debian or Ubuntu, apt-get "
                            "install %s" % (m, sys.executable, debian[m]))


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
        return USAGE
    cmd = args.words[0]
    if cmd not in COMMANDS:
        raise PlotError(USAGE, "unknown command %s: history, surface, db, trim, derivatives or "
                        "vtk (see vorix-plot --help)" % shown(cmd))
    what = "TABLE.csv" if cmd in TABLES else "DIR"
    if len(args.words) != 2:
        raise PlotError(USAGE, "%s takes exactly one %s (see vorix-plot --help)" % (cmd, what))
    arg = args.words[1]
    if not arg:
        raise PlotError(USAGE, "%s: empty file name" % cmd)
    if cmd not in TABLES:
        given = [o for o in _DB_ONLY if getattr(args, o)]
        if given:
            raise PlotError(USAGE, "--%s is an option of db, trim and derivatives only"
                            % given[0])
    elif cmd != "db" and args.modified:
        raise PlotError(USAGE, "--modified is an option of db only")
    if cmd not in TABLES:
        if arg == "-":
            raise PlotError(USAGE, "%s reads a run folder, not standard input" % cmd)
    if cmd == "vtk":
        for o in ("format", "size", "deck"):
            if getattr(args, o) is not None:
                raise PlotError(USAGE, "--%s does not apply to vtk, which writes a VTK file" % o)
    fmt = _picture_format(args.format, args.out) if cmd != "vtk" else "vtk"
    size = _size(args.size)
    out = args.out
    if out is None:
        if cmd in ("history", "surface"):
            out = os.path.join(arg, "%s.%s" % (cmd, fmt))
        elif cmd == "vtk":
            out = os.path.join(arg, "points.vtk")
        elif arg == "-":
            raise PlotError(USAGE, "%s -: a table read from standard input needs -o FILE "
                            "(- for standard output)" % cmd)
        else:
            stem = arg[:-4] if arg.endswith(".csv") else arg
            out = "%s%s.%s" % (stem, "-derivatives" if cmd == "derivatives" else "", fmt)
    if out == "":
        raise PlotError(USAGE, "-o: empty file name")
    max_points = _max_points(300000) if cmd == "surface" else 0

    _need(("numpy", "pandas") + (("matplotlib",) if cmd != "vtk" else ()))
    if cmd != "vtk":
        import matplotlib
        matplotlib.use("Agg")
    from vorix.plot import _read
    from vorix.plot._output import check_target, write_whole

    if cmd in TABLES:
        inputs = [arg] if arg != "-" else []
    else:
        if not os.path.isdir(arg):
            why = "no such folder" if not os.path.exists(arg) else "not a folder"
            raise PlotError(INPUT, "%s: %s" % (shown(arg), why))
        names = {"history": ("convergence.dat", "NEW_aero_coefs.dat"),
                 "surface": ("visible_points.dat", "hidden_points.dat", "NEW_aero_coefs.dat"),
                 "vtk": ("visible_points.dat", "hidden_points.dat")}[cmd]
        inputs = [os.path.join(arg, n) for n in names]
    check_target(out, inputs)

    if cmd == "vtk":
        from vorix.plot._vtk import points_vtk
        write_whole(out, points_vtk(_read.read_points(arg)))
        return 0
    from vorix.plot._figure import picture_bytes
    if cmd == "history":
        from vorix.plot._history import SIZE, history
        fig = history(arg, deck=args.deck, size=size or SIZE)
    elif cmd == "surface":
        from vorix.plot._surface import SIZE, surface
        fig = surface(arg, deck=args.deck, size=size or SIZE, max_points=max_points)
    elif cmd == "trim":
        from vorix.plot._trim import COLUMNS, SIZE, draw_trim, prepare_trim
        table = _read.read_table(arg, COLUMNS)
        t = prepare_trim(table, x=args.x, where=args.where)
        fig = draw_trim(t, deck=args.deck, source=_source(arg), size=size or SIZE)
    else:
        from vorix.plot._database import SIZE, draw
        from vorix.plot._prepare import COLUMNS, DERIVATIVE_COLUMNS, prepare
        derivatives = cmd == "derivatives"
        table = _read.read_table(arg, DERIVATIVE_COLUMNS if derivatives else COLUMNS)
        p = prepare(table, x=args.x, where=args.where, modified=args.modified,
                    derivatives=derivatives)
        fig = draw(p, deck=args.deck, source=_source(arg), size=size or SIZE)
    write_whole(out, picture_bytes(fig, fmt))
    return 0


def _source(arg: str) -> str:
    """The table as footers name it: its file's name, never its path."""
    return "standard input" if arg == "-" else os.path.basename(arg)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs vorix-plot on argv (sys.argv[1:] by default); returns the exit status."""
    return _command.main(PROG, _run, argv, PlotError, "drawing failed", OUTPUT, OUTPUT)
