"""The convergence history of a run: the cumulative averages of CD, CL,y and CL,z against the
trial, the per-trial values of the reported rows, and a band of ±2 standard errors."""

import os
from typing import Dict, Optional, Tuple, Union

import numpy as np
import pandas as pd
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

from vorix.plot._figure import (case_text, folder_name, fs, keep_inside,
                                new_figure, plain_axis, style_axes)
from vorix.plot._read import CONVERGENCE_COLUMNS, read_case, read_convergence

SIZE = (900, 1000)

_PANELS = (("CD", "$C_D$", "drag coefficient"), ("CL_y", "$C_{L,y}$", "lift coefficient, y"),
           ("CL_z", "$C_{L,z}$", "lift coefficient, z"))


def standard_errors(conv: pd.DataFrame) -> Dict[str, np.ndarray]:
    """The standard error of each cumulative average: s / sqrt(trial), s the sample standard
    deviation of the reported per-trial values (independent trials); NaN with one row."""
    out = {}
    root = np.sqrt(conv["trial"].to_numpy(dtype=float))
    for c, _, _ in _PANELS:
        v = conv[c].to_numpy()
        s = np.std(v, ddof=1) if len(v) >= 2 else np.nan
        out[c] = s / root
    return out


def history(run: Union[pd.DataFrame, str, "os.PathLike[str]"],
            case: Optional[Dict[str, float]] = None, deck: Optional[str] = None,
            size: Tuple[int, int] = SIZE) -> Figure:
    """The convergence history of a run: its folder, or its convergence.dat as a DataFrame of
    the file's nine columns (`vorix.plot.read_convergence`). case holds mach, gamma, pitch_deg
    and yaw_deg (read from the folder's NEW_aero_coefs.dat when a folder is given); deck names
    the deck in the title, in place of the folder's name. Returns a matplotlib Figure."""
    folder = "."
    if not isinstance(run, pd.DataFrame):
        folder = os.fspath(run)
        conv = read_convergence(folder)
        if case is None:
            case = read_case(folder)
    else:
        conv = run
        missing = [c for c in CONVERGENCE_COLUMNS if c not in conv.columns]
        if missing:
            raise ValueError("no column %s in the convergence table" % missing[0])
    fig = new_figure(size, SIZE)
    k = fig.vorix_scale
    w, h = size[0] / k, size[1] / k  # margins in pixels of the default scale
    rows, last = len(conv), int(conv["trial"].iloc[-1])
    fig.text(0.5, 1 - 22 / h, "Convergence history: %d trials, %d reported rows" % (last, rows),
             ha="center", va="center", fontsize=fs(fig, 13))
    fig.text(0.5, 1 - 46 / h, case_text(case, deck, folder) if not isinstance(run, pd.DataFrame)
             or case or deck else "case not given", ha="center", va="center", fontsize=fs(fig, 10))
    gs = fig.add_gridspec(3, 1, left=100 / w, right=1 - 36 / w, bottom=70 / h, top=1 - 120 / h,
                          hspace=0.55)
    err = standard_errors(conv)
    t = conv["trial"].to_numpy()
    handles = None
    for k, (c, sym, words) in enumerate(_PANELS):
        ax = fig.add_subplot(gs[k, 0])
        avg = conv[c + "_avg"].to_numpy()
        band = None
        if rows >= 2:
            band = ax.fill_between(t, avg - 2 * err[c], avg + 2 * err[c], color="#9ecae1",
                                   alpha=0.6, linewidth=0, label="\u00b12 standard errors")
        line, = ax.plot(t, avg, color="#08519c", linewidth=2, marker="o", markersize=3.5,
                        label="cumulative average")
        dots, = ax.plot(t, conv[c].to_numpy(), linestyle="none", marker="o", markersize=4,
                        color="#e6550d", label="per-trial value (reported rows)")
        ax.set_title("%s, %s" % (sym, words), fontsize=fs(fig, 11))
        ax.set_ylabel(sym + " [-]")
        ax.set_xlabel("trial")
        ax.set_xlim(0, max(last, 1) * 1.03)
        ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        ax.grid(True, color="#dddddd", linewidth=0.6)
        style_axes(ax)
        plain_axis(ax, "y")
        handles = [x for x in (band, line, dots) if x is not None]
    fig.legend(handles=handles, loc="center", bbox_to_anchor=(0.5, 1 - 80 / h), ncol=3,
               fontsize=fs(fig, 9), frameon=False)
    if rows >= 2:
        band_text = "band: average \u00b1 2 s/\u221atrials, s the spread of the %d reported " \
                    "per-trial values" % rows
    else:
        band_text = "one reported row: no standard error band (it needs two)"
    source = "from convergence.dat of %s; " % folder_name(folder) \
        if not isinstance(run, pd.DataFrame) else ""
    fig.text(8 / w, 10 / h, source + band_text, ha="left", va="bottom", fontsize=fs(fig, 8.5))
    keep_inside(fig)
    return fig
