"""The readers: vorix-db tables in the forms they come in, and the files of a run."""

import os

import numpy as np
import pandas as pd
import pytest

from conftest import FIXTURES
from vorix.plot import PlotError, read_case, read_convergence, read_points, read_table
from vorix.plot._prepare import COLUMNS


def test_a_table_reads_as_pandas_reads_it():
    path = os.path.join(FIXTURES, "db_exact.csv")
    ours = read_table(path)
    theirs = pd.read_csv(path)
    pd.testing.assert_frame_equal(ours, theirs, check_dtype=False)
    assert ours.attrs["lines"] == list(range(2, 32))


def test_quoted_fields():
    # The Monte Carlo fixture ends every row with a quoted field that holds a comma.
    t = read_table(os.path.join(FIXTURES, "db_mc.csv"), COLUMNS)
    assert len(t) == 10 and list(t["pitch_deg"]) == [0, 5, 10, 15, 20] * 2
    assert t.attrs["lines"] == list(range(2, 12))
    assert t["method"].tolist() == ["mc"] * 10 and t["seed"].tolist() == [12345] * 10


def test_quoted_fields_across_lines(tmp_path):
    with open(os.path.join(FIXTURES, "db_mc.csv")) as f:
        text = f.read().replace(", as given", "\nas given")
    (tmp_path / "t.csv").write_text(text)
    t = read_table(str(tmp_path / "t.csv"), COLUMNS)
    assert len(t) == 10 and t.attrs["lines"] == list(range(2, 21, 2))


@pytest.mark.parametrize("what, mangle, lines", [
    ("CRLF line ends", lambda s: s.replace("\n", "\r\n"), [2, 3, 4, 5]),
    ("a byte order mark", lambda s: "\ufeff" + s, [2, 3, 4, 5]),
    ("blank lines between rows", lambda s: s.replace("\n2,", "\n\n\n2,"), [2, 3, 6, 7]),
    ("no line end at the end", lambda s: s.rstrip("\n"), [2, 3, 4, 5]),
])
def test_forms_of_a_table(tmp_path, what, mangle, lines):
    with open(os.path.join(FIXTURES, "db_exact.csv")) as f:
        text = "".join(f.readlines()[:5])
    path = tmp_path / "t.csv"
    path.write_bytes(mangle(text).encode())
    t = read_table(str(path), COLUMNS)
    assert len(t) == 4 and t.attrs["lines"] == lines, what
    assert t["CD"].dtype == np.float64 and t["CD"].iloc[0] == 0.42


def test_empty_fields_and_non_finite_values_are_gaps(tmp_path):
    with open(os.path.join(FIXTURES, "db_exact.csv")) as f:
        head, row = f.readline(), f.readline()
    fields = row.rstrip("\n").split(",")
    cols = head.rstrip("\n").split(",")
    fields[cols.index("L_D")] = ""
    fields[cols.index("CD")] = "inf"
    fields[cols.index("mn_CD")] = "nan"
    path = tmp_path / "t.csv"
    path.write_text(head + ",".join(fields) + "\n")
    t = read_table(str(path), COLUMNS)
    assert np.isnan(t["L_D"].iloc[0]) and np.isinf(t["CD"].iloc[0])
    assert np.isnan(t["mn_CD"].iloc[0])


def test_run_files(runs):
    folder = runs["capsule"]
    conv = read_convergence(folder)
    assert list(conv["trial"]) == [5, 10, 15, 20] and conv["trial"].dtype == np.int64
    pts = read_points(folder)
    with open(os.path.join(folder, "visible_points.dat")) as f:
        nvis = sum(1 for _ in f)
    assert len(pts) == 130000 and int(pts["visible"].sum()) == nvis
    assert pts["visible"].iloc[:nvis].all() and not pts["visible"].iloc[nvis:].any()
    assert (pts.loc[~pts["visible"], ["Cp", "force_x", "force_y", "force_z"]] == 0).all().all()
    assert read_case(folder) == {"mach": 25.0, "gamma": 1.2, "pitch_deg": -20.0, "yaw_deg": 0.0}
    assert read_case(str(os.path.dirname(folder))) is None


def test_a_result_file_of_two_rows_is_refused(runs, tmp_path):
    with open(os.path.join(runs["capsule"], "NEW_aero_coefs.dat")) as f:
        text = f.read()
    (tmp_path / "NEW_aero_coefs.dat").write_text(text + text.splitlines()[-1] + "\n")
    with pytest.raises(PlotError, match="NEW_aero_coefs.dat holds 2 result rows, a run writes "
                       "one"):
        read_case(str(tmp_path))
