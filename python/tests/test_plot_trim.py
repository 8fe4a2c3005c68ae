"""vorix-plot trim and vorix-plot derivatives: the data behind the pictures as tables of cases
(the x variable, the groups and curves, points merged, combinations without a trim point, the
branches of stable points) and the pictures of real tables, checked as images."""

import itertools
import math
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import CAPSULE, VORIX_DB, check_png, one_line_error, plot, svg_text, vorix_db
from vorix.plot import PlotError
from vorix.plot._prepare import prepare
from vorix.plot._trim import MAX_GROUPS, branches, prepare_trim


def trims(mach=(10,), gamma=(1.4,), cg_x=(1.0,), cg_y=(0.0,), cg_z=(0.0,), yaw=(0.0,),
          points=None):
    """A trim table in vorix-db trim's layout. points(cg_x, cg_z, yaw) gives the combination's
    trim points as (pitch, stable) pairs, by default one stable point that moves with cg_x and
    one unstable one; an empty list gives the row with empty trim fields."""
    if points is None:
        def points(x, z, y):
            return [(10 * x + y, True), (100 - 10 * x, False)]
    rows = []
    for case, (m, g, x, cy, z, y) in enumerate(itertools.product(mach, gamma, cg_x, cg_y, cg_z,
                                                                 yaw)):
        base = dict(case=case, mach=m, gamma=g, yaw_deg=y, ref_area=1.0, ref_length=1.0,
                    cg_x=x, cg_y=cy, cg_z=z)
        found = points(x, z, y)
        if not found:
            rows.append(dict(base, trim_pitch_deg=math.nan, stable=math.nan, L_D=math.nan,
                             dCm_y_cg_dpitch=math.nan))
        for pitch, stable in found:
            rows.append(dict(base, trim_pitch_deg=float(pitch), stable=float(stable),
                             L_D=-0.01 * pitch, dCm_y_cg_dpitch=-0.2 if stable else 0.2))
    return pd.DataFrame(rows)


@pytest.mark.parametrize("what, t, x, want", [
    ("the cg x that varies", trims(cg_x=(0.3, 0.4, 0.5)), None, "cg_x"),
    ("the cg z that varies", trims(cg_z=(-0.1, 0, 0.1)), None, "cg_z"),
    ("the one with most values", trims(cg_x=(0.3, 0.4), cg_z=(-0.1, 0, 0.1)), None, "cg_z"),
    ("x before z when as many", trims(cg_x=(0.3, 0.4), cg_z=(0, 0.1)), None, "cg_x"),
    ("yaw asked for", trims(cg_x=(0.3, 0.4), yaw=(0, 5)), "yaw", "yaw_deg"),
    ("cg_y asked for", trims(cg_x=(0.3, 0.4)), "cg_y", "cg_y"),
])
def test_the_x_variable(what, t, x, want):
    assert prepare_trim(t, x=x).x == want, what


@pytest.mark.parametrize("t, x, where, status, message", [
    (trims(yaw=(0, 5)), None, (), 2, "the table has one centre of gravity: trim draws the trim "
     "against one that varies (vorix-db trim --cg-x LIST), or choose --x yaw"),
    (trims(cg_x=(0.3, 0.4)), "pitch", (), 2, "x variable pitch: choose cg_x, cg_y, cg_z or yaw"),
    (trims(cg_x=(0.3, 0.4)), None, ("mach=5",), 2, "--where mach=5: no row left (mach takes 10)"),
    (trims(cg_x=(0.3, 0.4)).drop(columns="stable"), None, (), 1,
     "no column stable in the table (not a vorix-db trim table?)"),
    (trims(cg_x=(0.3, 0.4)).assign(stable=0.5), None, (), 1,
     "stable holds 0.5: a trim table's stable is 0 or 1"),
])
def test_refused(t, x, where, status, message):
    with pytest.raises(PlotError) as e:
        prepare_trim(t, x=x, where=where)
    assert (e.value.status, str(e.value)) == (status, message)


def test_groups_of_points_merged_kept_and_counted():
    # Two Mach numbers give the same points (drawn once, as said); two yaw angles do not.
    t = trims(mach=(5, 25), cg_x=(0.3, 0.4, 0.5), yaw=(0, 5))
    p = prepare_trim(t)
    assert p.keys == ["yaw_deg"] and [g.members for g in p.groups] == [[(0.0,)], [(5.0,)]]
    assert [g.label for g in p.groups] == ["yaw = 0\u00b0", "yaw = 5\u00b0"]
    assert p.notes == ["the 2 Mach numbers (5, 25) give identical trim points, each drawn once: "
                       "Newtonian values do not depend on Mach number or gamma"]
    g = p.groups[1]
    assert g.x.tolist() == [0.3, 0.3, 0.4, 0.4, 0.5, 0.5]
    assert g.pitch.tolist() == [8.0, 97.0, 9.0, 96.0, 10.0, 95.0]
    assert g.stable.tolist() == [True, False] * 3
    assert (p.combinations, p.points, p.stable) == (12, 24, 12)
    # Where the points differ in Mach, they are groups of their own.
    moved = trims(mach=(5, 25), cg_x=(0.3, 0.4), points=lambda x, z, y: [(10 * x, True)])
    moved.loc[moved["mach"] == 25, "trim_pitch_deg"] += 1
    assert [g.label for g in prepare_trim(moved).groups] == ["M = 5", "M = 25"]


def test_combinations_without_a_trim_point():
    t = trims(cg_x=(0.1, 0.2, 0.3, 0.4),
              points=lambda x, z, y: [(20 * x, True)] if x >= 0.25 else [])
    p = prepare_trim(t)
    assert p.groups[0].x.tolist() == [0.3, 0.4] and (p.combinations, p.points) == (4, 2)
    assert p.notes == ["2 of 4 combinations have no trim point in the range searched"]
    none = prepare_trim(trims(cg_x=(0.1, 0.2), points=lambda x, z, y: []))
    assert none.groups == [] and none.notes[-1] == "no trim point in the range searched: " \
        "nothing to draw"


def test_more_groups_than_colours_are_thinned():
    yaw = tuple(float(v) for v in range(14))
    p = prepare_trim(trims(cg_x=(0.3, 0.4), yaw=yaw))
    assert len(p.groups) == MAX_GROUPS
    assert p.groups[0].members == [(0.0,)] and p.groups[-1].members == [(13.0,)]
    assert p.notes == ["%d of 14 groups of points drawn, evenly spread; --where chooses others"
                       % MAX_GROUPS]


def test_stable_points_joined_along_their_branches():
    # Two stable branches (near 5 and near 170 degrees) and a new one that appears at x = 0.5;
    # a jump of more than the branch width starts a branch.
    def points(x, z, y):
        out = [(5 + 2 * x, True), (170 - 2 * x, True), (90, False)]
        if x >= 0.5:
            out.append((60 + 40 * (x - 0.5), True))
        return out
    g = prepare_trim(trims(cg_x=(0.3, 0.4, 0.5, 0.6), points=points)).groups[0]
    lines = sorted([[(g.x[i], round(g.pitch[i], 6)) for i in b] for b in branches(g)])
    assert lines == [
        [(0.3, 5.6), (0.4, 5.8), (0.5, 6.0), (0.6, 6.2)],
        [(0.3, 169.4), (0.4, 169.2), (0.5, 169.0), (0.6, 168.8)],
        [(0.5, 60.0), (0.6, 64.0)],
    ]
    jump = prepare_trim(trims(cg_x=(0.3, 0.4), points=lambda x, z, y: [(200 * x, True)]))
    assert len(branches(jump.groups[0])) == 2  # 60 then 80 degrees: no line across the jump


def derivatives_table(pitch=(0.0, 10.0, 20.0), cg_x=(0.3, 0.5), mach=(10.0,)):
    rows = []
    for case, (m, x, p) in enumerate(itertools.product(mach, cg_x, pitch)):
        rows.append(dict(case=case, mach=m, gamma=1.4, cg_x=x, cg_y=0.0, cg_z=0.0, pitch_deg=p,
                         yaw_deg=0.0, method="exact", seed=math.nan, dCm_y_cg_dpitch=-x - p / 100,
                         dCm_y_cg_dq=-2 * x, dCm_y_cg_dpitch_err=math.nan,
                         dCm_y_cg_dq_err=math.nan))
    return pd.DataFrame(rows)


def test_derivatives_against_pitch_a_curve_per_centre_of_gravity():
    p = prepare(derivatives_table(mach=(5.0, 25.0)), derivatives=True)
    assert p.x == "pitch_deg" and p.columns == ("dCm_y_cg_dpitch", "dCm_y_cg_dq")
    assert [c.label for c in p.curves] == ["cg x = 0.3 m", "cg x = 0.5 m"]
    assert p.curves[1].y["dCm_y_cg_dpitch"].tolist() == [-0.5, -0.6, -0.7]
    assert p.notes[0].startswith("the 2 Mach numbers (5, 25) give identical curves")
    assert not p.error_bars
    # Against the centre of gravity when asked; a table without the derivatives is refused.
    assert prepare(derivatives_table(), x="cg_x", derivatives=True).x == "cg_x"
    with pytest.raises(PlotError) as e:
        prepare(derivatives_table().drop(columns="dCm_y_cg_dq"), derivatives=True)
    assert e.value.status == 1 and str(e.value) == "no column dCm_y_cg_dq in the table: the " \
        "derivatives need a table of vorix-db --derivatives"
    with pytest.raises(PlotError, match="--modified: the derivatives are Newtonian only"):
        prepare(derivatives_table(), derivatives=True, modified=True)


def test_pictures_of_real_tables(tmp_path):
    trim = str(tmp_path / "trim.csv")
    subprocess.run([VORIX_DB, "trim", "--quiet", "-o", trim, "--mach", "5,25", "--cg-x",
                    "0.2:0.8:0.1", "--yaw", "0,5", "--pitch-range", "-60:60", CAPSULE],
                   check=True, timeout=300)
    r = plot("trim", trim)
    assert r.returncode == 0 and r.stderr == b"", r.stderr
    check_png(str(tmp_path / "trim.png"), 1200, 900)
    r = plot("--size", "800x600", "--where", "yaw=5", "trim", trim, "-o", str(tmp_path / "t.svg"))
    assert r.returncode == 0, r.stderr
    text = svg_text(str(tmp_path / "t.svg"))
    assert "Trim points: 14 combinations" in text and "from trim.csv" in text
    assert "centre of gravity x [m]" in text and "yaw 5\u00b0" in text
    assert str(tmp_path) not in text
    der = str(tmp_path / "capsule.csv")
    vorix_db(der, "--derivatives", "--pitch", "-10:40:5", "--cg-x", "0.3,0.5")
    r = plot("derivatives", der)
    assert r.returncode == 0 and r.stderr == b"", r.stderr
    check_png(str(tmp_path / "capsule-derivatives.png"), 1200, 1100)
    r = plot("--format", "svg", "derivatives", "-", "-o", "-", stdin=open(der, "rb").read())
    assert r.returncode == 0 and r.stdout.startswith(b"<?xml")
    (tmp_path / "d.svg").write_bytes(r.stdout)
    text = svg_text(str(tmp_path / "d.svg"))
    assert "Stability and damping derivatives: 22 cases, 2 curves" in text
    assert "Pitch damping: Cm_q" in text and "from standard input" in text
    # A table without the derivatives, and a database table given to trim.
    plain = str(tmp_path / "plain.csv")
    vorix_db(plain, "--pitch", "0,10")
    err = one_line_error(plot("derivatives", plain, "-o", str(tmp_path / "x.png")), 1)
    assert "no column dCm_y_cg_dpitch in the table: the derivatives need a table of vorix-db " \
        "--derivatives" in err
    err = one_line_error(plot("trim", plain, "-o", str(tmp_path / "x.png")), 1)
    assert "(not a vorix-db trim table?)" in err
    assert not os.path.exists(tmp_path / "x.png")


def test_the_notebook_functions_on_frames():
    import vorix
    import vorix.plot
    t = vorix.trim(CAPSULE, cg_x=[0.3, 0.4, 0.5], pitch_range=(-30, 30))
    fig = vorix.plot.trim(t.to_pandas(), deck="capsule")
    assert fig._suptitle is None and any("Trim points of capsule" in x.get_text()
                                         for x in fig.texts)
    d = vorix.database(CAPSULE, pitch="0:20:10", derivatives=True)
    fig = vorix.plot.derivatives(d.to_pandas())
    assert len([a for a in fig.axes if a.lines]) == 2
    assert np.allclose(fig.axes[0].lines[0].get_ydata(), d["dCm_y_cg_dpitch"])
