"""The sample points of trial 1 seen from the side, from above and from the front, nearer points
over farther ones, visible points coloured by Newtonian Cp and hidden ones grey, with the
direction the free stream comes from."""

import math
import os
from typing import Dict, Optional, Tuple, Union

import numpy as np
import pandas as pd
from matplotlib import colormaps
from matplotlib.cm import ScalarMappable
from matplotlib.colors import Normalize
from matplotlib.figure import Figure
from matplotlib.transforms import offset_copy

from vorix.plot._figure import (case_text, folder_name, fs, keep_inside,
                                new_figure, number, style_axes)
from vorix.plot._read import read_case, read_points

SIZE = (1200, 900)
MAX_POINTS = 300000  #: points drawn before every k-th is taken (VORIX_PLOT_MAX_POINTS)
HIDDEN = (0.78, 0.78, 0.78, 1.0)


def free_stream(pitch_deg: float, yaw_deg: float) -> np.ndarray:
    """The free stream's direction in body axes: the wind axes are the body axes turned by pitch
    (about y) and then yaw (about z), and the stream blows along wind-axis +x, so positive pitch
    gives it a +z component and positive yaw a -y one."""
    p, y = math.radians(pitch_deg), math.radians(yaw_deg)
    return np.array([math.cos(y) * math.cos(p), -math.sin(y), math.cos(y) * math.sin(p)])


def stride_for(total: int, max_points: int) -> int:
    """Every how many points one is drawn, so that at most max_points are."""
    return max(1, -(-total // max_points))


# Each view: its title, the plot's horizontal and vertical body axes (index, sign), the depth
# along which the viewer looks (nearer points have larger depth and are drawn last).
_VIEWS = (("Side view, from \u2212y", (0, 1), (2, 1), (1, -1), "x from the nose [m]", "z [m]"),
          ("Top view, from +z", (0, 1), (1, 1), (2, 1), "x from the nose [m]", "y [m]"),
          ("Front view, from upstream (\u2212x)", (1, -1), (2, 1), (0, -1), "y [m]", "z [m]"))


def surface(run: Union[pd.DataFrame, str, "os.PathLike[str]"],
            case: Optional[Dict[str, float]] = None, deck: Optional[str] = None,
            size: Tuple[int, int] = SIZE, max_points: int = MAX_POINTS) -> Figure:
    """The sample points of a run: its folder, or its points as a DataFrame with the columns x,
    y, z, Cp and visible (`vorix.plot.read_points`). case holds mach, gamma, pitch_deg and
    yaw_deg (read from the folder's NEW_aero_coefs.dat when a folder is given; without it the
    stream's direction is not drawn). Returns a matplotlib Figure."""
    folder = "."
    if not isinstance(run, pd.DataFrame):
        folder = os.fspath(run)
        pts = read_points(folder)
        if case is None:
            case = read_case(folder)
    else:
        pts = run
        for c in ("x", "y", "z", "Cp", "visible"):
            if c not in pts.columns:
                raise ValueError("no column %s in the points" % c)
    total = len(pts)
    nvis = int(pts["visible"].sum())
    if total == 0:
        raise ValueError("no points to draw")
    stride = stride_for(total, max_points)
    shown = pts.iloc[::stride]
    xyz = shown[["x", "y", "z"]].to_numpy()
    vis = shown["visible"].to_numpy(dtype=bool)
    cp = shown["Cp"].to_numpy()
    cmax = float(np.nanmax(cp[vis])) if vis.any() else 1.0
    if not cmax > 0:
        cmax = 1.0
    cmap = colormaps["viridis"]
    norm = Normalize(0.0, cmax)
    colours = np.where(vis[:, None], cmap(norm(cp)), np.array(HIDDEN))
    fig = new_figure(size, SIZE)
    k = fig.vorix_scale
    w, h = size[0] / k, size[1] / k  # margins in pixels of the default scale
    fig.text(0.5, 1 - 22 / h, "Sample points of trial 1: %d visible, %d hidden"
             % (nvis, total - nvis), ha="center", va="center", fontsize=fs(fig, 13))
    fig.text(0.5, 1 - 46 / h, case_text(case, deck, folder) if not isinstance(run, pd.DataFrame)
             or case or deck else "case not given", ha="center", va="center", fontsize=fs(fig, 10))
    gs = fig.add_gridspec(2, 2, left=100 / w, right=1 - 40 / w, bottom=60 / h, top=1 - 90 / h,
                          hspace=0.3, wspace=0.25)
    stream = free_stream(case["pitch_deg"], case["yaw_deg"]) if case else None
    for k, (title, hx, vy, depth, xl, yl) in enumerate(_VIEWS):
        ax = fig.add_subplot(gs[k // 2, k % 2])
        order = np.argsort(depth[1] * xyz[:, depth[0]], kind="stable")
        ax.scatter(xyz[order, hx[0]], xyz[order, vy[0]], c=colours[order], s=2.0, marker="s",
                   linewidths=0, rasterized=True)
        ax.set_aspect("equal", adjustable="datalim")
        if hx[1] < 0:
            ax.invert_xaxis()
        ax.set_title(title, fontsize=fs(fig, 11))
        ax.set_xlabel(xl)
        ax.set_ylabel(yl)
        style_axes(ax)
        ax.grid(True, color="#eeeeee", linewidth=0.6)
        ax.set_axisbelow(True)
        if stream is not None:
            _arrow(ax, stream, hx, vy, depth)
    info = fig.add_subplot(gs[1, 1])
    info.axis("off")
    cax = info.inset_axes([0.0, 0.05, 0.06, 0.9])
    bar = fig.colorbar(ScalarMappable(norm=norm, cmap=cmap), cax=cax)
    bar.set_label("$C_p$, Newtonian [-]", fontsize=fs(fig, 10))
    bar.ax.tick_params(labelsize=fs(fig, 10))
    if stride > 1:
        note = "sub-sampled: one point in every %d drawn, %d of %d (%d visible)" % (
            stride, len(shown), total, int(vis.sum()))
    else:
        note = "all %d points drawn" % total
    lines = ["visible_points.dat, hidden_points.dat of %s" % folder_name(folder)
             if not isinstance(run, pd.DataFrame) else "points given as a table", note,
             "coloured: visible points, by $C_p$", "grey: hidden points",
             "body axes, x from the nose"]
    if stream is not None:
        lines += ["", "free stream (arrows) along", "(%s, %s, %s) in body axes" % tuple(
            number(round(v, 3) + 0.0) for v in stream),
            "(a positive pitch gives it a +z component,", "a positive yaw a \u2212y one)"]
    else:
        lines += ["", "free stream not drawn: the attitude is not known"]
    for i, line in enumerate(lines):
        info.text(0.3, 0.95 - 0.075 * i, line, transform=info.transAxes, ha="left", va="top",
                  fontsize=fs(fig, 9), color="#909090" if line.startswith("grey") else "black")
    keep_inside(fig)
    return fig


def _arrow(ax, stream: np.ndarray, hx, vy, depth) -> None:
    """The free stream's direction in the view: an arrow in the upper left corner (its part in
    the picture's plane), with a mark when it also runs into or out of the picture."""
    dx = hx[1] * stream[hx[0]]
    dy = vy[1] * stream[vy[0]]
    # Nearer points have larger depth: a stream along +depth comes out of the picture.
    into = -depth[1] * stream[depth[0]]
    ox, oy = 0.1, 0.86  # the arrow's middle, axes fraction
    fig = ax.figure
    k = fig.vorix_scale
    flat = math.hypot(dx, dy)
    mark = abs(into) > 0.2 and flat < 0.9
    if flat > 0.05:
        # Tail and head [pt from the middle]: across the middle, or out of the mark's circle.
        ux, uy = dx / flat, dy / flat
        if mark:
            tail, head = 7.0 * k, (7.0 + 30.0 * flat) * k
        else:
            tail, head = -16.0 * flat * k, 16.0 * flat * k
        ax.annotate("", xy=(ox, oy), xytext=(ox, oy),
                    xycoords=offset_copy(ax.transAxes, fig=fig, x=head * ux, y=head * uy,
                                         units="points"),
                    textcoords=offset_copy(ax.transAxes, fig=fig, x=tail * ux, y=tail * uy,
                                           units="points"),
                    arrowprops=dict(arrowstyle="-|>", color="#c00000", linewidth=1.8,
                                    shrinkA=0, shrinkB=0))
    if mark:
        # Into the picture: a cross in a circle (the arrow's tail); out of it: a dot (its tip).
        ax.plot([ox], [oy], transform=ax.transAxes, marker="x" if into > 0 else ".",
                markersize=(7 if into > 0 else 10) * k, color="#c00000", markeredgewidth=1.6,
                linestyle="none")
        ax.plot([ox], [oy], transform=ax.transAxes, marker="o", markersize=13 * k, color="#c00000",
                fillstyle="none", markeredgewidth=1.2, linestyle="none")
    ax.text(ox, oy + 0.09, "stream", transform=ax.transAxes, fontsize=fs(fig, 8),
            color="#c00000", ha="center", va="center")
