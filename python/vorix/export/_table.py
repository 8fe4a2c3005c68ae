"""A vorix-db database table as an export reads it: one body with one gamma and one centre of
gravity, on a complete rectangular grid of Mach number x pitch x yaw, each coefficient as an array
[mach][pitch][yaw] over the sorted grid values. Whatever an export cannot use is refused here with
one line naming the file, and the line of the table where the fault is."""

import csv
import io
import math
import re
import sys
from typing import Dict, List, Optional, Sequence, Tuple

from vorix.export._errors import REFUSED, ExportError, shown

#: The grid columns of a database table.
GRID = ("mach", "gamma", "pitch_deg", "yaw_deg")
#: What the table is normalised by: reference area [m^2] and length [m], centre of gravity [m]
#: from the nose point, in body axes.
BODY = ("ref_area", "ref_length", "cg_x", "cg_y", "cg_z")
#: The body-axis coefficients whose derivatives with respect to the reduced rates
#: p^ = p L/(2V), q^, r^ (about the centre of gravity, per unit reduced rate) a table may carry.
RATE_COEFFICIENTS = ("CA", "CN_y", "CN_z", "Cm_x_cg", "Cm_y_cg", "Cm_z_cg")
RATES = ("p", "q", "r")

Values = List[List[List[float]]]

STDIN = "-"
_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")


def rate_column(coefficient: str, rate: str) -> str:
    """The column of the derivative of a coefficient with respect to a reduced rate."""
    return "d%s_d%s" % (coefficient, rate)


RATE_COLUMNS = tuple(rate_column(c, r) for c in RATE_COEFFICIENTS for r in RATES)


def number_text(value: float) -> str:
    """A number as the exports write it: the shortest text that reads back as the same double."""
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def _values_text(values: Sequence[float]) -> str:
    return ", ".join(number_text(v) for v in values)


class Table:
    """The rows of one body, gamma and centre of gravity of a database table, on a complete grid.
    `machs`, `pitches` and `yaws` are the grid's values, increasing; `name` is the table as
    messages name it."""

    def __init__(self, name: str, header: Sequence[str], rows: Dict[Tuple[float, float, float],
                 Tuple[int, List[str]]], machs: List[float], pitches: List[float],
                 yaws: List[float], fixed: Dict[str, float], method: str) -> None:
        self.name = name
        self.header = list(header)
        self.machs, self.pitches, self.yaws = machs, pitches, yaws
        self.gamma = fixed["gamma"]
        self.ref_area = fixed["ref_area"]
        self.ref_length = fixed["ref_length"]
        self.cg = (fixed["cg_x"], fixed["cg_y"], fixed["cg_z"])
        self.method = method
        self._rows = rows
        self._index = {c: k for k, c in enumerate(header)}
        self._cache: Dict[str, Values] = {}

    def has(self, column: str) -> bool:
        return column in self._index

    @property
    def has_rates(self) -> bool:
        """Whether the table carries the derivatives with respect to the reduced rates."""
        return all(self.has(c) for c in RATE_COLUMNS)

    def values(self, column: str) -> Values:
        """The column's values as [mach][pitch][yaw]; an empty field or one that is not a finite
        number is refused with its line."""
        if column in self._cache:
            return self._cache[column]
        k = self._index[column]
        out: Values = []
        for m in self.machs:
            block = []
            for p in self.pitches:
                row = []
                for y in self.yaws:
                    line, fields = self._rows[(m, p, y)]
                    row.append(_number(fields[k], self.name, line, column))
                block.append(row)
            out.append(block)
        self._cache[column] = out
        return out


def _number(text: str, name: str, line: int, column: str) -> float:
    t = text.strip()
    if t == "":
        why = "is empty"
        if column.startswith("mn_") or column == "cp0_half":
            why += " (the modified Newtonian values need a Mach number above 1; --newtonian " \
                   "exports the Newtonian ones)"
        raise ExportError(REFUSED, "%s line %d: %s %s" % (name, line, column, why))
    if not _NUMBER.match(t):
        if t.lower().lstrip("+-") in ("nan", "inf", "infinity"):
            raise ExportError(REFUSED, "%s line %d: %s is not a finite number: %s"
                              % (name, line, column, shown(t)))
        raise ExportError(REFUSED, "%s line %d: %s is not a number: \"%s\""
                          % (name, line, column, shown(t)))
    value = float(t)
    if not math.isfinite(value):
        raise ExportError(REFUSED, "%s line %d: %s is not a finite number: %s"
                          % (name, line, column, shown(t)))
    return value


def _read_text(path: str) -> Tuple[str, str]:
    """The table's text and its name in messages."""
    if path == STDIN:
        name = "standard input"
        try:
            data = sys.stdin.buffer.read()
        except OSError as e:
            raise ExportError(REFUSED, "standard input cannot be read: %s" % e.strerror)
    else:
        name = shown(path)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            raise ExportError(REFUSED, "%s: no such file" % name)
        except IsADirectoryError:
            raise ExportError(REFUSED, "%s: is a folder, not a table" % name)
        except OSError as e:
            raise ExportError(REFUSED, "%s: cannot be read: %s" % (name, e.strerror))
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise ExportError(REFUSED, "%s line %d: not UTF-8 text" % (name, line))
    if not text.strip():
        raise ExportError(REFUSED, "%s is empty" % name)
    return text, name


def _pick(name: str, rows: List[Tuple[int, List[str], Dict[str, float]]], what: str,
          option: str, key, chosen, shown_value) -> List[Tuple[int, List[str], Dict[str, float]]]:
    """The rows of one value of a quantity the grid may hold several of (gamma, centre of
    gravity): the only one, or the one chosen by its option."""
    present = sorted({key(r[2]) for r in rows})
    if chosen is not None:
        if chosen not in present:
            raise ExportError(REFUSED, "%s holds no rows of %s %s (it has %s)" % (
                name, what, shown_value(chosen), "; ".join(shown_value(v) for v in present)))
        return [r for r in rows if key(r[2]) == chosen]
    if len(present) > 1:
        raise ExportError(REFUSED, "%s holds %d values of %s (%s): export one per file, or pick "
                          "one with %s" % (name, len(present), what,
                                           "; ".join(shown_value(v) for v in present), option))
    return rows


def read(path: str, columns: Sequence[str], gamma: Optional[float] = None,
         cg: Optional[Tuple[float, float, float]] = None) -> Table:
    """The table at path ("-": standard input), refused unless it holds the grid, body and
    `columns` of one body on a complete grid of at least two pitch and two yaw angles. A table of
    several gammas or centres of gravity needs `gamma` or `cg` to pick one."""
    text, name = _read_text(path)
    reader = csv.reader(io.StringIO(text, newline=""))
    header = next(reader)
    if "part" in header:
        raise ExportError(REFUSED, "%s is a shard part (it has a part column): join the parts "
                          "with vorix-db merge and export the merged table" % name)
    seen = set()
    for c in header:
        if c in seen:
            raise ExportError(REFUSED, "%s: the header names %s twice" % (name, shown(c)))
        seen.add(c)
    for c in (*GRID, *BODY, "method", *columns):
        if c not in seen:
            raise ExportError(REFUSED, "%s has no column %s: an export needs a vorix-db database "
                              "table that has it" % (name, c))
    some = [c for c in RATE_COLUMNS if c in seen]
    if some and len(some) != len(RATE_COLUMNS):
        lacking = next(c for c in RATE_COLUMNS if c not in seen)
        raise ExportError(REFUSED, "%s has %s but not %s: the derivatives with respect to the "
                          "rates come all together" % (name, some[0], lacking))
    index = {c: k for k, c in enumerate(header)}
    rows: List[Tuple[int, List[str], Dict[str, float]]] = []
    line = reader.line_num + 1
    for fields in reader:
        if fields and any(f.strip() for f in fields):
            if len(fields) != len(header):
                raise ExportError(REFUSED, "%s line %d: %d fields, the header has %d"
                                  % (name, line, len(fields), len(header)))
            fixed = {c: _number(fields[index[c]], name, line, c) for c in (*GRID, *BODY)}
            rows.append((line, fields, fixed))
        line = reader.line_num + 1
    if not rows:
        raise ExportError(REFUSED, "%s holds a header but no rows" % name)

    rows = _pick(name, rows, "gamma", "--gamma G", lambda f: f["gamma"], gamma, number_text)
    rows = _pick(name, rows, "the centre of gravity", "--cg X,Y,Z",
                 lambda f: (f["cg_x"], f["cg_y"], f["cg_z"]), cg, _values_text)
    for c in ("ref_area", "ref_length"):
        present = sorted({r[2][c] for r in rows})
        if len(present) > 1:
            raise ExportError(REFUSED, "%s holds %d values of %s (%s): the rows are not of one "
                              "body" % (name, len(present), c, _values_text(present)))
        if present[0] <= 0:
            raise ExportError(REFUSED, "%s: %s is %s; it must be above 0"
                              % (name, c, number_text(present[0])))
    methods = sorted({r[1][index["method"]] for r in rows})
    if len(methods) > 1:
        raise ExportError(REFUSED, "%s holds rows of the methods %s: export one method per file"
                          % (name, ", ".join(shown(m) for m in methods)))

    grid: Dict[Tuple[float, float, float], Tuple[int, List[str]]] = {}
    for ln, fields, fixed in rows:
        key = (fixed["mach"], fixed["pitch_deg"], fixed["yaw_deg"])
        if key in grid:
            raise ExportError(REFUSED, "%s holds the case mach %s, pitch_deg %s, yaw_deg %s twice "
                              "(lines %d and %d)" % (name, *(number_text(v) for v in key),
                                                     grid[key][0], ln))
        grid[key] = (ln, fields)
    machs = sorted({k[0] for k in grid})
    pitches = sorted({k[1] for k in grid})
    yaws = sorted({k[2] for k in grid})
    if machs[0] <= 0:
        raise ExportError(REFUSED, "%s: Mach number %s; it must be above 0"
                          % (name, number_text(machs[0])))
    for what, values in (("pitch", pitches), ("yaw", yaws)):
        if len(values) < 2:
            raise ExportError(REFUSED, "%s has one %s angle (%s): an export needs at least two "
                              "pitch and two yaw angles to interpolate between"
                              % (name, what, number_text(values[0])))
    full = len(machs) * len(pitches) * len(yaws)
    if len(grid) != full:
        lack = next((m, p, y) for m in machs for p in pitches for y in yaws
                    if (m, p, y) not in grid)
        raise ExportError(REFUSED, "%s is not a complete grid: it has %d cases, not the %d of its "
                          "%d Mach numbers x %d pitch x %d yaw angles (mach %s, pitch_deg %s, "
                          "yaw_deg %s is missing)" % (
                              name, len(grid), full, len(machs), len(pitches), len(yaws),
                              *(number_text(v) for v in lack)))
    return Table(name, header, grid, machs, pitches, yaws, rows[0][2], methods[0])
