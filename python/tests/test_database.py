"""vorix.database against the program vorix-db: the same numbers to the last bit and the same
CSV byte for byte over a grid of every example deck, both methods and several thread counts; the
columns handed over without a copy; the xarray dimensions; Ctrl-C; bad input."""

import csv
import os
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest

import vorix
from conftest import CAPSULE, EXAMPLES, VORIX_DB

DECKS = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".deck"))
#: A grid with a subsonic Mach number (no modified Newtonian values), two gammas, attitudes with
#: the flow from the side and from behind.
GRID = {"mach": "0.8,5,25", "gamma": "1.2,1.4", "pitch": "-10:170:60", "yaw": "0,7.5"}
#: The same grid as the keywords of vorix.database take it: numbers, arrays and LIST texts.
KEYWORDS = {"mach": [0.8, 5, 25], "gamma": np.array([1.2, 1.4]), "pitch": "-10:170:60",
            "yaw": (0, 7.5)}
RUNS = [  # method, trials and seed (Monte Carlo), jobs of the program, jobs of Python
    ("exact", None, None, 1, 1),
    ("exact", None, None, 2, 5),
    ("mc", 3, 4242, 3, 1),
    ("mc", 1, 7, 1, 4),
]


def program_table(tmp_path, deck, method, trials, seed, jobs):
    """vorix-db's table of the grid: its bytes and its rows as fields. vorix-db records a deck's
    allowed warnings in a last column deck_warnings, which vorix.database's table does not hold:
    the comparison leaves that column out."""
    out = tmp_path / "db.csv"
    args = [VORIX_DB, "--quiet", "--allow-warnings", "--jobs", str(jobs), "--method", method,
            "-o", str(out)]
    for k, v in GRID.items():
        args += ["--" + k, v]
    if method == "mc":
        args += ["--trials", str(trials), "--seed", str(seed)]
    subprocess.run(args + [os.path.join(EXAMPLES, deck)], check=True, timeout=300)
    data = out.read_bytes()
    out.unlink()
    rows = list(csv.reader(data.decode().splitlines()))
    if rows[0][-1] == "deck_warnings":
        rows = [r[:-1] for r in rows]
        lines = data.decode().splitlines(keepends=True)
        data = "".join([lines[0].replace(",deck_warnings", "")] +
                       [line[:line.index(',"')] + "\n" for line in lines[1:]]).encode()
    return data, rows


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("deck", DECKS)
@pytest.mark.parametrize("method, trials, seed, program_jobs, jobs", RUNS)
def test_the_programs_numbers_and_csv(tmp_path, deck, method, trials, seed, program_jobs, jobs):
    data, rows = program_table(tmp_path, deck, method, trials, seed, program_jobs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vorix.VorixWarning)
        t = vorix.database(os.path.join(EXAMPLES, deck), method=method, trials=trials,
                           seed=seed, jobs=jobs, allow_warnings=True, **KEYWORDS)
    header, body = rows[0], rows[1:]
    assert list(t.columns) == header
    assert len(t) == len(body) == 3 * 2 * 4 * 2
    for i, name in enumerate(header):
        fields = [r[i] for r in body]
        got = t[name]
        if name == "method":
            assert got.tolist() == fields
        elif name in ("case", "seed") and fields[0] != "":
            assert got.dtype == np.uint64 and got.tolist() == [int(f) for f in fields]
        else:
            # Every value is the double its text reads back as; an empty field is NaN.
            want = [float(f) if f else np.nan for f in fields]
            assert np.array_equal(bits(got), bits(want)), name
    assert t.to_csv() == data.decode()
    t.to_csv(tmp_path / "python.csv")
    assert (tmp_path / "python.csv").read_bytes() == data
    assert os.listdir(tmp_path) == ["python.csv"]  # no temporary file left


def test_the_columns_are_the_cores_buffers_handed_over_without_a_copy():
    t = vorix.database(CAPSULE, pitch="0:30:1", yaw=[0, 5])
    numbers, cases = t._core.buffer()
    rows = len(t)
    base = t["CD"].base
    assert type(base).__name__ == "PyCapsule"
    for k, name in enumerate(n for n in t.columns if n not in ("case", "method", "seed")):
        a = t[name]
        assert a.base is base and not a.flags.owndata and not a.flags.writeable, name
        # Column k lies at its place in the core's buffer, one double per row.
        assert a.ctypes.data == numbers + 8 * k * rows and a.strides == (8,), name
    assert t["case"].base is base and t["case"].ctypes.data == cases
    with pytest.raises(ValueError, match="read-only"):
        t["CD"][0] = 1.0
    # The buffer outlives the table while a column is held.
    cd, first = t["CD"], float(t["CD"][0])
    del t
    assert float(cd[0]) == first
    # A DataFrame and a Dataset made from the table share the same memory.
    t = vorix.database(CAPSULE, pitch="0:30:1", yaw=[0, 5])
    assert np.shares_memory(t.to_pandas()["CD"].to_numpy(), t["CD"])
    assert np.shares_memory(t.to_xarray()["CD"].values, t["CD"])
    copied = t.to_pandas(copy=True)
    assert not np.shares_memory(copied["CD"].to_numpy(), t["CD"])
    copied.loc[0, "CD"] = 5.0


def test_xarray_dimensions_in_the_grids_order():
    t = vorix.database(CAPSULE, mach=[10, 20], gamma=[1.2, 1.3, 1.4], pitch="0:20:5",
                       yaw=[-3, 0, 3, 6])
    ds = t.to_xarray()
    assert t.dims == ("mach", "gamma", "pitch_deg", "yaw_deg") == tuple(ds["CD"].dims)
    assert ds["CD"].shape == t.shape == (2, 3, 5, 4)
    assert ds["yaw_deg"].values.tolist() == [-3, 0, 3, 6]
    # The case at (mach 20, gamma 1.3, pitch 15, yaw 6), located by its coordinates.
    one = ds.sel(mach=20, gamma=1.3, pitch_deg=15, yaw_deg=6)
    k = int(one["case"])
    assert (t["mach"][k], t["gamma"][k], t["pitch_deg"][k], t["yaw_deg"][k]) == (20, 1.3, 15, 6)
    assert float(one["CL_z"]) == t["CL_z"][k]
    assert ds.attrs["method"] == "exact" and "seed" not in ds.attrs
    assert set(ds.data_vars) == set(t.columns) - {"mach", "gamma", "pitch_deg", "yaw_deg",
                                                  "method", "seed"}


def test_a_table_goes_to_the_plots():
    t = vorix.database(CAPSULE, mach=[5, 25], pitch="0:20:5", yaw=[0, 5])
    p = vorix.plot.prepare(t.to_pandas())
    assert p.x == "pitch_deg"


def test_monte_carlo_seed_and_warnings_of_the_run():
    with pytest.warns(vorix.VorixWarning, match="1 trial gives no error estimate"):
        t = vorix.database(CAPSULE, method="mc", trials=1, pitch=[0, 10])
    assert t.method == "mc" and t.trials == 1 and isinstance(t.seed, int)
    assert np.isnan(t["CD_err"]).all() and t["seed"].tolist() == [t.seed] * 2
    # The seed given back repeats the run.
    again = vorix.database(CAPSULE, method="mc", trials=2, seed=t.seed, pitch=[0, 10])
    assert again.seed == t.seed and again["CD_err"].all()
    with pytest.warns(vorix.VorixWarning, match="--seed and --trials apply to --method mc only"):
        vorix.database(CAPSULE, seed=3)
    with pytest.warns(vorix.VorixWarning, match="Mach number not above 1"):
        t = vorix.database(CAPSULE, mach=[0.5, 2])
    assert np.isnan(t["cp0_half"][0]) and t["cp0_half"][1] > 0
    assert t.seed is None and np.isnan(t["seed"]).all()


DECK_WARNING = open(CAPSULE).read().replace("bottom   facing aft", "botom")
SUBSONIC = open(CAPSULE).read().replace("25\n1.2\n", "0.5\n1.2\n")


def test_a_body_with_warnings_is_refused_unless_allowed(tmp_path):
    with pytest.warns(vorix.DeckWarning, match="did you mean 'bottom'|bottom"):
        b = vorix.Body(DECK_WARNING)
    with pytest.raises(vorix.DeckError, match=r"^deck text: the deck gave 1 warning \(the first: "
                       r".*\): allow_warnings=True computes the table anyway$") as e:
        vorix.database(b)
    assert e.value.status == 2
    assert len(vorix.database(b, allow_warnings=True)) == 1
    # The warning of the deck's Mach number does not hold for Mach numbers given.
    with pytest.warns(vorix.DeckWarning, match="Mach number 0.5 is not above 1"):
        sub = vorix.Body(SUBSONIC)
    with pytest.raises(vorix.DeckError):
        vorix.database(sub)
    assert vorix.database(sub, mach=5)["mach"].tolist() == [5]
    # A warning turned into an error stops the body.
    with warnings.catch_warnings():
        warnings.simplefilter("error", vorix.DeckWarning)
        with pytest.raises(vorix.DeckWarning):
            vorix.Body(DECK_WARNING)


def test_other_threads_run_while_the_cases_are_computed():
    import threading
    ticks, running = [], threading.Event()

    def tick():
        running.set()
        while running.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.002)

    t = threading.Thread(target=tick)
    t.start()
    running.wait()
    start = time.monotonic()
    # Attitudes that do not recur, each integrated on its own (rows that share an attitude's
    # integration would make the run too short to show anything).
    table = vorix.database(CAPSULE, mach=10, pitch="0:30:0.001", yaw=[0, 5, 10], jobs=1)
    end = time.monotonic()
    running.clear()
    t.join()
    # The other thread went on ticking all through the run, which holds no lock it needs.
    during = [x for x in ticks if start < x < end]
    assert len(table) == 30001 * 3 and end - start > 0.1
    assert len(during) > 0.2 * (end - start) / 0.002, (len(during), end - start)


INTERRUPTED = """
import os, sys, time
import vorix
body = vorix.Body(sys.argv[1])
print("started", flush=True)
try:
    # Attitudes that do not recur: minutes of work, whether rows share integrations or not.
    table = vorix.database(body, mach=5, pitch="0:60:0.0001", method=sys.argv[2],
                           trials=2, seed=1, jobs=2)
    table.to_csv(sys.argv[3])
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    assert "table" not in dir()
    # The engine is ready for the next run.
    print(len(vorix.database(body, pitch=[0, 1, 2], jobs=2)), flush=True)
    if len(sys.argv) > 4:
        raise
"""


@pytest.mark.parametrize("method, caught", [("exact", True), ("mc", True), ("exact", False)])
def test_ctrl_c_stops_a_long_run_within_half_a_second(tmp_path, method, caught):
    out = tmp_path / "never.csv"
    args = [sys.executable, "-B", "-c", INTERRUPTED, CAPSULE, method, str(out)]
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vorix.__file__)))
    p = subprocess.Popen(args + ([] if caught else ["raise"]), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, cwd=str(tmp_path), env=env)
    try:
        assert p.stdout.readline() == "started\n"
        time.sleep(0.5)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        assert p.stdout.readline() == "interrupted\n"
        took = time.monotonic() - sent
        rest, err = p.communicate(timeout=60)
    finally:
        p.kill()
    assert took < 0.5, took
    assert rest == "3\n", err
    if caught:
        assert p.returncode == 0, err
    else:
        assert p.returncode == -signal.SIGINT and "KeyboardInterrupt" in err, err
    assert os.listdir(tmp_path) == []


BAD = [  # keywords, exception, message (the start of it)
    ({"mach": "abc"}, ValueError, "mach: 'abc' is not a number"),
    ({"mach": ""}, ValueError, "mach: the list is empty"),
    ({"mach": []}, ValueError, "mach: the list is empty"),
    ({"mach": float("nan")}, ValueError, "mach: 'nan' is not a number"),
    ({"mach": [5, float("inf")]}, ValueError, "mach: 'inf' is not a number"),
    ({"mach": "1e400"}, ValueError, "mach: '1e400' is out of range"),
    ({"mach": [5, 10 ** 400]}, ValueError, "mach: '1%s' is out of range" % ("0" * 400)),
    ({"mach": 0}, ValueError, "mach: a Mach number must be above 0, not 0.000000"),
    ({"gamma": [1.4, 1]}, ValueError, "gamma: a specific heat ratio must be above 1"),
    ({"pitch": "0:10:0"}, ValueError, "pitch: the step of '0:10:0' must not be zero"),
    ({"pitch": "10:0:1"}, ValueError, "pitch: the step of '10:0:1' has the wrong sign"),
    ({"yaw": "1:2"}, ValueError, "yaw: '1:2' is not a range start:stop:step"),
    ({"yaw": "0:1e9:1"}, ValueError, "yaw: the range '0:1e9:1' has more than 10000000 values"),
    ({"pitch": [[0, 1], [2, 3]]}, ValueError, "pitch: a list of values has one dimension"),
    ({"pitch": True}, TypeError, "pitch: expected numbers or a 'start:stop:step' text, not bool"),
    ({"pitch": ["0", "1"]}, TypeError, "pitch: expected numbers or a 'start:stop:step' text"),
    ({"pitch": {"a": 1}}, TypeError, "pitch: expected numbers or a 'start:stop:step' text"),
    ({"pitch": 1j}, TypeError, "pitch: expected numbers or a 'start:stop:step' text"),
    ({"method": "fast"}, ValueError, "method: 'fast' is not exact or mc"),
    ({"method": None}, TypeError, "method: expected 'exact' or 'mc', not NoneType"),
    ({"seed": -1}, ValueError, "seed: '-1' is not a whole number from 0 to 18446744073709551615"),
    ({"seed": 2 ** 64}, ValueError, "seed: '18446744073709551616' is not a whole number"),
    ({"seed": 1.5}, TypeError, "seed: expected a whole number, not float"),
    ({"trials": 0, "method": "mc"}, ValueError, "trials: '0' is not a whole number from 1 to"),
    ({"trials": "3"}, TypeError, "trials: expected a whole number, not str"),
    ({"jobs": 0}, ValueError, "jobs: '0' is not a whole number from 1 to 4096"),
    ({"jobs": True}, TypeError, "jobs: expected a whole number, not bool"),
    ({"allow_warnings": "yes"}, TypeError, "allow_warnings: expected True or False, not str"),
    ({"machs": 5}, TypeError, "database() got an unexpected keyword argument 'machs'"),
]


@pytest.mark.parametrize("keywords, error, message", BAD)
def test_bad_values(tmp_path, monkeypatch, keywords, error, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as e:
        vorix.database(CAPSULE, **keywords)
    assert str(e.value).startswith(message), str(e.value)
    assert "\n" not in str(e.value)
    assert os.listdir(tmp_path) == []


def test_bad_bodies_and_outputs(tmp_path):
    text = open(CAPSULE).read()
    # A shoulder that takes its kind (sph-sph) from its neighbours reads no meeting radii: its
    # arc runs from pole to pole, touching the body axis, which the sampling takes and the
    # integrator cannot.
    (tmp_path / "axis.deck").write_text(
        "3\n# b\n1\nsphere\nnose\n0 2\n1.0\n# b\n2\nshoulder\nx\n1 3\n0.5\n"
        "# b\n3\nsphere\ntail\n2 0\n1.0\n# refs\n-1\n-1\n# cg\n0 0 0\n"
        "# samples\n100\n100\n100\n# trials\n2\n1\n# attitude\n0\n0\n# gas\n10\n1.4\n")
    axis = str(tmp_path / "axis.deck")
    with pytest.warns(vorix.DeckWarning, match='position "x" of shoulder block 2'):
        axis = vorix.Body(axis)
    (tmp_path / "trials.deck").write_text(text.replace("20\n5\n", "0\n5\n"))
    cases = [
        (lambda: vorix.database(5), TypeError, "Body: a deck is a file name, a deck text or a "
         "vorix.Deck, not int"),
        (lambda: vorix.database(CAPSULE, 5), TypeError, "database() takes 1 positional"),
        (lambda: vorix.database(str(tmp_path / "no.deck")), vorix.DeckError,
         "cannot open the deck '%s': No such file or directory" % (tmp_path / "no.deck")),
        (lambda: vorix.database(axis, allow_warnings=True), ValueError,
         'block 2: the arc of the shoulder reaches the body axis'),
        (lambda: vorix.database(str(tmp_path / "trials.deck"), method="mc"), vorix.DeckError,
         "the deck gives 0 trials: --method mc needs at least 1 (or --trials N)"),
        (lambda: vorix.database(CAPSULE).to_csv(str(tmp_path)), OSError,
         "cannot create the output '%s': Is a directory" % tmp_path),
        (lambda: vorix.database(CAPSULE).to_csv(str(tmp_path / "no" / "t.csv")), OSError,
         "cannot create the output"),
        (lambda: vorix.database(CAPSULE).to_csv(5), TypeError, "expected str, bytes or os.Path"),
    ]
    for call, error, message in cases:
        with pytest.raises(error) as e:
            call()
        assert str(e.value).startswith(message), str(e.value)
    with pytest.raises(ValueError) as e:
        vorix.database(axis, allow_warnings=True)
    assert str(e.value).endswith("(method=\"mc\" samples it)")
    assert len(vorix.database(axis, method="mc", seed=1, allow_warnings=True)) == 1
    assert sorted(os.listdir(tmp_path)) == ["axis.deck", "trials.deck"]


def test_reading_the_signature():
    # Every keyword but the body is keyword-only: new ones (cg=, derivatives=) can join them.
    import inspect
    params = inspect.signature(vorix.database).parameters
    assert [p.kind for p in params.values()][1:] == [inspect.Parameter.KEYWORD_ONLY] * 9
    assert textwrap.dedent(vorix.database.__doc__ or "").strip() != ""
