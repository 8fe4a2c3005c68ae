"""What every picture shares: the figure of a size in pixels, the case named in words, axes that
do not blow rounding noise up to a full scale, and the picture as the bytes of a file."""

import io
import math
import os
from typing import Dict, Optional, Tuple

from matplotlib import rc_context
from matplotlib.figure import Figure
from matplotlib.ticker import ScalarFormatter

from vorix.plot._errors import OUTPUT, USAGE, PlotError

FORMATS = ("png", "svg", "pdf")
DPI = 100  #: pixels per inch: a picture of --size WxH pixels, a PDF page of W/100 x H/100 in

# Timestamps and versions out of the files, so that the same input gives the same bytes.
_METADATA = {"png": {"Software": None}, "svg": {"Date": None}, "pdf": {"CreationDate": None}}


def new_figure(size: Tuple[int, int], default: Tuple[int, int]) -> Figure:
    """A figure of size pixels whose text is scaled with it below the default size (down to
    half), so that a small picture keeps its layout."""
    fig = Figure(figsize=(size[0] / DPI, size[1] / DPI), dpi=DPI)
    fig.patch.set_facecolor("white")
    fig.vorix_scale = max(0.5, min(1.0, size[0] / default[0], size[1] / default[1]))
    return fig


def fs(fig: Figure, points: float) -> float:
    """A font size of the picture: points at the default size, scaled with a smaller one."""
    return points * getattr(fig, "vorix_scale", 1.0)


def style_axes(ax) -> None:
    """Tick labels and axis labels in the picture's scale."""
    fig = ax.figure
    ax.tick_params(labelsize=fs(fig, 10))
    ax.xaxis.label.set_fontsize(fs(fig, 10))
    ax.yaxis.label.set_fontsize(fs(fig, 10))


def picture_bytes(fig: Figure, fmt: str) -> bytes:
    """The figure as a PNG, SVG or PDF file, of exactly the figure's size."""
    if fmt not in FORMATS:
        raise PlotError(USAGE, "unknown format %s: png, svg or pdf" % fmt)
    buf = io.BytesIO()
    try:
        # Text of an SVG kept as text, so that it can be searched and selected.
        with rc_context({"svg.fonttype": "none"}):
            fig.savefig(buf, format=fmt, dpi=DPI, metadata=_METADATA[fmt])
    except (ValueError, RuntimeError, OverflowError, MemoryError) as e:
        raise PlotError(OUTPUT, "drawing failed: %s" % str(e).splitlines()[0] if str(e) else
                        "drawing failed: %s" % type(e).__name__)
    return buf.getvalue()


def number(v: float) -> str:
    """A condition as the case line shows it."""
    if math.isnan(v):
        return "NaN"
    s = "%g" % v
    return "\u2212" + s[1:] if s.startswith("-") else s


def case_text(case: Optional[Dict[str, float]], deck: Optional[str], folder: str) -> str:
    """The case of a run in words: the deck (or the run folder's name), Mach number, gamma,
    pitch and yaw."""
    who = os.path.basename(deck.rstrip("/")) if deck else "run folder %s" % folder_name(folder)
    if case is None:
        return "%s; conditions not recorded (no NEW_aero_coefs.dat)" % who
    return "%s: Mach %s, \u03b3 %s, pitch %s\u00b0, yaw %s\u00b0" % (
        who, number(case["mach"]), number(case["gamma"]), number(case["pitch_deg"]),
        number(case["yaw_deg"]))


def folder_name(folder: str) -> str:
    """A folder's own name, never its path: footers show names only."""
    return os.path.basename(os.path.realpath(folder)) or "/"


def keep_inside(fig: Figure, pad: float = 4.0) -> None:
    """Moves the panels' left and right edges inwards where their tick labels or axis labels
    would reach past the picture's sides (numbers in full of a narrow range are long: a run's
    averages agreeing to seven digits), leaving pad pixels; panels that fit stay where they
    are."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    if not hasattr(fig.canvas, "get_renderer"):
        FigureCanvasAgg(fig)
    grids = {}
    for ax in fig.axes:
        cell = ax.get_subplotspec()
        if cell is not None:
            gs = cell.get_gridspec()
            grids[id(gs)] = gs
    width = fig.bbox.width
    for _ in range(3):  # the labels' extents change a little as the panels narrow
        renderer = fig.canvas.get_renderer()
        boxes = [ax.get_tightbbox(renderer) for ax in fig.axes if ax.get_visible()]
        boxes = [b for b in boxes if b is not None]
        if not boxes:
            return
        over_left = max(0.0, pad - min(b.x0 for b in boxes)) / width
        over_right = max(0.0, max(b.x1 for b in boxes) - (width - pad)) / width
        if over_left == 0.0 and over_right == 0.0:
            return
        for gs in grids.values():
            left = gs.left if gs.left is not None else fig.subplotpars.left
            right = gs.right if gs.right is not None else fig.subplotpars.right
            gs.update(left=left + over_left, right=right - over_right)
        for ax in fig.axes:  # update() moves only the panels of figures that pyplot manages
            cell = ax.get_subplotspec()
            if cell is not None:
                ax.set_position(cell.get_position(fig))


def plain_axis(ax, which: str = "y") -> None:
    """Numbers in full on an axis (no offset); a range narrower than rounding noise widened to
    ±0.05 (times the value past 1), so that a constant does not show its last bits as a
    curve."""
    fmt = ScalarFormatter(useOffset=False)
    fmt.set_powerlimits((-4, 5))
    (ax.yaxis if which == "y" else ax.xaxis).set_major_formatter(fmt)
    lo, hi = ax.get_ylim() if which == "y" else ax.get_xlim()
    data = ax.dataLim
    dlo, dhi = (data.y0, data.y1) if which == "y" else (data.x0, data.x1)
    if not (math.isfinite(dlo) and math.isfinite(dhi)):
        return
    mid = 0.5 * (dlo + dhi)
    if dhi - dlo <= 1e-9 * max(1.0, abs(mid)):
        half = 0.05 * max(1.0, abs(mid))
        (ax.set_ylim if which == "y" else ax.set_xlim)(mid - half, mid + half)
