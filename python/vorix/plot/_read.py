"""Readers of the files of a `vorix` run and of `vorix-db` tables, into DataFrames.

Every reader checks what it reads and names the file, the line and the fault in a PlotError
(status 1) when it is malformed."""

import csv
import io
import os
import stat
import sys
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from vorix.plot._errors import INPUT, PlotError, shown

#: Columns of convergence.dat, in order: the trial, its visible samples and coefficients, then
#: the running count of visible samples and the cumulative averages.
CONVERGENCE_COLUMNS = ("trial", "visible", "CD", "CL_y", "CL_z",
                       "visible_total", "CD_avg", "CL_y_avg", "CL_z_avg")
#: Columns of the point files: the point in body axes (x from the nose), Newtonian Cp and the
#: force in wind axes (all 0 for a hidden sample).
POINT_COLUMNS = ("x", "y", "z", "Cp", "force_x", "force_y", "force_z")
#: The grid columns of a vorix-db table, in the grid's order. Tables written before vorix-db
#: recorded the centre of gravity have no columns cg_x, cg_y and cg_z.
GRID = ("mach", "gamma", "cg_x", "cg_y", "cg_z", "pitch_deg", "yaw_deg")

STDIN = "-"
#: Fields of a table that stand for no value: empty (the modified Newtonian values below Mach 1,
#: the errors of one trial) or not a number.
_MISSING = ("", "nan", "NaN", "-nan", "-NaN", "NAN")
_TEXT = ("method", "part")


def read_bytes(path: str) -> bytes:
    """The whole of a regular file (or of standard input for "-")."""
    if path == STDIN:
        try:
            return sys.stdin.buffer.read()
        except OSError as e:
            raise PlotError(INPUT, "standard input cannot be read: %s" % e.strerror)
    try:
        st = os.stat(path)
    except FileNotFoundError:
        raise PlotError(INPUT, "%s: no such file" % shown(path))
    except OSError as e:
        raise PlotError(INPUT, "%s: %s" % (shown(path), e.strerror))
    if not stat.S_ISREG(st.st_mode):
        raise PlotError(INPUT, "%s: not a regular file" % shown(path))
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise PlotError(INPUT, "%s: cannot be read: %s" % (shown(path), e.strerror))


def _text(data: bytes, name: str) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise PlotError(INPUT, "%s line %d: not UTF-8 text" % (shown(name), line))


def _is_number(token: str) -> bool:
    try:
        float(token)
    except ValueError:
        return False
    return "_" not in token


def _numbers(path: str, ncols: int, what: str, comments: bool) -> Tuple[np.ndarray, List[int]]:
    """The numeric lines of a whitespace-separated file as an (n, ncols) array, with the line
    number of each row. With comments, lines starting with # and blank lines are passed over."""
    text = _text(read_bytes(path), path)
    rows: List[List[str]] = []
    lines: List[int] = []
    for number, line in enumerate(text.splitlines(), 1):
        if comments and (not line.strip() or line.lstrip().startswith("#")):
            continue
        fields = line.split()
        if len(fields) != ncols:
            raise PlotError(INPUT, "%s line %d has %d fields, %s has %d"
                            % (shown(path), number, len(fields), what, ncols))
        rows.append(fields)
        lines.append(number)
    tokens = [t for r in rows for t in r]
    try:
        values = np.array(tokens, dtype=float) if tokens else np.zeros(0)
    except ValueError:
        values = None
    if values is None or any("_" in t for t in tokens):
        for fields, number in zip(rows, lines):
            for k, t in enumerate(fields, 1):
                if not _is_number(t):
                    raise PlotError(INPUT, "%s line %d field %d is not a number: %s"
                                    % (shown(path), number, k, shown(t)))
    return values.reshape(len(rows), ncols), lines


def read_convergence(path: str) -> pd.DataFrame:
    """convergence.dat of a run (or the file given) as a DataFrame of CONVERGENCE_COLUMNS."""
    if os.path.isdir(path):
        path = os.path.join(path, "convergence.dat")
    values, _ = _numbers(path, len(CONVERGENCE_COLUMNS), "a convergence row", comments=True)
    if len(values) == 0:
        raise PlotError(INPUT, "%s holds no convergence rows" % shown(path))
    df = pd.DataFrame(values, columns=list(CONVERGENCE_COLUMNS))
    for c in ("trial", "visible", "visible_total"):
        df[c] = df[c].astype(np.int64)
    return df


def read_points(folder: str) -> pd.DataFrame:
    """The sample points of trial 1 of a run: visible_points.dat then hidden_points.dat, each in
    file order, as a DataFrame of POINT_COLUMNS and `visible` (bool)."""
    parts = []
    for name, visible in (("visible_points.dat", True), ("hidden_points.dat", False)):
        values, _ = _numbers(os.path.join(folder, name), len(POINT_COLUMNS), "a point line",
                             comments=False)
        part = pd.DataFrame(values, columns=list(POINT_COLUMNS))
        part["visible"] = visible
        parts.append(part)
    return pd.concat(parts, ignore_index=True)


def read_case(folder: str) -> Optional[Dict[str, float]]:
    """Mach number, gamma, pitch and yaw [deg] of a run, from its NEW_aero_coefs.dat (written with
    two decimals); None when the folder holds no such file."""
    path = os.path.join(folder, "NEW_aero_coefs.dat")
    if not os.path.exists(path):
        return None
    values, _ = _numbers(path, 17, "a result row", comments=True)
    if len(values) != 1:
        raise PlotError(INPUT, "%s holds %d result rows, a run writes one"
                        % (shown(path), len(values)))
    return dict(zip(("mach", "gamma", "pitch_deg", "yaw_deg"), (float(v) for v in values[0, :4])))


# ---------------------------------------------------------------------------------------------
# vorix-db tables

def _fast_layout(data: bytes, nheader: int) -> Optional[List[int]]:
    """Line numbers of the data rows of a table without quotes, after checking that every row
    has as many fields as the header; blank lines are passed over."""
    buf = np.frombuffer(data, dtype=np.uint8)
    ends = np.flatnonzero(buf == 10)
    if len(buf) and buf[-1] != 10:
        ends = np.append(ends, len(buf))
    starts = np.concatenate(([0], ends[:-1] + 1)) if len(ends) else np.zeros(0, dtype=np.int64)
    commas = np.flatnonzero(buf == 44)
    count = np.searchsorted(commas, ends) - np.searchsorted(commas, starts) + 1
    length = ends - starts
    cr = (length > 0) & (buf[np.maximum(ends - 1, 0)] == 13)
    blank = (length - cr) == 0
    numbers = np.arange(1, len(ends) + 1)
    keep = ~blank
    keep[0] = False
    bad = keep & (count != nheader)
    if bad.any():
        i = int(np.flatnonzero(bad)[0])
        return [-int(numbers[i]), int(count[i])]
    return numbers[keep].tolist()


def read_table(path: str, columns: Optional[Sequence[str]] = None) -> pd.DataFrame:
    """A vorix-db CSV table ("-" for standard input) as a DataFrame with the types pandas gives
    it: numbers as float64 (empty fields as NaN), `method` as text. Only `columns` are kept when
    given (those the table has). Every row must have the header's fields; a field that should be a
    number and is not is refused with its line."""
    name = "standard input" if path == STDIN else path
    data = read_bytes(path)
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    if not data.strip():
        raise PlotError(INPUT, "%s is empty" % shown(name))
    header = next(csv.reader([_text(data.split(b"\n", 1)[0].rstrip(b"\r"), name)]))
    wanted = [c for c in header if columns is None or c in columns]
    if b'"' not in data:
        try:
            # Numbers parsed as such at once. A field that is not one makes the parser fail, a
            # row of too many fields too, and one of too few shows in the count of commas: then
            # the table is read again, more slowly, to find the fault.
            df = pd.read_csv(io.BytesIO(data), usecols=wanted, keep_default_na=False,
                             na_values=_MISSING, skip_blank_lines=True,
                             dtype={c: float for c in wanted if c not in _TEXT})
        except ValueError:
            df = None
        if df is not None and data.count(b",") == (len(header) - 1) * (len(df) + 1) \
                and not df[[c for c in wanted if c in GRID]].isna().any().any():
            if len(df) == 0:
                raise PlotError(INPUT, "%s holds a header but no rows" % shown(name))
            if b"\n\n" in data or b"\n\r\n" in data:
                df.attrs["lines"] = _fast_layout(data, len(header))
            else:
                df.attrs["lines"] = list(range(2, len(df) + 2))
            return df
        _text(data, name)
        layout = _fast_layout(data, len(header))
        if layout and layout[0] < 0:
            raise PlotError(INPUT, "%s line %d: %d fields, the header has %d"
                            % (shown(name), -layout[0], layout[1], len(header)))
        lines = layout or []
        if not lines:
            raise PlotError(INPUT, "%s holds a header but no rows" % shown(name))
        raw = pd.read_csv(io.BytesIO(data), usecols=wanted, dtype=str, keep_default_na=False,
                          skip_blank_lines=True)
    else:
        reader = csv.reader(io.StringIO(_text(data, name), newline=""))
        rows, lines = [], []
        start = 1
        next(reader)
        start = reader.line_num + 1
        for row in reader:
            if row:
                if len(row) != len(header):
                    raise PlotError(INPUT, "%s line %d: %d fields, the header has %d"
                                    % (shown(name), start, len(row), len(header)))
                rows.append(row)
                lines.append(start)
            start = reader.line_num + 1
        if not rows:
            raise PlotError(INPUT, "%s holds a header but no rows" % shown(name))
        index = [header.index(c) for c in wanted]
        raw = pd.DataFrame([[r[i] for i in index] for r in rows], columns=wanted)
    out = {}
    for c in wanted:
        s = raw[c]
        if c in _TEXT:
            out[c] = s
            continue
        num = pd.to_numeric(s, errors="coerce")
        missing = num.isna().to_numpy()
        if missing.any():
            shown_missing = s[missing].str.strip()
            bad = ~shown_missing.isin(_MISSING).to_numpy()
            if c in GRID:
                bad |= (shown_missing == "").to_numpy()
            if bad.any():
                row = int(np.flatnonzero(missing)[np.flatnonzero(bad)[0]])
                value = s.iloc[row]
                what = "is empty" if value.strip() == "" else \
                    "is not a number: \"%s\"" % shown(value)
                raise PlotError(INPUT, "%s line %d: %s %s" % (shown(name), lines[row], c, what))
        out[c] = num.astype(float)
    df = pd.DataFrame(out)
    df.attrs["lines"] = lines
    return df
