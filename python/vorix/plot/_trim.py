"""The trim picture of a vorix-db trim table: the trim pitch and the L/D there against the
centre-of-gravity coordinate that varies, stable trim points filled and unstable ones open, a
group of points (colour) per case of the other variables that vary. Groups with the same points
(Newtonian trim does not depend on Mach number or gamma) are drawn once, and the picture says
so; combinations without a trim point in the range are counted."""

import os
from dataclasses import dataclass, field
from typing import Dict, Iterable, List, Optional, Tuple, Union

import numpy as np
import pandas as pd
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from vorix.plot._errors import INPUT, USAGE, PlotError, shown
from vorix.plot._figure import fs, keep_inside, new_figure, number, plain_axis, style_axes
from vorix.plot._prepare import (CG, SAME, _LABEL, _PLURAL, _order, _spread, apply_filters,
                                 column_of, unit_of, value_text, values_text)

SIZE = (1200, 900)
#: The combination a trim row belongs to, in the grid's order.
KEYS = ("mach", "gamma", "cg_x", "cg_y", "cg_z", "yaw_deg")
#: The columns the picture reads.
COLUMNS = KEYS + ("trim_pitch_deg", "stable", "L_D", "dCm_y_cg_dpitch")
#: Groups of points told apart by colour; more are thinned evenly, and the picture says so.
MAX_GROUPS = 10

PALETTE = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf")
_AXIS = {"cg_x": "centre of gravity x [m]", "cg_y": "centre of gravity y [m]",
         "cg_z": "centre of gravity z [m]", "yaw_deg": "yaw [deg]"}

Table = Union[pd.DataFrame, str, "os.PathLike[str]"]


@dataclass
class Group:
    """The trim points of the cases `members` (values of the keys): x, the trim pitch, the L/D
    there (NaN when nothing faces the flow) and whether each is stable."""
    members: List[Tuple[float, ...]]
    x: np.ndarray
    pitch: np.ndarray
    ld: np.ndarray
    stable: np.ndarray
    label: str = ""


@dataclass
class PreparedTrim:
    """Everything the trim picture shows, and the notes it prints about it."""
    x: str
    keys: List[str]
    groups: List[Group]
    values: Dict[str, list]
    combinations: int
    points: int
    stable: int
    notes: List[str] = field(default_factory=list)


def _check(df: pd.DataFrame) -> pd.DataFrame:
    for c in COLUMNS:
        if c not in df.columns:
            raise PlotError(INPUT, "no column %s in the table (not a vorix-db trim table?)" % c)
    out = pd.DataFrame(index=df.index)
    for c in COLUMNS:
        num = pd.to_numeric(df[c], errors="coerce")
        bad = num.isna() & df[c].notna() & (df[c].astype(str).str.strip() != "")
        if c in KEYS:
            bad |= num.isna()
        if bad.any():
            i = int(np.flatnonzero(bad.to_numpy())[0])
            raise PlotError(INPUT, "row %s: %s is not a number: \"%s\""
                            % (df.index[i], c, shown(df[c].iloc[i])))
        out[c] = num.astype(float)
    stable = out["stable"].dropna()
    if not stable.isin((0.0, 1.0)).all():
        raise PlotError(INPUT, "stable holds %s: a trim table's stable is 0 or 1"
                        % value_text(float(stable[~stable.isin((0.0, 1.0))].iloc[0])))
    return out


def choose_x(df: pd.DataFrame, x: Optional[str]) -> str:
    """The x variable: the one asked for (cg_x, cg_y, cg_z or yaw), or the coordinate of the
    centre of gravity with most values (x, then y, then z when several have as many)."""
    if x is not None:
        c = column_of(x)
        if c not in _AXIS:
            raise PlotError(USAGE, "x variable %s: choose cg_x, cg_y, cg_z or yaw" % shown(x))
        return c
    counts = {c: df[c].nunique() for c in CG}
    best = max(CG, key=lambda c: (counts[c], -CG.index(c)))
    if counts[best] < 2:
        raise PlotError(USAGE, "the table has one centre of gravity: trim draws the trim "
                        "against one that varies (vorix-db trim --cg-x LIST), or choose --x yaw")
    return best


def prepare_trim(df: pd.DataFrame, x: Optional[str] = None,
                 where: Iterable[str] = ()) -> PreparedTrim:
    """The groups of trim points of a trim table: rows filtered by `where`, `x` chosen, groups of
    the same points merged, more than MAX_GROUPS thinned."""
    df = apply_filters(_check(df), where)
    x = choose_x(df, x)
    values = {c: sorted(df[c].unique().tolist()) for c in KEYS}
    keys = [c for c in KEYS if c != x and len(values[c]) > 1]
    found = df[df["trim_pitch_deg"].notna()]
    combos = df.drop_duplicates(subset=list(KEYS))
    without = len(combos) - len(found.drop_duplicates(subset=list(KEYS)))
    groups: Dict[bytes, Group] = {}
    order = found.sort_values(keys + [x, "trim_pitch_deg"], kind="mergesort")
    grouped = order.groupby(keys, sort=False).indices if keys else \
        {(): np.arange(len(order))} if len(order) else {}
    for key, idx in grouped.items():
        rows = order.iloc[idx]
        member = key if isinstance(key, tuple) else (key,)
        g = Group(members=[member], x=rows[x].to_numpy(), pitch=rows["trim_pitch_deg"].to_numpy(),
                  ld=rows["L_D"].to_numpy(), stable=rows["stable"].to_numpy() == 1.0)
        sig = b"|".join(np.round(np.nan_to_num(a.astype(float), nan=np.inf) / SAME).tobytes()
                        for a in (g.x, g.pitch, g.ld, g.stable))
        if sig in groups:
            groups[sig].members.append(member)
        else:
            groups[sig] = g
    merged = sorted(groups.values(), key=lambda g: tuple(_order(v) for v in g.members[0]))
    p = PreparedTrim(x=x, keys=keys, groups=merged, values=values, combinations=len(combos),
                     points=len(found), stable=int((found["stable"] == 1.0).sum()))
    # A key that every group stands for all values of gives the same points at each of them.
    collapsed = [k for i, k in enumerate(keys)
                 if all(sorted(set(m[i] for m in g.members)) == values[k] for g in merged)]
    if collapsed:
        said = " and ".join("the %d %s (%s)" % (len(values[k]), _PLURAL[k],
                                                values_text(values[k], unit_of(k), count=False))
                            for k in collapsed)
        note = "%s give identical trim points, each drawn once" % said
        if set(collapsed) <= {"mach", "gamma"}:
            note += ": Newtonian values do not depend on Mach number or gamma"
        p.notes.append(note)
        kept = [i for i, k in enumerate(keys) if k not in collapsed]
        p.keys = [keys[i] for i in kept]
        for g in merged:
            g.members = sorted(set(tuple(m[i] for i in kept) for m in g.members),
                               key=lambda m: tuple(_order(v) for v in m))
    for g in merged:
        g.label = _label(p.keys, g.members)
    if len(merged) > MAX_GROUPS:
        chosen = _spread(len(merged), MAX_GROUPS)
        p.notes.append("%d of %d groups of points drawn, evenly spread; --where chooses others"
                       % (len(chosen), len(merged)))
        p.groups = [merged[i] for i in chosen]
    if without:
        p.notes.append("%d of %d combinations have no trim point in the range searched"
                       % (without, len(combos)))
    if not p.points:
        p.notes.append("no trim point in the range searched: nothing to draw")
    return p


def _label(keys: List[str], members: List[Tuple[float, ...]]) -> str:
    if not keys:
        return "all cases"
    return "; ".join(", ".join("%s = %s%s" % (_LABEL[k], value_text(v), unit_of(k))
                               for k, v in zip(keys, m)) for m in members[:3]) + \
        ("; \u2026" if len(members) > 3 else "")


def case_line(p: PreparedTrim) -> str:
    """The conditions of the rows drawn: each variable's value, or its range and role."""
    parts = []
    for c in KEYS:
        vs = p.values[c]
        word = _LABEL[c] if c != "mach" else "Mach"
        if len(vs) == 1:
            parts.append("%s %s%s" % (word, number(vs[0]), unit_of(c)))
        else:
            role = "x axis" if c == p.x else "groups" if c in p.keys else "one group for all"
            parts.append("%s %s \u2026 %s%s (%d values, %s)" % (
                word, number(vs[0]), number(vs[-1]), unit_of(c), len(vs), role))
    return ",  ".join(parts)


#: Marker shapes of the groups, so that groups whose points lie on each other stay visible.
MARKERS = ("o", "s", "^", "D", "v")
#: Stable points of neighbouring x values closer in trim pitch than this are one branch.
BRANCH_DEG = 15.0


def branches(g: Group) -> List[List[int]]:
    """The stable points of a group as branches, each a list of point indices in ascending x:
    a point continues the branch whose last point is at the x value before it and nearest in
    trim pitch (within BRANCH_DEG), else it starts one."""
    xs = sorted(set(g.x[g.stable].tolist()))
    out: List[List[int]] = []
    open_: List[List[int]] = []
    for i, xv in enumerate(xs):
        here = [j for j in np.flatnonzero(g.stable & (g.x == xv))]
        taken: List[List[int]] = []
        for j in sorted(here, key=lambda j: g.pitch[j]):
            near = [b for b in open_ if b not in taken and
                    abs(g.pitch[b[-1]] - g.pitch[j]) <= BRANCH_DEG]
            if near:
                b = min(near, key=lambda b: abs(g.pitch[b[-1]] - g.pitch[j]))
                b.append(int(j))
                taken.append(b)
            else:
                b = [int(j)]
                out.append(b)
                taken.append(b)
        open_ = taken
    return out


def _draw_group(ax, g: Group, y: np.ndarray, colour: str, k: int) -> None:
    # The stable branches as lines, the points themselves always, the first groups' largest.
    for b in branches(g):
        if len(b) > 1:
            ax.plot(g.x[b], y[b], color=colour, linewidth=1.2, alpha=0.8)
    size = max(14.0, 50.0 * 0.8 ** k)
    s = g.stable & np.isfinite(y)
    ax.scatter(g.x[s], y[s], s=size, color=colour, marker=MARKERS[k % len(MARKERS)], zorder=3)
    u = ~g.stable & np.isfinite(y)
    ax.scatter(g.x[u], y[u], s=size, facecolors="white", edgecolors=colour, linewidths=1.3,
               marker=MARKERS[k % len(MARKERS)], zorder=3)


def draw_trim(p: PreparedTrim, deck: Optional[str] = None, source: Optional[str] = None,
              size: Tuple[int, int] = SIZE) -> Figure:
    """The picture of prepared trim points (see `prepare_trim`)."""
    fig = new_figure(size, SIZE)
    k = fig.vorix_scale
    w, h = size[0] / k, size[1] / k
    gs = fig.add_gridspec(2, 2, left=80 / w, right=1 - 30 / w, bottom=70 / h, top=1 - 95 / h,
                          hspace=0.3, wspace=0.25, height_ratios=(3, 1.3))
    panels = (("trim_pitch_deg", "Trim pitch (Cm_y about the c.g. = 0)", "trim pitch [deg]"),
              ("ld", "Lift-to-drag ratio at trim", "L/D = $C_{L,z}/C_D$ [-]"))
    for i, (what, title, label) in enumerate(panels):
        ax = fig.add_subplot(gs[0, i])
        ax.grid(True, color="#dddddd", linewidth=0.6)
        ax.set_title(title, fontsize=fs(fig, 11))
        ax.set_xlabel(_AXIS[p.x])
        ax.set_ylabel(label)
        style_axes(ax)
        for j, g in enumerate(p.groups):
            _draw_group(ax, g, g.pitch if what == "trim_pitch_deg" else g.ld,
                        PALETTE[j % len(PALETTE)], j)
        plain_axis(ax, "y")
        plain_axis(ax, "x")
    key = fig.add_subplot(gs[1, :])
    key.axis("off")
    handles = [Line2D([], [], color="#333333", marker="o", linestyle="-", markersize=6),
               Line2D([], [], color="#333333", marker="o", linestyle="none", markersize=6,
                      markerfacecolor="white")]
    labels = ["stable (Cm_alpha < 0), a line along each branch", "unstable"]
    if p.keys:
        handles += [Line2D([], [], color=PALETTE[j % len(PALETTE)],
                           marker=MARKERS[j % len(MARKERS)], linestyle="none", markersize=6)
                    for j in range(len(p.groups))]
        labels += [g.label for g in p.groups]
    key.legend(handles, labels, loc="upper left", ncol=2 if len(labels) > 4 else 1,
               fontsize=fs(fig, 8.5), frameon=True, edgecolor="#bbbbbb", borderaxespad=0.0)
    if p.notes:
        key.text(0.55 if len(labels) <= 4 else 0.0, 1.0 if len(labels) <= 4 else 0.0,
                 "\n".join("\u2022 " + n for n in p.notes), transform=key.transAxes,
                 ha="left", va="top", fontsize=fs(fig, 8), color="#333333", wrap=True)
    title = "Trim points%s: %d combination%s, %d trim point%s (%d stable)" % (
        " of " + os.path.basename(deck.rstrip("/")) if deck else "", p.combinations,
        "" if p.combinations == 1 else "s", p.points, "" if p.points == 1 else "s", p.stable)
    fig.text(0.5, 1 - 22 / h, title, ha="center", va="center", fontsize=fs(fig, 13))
    fig.text(0.5, 1 - 48 / h, case_line(p), ha="center", va="center", fontsize=fs(fig, 9.5))
    footer = "Newtonian coefficients, deterministic integration; trim where Cm_y about the " \
        "centre of gravity is 0, stable where dCm_y/dpitch < 0"
    fig.text(8 / w, 12 / h, ("from %s; " % source if source else "") + footer, ha="left",
             va="bottom", fontsize=fs(fig, 8.5))
    keep_inside(fig)
    return fig


def trim(table: Table, x: Optional[str] = None, where: Iterable[str] = (),
         deck: Optional[str] = None, size: Tuple[int, int] = SIZE) -> Figure:
    """The trim picture of a vorix-db trim table: a DataFrame (as pandas.read_csv or
    vorix.trim(...).to_pandas() give it) or the path of a CSV file. x: cg_x, cg_y, cg_z or yaw
    (default: the centre of gravity's coordinate with most values); where: conditions such as
    "mach=25" or "yaw=0". Returns a matplotlib Figure."""
    from vorix.plot._database import frame_of
    frame, source = frame_of(table, COLUMNS)
    p = prepare_trim(frame, x=x, where=list(where))
    return draw_trim(p, deck=deck, source=source, size=size)
