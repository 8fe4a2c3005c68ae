"""vorix-export as a user runs it: what it refuses (one line, its status, nothing written), its
warnings, its outputs written whole (replacing an earlier export, never a folder of the user's),
the choice of one gamma, --help, --version and the install."""

import os
import shutil
import signal
import subprocess

import pytest

from conftest import CAPSULE, TEMPORARY, VORIX_DB
from exporting import CAPSULE_CG, EXPORT, OFF_PLANE_CG, database, deck_with_cg, export
from vorix import _core
from vorix.export import _folder, cli

JSBSIM = ("--mass", "1500", "--inertia", "400,350,350")


@pytest.fixture(scope="module")
def good(tmp_path_factory):
    """A small table an export takes, and one of two gammas."""
    folder = str(tmp_path_factory.mktemp("good"))
    one = database(folder, CAPSULE, CAPSULE_CG, "--mach", "5,8", "--gamma", "1.4", "--pitch",
                   "-10:10:5", "--yaw", "-5:5:5")
    folder = str(tmp_path_factory.mktemp("gammas"))
    two = database(folder, CAPSULE, CAPSULE_CG, "--mach", "5,8", "--gamma", "1.2,1.4", "--pitch",
                   "-10:10:5", "--yaw", "-5:5:5")
    return one, two


def _lines(path):
    return open(path).read().splitlines(True)


@pytest.fixture(scope="module")
def bad(good, tmp_path_factory):
    """Tables an export refuses, by name."""
    one, two = good
    e = tmp_path_factory.mktemp("bad")
    lines = _lines(one)
    head = lines[0].rstrip("\n").split(",")

    def write(name, text):
        (e / name).write_text(text)

    def with_field(line, column, value):
        fields = line.rstrip("\n").split(",")
        fields[head.index(column)] = value
        return ",".join(fields) + "\n"

    write("ragged.csv", "".join(lines[:5] + lines[6:]))
    write("twice.csv", "".join(lines + [lines[1]]))
    write("word.csv", "".join(lines[:3] + [with_field(lines[3], "mn_CA", "ten")] + lines[4:]))
    write("nan.csv", "".join(lines[:3] + [with_field(lines[3], "mn_CN_z", "nan")] + lines[4:]))
    write("area.csv", "".join(lines[:3] + [with_field(lines[3], "ref_area", "3.5")] + lines[4:]))
    write("column.csv", "".join([lines[0].replace(",mn_CN_z,", ",mn_CNz,")] + lines[1:]))
    write("short.csv", "".join(lines[:4] + [lines[4].replace(",exact,", ",", 1)] + lines[5:]))
    write("header.csv", lines[0])
    write("empty.csv", "")
    (e / "binary.csv").write_bytes(lines[0].encode() + b"\xff\xfe\n")
    write("rates.csv", "".join([lines[0].rstrip("\n") + ",dCm_y_cg_dq\n"] +
                               [line.rstrip("\n") + ",-5\n" for line in lines[1:]]))
    subprocess.run([VORIX_DB, "--quiet", "--shard", "1/2", "-o", str(e / "part.csv"), "--pitch",
                    "0,5", "--yaw", "0,5", CAPSULE], check=True)
    # A table as vorix-db wrote it before it gave its reference values and centre of gravity.
    subprocess.run([VORIX_DB, "--quiet", "-o", str(e / "old.csv"), "--pitch", "0,5", "--yaw",
                    "0,5", CAPSULE], check=True)
    old = [line.split(",") for line in (e / "old.csv").read_text().splitlines()]
    k = old[0].index("ref_area")
    write("old.csv", "".join(",".join(f[:k] + f[k + 5:]) + "\n" for f in old))
    for name, grid in (("pitch", ("--pitch", "5", "--yaw", "-5,5")),
                       ("yaw", ("--pitch", "0,5", "--yaw", "5")),
                       ("subsonic", ("--mach", "0.8,2", "--pitch", "0,5", "--yaw", "0,5")),
                       ("wide", ("--pitch", "0,5", "--yaw", "0,100"))):
        folder = e / name
        folder.mkdir()
        shutil.move(database(str(folder), CAPSULE, CAPSULE_CG, *grid), e / (name + ".csv"))
    return e


@pytest.mark.parametrize("status, args, message", [
    (2, ["jsbsim", "{e}/part.csv"], "{e}/part.csv is a shard part (it has a part column): join "
     "the parts with vorix-db merge and export the merged table"),
    (2, ["rocketpy", "{e}/part.csv"], "{e}/part.csv is a shard part"),
    (2, ["jsbsim", "{e}/ragged.csv"], "{e}/ragged.csv is not a complete grid: it has 29 cases, "
     "not the 30 of its 2 Mach numbers x 5 pitch x 3 yaw angles (mach 5, pitch_deg -5, yaw_deg "
     "0 is missing)"),
    (2, ["jsbsim", "{two}"], "{two} holds 2 values of gamma (1.2; 1.4): export one per file, "
     "or pick one with --gamma G"),
    (2, ["rocketpy", "{two}"], "{two} holds 2 values of gamma (1.2; 1.4)"),
    (2, ["jsbsim", "{two}", "--gamma", "1.3"], "{two} holds no rows of gamma 1.3 (it has 1.2; "
     "1.4)"),
    (2, ["jsbsim", "{e}/old.csv"], "{e}/old.csv has no column ref_area: an export needs a "
     "vorix-db database table that has it"),
    (2, ["jsbsim", "{e}/column.csv"], "{e}/column.csv has no column mn_CN_z"),
    (2, ["rocketpy", "{e}/column.csv"], "{e}/column.csv has no column mn_CN_z"),
    (2, ["jsbsim", "{e}/twice.csv"], "{e}/twice.csv holds the case mach 5, pitch_deg -10, "
     "yaw_deg -5 twice (lines 2 and 32)"),
    (2, ["jsbsim", "{e}/pitch.csv"], "{e}/pitch.csv has one pitch angle (5): an export needs "
     "at least two pitch and two yaw angles to interpolate between"),
    (2, ["rocketpy", "{e}/yaw.csv"], "{e}/yaw.csv has one yaw angle (5)"),
    (2, ["jsbsim", "{e}/word.csv"], '{e}/word.csv line 4: mn_CA is not a number: "ten"'),
    (2, ["jsbsim", "{e}/nan.csv"], "{e}/nan.csv line 4: mn_CN_z is not a finite number: nan"),
    (2, ["jsbsim", "{e}/area.csv"], "{e}/area.csv holds 2 values of ref_area ("),
    (2, ["jsbsim", "{e}/short.csv"], "{e}/short.csv line 5: {n} fields, the header has {h}"),
    (2, ["jsbsim", "{e}/header.csv"], "{e}/header.csv holds a header but no rows"),
    (2, ["jsbsim", "{e}/empty.csv"], "{e}/empty.csv is empty"),
    (2, ["jsbsim", "{e}/binary.csv"], "{e}/binary.csv line 2: not UTF-8 text"),
    (2, ["jsbsim", "{e}/none.csv"], "{e}/none.csv: no such file"),
    (2, ["jsbsim", "{e}/rates.csv"], "{e}/rates.csv has dCm_y_cg_dq but not dCA_dp: the "
     "derivatives with respect to the rates come all together"),
    (2, ["jsbsim", "{e}/subsonic.csv"], "{e}/subsonic.csv line 2: mn_CA is empty (the modified "
     "Newtonian values need a Mach number above 1; --newtonian exports the Newtonian ones)"),
    (2, ["jsbsim", "{e}/wide.csv"], "{e}/wide.csv: yaw 100 deg: JSBSim's sideslip beta lies in "
     "-90..90 deg"),
    (2, ["frobnicate", "{one}"], "unknown command frobnicate: jsbsim or rocketpy"),
    (2, ["jsbsim", "{one}", "{one}"], "jsbsim takes exactly one TABLE.csv"),
    (2, ["jsbsim", "{one}", "--mas", "3"], "unknown option --mas (did you mean --mass?)"),
    (2, ["jsbsim", "{one}", "--mass", "-5"], "--mass -5: it must be above 0"),
    (2, ["jsbsim", "{one}", "--inertia", "4,3"], "--inertia 4,3: expected 3 numbers separated "
     "by commas"),
    (2, ["jsbsim", "{one}", "--moments", "tail"], "--moments tail: nose or cg"),
    (2, ["jsbsim", "{one}", "--start-pitch", "120"], "--start-pitch 120: it must lie in "
     "-90..90"),
    (2, ["jsbsim", "{one}", "--rate", "500"], "--rate 500 Hz is above the frame rate 200 Hz of "
     "--dt 0.005 s: JSBSim would log nothing"),
    (2, ["jsbsim", "{one}", "--name", "a b"], "--name a b: an aircraft name is made of letters"),
    (2, ["jsbsim", "{one}", "--form", "body"], "--form is an option of rocketpy only"),
    (2, ["rocketpy", "{one}", "--mass", "3"], "--mass is an option of jsbsim only"),
    (2, ["rocketpy", "{one}", "--form", "all"], "--form all: both, body or aeroballistic"),
    (2, ["jsbsim", "-"], "jsbsim: a table read from standard input needs --name"),
])
def test_refused_with_one_line_and_nothing_written(good, bad, tmp_path, status, args,
                                                   message):
    one, two = good
    header = open(one).readline().count(",") + 1
    fill = dict(e=str(bad), one=one, two=two, h=header, n=header - 1)
    args = [a.format(**fill) for a in args]
    out = tmp_path / "out"
    # The mass and inertia first, so that the case's own options replace them.
    extra = list(JSBSIM) if args[0] == "jsbsim" else []
    r = export(*args[:2], *extra, *args[2:], "-o", str(out))
    assert r.returncode == status, (r.returncode, r.stderr)
    assert r.stdout == ""
    assert r.stderr.count("\n") == 1 and r.stderr.startswith("vorix-export: "), r.stderr
    assert message.format(**fill) in r.stderr, r.stderr
    assert not os.path.exists(out)
    assert os.listdir(tmp_path) == []


def test_usage_without_its_needs(good, tmp_path):
    one, _ = good
    for args, message in ((["jsbsim", one], "jsbsim needs --mass KG and --inertia IXX,IYY,IZZ"),
                          (["rocketpy", one], "rocketpy needs -o DIR, the output folder")):
        r = export(*args, *(["-o", str(tmp_path / "o")] if args[0] == "jsbsim" else []))
        assert r.returncode == 2 and r.stderr.count("\n") == 1 and message in r.stderr, r.stderr
    r = export()
    assert r.returncode == 2 and r.stderr.startswith("usage: vorix-export jsbsim")
    assert os.listdir(tmp_path) == []


def test_help_and_version():
    r = export("--help")
    assert r.returncode == 0 and r.stdout.startswith("usage: vorix-export jsbsim TABLE.csv")
    r = export("--version")
    assert r.returncode == 0 and r.stdout.startswith("vorix-export ") and r.stderr == ""


def test_warnings_of_a_grid_a_free_body_leaves(good, tmp_path):
    one, _ = good
    r = export("jsbsim", one, *JSBSIM, "-o", str(tmp_path / "a"))
    assert r.returncode == 0
    assert r.stderr == "vorix-export: warning: the grid spans pitch -10..10 and yaw -5..5 deg, " \
        "and JSBSim holds the values of its edges beyond it: a free body can reach pitch " \
        "-180..180 and yaw -90..90\n"
    folder = tmp_path / "wide"
    folder.mkdir()
    wide = database(str(folder), CAPSULE, CAPSULE_CG, "--mach", "8", "--gamma", "1.4",
                    "--pitch", "-180:180:45", "--yaw", "-90:90:45")
    r = export("jsbsim", wide, *JSBSIM, "-o", str(tmp_path / "b"))
    assert r.returncode == 0 and r.stderr == "", r.stderr
    # A gamma other than that of JSBSim's air, in modified Newtonian values.
    r = export("jsbsim", good[1], *JSBSIM, "--gamma", "1.2", "-o", str(tmp_path / "c"))
    assert r.returncode == 0
    assert "vorix-export: warning: gamma 1.2: JSBSim's air has gamma 1.4" in r.stderr
    r = export("jsbsim", good[1], *JSBSIM, "--gamma", "1.2", "--newtonian", "-o",
               str(tmp_path / "d"))
    assert r.returncode == 0 and "gamma" not in r.stderr


def test_one_gamma_picked_is_the_table_of_that_gamma(good, tmp_path):
    one, two = good
    for name, table, extra in (("one", one, []), ("two", two, ["--gamma", "1.4"])):
        r = export("jsbsim", table, *JSBSIM, *extra, "-o", str(tmp_path / name))
        assert r.returncode == 0, r.stderr
    for f in ("capsule.xml", "init.xml", "hold.xml", "fly.xml", "output.xml"):
        assert (tmp_path / "one" / "capsule" / f).read_bytes() == \
            (tmp_path / "two" / "capsule" / f).read_bytes(), f
    r = export("rocketpy", two, "--gamma", "1.2", "-o", str(tmp_path / "r"))
    assert r.returncode == 0, r.stderr


def test_one_centre_of_gravity_picked(good, tmp_path):
    """A table of two centres of gravity (the grid of vorix-db's centre-of-gravity lists) is
    refused without --cg, and gives with it the export of that centre of gravity alone."""
    one, _ = good
    deck = deck_with_cg(str(tmp_path), OFF_PLANE_CG)
    other = database(str(tmp_path), deck, OFF_PLANE_CG, "--mach", "5,8", "--gamma", "1.4",
                     "--pitch", "-10:10:5", "--yaw", "-5:5:5")
    both = tmp_path / "both.csv"
    both.write_text(open(one).read() + "".join(_lines(other)[1:]))
    r = export("jsbsim", str(both), *JSBSIM, "-o", str(tmp_path / "a"))
    assert r.returncode == 2 and r.stderr == "vorix-export: %s holds 2 values of the centre of " \
        "gravity (0.4, 0, -0.03; 0.4, 0.02, -0.03): export one per file, or pick one with " \
        "--cg X,Y,Z\n" % both
    for cg, table in (("0.4,0,-0.03", one), ("0.4,0.02,-0.03", other)):
        name = "cg" + cg
        r = export("jsbsim", str(both), *JSBSIM, "--cg", cg, "--name", "capsule", "-o",
                   str(tmp_path / name))
        assert r.returncode == 0, r.stderr
        r = export("jsbsim", table, *JSBSIM, "--name", "capsule", "-o",
                   str(tmp_path / (name + "-alone")))
        assert r.returncode == 0, r.stderr
        for f in ("init.xml", "hold.xml", "fly.xml", "output.xml"):
            assert (tmp_path / name / "capsule" / f).read_bytes() == \
                (tmp_path / (name + "-alone") / "capsule" / f).read_bytes()
        xml = (tmp_path / name / "capsule" / "capsule.xml").read_text()
        alone = (tmp_path / (name + "-alone") / "capsule" / "capsule.xml").read_text()
        assert xml.replace("both.csv", "capsule.csv") == alone


def test_standard_input_and_the_name(good, tmp_path):
    one, _ = good
    with open(one, "rb") as f:
        r = subprocess.run([EXPORT, "jsbsim", "-", *JSBSIM, "--name", "probe", "-o",
                            str(tmp_path)], stdin=f, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert sorted(os.listdir(tmp_path / "probe")) == ["fly.xml", "hold.xml", "init.xml",
                                                      "output.xml", "probe.xml"]
    assert "standard input" in (tmp_path / "probe" / "probe.xml").read_text()


def test_an_earlier_export_is_replaced_and_a_users_folder_kept(good, tmp_path):
    one, _ = good
    out = tmp_path / "aircraft"
    assert export("jsbsim", one, *JSBSIM, "-o", str(out)).returncode == 0
    first = (out / "capsule" / "capsule.xml").read_text()
    r = export("jsbsim", one, "--mass", "2000", "--inertia", "400,350,350", "-o", str(out))
    assert r.returncode == 0, r.stderr
    assert (out / "capsule" / "capsule.xml").read_text() != first
    assert sorted(os.listdir(out)) == ["capsule"]  # no temporary folder left
    # A file of the user's in the folder: refused, the folder as it was.
    (out / "capsule" / "notes.txt").write_text("mine")
    before = {f: (out / "capsule" / f).read_bytes() for f in os.listdir(out / "capsule")}
    r = export("jsbsim", one, *JSBSIM, "-o", str(out))
    assert r.returncode == 4 and r.stderr == "vorix-export: %s holds notes.txt, which " \
        "vorix-export does not write: remove it or choose another output folder\n" \
        % (out / "capsule")
    assert {f: (out / "capsule" / f).read_bytes() for f in os.listdir(out / "capsule")} == before
    # rocketpy: a file in place of the folder.
    (tmp_path / "file").write_text("x")
    r = export("rocketpy", one, "-o", str(tmp_path / "file"))
    assert r.returncode == 4 and "is not a folder; the export writes a folder there" in r.stderr
    assert (tmp_path / "file").read_text() == "x"


def test_temporary_folders_named_and_cleared_as_the_programs_files(good, tmp_path):
    one, _ = good
    out = tmp_path / "surface"
    # Temporary folders that runs left beside the target, named as the writer names them: the one
    # of a run that has ended goes with what it holds, the one of a live process (this test's
    # parent) stays.
    name = os.path.basename(os.fsdecode(_core.temporary_name(os.fsencode(str(out)))))
    assert TEMPORARY.match(name) and name.startswith(".surface."), name
    prefix = name[:name.rindex(".", 0, name.rindex(".", 0, -4))]
    dead = tmp_path / ("%s.999999999.00000000000000cd.tmp" % prefix)
    live = tmp_path / ("%s.%d.00000000000000cd.tmp" % (prefix, os.getppid()))
    (dead / "body").mkdir(parents=True)
    (dead / "body" / "cN.csv").write_text("half")
    live.mkdir()
    assert export("rocketpy", one, "-o", str(out)).returncode == 0
    assert sorted(os.listdir(tmp_path)) == sorted(["surface", live.name])


def test_a_signal_while_a_folder_is_written_leaves_nothing(good, tmp_path):
    # Called as a library, outside the command: SIGTERM in the middle of the writing removes the
    # temporary folder and then ends the process by that signal.
    code = ("import os, signal, sys\n"
            "from vorix.export import _folder\n"
            "calls = []\n"
            "fsync = os.fsync\n"
            "def dying(fd):\n"
            "    calls.append(fd)\n"
            "    if len(calls) == 2: os.kill(os.getpid(), signal.SIGTERM)\n"
            "    return fsync(fd)\n"
            "_folder.os.fsync = dying\n"
            "_folder.write_folder(sys.argv[1], {'a.txt': b'a', 'b/c.txt': b'c', 'd.txt': b'd'},"
            " ('a.txt', 'b/c.txt', 'd.txt'))\n"
            "print('not ended')\n")
    r = subprocess.run(["/usr/bin/python3", "-B", "-c", code, str(tmp_path / "out")],
                       capture_output=True, env=dict(os.environ, PYTHONPATH=os.path.dirname(
                           os.path.dirname(_core.__file__))), timeout=60)
    assert r.returncode == -signal.SIGTERM and r.stdout == b"", (r.returncode, r.stderr)
    assert os.listdir(tmp_path) == []


def test_a_failed_write_leaves_the_earlier_export(good, tmp_path, monkeypatch, capsys):
    one, _ = good
    out = tmp_path / "surface"
    assert cli.main(["rocketpy", one, "-o", str(out)]) == 0
    before = {f: (out / f).read_bytes() for f in ("surface.json", "body/cN.csv")}
    calls = []
    fsync = os.fsync

    def failing(fd):
        calls.append(fd)
        if len(calls) == 4:
            raise OSError(28, "No space left on device")
        return fsync(fd)
    monkeypatch.setattr(_folder.os, "fsync", failing)
    assert cli.main(["rocketpy", one, "--newtonian", "-o", str(out)]) == 4
    assert capsys.readouterr().err == "vorix-export: %s: cannot be written: No space left on " \
        "device\n" % out
    assert {f: (out / f).read_bytes() for f in before} == before
    assert sorted(os.listdir(tmp_path)) == ["surface"]
    # A new target: nothing at all, not even the parents made for it.
    calls.clear()
    assert cli.main(["rocketpy", one, "-o", str(tmp_path / "new" / "deeper")]) == 4
    assert sorted(os.listdir(tmp_path)) == ["surface"]


def test_install_gives_vorix_export(tmp_path, good):
    one, _ = good
    cmake = os.environ.get("VORIX_CMAKE", "cmake")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", os.path.dirname(EXPORT), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    package = prefix / "lib" / "python3" / "dist-packages"
    assert (package / "vorix" / "export" / "cli.py").is_file()
    link = tmp_path / "bin" / "vorix-export"
    link.parent.mkdir()
    link.symlink_to(prefix / "bin" / "vorix-export")
    r = subprocess.run([str(link), "rocketpy", one, "-o", str(tmp_path / "s")],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert os.path.isfile(tmp_path / "s" / "body" / "cN.csv")
