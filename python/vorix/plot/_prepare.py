"""The data behind the database picture: which rows, which x variable, which curves.

A vorix-db table is a grid (Mach number x gamma x the centre of gravity's x, y and z x pitch x
yaw, and a method). One grid variable goes on the x axis; every combination of the others that
varies is a curve. Curves whose values
are the same (Newtonian coefficients do not depend on Mach number or gamma) are drawn once, and
the picture says so. Past a dozen curves, colour stands for one variable with a colour bar and
line styles for the rest; what does not fit is thinned, and the picture says that too.
"""

import math
import re
from dataclasses import dataclass, field
from typing import Dict, Iterable, List, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from vorix.plot._errors import INPUT, USAGE, PlotError, shown
from vorix.plot._read import GRID

#: The centre of gravity's grid variables, which older tables do not have.
CG = ("cg_x", "cg_y", "cg_z")
#: Other names accepted for the grid columns.
ALIASES = {"pitch": "pitch_deg", "yaw": "yaw_deg", "alpha": "pitch_deg", "beta": "yaw_deg"}
#: The coefficients drawn: drag, lift (z), L/D and the pitching moment about the c.g.
NEWTONIAN = ("CD", "CL_z", "L_D", "Cm_y_cg")
MODIFIED = ("mn_CD", "mn_CL_z", "L_D", "mn_Cm_y_cg")
#: The derivatives drawn (vorix-db --derivatives): the static stability Cm_alpha and the pitch
#: damping Cm_q of the pitching moment about the c.g., per radian.
DERIVATIVES = ("dCm_y_cg_dpitch", "dCm_y_cg_dq")
#: Order of preference among grid variables with equally many values, for the x axis and for
#: the colour of many curves.
PREFERENCE = ("pitch_deg", "yaw_deg", "mach", "gamma", "cg_x", "cg_y", "cg_z", "seed")
#: The columns the picture reads from a table (the others are passed over).
COLUMNS = GRID + ("method", "seed", "cp0_half") + NEWTONIAN + MODIFIED[:2] + MODIFIED[3:] + \
    tuple(c + "_err" for c in NEWTONIAN)
#: The columns the derivatives picture reads.
DERIVATIVE_COLUMNS = GRID + ("method", "seed") + DERIVATIVES + \
    tuple(c + "_err" for c in DERIVATIVES)

MAX_LEGEND = 12  #: curves named one by one in a legend; more get a colour bar
MAX_STYLES = 5  #: line styles told apart, for the variables other than the colour's
MAX_COLOURS = 400  #: curves of one line style drawn along the colour bar
# Values that agree to this (absolute; coefficients are of order 1, the integrator's error is
# about 1e-12) are the same value: curves made of them are drawn once.
SAME = 1e-11

_LABEL = {"mach": "M", "gamma": "\u03b3", "pitch_deg": "pitch", "yaw_deg": "yaw",
          "cg_x": "cg x", "cg_y": "cg y", "cg_z": "cg z", "method": "method", "seed": "seed"}
_PLURAL = {"mach": "Mach numbers", "gamma": "gammas", "pitch_deg": "pitch angles",
           "yaw_deg": "yaw angles", "cg_x": "cg x values", "cg_y": "cg y values",
           "cg_z": "cg z values", "method": "methods", "seed": "seeds"}
_WORD = {"mach": "Mach number", "gamma": "gamma", "pitch_deg": "pitch", "yaw_deg": "yaw",
         "cg_x": "cg x", "cg_y": "cg y", "cg_z": "cg z", "method": "method", "seed": "seed"}


def value_text(v: object) -> str:
    """A grid value as labels show it: the shortest of its %g and round-trip forms, with a true
    minus sign."""
    if isinstance(v, str):
        return v
    if isinstance(v, float) and math.isnan(v):
        return "none"
    s = "%g" % v
    r = repr(float(v))
    if r.endswith(".0"):
        r = r[:-2]
    s = s if float(s) == float(v) or len(r) > 10 else r
    return "\u2212" + s[1:] if s.startswith("-") else s


def values_text(values: Sequence[object], unit: str = "", count: bool = True,
                most: int = 4) -> str:
    """A list of grid values, shortened to its ends past `most`."""
    vs = [value_text(v) for v in values]
    if len(vs) > most:
        counted = " (%d values)" % len(vs) if count else ""
        return "%s \u2026 %s%s%s" % (vs[0], vs[-1], unit, counted)
    return ", ".join(vs) + unit


def unit_of(key: str) -> str:
    return "\u00b0" if key in ("pitch_deg", "yaw_deg") else " m" if key in CG else ""


def grid_of(df: pd.DataFrame) -> Tuple[str, ...]:
    """The grid variables of a table, in the grid's order: all but the centre of gravity's, which
    only the tables that record it have."""
    return tuple(c for c in GRID if c not in CG or c in df.columns)


def column_of(name: str) -> str:
    """The column a name stands for: the grid variables also as pitch, yaw (alpha, beta)."""
    return ALIASES.get(name, name)


@dataclass
class Filter:
    """A condition on one column: `column op value(s)`, op one of = != < <= > >=."""
    column: str
    op: str
    values: Tuple[object, ...]
    text: str

    def mask(self, df: pd.DataFrame) -> np.ndarray:
        s = df[self.column]
        if self.op == "=":
            return s.isin(self.values).to_numpy()
        if self.op == "!=":
            return (~s.isin(self.values)).to_numpy()
        v = self.values[0]
        return {"<": s < v, "<=": s <= v, ">": s > v, ">=": s >= v}[self.op].to_numpy()


_FILTER = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_]*)\s*(<=|>=|!=|==|=|<|>)\s*(.*?)\s*\Z", re.S)


def parse_filter(text: str, df: pd.DataFrame) -> Filter:
    """A `--where` condition such as mach=25, yaw=-10,0,10, pitch>=0 or method=mc, checked
    against the table's columns."""
    m = _FILTER.match(text)
    if not m or not m.group(3):
        raise PlotError(USAGE, "--where %s: expected COLUMN=VALUE[,VALUE...] or a comparison "
                        "<, <=, >, >=, != (such as mach=25 or pitch>=0)" % shown(text))
    column, op, rest = column_of(m.group(1)), m.group(2), m.group(3)
    op = "=" if op == "==" else op
    if column not in df.columns:
        raise PlotError(USAGE, "--where %s: the table has no column %s"
                        % (shown(text), shown(column)))
    words = [w.strip() for w in rest.split(",")] if op in ("=", "!=") else [rest]
    numeric = pd.api.types.is_numeric_dtype(df[column])
    values: List[object] = []
    for w in words:
        if not numeric:
            values.append(w)
            continue
        try:
            values.append(float(w))
        except ValueError:
            raise PlotError(USAGE, "--where %s: %s is not a number" % (shown(text), shown(w)))
    if not numeric and op not in ("=", "!="):
        raise PlotError(USAGE, "--where %s: %s holds text; use = or !=" % (shown(text), column))
    return Filter(column, op, tuple(values), text)


def apply_filters(df: pd.DataFrame, where: Iterable[str]) -> pd.DataFrame:
    """The rows that meet every condition; a condition that leaves no row is a usage error that
    names the values the column holds."""
    for text in where:
        f = parse_filter(text, df)
        kept = df[f.mask(df)]
        if kept.empty:
            held = sorted(df[f.column].dropna().unique().tolist())
            raise PlotError(USAGE, "--where %s: no row left (%s takes %s)"
                            % (shown(text), f.column, shown(values_text(held, most=12))))
        df = kept
    return df


def choose_x(df: pd.DataFrame, x: Optional[str] = None, modified: bool = False) -> str:
    """The x variable: the one asked for, or the grid variable with most values among the first
    of these groups that has one that varies: pitch and yaw; the centre of gravity; Mach number
    and gamma (pitch, then yaw, Mach number, gamma, cg x, y, z when several have as many).
    Newtonian values do not depend on Mach number or gamma, and the centre of gravity moves only
    the moments; the modified Newtonian values depend on Mach number and gamma as on the
    attitude, which share the first group for them."""
    grid = grid_of(df)
    if x is not None:
        c = column_of(x)
        if c not in GRID:
            raise PlotError(USAGE, "x variable %s: choose mach, gamma, pitch, yaw, cg_x, cg_y or "
                            "cg_z" % shown(x))
        if c not in grid:
            raise PlotError(USAGE, "x variable %s: the table has no column %s (written before "
                            "vorix-db recorded the centre of gravity)" % (shown(x), c))
        return c
    counts = {c: df[c].nunique() for c in grid}
    attitude = ("pitch_deg", "yaw_deg")
    stream = ("mach", "gamma")
    groups = [attitude + stream, CG] if modified else [attitude, CG, stream]
    for group in groups:
        present = [c for c in group if c in counts]
        if any(counts[c] > 1 for c in present):
            return max(present, key=lambda c: (counts[c], -PREFERENCE.index(c)))
    return "pitch_deg"


def curve_keys(df: pd.DataFrame, x: str) -> List[str]:
    """The variables that tell the curves apart: the grid variables other than x that vary, the
    method when the table mixes methods, and the seed when runs of one method differ in it."""
    keys = [c for c in grid_of(df) if c != x and df[c].nunique() > 1]
    if df["method"].nunique() > 1:
        keys.append("method")
    if "seed" in df.columns and df.groupby("method")["seed"].nunique().max() > 1:
        keys.append("seed")
    return keys


@dataclass
class Curve:
    """One curve of the picture: the cases it stands for, its x values (ascending) and, per
    coefficient, its values and ±1 standard errors (None when there are none)."""
    members: List[Tuple[object, ...]]
    x: np.ndarray
    y: Dict[str, np.ndarray]
    err: Dict[str, Optional[np.ndarray]]
    method: str
    label: str = ""
    colour: Optional[float] = None
    style: int = 0


@dataclass
class Prepared:
    """Everything the database picture shows, and the notes it prints about it."""
    x: str
    columns: Tuple[str, ...]
    modified: bool
    rows: int
    keys: List[str]
    curves: List[Curve]
    values: Dict[str, list]
    collapsed: List[str]
    colour_key: Optional[str] = None
    style_keys: List[str] = field(default_factory=list)
    style_labels: List[str] = field(default_factory=list)
    notes: List[str] = field(default_factory=list)
    methods: List[str] = field(default_factory=list)
    error_bars: bool = False


def _signature(curve: Curve) -> bytes:
    parts = [curve.method.encode(), b"|"]
    for a in [curve.x] + [curve.y[c] for c in sorted(curve.y)] + \
             [curve.err[c] for c in sorted(curve.err) if curve.err[c] is not None]:
        q = np.round(np.asarray(a, dtype=float) / SAME)
        q = np.where(np.isnan(q), np.nan, q) + 0.0
        parts.append(q.tobytes())
        parts.append(b"|")
    return b"".join(parts)


def _check(df: pd.DataFrame, columns: Sequence[str]) -> pd.DataFrame:
    need = list(grid_of(df)) + ["method"] + list(columns)
    for c in need:
        if c not in df.columns:
            raise PlotError(INPUT, "no column %s in the table (not a vorix-db table?)" % c)
    out = pd.DataFrame(index=df.index)
    lines = df.attrs.get("lines")
    for c in need + [c + "_err" for c in columns if c + "_err" in df.columns] + \
            [c for c in ("seed", "cp0_half", "CD_err", "CL_z_err", "Cm_y_cg_err")
             if c in df.columns]:
        if c in out.columns:
            continue
        if c == "method":
            out[c] = df[c].astype(str).str.strip()
            continue
        num = pd.to_numeric(df[c], errors="coerce")
        missing = np.flatnonzero(num.isna().to_numpy())
        if len(missing):
            given = df[c].iloc[missing]
            bad = given.notna() & ~given.astype(str).str.strip().isin(
                ("", "nan", "NaN", "-nan", "-NaN", "NAN"))
            if c in GRID:
                bad[:] = True
        if len(missing) and bad.any():
            i = int(missing[np.flatnonzero(bad.to_numpy())[0]])
            where = "line %d" % lines[i] if lines else "row %s" % df.index[i]
            raise PlotError(INPUT, "%s: %s is not a number: \"%s\""
                            % (where, c, shown(df[c].iloc[i])))
        out[c] = num.astype(float)
    empty = out["method"].isin(("", "nan", "None"))
    if empty.any():
        i = int(np.flatnonzero(empty.to_numpy())[0])
        where = "line %d" % lines[i] if lines else "row %s" % df.index[i]
        raise PlotError(INPUT, "%s: empty method" % where)
    # Where each row came from, for messages: its line in the file, or its label in the frame.
    out["_at"] = ["line %d" % n for n in lines] if lines else ["row %s" % i for i in df.index]
    return out


def _errors(rows: pd.DataFrame, columns: Sequence[str]) -> Dict[str, Optional[np.ndarray]]:
    """±1 standard errors of a Monte Carlo curve's values; those of the modified Newtonian
    values are the Newtonian ones times Cp0/2, which is exact."""
    err: Dict[str, Optional[np.ndarray]] = {}
    for c in columns:
        base = c[3:] if c.startswith("mn_") else c
        e = rows[base + "_err"].to_numpy() if base + "_err" in rows.columns else None
        if e is not None and c.startswith("mn_"):
            e = e * rows["cp0_half"].to_numpy() if "cp0_half" in rows.columns else None
        if e is not None and not np.isfinite(e).any():
            e = None
        err[c] = e
    return err


def _label(keys: Sequence[str], members: Sequence[Tuple[object, ...]]) -> str:
    if not keys:
        return "all cases"
    sets = [sorted(set(m[i] for m in members), key=_order) for i in range(len(keys))]
    if math.prod(len(s) for s in sets) == len(members):
        return ", ".join("%s = %s" % (_LABEL[k], values_text(s, unit_of(k)))
                         for k, s in zip(keys, sets))
    shown_members = ["; ".join(", ".join("%s = %s%s" % (_LABEL[k], value_text(v), unit_of(k))
                                         for k, v in zip(keys, m)) for m in members[:3])]
    return shown_members[0] + ("; \u2026" if len(members) > 3 else "")


def _order(v: object) -> Tuple[int, object]:
    return (1, v) if isinstance(v, str) else (0, v)


def _spread(n: int, k: int) -> List[int]:
    """k indices spread evenly over 0..n-1, both ends included."""
    return sorted(set(int(round(i)) for i in np.linspace(0, n - 1, k)))


def prepare(df: pd.DataFrame, x: Optional[str] = None, where: Iterable[str] = (),
            modified: bool = False, derivatives: bool = False) -> Prepared:
    """The curves of a vorix-db table: rows filtered by `where`, `x` chosen, identical curves
    merged, the legend or colour bar decided and what does not fit thinned. With `derivatives`,
    those of Cm_alpha and Cm_q (a table of vorix-db --derivatives), against pitch by default."""
    if derivatives:
        if modified:
            raise PlotError(USAGE, "--modified: the derivatives are Newtonian only")
        for c in DERIVATIVES:
            if c not in df.columns:
                raise PlotError(INPUT, "no column %s in the table: the derivatives need a table "
                                "of vorix-db --derivatives" % c)
    columns = DERIVATIVES if derivatives else MODIFIED if modified else NEWTONIAN
    df = _check(df, columns)
    df = apply_filters(df, where)
    x = choose_x(df, x if x is not None or not derivatives else "pitch_deg", modified)
    keys = curve_keys(df, x)
    grid = grid_of(df)
    values = {c: sorted(df[c].dropna().unique().tolist()) for c in grid}
    values["method"] = sorted(df["method"].unique().tolist())
    order = df.sort_values(keys + [x], kind="mergesort")
    dup = order.duplicated(subset=keys + [x], keep=False)
    if dup.any():
        twice = order[dup.to_numpy()]
        first = twice.iloc[0]
        same = twice[keys + [x]].fillna(np.inf) == first[keys + [x]].fillna(np.inf)
        again = twice[same.all(axis=1)]
        case = ", ".join("%s %s" % (c, value_text(first[c])) for c in grid + ("method",))
        raise PlotError(INPUT, "the table holds the case %s more than once (%s)"
                        % (case, " and ".join(again["_at"].iloc[:2])))
    curves: Dict[bytes, Curve] = {}
    grouped = order.groupby(keys, sort=False, dropna=False).indices if keys else \
        {(): np.arange(len(order))}
    for key, idx in grouped.items():
        rows = order.iloc[idx]
        member = key if isinstance(key, tuple) else (key,)
        c = Curve(members=[member], x=rows[x].to_numpy(),
                  y={col: rows[col].to_numpy() for col in columns},
                  err=_errors(rows, columns) if rows["method"].iloc[0] == "mc"
                  else {col: None for col in columns},
                  method=str(rows["method"].iloc[0]))
        sig = _signature(c)
        if sig in curves:
            curves[sig].members.append(member)
        else:
            curves[sig] = c
    merged = list(curves.values())
    p = Prepared(x=x, columns=columns, modified=modified, rows=len(df), keys=list(keys),
                 curves=merged, values=values, collapsed=[], methods=values["method"])
    # A variable every curve stands for all values of gives the same curves at each of them.
    everything = [sorted(set(m[i] for c in merged for m in c.members), key=_order)
                  for i in range(len(keys))]
    for i, k in enumerate(keys):
        if len(everything[i]) > 1 and all(
                sorted(set(m[i] for m in c.members), key=_order) == everything[i] for c in merged):
            p.collapsed.append(k)
    kept = [i for i, k in enumerate(keys) if k not in p.collapsed]
    p.keys = [keys[i] for i in kept]
    for c in merged:
        c.members = sorted(set(tuple(m[i] for i in kept) for m in c.members),
                           key=lambda m: tuple(_order(v) for v in m))
    merged.sort(key=lambda c: tuple(_order(v) for v in c.members[0]))
    if p.collapsed:
        said = " and ".join("the %s %s (%s)" % (len(everything[keys.index(k)]), _PLURAL[k],
                                                values_text(everything[keys.index(k)], unit_of(k),
                                                            count=False))
                            for k in p.collapsed)
        note = "%s give identical curves, each drawn once" % said
        if not modified and set(p.collapsed) <= {"mach", "gamma"}:
            note += ": Newtonian values do not depend on Mach number or gamma (the modified " \
                    "Newtonian ones, --modified, do)"
        p.notes.append(note)
    for c in merged:
        c.label = _label(p.keys, c.members)
    note = None if derivatives else _forces_note(p.keys, merged)
    if note:
        p.notes.append(note)
    if len(merged) > MAX_LEGEND:
        _colour_bar(p)
    several = sum(1 for c in p.curves if len(c.members) > 1)
    if several and p.keys:
        p.notes.append("%d curves stand for several cases each, with identical values (%s)" % (
            several, "named in the legend" if p.colour_key is None else
            "coloured as the smallest %s among them" % _WORD[p.colour_key]))
    p.error_bars = any(e is not None for c in p.curves for e in c.err.values())
    return p


def _forces_note(keys: Sequence[str], curves: Sequence[Curve]) -> Optional[str]:
    """When curves differ in the centre of gravity, which moves only the moments: that those of
    the forces then lie on each other, if their values show it."""
    cg = [i for i, k in enumerate(keys) if k in CG]
    if not cg:
        return None
    forces = [c for c in curves[0].y if _base(c) != "Cm_y_cg"]
    seen: Dict[Tuple[object, ...], Curve] = {}
    for c in curves:
        for m in c.members:
            rest = tuple(v for i, v in enumerate(m) if i not in cg)
            other = seen.setdefault(rest, c)
            if other is not c and not (np.array_equal(other.x, c.x) and all(
                    np.allclose(other.y[f], c.y[f], rtol=0, atol=SAME, equal_nan=True)
                    for f in forces)):
                return None
    words = " and ".join(_WORD[keys[i]] for i in cg)
    return "the forces do not depend on the centre of gravity: the curves of CD, CL,z, L/D " \
        "and the drag polar that differ only in %s lie on each other" % words


def _base(column: str) -> str:
    return column[3:] if column.startswith("mn_") else column


def _colour_bar(p: Prepared) -> None:
    """Colour for the numeric variable with most values, line styles for the others; curves
    past the styles or the colours that can be told apart are thinned evenly."""
    numeric = [k for k in p.keys if k != "method"]
    if not numeric:
        return
    counts = {k: len(set(m[p.keys.index(k)] for c in p.curves for m in c.members))
              for k in numeric}
    colour = max(numeric, key=lambda k: (counts[k], -PREFERENCE.index(k)))
    ci = p.keys.index(colour)
    p.colour_key = colour
    p.style_keys = [k for k in p.keys if k != colour]
    si = [p.keys.index(k) for k in p.style_keys]
    combos = sorted(set(tuple(c.members[0][i] for i in si) for c in p.curves),
                    key=lambda m: tuple(_order(v) for v in m))
    if len(combos) > MAX_STYLES:
        chosen = [combos[i] for i in _spread(len(combos), MAX_STYLES)]
        p.notes.append("%s: %d of %d drawn (%s); --where chooses others"
                       % (", ".join(_WORD[k] for k in p.style_keys), len(chosen), len(combos),
                          "; ".join(", ".join(value_text(v) for v in m) for m in chosen)))
        combos = chosen
    p.curves = [c for c in p.curves if tuple(c.members[0][i] for i in si) in combos]
    colours = sorted(set(c.members[0][ci] for c in p.curves))
    if len(colours) > MAX_COLOURS:
        chosen_colours = set(colours[i] for i in _spread(len(colours), MAX_COLOURS))
        p.notes.append("%s: %d of %d values drawn, evenly spread; --where chooses others"
                       % (_WORD[colour], len(chosen_colours), len(colours)))
        p.curves = [c for c in p.curves if c.members[0][ci] in chosen_colours]
    for c in p.curves:
        c.colour = float(c.members[0][ci])
        c.style = combos.index(tuple(c.members[0][i] for i in si))
    p.style_labels = [", ".join("%s = %s%s" % (_LABEL[k], value_text(v), unit_of(k))
                                for k, v in zip(p.style_keys, m)) for m in combos]
