"""The database picture: drag, lift, L/D and the pitching moment against the x variable, and the
drag polar, one curve per case of the other grid variables; a key cell with the legend (or the
colour bar) and the notes of what was merged or thinned. The derivatives picture: Cm_alpha and
Cm_q against the x variable (pitch by default), with the same curves, key and notes."""

import os
import textwrap
from typing import Iterable, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd
from matplotlib import colormaps
from matplotlib.cm import ScalarMappable
from matplotlib.collections import LineCollection
from matplotlib.colors import BoundaryNorm, ListedColormap, Normalize
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from vorix.plot import _prepare
from vorix.plot._figure import fs, keep_inside, new_figure, number, plain_axis, style_axes
from vorix.plot._prepare import Curve, Prepared, unit_of
from vorix.plot._read import read_table

SIZE = (1200, 1100)

#: Twelve colours told apart, for the curves of a legend.
PALETTE = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf", "#000000", "#9edae5")
STYLES = ("-", "--", ":", "-.", (0, (8, 2, 1, 2, 1, 2)))
#: Curves with more points than this are drawn without markers, with error bands for bars.
MARKERS_UP_TO = 60

_AXIS = {"mach": "Mach number [-]", "gamma": "gamma [-]", "pitch_deg": "pitch [deg]",
         "yaw_deg": "yaw [deg]", "cg_x": "centre of gravity x [m]",
         "cg_y": "centre of gravity y [m]", "cg_z": "centre of gravity z [m]"}
_CASE_WORD = {"mach": "Mach", "gamma": "\u03b3", "pitch_deg": "pitch", "yaw_deg": "yaw",
              "cg_x": "cg x", "cg_y": "cg y", "cg_z": "cg z"}
_SYMBOL = {"CD": "$C_D$", "CL_z": "$C_{L,z}$", "L_D": "L/D = $C_{L,z}/C_D$",
           "Cm_y_cg": "$C_{m,y}$ (c.g.)",
           "dCm_y_cg_dpitch": "$C_{m_\\alpha} = \\partial C_{m,y}/\\partial\\alpha$ [1/rad]",
           "dCm_y_cg_dq": "$C_{m_q} = \\partial C_{m,y}/\\partial\\hat{q}$ [1/rad]"}
_TITLE = {"CD": "Drag coefficient", "CL_z": "Lift coefficient, z", "L_D": "Lift-to-drag ratio",
          "Cm_y_cg": "Pitching moment about the centre of gravity",
          "dCm_y_cg_dpitch": "Static stability: Cm_alpha about the centre of gravity",
          "dCm_y_cg_dq": "Pitch damping: Cm_q about the centre of gravity"}

Table = Union[pd.DataFrame, str, "os.PathLike[str]"]


def _base(column: str) -> str:
    return column[3:] if column.startswith("mn_") else column


def _symbol(column: str) -> str:
    s = _SYMBOL[_base(column)]
    return s if not column.startswith("mn_") else s + ", mod."


def case_line(p: Prepared) -> str:
    """The conditions of the rows drawn: each grid variable's value, or its range and role."""
    parts = []
    # A centre of gravity that does not vary, as one point.
    one_cg = all(len(p.values.get(c, ())) == 1 for c in _prepare.CG)
    for c in (c for c in _prepare.GRID if c in p.values):
        vs = p.values[c]
        if one_cg and c in _prepare.CG:
            if c == "cg_x":
                parts.append("cg (%s) m" % ", ".join(number(p.values[f][0])
                                                     for f in _prepare.CG))
            continue
        word = _CASE_WORD[c]
        u = unit_of(c)
        if len(vs) == 1:
            parts.append("%s %s%s" % (word, number(vs[0]), u))
            continue
        role = "x axis" if c == p.x else ("one curve for all" if c in p.collapsed else "curves")
        parts.append("%s %s \u2026 %s%s (%d values, %s)"
                     % (word, number(vs[0]), number(vs[-1]), u, len(vs), role))
    return ",  ".join(parts)


def _derivatives(p: Prepared) -> bool:
    return tuple(p.columns) == _prepare.DERIVATIVES


def _footer(p: Prepared, source: Optional[str]) -> str:
    theory = "modified Newtonian coefficients (Newtonian ones times Cp0/2; L/D the same)" \
        if p.modified else "Newtonian coefficients"
    if _derivatives(p):
        theory = "Newtonian derivatives per radian (q^ = q L/V; stable where Cm_alpha < 0, " \
            "damped where Cm_q < 0)"
    text = "from %s; %s" % (source, theory) if source else theory
    mc = [c for c in p.curves if c.method == "mc"]
    if p.error_bars:
        band = any(len(c.x) > MARKERS_UP_TO for c in mc)
        largest = max(float(np.nanmax(e)) for c in mc for e in c.err.values() if e is not None)
        text += "; error %s: \u00b11 standard error (Monte Carlo), at most %.2g" % (
            "bands" if band else "bars", largest)
    elif mc:
        text += "; Monte Carlo rows without standard errors (fewer than 2 trials)"
    return text


def _draw_one(ax, c: Curve, xs: str, ys: str, colour, style, many: bool) -> None:
    x = c.x if xs == "x" else c.y[xs]
    y = c.y[ys]
    marker = "o" if len(x) <= MARKERS_UP_TO and not many else None
    ax.plot(x, y, color=colour, linestyle=style, linewidth=1.2 if many else 1.5,
            marker=marker, markersize=3.5)
    ex = None if xs == "x" else c.err.get(xs)
    ey = c.err.get(ys)
    if ey is None and ex is None:
        return
    if len(x) > MARKERS_UP_TO and ex is None:
        ax.fill_between(x, y - ey, y + ey, color=colour, alpha=0.25, linewidth=0)
        return
    ax.errorbar(x, y, xerr=ex, yerr=ey, fmt="none", ecolor=colour, elinewidth=0.8,
                capsize=0 if many else 2, alpha=0.7 if many else 1.0)


def _collection(ax, curves: Sequence[Curve], xs: str, ys: str, colours, style) -> None:
    segments = [np.column_stack((c.x if xs == "x" else c.y[xs], c.y[ys])) for c in curves]
    ax.add_collection(LineCollection(segments, colors=colours, linestyles=style, linewidths=1.1))
    # A curve that stays at one point (the drag polar against a variable that moves neither drag
    # nor lift, such as the centre of gravity) is a line of no length: drawn as a dot.
    dots = [(s[0], col) for s, col in zip(segments, colours)
            if len(s) and np.all(s == s[0]) and np.all(np.isfinite(s[0]))]
    if dots:
        ax.scatter([d[0][0] for d in dots], [d[0][1] for d in dots], s=12,
                   c=[d[1] for d in dots], linewidths=0, zorder=3)
    bars = []
    bar_colours = []
    for c, col in zip(curves, colours):
        x = c.x if xs == "x" else c.y[xs]
        y = c.y[ys]
        ey = c.err.get(ys)
        ex = None if xs == "x" else c.err.get(xs)
        if ey is not None:
            bars.extend(np.stack([np.column_stack((x, y - ey)), np.column_stack((x, y + ey))], 1))
            bar_colours.extend([col] * len(x))
        if ex is not None:
            bars.extend(np.stack([np.column_stack((x - ex, y)), np.column_stack((x + ex, y))], 1))
            bar_colours.extend([col] * len(x))
    if bars:
        ax.add_collection(LineCollection(bars, colors=bar_colours, linewidths=0.6, alpha=0.6))
    ax.autoscale_view()


def _panels(fig: Figure, p: Prepared, gs):
    cols = p.columns
    specs = [("x", cols[0]), ("x", cols[1]), ("x", cols[2]), ("x", cols[3]), (cols[0], cols[1])] \
        if not _derivatives(p) else [("x", cols[0]), ("x", cols[1])]
    axes = []
    for k, (xs, ys) in enumerate(specs):
        ax = fig.add_subplot(gs[k // 2, k % 2] if not _derivatives(p) else gs[0, k])
        ax.grid(True, color="#dddddd", linewidth=0.6)
        if xs == "x":
            ax.set_title(("Modified Newtonian: " if p.modified and ys != "L_D" else "")
                         + _TITLE[_base(ys)], fontsize=fs(fig, 11))
            ax.set_xlabel(_AXIS[p.x])
        else:
            ax.set_title("Drag polar" + (", modified Newtonian" if p.modified else ""),
                         fontsize=fs(fig, 11))
            ax.set_xlabel(_symbol(xs) + " [-]")
        ax.set_ylabel(_symbol(ys) + ("" if _derivatives(p) else " [-]"))
        style_axes(ax)
        axes.append((ax, xs, ys))
    return axes


def _colour_map():
    base = colormaps["viridis"]
    return ListedColormap(base(np.linspace(0.0, 0.9, 256)))


def draw(p: Prepared, deck: Optional[str] = None, source: Optional[str] = None,
         size: Tuple[int, int] = SIZE) -> Figure:
    """The picture of prepared curves (see `_prepare.prepare`)."""
    fig = new_figure(size, SIZE)
    k = fig.vorix_scale
    w, h = size[0] / k, size[1] / k  # margins in pixels of the default scale
    if _derivatives(p):
        gs = fig.add_gridspec(2, 2, left=90 / w, right=1 - 30 / w, bottom=75 / h,
                              top=1 - 95 / h, hspace=0.3, wspace=0.28, height_ratios=(3, 1.4))
    else:
        gs = fig.add_gridspec(3, 2, left=90 / w, right=1 - 30 / w, bottom=75 / h,
                              top=1 - 95 / h, hspace=0.45, wspace=0.28)
    axes = _panels(fig, p, gs)
    many = p.colour_key is not None
    if not many:
        colours = [PALETTE[i % len(PALETTE)] for i in range(len(p.curves))]
        for ax, xs, ys in axes:
            for c, col in zip(p.curves, colours):
                _draw_one(ax, c, xs, ys, col, "-", False)
    else:
        cmap = _colour_map()
        values = sorted(set(c.colour for c in p.curves))
        if len(values) <= 20:
            mids = [values[0] - 0.5] if len(values) == 1 else \
                [values[0] - 0.5 * (values[1] - values[0])] + \
                [0.5 * (a + b) for a, b in zip(values, values[1:])] + \
                [values[-1] + 0.5 * (values[-1] - values[-2])]
            if len(values) == 1:
                mids.append(values[0] + 0.5)
            norm = BoundaryNorm(mids, cmap.N)
        else:
            norm = Normalize(values[0], values[-1])
        for ax, xs, ys in axes:
            for s in range(len(STYLES)):
                group = [c for c in p.curves if c.style == s]
                if group:
                    colours = [cmap(norm(c.colour)) for c in group]
                    _collection(ax, group, xs, ys, colours, STYLES[s])
    for ax, xs, ys in axes:
        plain_axis(ax, "y")
        plain_axis(ax, "x")
    key = fig.add_subplot(gs[2, 1] if not _derivatives(p) else gs[1, :])
    key.axis("off")
    methods = "/".join(p.methods)
    title = "%s%s: %d cases, %d curve%s, method %s" % (
        "Stability and damping derivatives" if _derivatives(p) else "Aerodynamic database",
        " of " + os.path.basename(deck.rstrip("/")) if deck else "", p.rows, len(p.curves),
        "" if len(p.curves) == 1 else "s", methods)
    fig.text(0.5, 1 - 22 / h, title, ha="center", va="center", fontsize=fs(fig, 13))
    fig.text(0.5, 1 - 48 / h, case_line(p), ha="center", va="center", fontsize=fs(fig, 9.5))
    fig.text(8 / w, 12 / h, _footer(p, source), ha="left", va="bottom", fontsize=fs(fig, 8.5))
    keep_inside(fig)  # before the key is fitted to its panel
    notes_top = 1.0
    if not many:
        if p.keys:
            notes_top = _legend(fig, key, p)
    else:
        notes_top = _colour_key(fig, key, p, cmap, norm, values)
    _notes(fig, key, p.notes, notes_top)
    return fig


def _fits(fig: Figure, inner, outer) -> bool:
    r = fig.canvas.get_renderer()
    a = inner.get_window_extent(r)
    b = outer.get_window_extent(r)
    return a.x0 >= b.x0 - 1 and a.x1 <= b.x1 + 1 and a.y0 >= b.y0 - 1 and a.y1 <= b.y1 + 1


def _legend(fig: Figure, key, p: Prepared) -> float:
    """The legend of the curves in the key cell, in the largest font that fits it; returns the
    height (axes fraction) below which the notes go."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    FigureCanvasAgg(fig)
    handles = [Line2D([], [], color=PALETTE[i % len(PALETTE)], linewidth=1.5,
                      marker="o" if len(c.x) <= MARKERS_UP_TO else None, markersize=3.5)
               for i, c in enumerate(p.curves)]
    labels = [c.label for c in p.curves]
    title = "curves" if len(p.curves) > 1 else None
    leg = None
    for ncol, size in ((1, 9.5), (1, 8.5), (1, 7.5), (2, 8), (2, 7), (2, 6), (3, 6)):
        if leg is not None:
            leg.remove()
        leg = key.legend(handles, labels, loc="upper center", ncol=ncol, fontsize=fs(fig, size),
                         title=title, title_fontsize=fs(fig, size), frameon=True,
                         edgecolor="#bbbbbb",
                         borderaxespad=0.0)
        if _fits(fig, leg, key):
            break
    r = fig.canvas.get_renderer()
    box = leg.get_window_extent(r).transformed(key.transAxes.inverted())
    return box.y0 - 0.04


def _colour_key(fig: Figure, key, p: Prepared, cmap, norm, values) -> float:
    """The colour bar of the colour variable, and the line styles of the others."""
    cax = key.inset_axes([0.08, 0.86, 0.84, 0.08])
    sm = ScalarMappable(norm=norm, cmap=cmap)
    bar = fig.colorbar(sm, cax=cax, orientation="horizontal")
    word = _AXIS.get(p.colour_key, p.colour_key)
    bar.set_label("%s: %d curves, coloured by %s" % (word, len(p.curves), word.split(" [")[0]),
                  fontsize=fs(fig, 9))
    if len(values) <= 20:
        ticks = values if len(values) <= 11 else values[::2]
        bar.set_ticks(ticks)
        bar.set_ticklabels([number(v) for v in ticks])
    bar.ax.tick_params(labelsize=fs(fig, 8))
    top = 0.62
    if p.style_keys:
        handles = [Line2D([], [], color="#333333", linestyle=STYLES[i], linewidth=1.2)
                   for i in range(len(p.style_labels))]
        leg = key.legend(handles, p.style_labels, loc="upper center", bbox_to_anchor=(0.5, 0.66),
                         ncol=2 if len(handles) > 3 else 1, fontsize=fs(fig, 8.5), frameon=True,
                         edgecolor="#bbbbbb", handlelength=3.5,
                         title="line styles", title_fontsize=fs(fig, 8.5))
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        FigureCanvasAgg(fig)
        r = fig.canvas.get_renderer()
        top = leg.get_window_extent(r).transformed(key.transAxes.inverted()).y0 - 0.04
    return top


def _notes(fig: Figure, key, notes: Sequence[str], top: float) -> None:
    """The notes below the key, wrapped to the cell's width as drawn."""
    if not notes:
        return
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    FigureCanvasAgg(fig)
    r = fig.canvas.get_renderer()
    width = key.get_window_extent(r).width
    chars = 90
    while True:
        text = "\n".join(textwrap.fill("\u2022 " + n, chars, subsequent_indent="  ")
                         for n in notes)
        t = key.text(0.0, max(top, 0.0), text, transform=key.transAxes, ha="left", va="top",
                     fontsize=fs(fig, 8), color="#333333")
        if t.get_window_extent(r).width <= width or chars <= 30:
            return
        t.remove()
        chars -= 4


def database(table: Table, x: Optional[str] = None, where: Iterable[str] = (),
             modified: bool = False, deck: Optional[str] = None,
             size: Tuple[int, int] = SIZE) -> Figure:
    """The database picture of a vorix-db table: a DataFrame (as pandas.read_csv gives it) or
    the path of a CSV file.

    x: the grid variable on the x axis (mach, gamma, pitch, yaw, cg_x, cg_y or cg_z; by default
    the attitude with most values, see `_prepare.choose_x`); where: conditions such as "mach=25",
    "pitch>=0" or "cg_x=1.2", all of which a row must meet;
    modified: the modified Newtonian coefficients in place of the Newtonian ones; deck: a name
    for the title. Returns a matplotlib Figure."""
    frame, source = frame_of(table, _prepare.COLUMNS)
    p = _prepare.prepare(frame, x=x, where=list(where), modified=modified)
    return draw(p, deck=deck, source=source, size=size)


def frame_of(table: Table, columns: Sequence[str]) -> Tuple[pd.DataFrame, Optional[str]]:
    """A table given as a DataFrame or as a CSV file (its `columns` read), and the name of that
    file for the footer (None for a frame)."""
    if isinstance(table, pd.DataFrame):
        return table, None
    return read_table(os.fspath(table), columns), os.path.basename(os.fspath(table))


def derivatives(table: Table, x: Optional[str] = None, where: Iterable[str] = (),
                deck: Optional[str] = None, size: Tuple[int, int] = SIZE) -> Figure:
    """The derivatives picture of a table of vorix-db --derivatives (a DataFrame or the path of
    a CSV file): Cm_alpha and Cm_q about the centre of gravity against x (pitch by default), a
    curve per case of the other grid variables, with `where` as for database(). Returns a
    matplotlib Figure."""
    frame, source = frame_of(table, _prepare.DERIVATIVE_COLUMNS)
    p = _prepare.prepare(frame, x=x, where=list(where), derivatives=True)
    return draw(p, deck=deck, source=source, size=size)
