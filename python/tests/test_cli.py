"""vorix-plot as a user runs it: its statuses and one-line messages, its outputs (whole, in the
format asked for, never over an input), standard input and output, --version and --help."""

import os
import shutil
import stat
import subprocess

import pytest

from conftest import CAPSULE, FIXTURES, PLOT, check_png, leftovers, one_line_error, plot
from vorix import _core


@pytest.fixture
def cases(tmp_path, runs):
    """A scratch folder with broken copies of a run and of tables, each beside a stale picture
    that a failure must leave as it is."""
    cap = runs["capsule"]
    e = tmp_path
    for d in ("garbled", "short", "points", "empty", "noresult"):
        (e / d).mkdir()
    (e / "garbled" / "convergence.dat").write_text("not a convergence history\n")
    conv = open(os.path.join(cap, "convergence.dat")).read().splitlines(True)
    (e / "empty" / "convergence.dat").write_text("".join(conv[:2]))
    (e / "short" / "convergence.dat").write_text("".join(conv[:2]) + conv[2][:90] + "\n")
    vis = open(os.path.join(cap, "visible_points.dat")).read().splitlines(True)
    (e / "points" / "visible_points.dat").write_text("".join(vis[:50]) +
                                                     "  0.1E+00  0.2E+00 xyz\n")
    shutil.copy(os.path.join(cap, "hidden_points.dat"), e / "points")
    shutil.copy(os.path.join(cap, "convergence.dat"), e / "noresult")
    (e / "garbled" / "NEW_aero_coefs.dat").write_text("# a header\n 25.00 1.2 oops\n")
    for d in ("garbled", "short", "points", "empty"):
        (e / d / "history.png").write_bytes(b"stale")
    lines = open(os.path.join(FIXTURES, "db_exact.csv")).read().splitlines(True)
    (e / "nocol.csv").write_text("".join([lines[0].replace(",CL_z,", ",CLz,")] + lines[1:]))
    (e / "fields.csv").write_text("".join(lines[:4]) + lines[4].replace(",exact,", ",exact,,"))
    (e / "short.csv").write_text("".join(lines[:4]) + lines[4].replace(",exact,", ",", 1))
    fields = lines[4].split(",")
    fields[lines[0].split(",").index("CL_z")] = "ten"
    (e / "word.csv").write_text("".join(lines[:4]) + ",".join(fields))
    (e / "grid.csv").write_text("".join(lines[:3]) + lines[3].replace("5.0,1.4,", "5.0,,", 1))
    (e / "header.csv").write_text(lines[0])
    os.link(e / "header.csv", e / "same.png")
    (e / "empty.csv").write_text("")
    (e / "binary.csv").write_bytes(lines[0].encode() + b"\xff\xfe\n")
    (e / "twice.csv").write_text("".join(lines[:3]) + lines[2])
    return e, cap


@pytest.mark.parametrize("status, args, message", [
    (1, ["history", "{e}/garbled"], "{e}/garbled/convergence.dat line 1 has 4 fields, a "
     "convergence row has 9"),
    (1, ["history", "{e}/empty"], "{e}/empty/convergence.dat holds no convergence rows"),
    (1, ["history", "{e}/short"], "{e}/short/convergence.dat line 3 has 7 fields"),
    (1, ["history", "{e}/nowhere"], "{e}/nowhere: no such folder"),
    (1, ["history", "{e}/nocol.csv"], "{e}/nocol.csv: not a folder"),
    (1, ["surface", "{e}/points"], "{e}/points/visible_points.dat line 51 has 3 fields, a point "
     "line has 7"),
    (1, ["vtk", "{e}/points"], "{e}/points/visible_points.dat line 51 has 3 fields"),
    (1, ["surface", "{e}/garbled"], "{e}/garbled/visible_points.dat: no such file"),
    (1, ["db", "{e}/nocol.csv"], "no column CL_z in the table (not a vorix-db table?)"),
    (1, ["db", "{e}/fields.csv"], "{e}/fields.csv line 5: 51 fields, the header has 50"),
    (1, ["db", "{e}/short.csv"], "{e}/short.csv line 5: 49 fields, the header has 50"),
    (1, ["db", "{e}/word.csv"], '{e}/word.csv line 5: CL_z is not a number: "ten"'),
    (1, ["db", "{e}/grid.csv"], "{e}/grid.csv line 4: gamma is empty"),
    (1, ["db", "{e}/header.csv"], "{e}/header.csv holds a header but no rows"),
    (1, ["db", "{e}/empty.csv"], "{e}/empty.csv is empty"),
    (1, ["db", "{e}/binary.csv"], "{e}/binary.csv line 2: not UTF-8 text"),
    (1, ["db", "{e}/none.csv"], "{e}/none.csv: no such file"),
    (1, ["db", "{e}/twice.csv"], "the table holds the case mach 5, gamma 1.4, pitch_deg 0, "
     "yaw_deg 8, method exact more than once (line 3 and line 4)"),
    (2, ["frobnicate", "{cap}"], "unknown command frobnicate: history, surface, db, trim, "
     "derivatives or vtk"),
    (2, ["--format", "gif", "history", "{cap}"], "unknown format gif: png, svg or pdf"),
    (2, ["history", "{cap}", "{cap}"], "history takes exactly one DIR"),
    (2, ["history"], "history takes exactly one DIR"),
    (2, ["--wher", "mach=5", "db", "x.csv"], "unknown option --wher (did you mean --where?)"),
    (2, ["--pitch", "3", "db", "x.csv"], "unknown option --pitch (see vorix-plot --help)"),
    (2, ["--fromat", "svg", "history", "{cap}"],
     "unknown option --fromat (did you mean --format?)"),
    (2, ["--size", "20x20", "history", "{cap}"],
     "--size 20x20: width and height from 200 to 10000"),
    (2, ["--size", "big", "history", "{cap}"], "--size big: expected WIDTHxHEIGHT in pixels"),
    (2, ["-o", "{e}/h.svg", "--format", "png", "history", "{cap}"], "-o {e}/h.svg: the name asks "
     "for svg, --format for png"),
    (2, ["-o", "{e}/h.jpg", "history", "{cap}"], "-o {e}/h.jpg: a picture's name ends in .png, "
     ".svg or .pdf"),
    (2, ["--x", "yaw", "history", "{cap}"], "--x is an option of db, trim and derivatives only"),
    (2, ["--modified", "trim", "{e}/../db.csv"], "--modified is an option of db only"),
    (2, ["--format", "svg", "vtk", "{cap}"], "--format does not apply to vtk"),
    (2, ["--x", "speed", "db", "{e}/../db.csv"], "x variable speed: choose mach, gamma, pitch, "
     "yaw, cg_x, cg_y or cg_z"),
    (2, ["--where", "mach=30", "db", "{e}/../db.csv"], "--where mach=30: no row left (mach takes "
     "5, 10, 15, 20, 25)"),
    (2, ["db", "-"], "db -: a table read from standard input needs -o FILE"),
    (2, ["history", "-"], "history reads a run folder, not standard input"),
    (2, ["-o", "{e}/same.png", "db", "{e}/header.csv"], "{e}/same.png: is the input "
     "{e}/header.csv; choose another output"),
    (4, ["history", "{cap}", "-o", "{e}/no/such/dir/h.png"], "cannot create the output "
     "'{e}/no/such/dir/h.png': No such file or directory"),
    (4, ["history", "{cap}", "-o", "{e}/garbled"], "cannot create the output '{e}/garbled': Is a "
     "directory"),
])
def test_failures(cases, sweep, status, args, message):
    e, cap = cases
    shutil.copy(sweep, e.parent / "db.csv")
    args = [a.format(e=e, cap=cap) for a in args]
    stale = [e / d / "history.png" for d in ("garbled", "short", "points", "empty")]
    before = {p: open(p, "rb").read() for p in stale}
    err = one_line_error(plot(*args), status)
    assert err.startswith("vorix-plot: " + message.format(e=e, cap=cap)), err
    for p, data in before.items():
        assert open(p, "rb").read() == data, "%s changed" % p
    assert not os.path.exists(e / "garbled" / "surface.png")
    assert leftovers(str(e)) == [] and leftovers(cap) == []


def test_a_result_file_that_is_garbled_is_named(cases):
    e, cap = cases
    shutil.copy(os.path.join(cap, "convergence.dat"), e / "garbled" / "convergence.dat")
    err = one_line_error(plot("history", str(e / "garbled")), 1)
    assert "NEW_aero_coefs.dat line 2 has 3 fields, a result row has 17" in err
    assert open(e / "garbled" / "history.png", "rb").read() == b"stale"


def test_control_characters_in_arguments_are_shown_escaped(tmp_path):
    err = one_line_error(plot("history", str(tmp_path / "a\nb\x1b[31m\tc")), 1)
    assert err == "vorix-plot: %s/a\\nb\\e[31m\\tc: no such folder\n" % tmp_path
    err = one_line_error(plot("--format", "p\rng", "history", str(tmp_path)), 2)
    assert "unknown format p\\rng" in err
    raw = subprocess.run([PLOT, "db", os.fsdecode(b"/tmp/\xff\x07.csv")], capture_output=True)
    assert raw.stderr == b"vorix-plot: /tmp/\\xff\\x07.csv: no such file\n"


def test_version_and_help():
    r = plot("--version")
    assert r.returncode == 0 and r.stdout.decode().startswith("vorix-plot ") and r.stderr == b""
    r = plot("--help")
    assert r.returncode == 0 and b"usage: vorix-plot" in r.stdout and b"--where" in r.stdout
    r = plot()
    assert r.returncode == 2 and b"usage: vorix-plot" in r.stderr and r.stdout == b""


def test_the_format_follows_the_output_name(runs, tmp_path):
    cap = runs["capsule"]
    for name, magic in (("h.svg", b"<?xml"), ("h.PDF", b"%PDF-"), ("h.png", b"\x89PNG")):
        r = plot("history", cap, "-o", str(tmp_path / name))
        assert r.returncode == 0, r.stderr
        assert open(tmp_path / name, "rb").read(5).startswith(magic[:4]), name
    r = plot("--format", "svg", "history", cap, "-o", str(tmp_path / "noext"))
    assert r.returncode == 0 and open(tmp_path / "noext", "rb").read(5) == b"<?xml"
    r = plot("--format", "pdf", "history", cap, "-o", str(tmp_path / "h.pdf"))
    assert r.returncode == 0


def test_table_from_standard_input_and_picture_to_standard_output(sweep, tmp_path):
    data = open(sweep, "rb").read()
    r = plot("db", "-", "-o", str(tmp_path / "in.png"), stdin=data)
    assert r.returncode == 0, r.stderr
    check_png(str(tmp_path / "in.png"), 1200, 1100)
    r = plot("--size", "600x500", "db", sweep, "-o", "-")
    assert r.returncode == 0 and r.stderr == b""
    (tmp_path / "out.png").write_bytes(r.stdout)
    check_png(str(tmp_path / "out.png"), 600, 500)
    r = plot("--format", "svg", "db", "-", "-o", "-", stdin=data)
    assert r.returncode == 0 and r.stdout.startswith(b"<?xml")
    assert b"from standard input" in r.stdout


def test_outputs_through_links_keep_the_link_and_replace_whole(runs, tmp_path):
    cap = runs["capsule"]
    target = tmp_path / "real.png"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    link = tmp_path / "link.png"
    link.symlink_to(target)
    assert plot("history", cap, "-o", str(link)).returncode == 0
    assert link.is_symlink() and os.readlink(link) == str(target)
    check_png(str(target), 900, 1000)
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o640
    # A stale temporary file of a killed run is removed; one of a live process is not.
    # Their names as the writer makes them, with the process id of a run that has ended and of
    # one that is alive (this one's parent).
    name = os.path.basename(os.fsdecode(_core.temporary_name(os.fsencode(str(target)))))
    prefix = name[:name.rindex(".", 0, name.rindex(".", 0, -4))]
    stale = tmp_path / ("%s.999999999.00000000000000ab.tmp" % prefix)
    live = tmp_path / ("%s.%d.00000000000000ab.tmp" % (prefix, os.getppid()))
    stale.write_bytes(b"x")
    live.write_bytes(b"x")
    assert plot("history", cap, "-o", str(target)).returncode == 0
    assert not stale.exists() and live.exists()


def test_a_missing_library_ends_with_status_3(runs, tmp_path):
    # The command as the launcher starts it, with matplotlib made unimportable.
    code = ("import sys; sys.path.insert(0, sys.argv.pop(1))\n"
            "class Block:\n"
            "    def find_spec(self, name, path=None, target=None):\n"
            "        if name.split('.')[0] == 'matplotlib': raise ImportError(name)\n"
            "sys.meta_path.insert(0, Block())\n"
            "from vorix.plot.cli import main; sys.exit(main())\n")
    pkg = os.path.join(os.path.dirname(PLOT), "python")
    r = subprocess.run(["/usr/bin/python3", "-I", "-B", "-c", code, pkg, "history",
                        runs["capsule"], "-o", str(tmp_path / "h.png")], capture_output=True)
    err = one_line_error(r, 3)
    assert "matplotlib is not installed for /usr/bin/python3: on Debian or Ubuntu, apt-get " \
           "install python3-matplotlib" in err
    assert not os.path.exists(tmp_path / "h.png")
    # vtk needs no matplotlib.
    r = subprocess.run(["/usr/bin/python3", "-I", "-B", "-c", code, pkg, "vtk",
                        runs["capsule"], "-o", str(tmp_path / "p.vtk")], capture_output=True)
    assert r.returncode == 0, r.stderr


def test_the_launcher_without_its_python(tmp_path, runs):
    text = open(PLOT).read()
    assert "python=/usr/bin/python3\n" in text
    launcher = tmp_path / "vorix-plot"
    launcher.write_text(text.replace("python=/usr/bin/python3\n", "python=/nonexistent/python3\n")
                        .replace('here=$(dirname "$(readlink -f "$0")")',
                                 'here=%s' % os.path.dirname(PLOT)))
    launcher.chmod(0o755)
    r = subprocess.run([str(launcher), "history", runs["capsule"]], capture_output=True)
    assert r.returncode == 3 and r.stderr == b"vorix-plot: /nonexistent/python3 is not " \
        b"installed: on Debian or Ubuntu, apt-get install python3\n"


def test_interrupted_runs_leave_nothing(runs, tmp_path):
    import signal
    import time
    cap = runs["capsule"]
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        # SIGINT ends a Python program through KeyboardInterrupt, with 130 = 128 + SIGINT too.
        p = subprocess.Popen([PLOT, "surface", cap, "-o", str(tmp_path / "s.png")],
                             stderr=subprocess.PIPE)
        time.sleep(1.2)
        p.send_signal(sig)
        _, err = p.communicate(timeout=60)
        assert p.returncode in (128 + sig, -sig), (sig, p.returncode, err)
        assert leftovers(str(tmp_path)) == []
        if os.path.exists(tmp_path / "s.png"):
            check_png(str(tmp_path / "s.png"), 1200, 900)


def test_install_into_an_empty_prefix(tmp_path, runs):
    cmake = os.environ.get("VORIX_CMAKE", "cmake")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", os.path.dirname(PLOT), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    package = prefix / "lib" / "python3" / "dist-packages"
    assert (package / "vorix" / "plot" / "cli.py").is_file()
    assert not list(package.glob("**/__pycache__"))
    # The installed launcher finds its package, also through a link from elsewhere.
    link = tmp_path / "bin" / "vorix-plot"
    link.parent.mkdir()
    link.symlink_to(prefix / "bin" / "vorix-plot")
    r = subprocess.run([str(link), "history", runs["capsule"], "-o", str(tmp_path / "h.png")],
                       capture_output=True)
    assert r.returncode == 0, r.stderr
    check_png(str(tmp_path / "h.png"), 900, 1000)
    env = dict(os.environ, PYTHONPATH=str(package))
    r = subprocess.run(["/usr/bin/python3", "-B", "-c", "import vorix.plot, vorix; "
                        "print(vorix.plot.__file__, vorix.__version__)"], capture_output=True,
                       env=env, cwd=str(tmp_path))
    assert r.returncode == 0 and r.stdout.decode().startswith(str(package)), r.stderr
    # The compiled core, when the build has one, is installed with the modules, and computes
    # from there.
    built = os.path.join(os.path.dirname(PLOT), "python", "vorix")
    if not [f for f in os.listdir(built) if f.startswith("_core.")]:
        return
    assert len(list((package / "vorix").glob("_core.*.so"))) == 1
    r = subprocess.run(["/usr/bin/python3", "-B", "-c", "import sys, vorix; "
                        "t = vorix.database(sys.argv[1], pitch=[0, 5]); "
                        "print(vorix._core.__file__, len(t), t['CD'][1] > 0)", CAPSULE],
                       capture_output=True, env=env, cwd=str(tmp_path))
    assert r.returncode == 0 and r.stdout.decode().startswith(str(package)), r.stderr
    assert r.stdout.decode().endswith(" 2 True\n"), r.stdout
