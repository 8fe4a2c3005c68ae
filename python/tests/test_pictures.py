"""Every picture, drawn by the real vorix-plot from real runs and tables: valid files of their
size with content, the case named, file names only, notes that tell the truth, and nothing
drawn off the picture or over the panels."""

import os
import shutil

import pandas as pd
import pytest

from conftest import (CAPSULE, FIXTURES, check_pdf, check_png, plot, svg_text, vorix_db)
import vorix.plot
from vorix.plot._figure import picture_bytes


def drawn(*args, env=None):
    r = plot(*args, env=env)
    assert r.returncode == 0 and r.stderr == b"" and r.stdout == b"", (args, r.stderr)


@pytest.mark.parametrize("kind, size", [("history", (900, 1000)), ("surface", (1200, 900))])
def test_every_example_run(runs, kind, size):
    for name, folder in runs.items():
        drawn(kind, folder)
        check_png(os.path.join(folder, kind + ".png"), *size)


def test_svg_and_pdf_of_every_kind(runs, sweep, tmp_path):
    cap = runs["capsule"]
    for fmt in ("svg", "pdf"):
        for kind, src in (("history", cap), ("surface", cap), ("db", sweep)):
            out = str(tmp_path / ("%s.%s" % (kind, fmt)))
            drawn(kind, src, "-o", out)
            svg_text(out) if fmt == "svg" else check_pdf(out)


def test_the_case_is_named_with_file_names_only(runs, tmp_path):
    cap = runs["capsule"]
    drawn("history", cap, "-o", str(tmp_path / "h.svg"))
    text = svg_text(str(tmp_path / "h.svg"))
    assert "run folder capsule: Mach 25, \u03b3 1.2, pitch \u221220\u00b0, yaw 0\u00b0" in text
    assert "from convergence.dat of capsule;" in text and os.path.dirname(cap) not in text
    drawn("--deck", CAPSULE, "surface", cap, "-o", str(tmp_path / "s.svg"))
    text = svg_text(str(tmp_path / "s.svg"))
    assert "capsule.deck: Mach 25, \u03b3 1.2, pitch \u221220\u00b0, yaw 0\u00b0" in text
    assert "(0.94, 0, \u22120.342) in body axes" in text and "all 130000 points drawn" in text
    assert os.path.dirname(cap) not in text and os.path.dirname(CAPSULE) not in text
    # A run folder without its result file says that the conditions are not known.
    bare = tmp_path / "bare"
    bare.mkdir()
    for f in ("convergence.dat", "visible_points.dat", "hidden_points.dat"):
        shutil.copy(os.path.join(cap, f), bare)
    drawn("surface", str(bare), "-o", str(tmp_path / "b.svg"))
    text = svg_text(str(tmp_path / "b.svg"))
    assert "run folder bare; conditions not recorded (no NEW_aero_coefs.dat)" in text
    assert "free stream not drawn: the attitude is not known" in text


def test_sub_sampling_is_said(runs, tmp_path):
    cap = runs["capsule"]
    env = dict(os.environ, VORIX_PLOT_MAX_POINTS="20000")
    drawn("--format", "svg", "surface", cap, "-o", str(tmp_path / "sub.svg"), env=env)
    assert "sub-sampled: one point in every 7 drawn, 18572 of 130000" in svg_text(
        str(tmp_path / "sub.svg"))
    env["VORIX_PLOT_MAX_POINTS"] = "0"
    r = plot("surface", cap, "-o", str(tmp_path / "zero.png"), env=env)
    assert r.returncode == 2 and b"VORIX_PLOT_MAX_POINTS must be a positive integer" in r.stderr


def test_one_convergence_row_draws_no_band(runs, tmp_path):
    one = tmp_path / "one"
    one.mkdir()
    with open(os.path.join(runs["capsule"], "convergence.dat")) as f:
        (one / "convergence.dat").write_text("".join(f.readlines()[:3]))
    drawn("history", str(one))
    check_png(str(one / "history.png"), 900, 1000)
    drawn("history", str(one), "-o", str(one / "h.svg"))
    text = svg_text(str(one / "h.svg"))
    assert "one reported row: no standard error band (it needs two)" in text


def test_the_real_sweep(sweep, tmp_path):
    drawn("db", sweep)
    check_png(sweep[:-4] + ".png", 1200, 1100)
    drawn("db", sweep, "-o", str(tmp_path / "db.svg"))
    text = svg_text(str(tmp_path / "db.svg"))
    assert "Aerodynamic database: 1155 cases, 6 curves, method exact" in text
    assert "Mach 5 \u2026 25 (5 values, one curve for all)" in text
    assert "the 5 Mach numbers (5 \u2026 25) give identical curves" in " ".join(text.split())
    assert "from db.csv; Newtonian coefficients" in text and "standard error" not in text
    assert os.path.dirname(sweep) not in text
    drawn("db", sweep, "--modified", "-o", str(tmp_path / "mn.svg"))
    text = svg_text(str(tmp_path / "mn.svg"))
    assert "30 curves" in text and "M = 25" in text and "modified Newtonian" in text
    drawn("db", sweep, "--where", "mach=25", "--where", "pitch=10", "-o", str(tmp_path / "y.svg"))
    text = svg_text(str(tmp_path / "y.svg"))
    assert "yaw [deg]" in text and \
        "Mach 25,  \u03b3 1.2,  cg (0.4, 0, \u22120.03) m,  pitch 10\u00b0" in text
    assert "11 cases, 1 curve, method exact" in text


def test_several_centres_of_gravity(tmp_path):
    table = vorix_db(str(tmp_path / "cg.csv"), "--cg-x", "0.2:0.6:0.1", "--pitch", "-10:30:2",
                     "--yaw", "0,5")
    drawn("db", table)
    check_png(str(tmp_path / "cg.png"), 1200, 1100)
    drawn("db", table, "-o", str(tmp_path / "cg.svg"))
    text = " ".join(svg_text(str(tmp_path / "cg.svg")).split())
    assert "210 cases, 10 curves, method exact" in text
    assert "cg x 0.2 \u2026 0.6 m (5 values, curves), cg y 0 m, cg z \u22120.03 m" in text
    assert "cg x = 0.2 m, yaw = 0\u00b0" in text and "pitch [deg]" in text
    assert "the forces do not depend on the centre of gravity" in text
    drawn("--x", "cg_x", "db", table, "-o", str(tmp_path / "x.svg"))
    text = " ".join(svg_text(str(tmp_path / "x.svg")).split())
    assert "centre of gravity x [m]" in text and "cg x 0.2 \u2026 0.6 m (5 values, x axis)" in text
    drawn("--where", "cg_x=0.4", "--where", "yaw=5", "db", table, "-o", str(tmp_path / "w.svg"))
    text = " ".join(svg_text(str(tmp_path / "w.svg")).split())
    assert "21 cases, 1 curve" in text and "cg (0.4, 0, \u22120.03) m" in text
    df = pd.read_csv(table)
    for fig in (vorix.plot.database(df), vorix.plot.database(df, x="cg_x")):
        _inside(fig)
    fig = vorix.plot.database(df, x="cg_x", where=["yaw=0"])
    (tmp_path / "x.png").write_bytes(picture_bytes(fig, "png"))
    check_png(str(tmp_path / "x.png"), 1200, 1100)


def test_monte_carlo_tables_get_error_bars(tmp_path):
    mc = vorix_db(str(tmp_path / "mc.csv"), "--method", "mc", "--seed", "7", "--trials", "4",
                  "--mach", "10", "--pitch", "0:30:10", "--yaw", "0,8")
    for table in (mc, os.path.join(FIXTURES, "db_mc.csv"), os.path.join(FIXTURES, "db_exact.csv")):
        out = str(tmp_path / (os.path.basename(table)[:-4] + ".svg"))
        drawn("db", table, "-o", out)
        text = svg_text(out)
        assert ("\u00b11 standard error (Monte Carlo)" in text) == ("exact" not in table), table
        drawn("db", table, "-o", out[:-4] + ".png")
        check_png(out[:-4] + ".png", 1200, 1100)


def _inside(fig) -> None:
    """Every text inside the picture, and the legend off the panels."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    FigureCanvasAgg(fig)
    r = fig.canvas.get_renderer()
    fig.draw(r)
    # The box of everything drawn (tick labels, titles, legends, notes) within the picture.
    box = fig.get_tightbbox(r)
    w, h = fig.get_size_inches()
    assert box.x0 >= -0.01 and box.y0 >= -0.01 and box.x1 <= w + 0.01 and box.y1 <= h + 0.01, \
        (box, fig.texts[0].get_text())
    for ax in fig.axes:
        for t in ax.texts:
            b = t.get_window_extent(r).transformed(fig.dpi_scale_trans.inverted())
            assert b.x1 <= w + 0.01 and b.y0 >= -0.01, t.get_text()
    panels = [ax for ax in fig.axes if ax.axison and ax.get_title()]
    for ax in fig.axes:
        leg = ax.get_legend()
        if leg is None or ax in panels:
            continue
        lb = leg.get_window_extent(r)
        for p in panels:
            assert not lb.overlaps(p.get_window_extent(r)), "legend over %s" % p.get_title()


def test_nothing_drawn_off_the_picture(runs, sweep, tmp_path):
    df = pd.read_csv(sweep)
    big = vorix_db(str(tmp_path / "big.csv"), "--mach", "2:101:1", "--pitch", "0:24:1",
                   "--yaw", "0:39:1")
    pictures = [
        vorix.plot.database(df),
        vorix.plot.database(df, modified=True),
        vorix.plot.database(df, x="yaw_deg", where=["pitch>=20"], deck="capsule.deck"),
        vorix.plot.database(sweep, where=["yaw=0"], size=(640, 600)),
        vorix.plot.history(runs["capsule"]),
        vorix.plot.surface(runs["sphere_cone"], size=(700, 500)),
    ]
    for fig in pictures:
        _inside(fig)
    # 10^5 rows: the 100 Mach numbers give the same curves, pitch takes a colour bar.
    fig = vorix.plot.database(big)
    _inside(fig)
    (tmp_path / "big.png").write_bytes(picture_bytes(fig, "png"))
    check_png(str(tmp_path / "big.png"), 1200, 1100)
    p = vorix.plot.prepare(pd.read_csv(big))
    assert (p.x, p.colour_key, len(p.curves)) == ("yaw_deg", "pitch_deg", 25)
    assert p.collapsed == ["mach"]


@pytest.mark.parametrize("base,spread", [(0.2826885721, 1e-5), (1.2345678, 1e-9),
                                         (-0.0012345678, 1e-7), (-123.45678, 1e-5),
                                         (12.345678, 1e-3)])
def test_long_tick_numbers_stay_inside(sweep, base, spread):
    # Numbers in full of a narrow range (averages of a long run agreeing to many digits) make
    # tick labels wider than the margin that suits most values: the panels give them room.
    t = [1, 5, 10, 20]
    conv = pd.DataFrame({"trial": t, "visible": 100, "visible_total": 400})
    wiggle = [0.3, -0.7, 0.55, -0.1]
    for c in ("CD", "CL_y", "CL_z"):
        v = [base + spread * x for x in wiggle]
        conv[c] = v
        conv[c + "_avg"] = [sum(v[:i + 1]) / (i + 1) for i in range(len(v))]
    _inside(vorix.plot.history(conv))
    df = pd.read_csv(sweep)
    df["CD"] = base + spread * df["pitch_deg"] / 30
    _inside(vorix.plot.database(df, where=["yaw=0", "mach=5"]))


def test_notebook_functions_on_frames(runs, sweep):
    conv = vorix.plot.read_convergence(runs["capsule"])
    case = vorix.plot.read_case(runs["capsule"])
    fig = vorix.plot.history(conv, case=case, deck="capsule.deck")
    texts = [t.get_text() for t in fig.texts]
    assert "capsule.deck: Mach 25, \u03b3 1.2, pitch \u221220\u00b0, yaw 0\u00b0" in texts
    pts = vorix.plot.read_points(runs["capsule"])
    fig = vorix.plot.surface(pts.iloc[::10], case=case)
    assert any("13000 points" in t.get_text() for ax in fig.axes for t in ax.texts)
    fig = vorix.plot.database(pd.read_csv(sweep), x="yaw_deg")
    assert "yaw [deg]" == fig.axes[0].get_xlabel()
