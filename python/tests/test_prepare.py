"""The data behind the database picture, as tables of cases: the x variable, the curves and
their keys, the filters, identical curves drawn once, the legend or colour bar, and thinning."""

import itertools
import math

import numpy as np
import pandas as pd
import pytest

from vorix.plot import PlotError
from vorix.plot._database import _footer, case_line
from vorix.plot._prepare import MAX_COLOURS, MAX_STYLES, choose_x, prepare


def cp0_half(mach: float, gamma: float) -> float:
    """Any value that grows with Mach: the tables only need the modified values to differ."""
    return 0.9 + 0.001 * mach + 0.01 * gamma


def table(mach=(10,), gamma=(1.4,), pitch=(0,), yaw=(0,), method="exact", noise=0.0, seed=1,
          cg_x=None, cg_y=None, cg_z=None):
    """A table in vorix-db's layout: Newtonian values of pitch and yaw only (as for any body),
    the same at yaw and -yaw (as for a body with its c.g. on the axis), modified ones times a
    Mach-dependent factor; Monte Carlo rows with noise and errors. With a list of centres of
    gravity (cg_x, cg_y or cg_z; the others then (1,), (0,), (0,)), the columns of the tables
    that record it, and a pitching moment that moves with it; without, the layout of older
    tables."""
    rng = np.random.default_rng(seed)
    centres = [cg_x or (1.0,), cg_y or (0.0,), cg_z or (0.0,)]
    recorded = any(c is not None for c in (cg_x, cg_y, cg_z))
    rows = []
    grid = itertools.product(mach, gamma, *centres, pitch, yaw)
    for case, (m, g, x, cy, z, p, y) in enumerate(grid):
        cd = 1.0 + 0.01 * p * p / 100 + 0.002 * y * y / 100
        clz = -0.01 * p * (1 - y * y / 1e4)
        cm = 0.003 * p + (x - 1.0) * clz + z * cd
        if method == "mc":
            cd, clz, cm = (v + noise * rng.standard_normal() for v in (cd, clz, cm))
        f = cp0_half(m, g)
        err = noise if method == "mc" else 1e-13
        rows.append(dict(case=case, mach=m, gamma=g, pitch_deg=p, yaw_deg=y, method=method,
                         seed=7 if method == "mc" else math.nan, CD=cd, CL_z=clz, L_D=clz / cd,
                         Cm_y_cg=cm, cp0_half=f, mn_CD=f * cd, mn_CL_z=f * clz, mn_Cm_y_cg=f * cm,
                         CD_err=err, CL_z_err=err, L_D_err=err, Cm_y_cg_err=err))
        if recorded:
            rows[-1].update(cg_x=x, cg_y=cy, cg_z=z)
    return pd.DataFrame(rows)


PITCH = tuple(range(-10, 31, 2))
YAW = tuple(range(-10, 11, 2))
CG = (0.8, 0.9, 1.0, 1.1, 1.2)


@pytest.mark.parametrize("what, t, x, modified, want", [
    ("a pitch sweep", table(mach=(5, 10), pitch=PITCH), None, False, "pitch_deg"),
    ("a yaw sweep at one pitch", table(pitch=(10,), yaw=YAW), None, False, "yaw_deg"),
    ("a Mach sweep at one attitude", table(mach=(2, 5, 10, 20)), None, False, "mach"),
    ("pitch and yaw as many: pitch", table(pitch=(0, 5), yaw=(0, 5)), None, False, "pitch_deg"),
    ("more yaw than pitch", table(pitch=(0, 5), yaw=(0, 2, 4)), None, False, "yaw_deg"),
    ("Newtonian: an attitude over many Mach numbers", table(mach=range(2, 40), yaw=YAW), None,
     False, "yaw_deg"),
    ("modified: the variable with most values", table(mach=range(2, 40), yaw=YAW), None, True,
     "mach"),
    ("asked for by its short name", table(pitch=PITCH, yaw=YAW), "yaw", False, "yaw_deg"),
    ("asked for by its column", table(pitch=PITCH, yaw=YAW), "mach", False, "mach"),
    ("a sweep of the centre of gravity at one attitude", table(cg_x=CG), None, False, "cg_x"),
    ("the attitude before the centre of gravity, which moves only the moments",
     table(pitch=(0, 10), cg_x=CG), None, False, "pitch_deg"),
    ("Newtonian: the centre of gravity before Mach numbers",
     table(mach=range(2, 40), cg_z=(0, 0.1)), None, False, "cg_z"),
    ("modified: Mach numbers before the centre of gravity",
     table(mach=range(2, 40), cg_x=CG), None, True, "mach"),
    ("the centre of gravity asked for", table(pitch=PITCH, cg_y=(0, 0.1)), "cg_y", False,
     "cg_y"),
])
def test_choice_of_x(what, t, x, modified, want):
    assert choose_x(t, x, modified) == want, what
    assert prepare(t, x=x, modified=modified).x == want, what


def test_an_x_that_is_no_grid_variable_is_a_usage_error():
    with pytest.raises(PlotError, match="x variable speed: choose mach, gamma, pitch, yaw, cg_x, "
                       "cg_y or cg_z") as e:
        prepare(table(), x="speed")
    assert e.value.status == 2
    with pytest.raises(PlotError, match=r"x variable cg_x: the table has no column cg_x \(written "
                       r"before vorix-db recorded the centre of gravity\)") as e:
        prepare(table(pitch=PITCH), x="cg_x")
    assert e.value.status == 2


@pytest.mark.parametrize("what, t, kwargs, curves, keys, collapsed", [
    ("one curve", table(pitch=PITCH), {}, 1, [], []),
    ("the issue's sweep: 5 Mach numbers give the 11 yaw curves once each (equal +-yaw merge)",
     table(mach=(5, 10, 15, 20, 25), pitch=PITCH, yaw=YAW), {}, 6, ["yaw_deg"], ["mach"]),
    ("gamma as Mach", table(gamma=(1.2, 1.4), pitch=PITCH, yaw=(0, 5)), {}, 2, ["yaw_deg"],
     ["gamma"]),
    ("modified values depend on Mach: nothing merges",
     table(mach=(5, 10), pitch=PITCH, yaw=(0, 5)), {"modified": True}, 4, ["mach", "yaw_deg"], []),
    ("Monte Carlo noise differs by Mach: nothing merges",
     table(mach=(5, 10), pitch=PITCH, yaw=(0, 5), method="mc", noise=1e-3), {}, 4,
     ["mach", "yaw_deg"], []),
    ("a filter leaves one Mach number", table(mach=(5, 10), pitch=PITCH, yaw=(0, 5)),
     {"where": ["mach=10"], "modified": True}, 2, ["yaw_deg"], []),
    ("x on yaw: the pitch angles are the curves", table(pitch=(0, 10, 20), yaw=YAW),
     {"x": "yaw"}, 3, ["pitch_deg"], []),
    ("a curve per centre of gravity", table(pitch=PITCH, cg_x=CG), {}, 5, ["cg_x"], []),
    ("centres of gravity over Mach numbers", table(mach=(5, 10), pitch=PITCH, cg_z=(0, 0.1)),
     {}, 2, ["cg_z"], ["mach"]),
    ("one centre of gravity kept", table(pitch=PITCH, yaw=(0, 4), cg_x=CG),
     {"where": ["cg_x=0.9"]}, 2, ["yaw_deg"], []),
    ("x on the centre of gravity: the pitch angles are the curves",
     table(pitch=(0, 10, 20), cg_x=CG), {"x": "cg_x"}, 3, ["pitch_deg"], []),
])
def test_curves_keys_and_identical_curves(what, t, kwargs, curves, keys, collapsed):
    p = prepare(t, **kwargs)
    assert (len(p.curves), p.keys, p.collapsed) == (curves, keys, collapsed), what
    for c in p.curves:
        assert np.all(np.diff(c.x) > 0), "%s: x ascending" % what
    # Every case is drawn, merged or not: members times points add up to the rows.
    kept = sum(len(c.members) * len(c.x) for c in p.curves)
    n_collapsed = np.prod([t[k].nunique() for k in collapsed]) if collapsed else 1
    assert kept * n_collapsed == p.rows, what


def test_the_picture_says_which_curves_stand_for_several():
    p = prepare(table(mach=(5, 10, 15, 20, 25), pitch=PITCH, yaw=YAW))
    assert p.notes[0].startswith("the 5 Mach numbers (5 \u2026 25) give identical curves, each "
                                 "drawn once: Newtonian values do not depend on Mach number")
    assert "--modified" in p.notes[0]
    labels = [c.label for c in p.curves]
    assert labels[0] == "yaw = \u221210, 10\u00b0" and labels[-1] == "yaw = 0\u00b0"
    assert "6 curves" not in " ".join(p.notes) and "5 curves stand for several cases" in p.notes[1]


def test_curves_merge_only_when_every_value_agrees():
    t = table(mach=(5, 10, 15), pitch=PITCH, yaw=(0, 4))
    t.loc[(t.mach == 10) & (t.yaw_deg == 4) & (t.pitch_deg == 0), "Cm_y_cg"] += 1e-6
    p = prepare(t)
    # Mach 10 at yaw 4 differs in one value: it stays its own curve, and Mach no longer collapses.
    assert p.collapsed == [] and len(p.curves) == 3
    assert sorted(c.label for c in p.curves) == [
        "M = 10, yaw = 4\u00b0", "M = 5, 10, 15, yaw = 0\u00b0", "M = 5, 15, yaw = 4\u00b0"]


@pytest.mark.parametrize("where, rows", [
    (["mach=25"], 21 * 11),
    (["mach=5,25"], 2 * 21 * 11),
    (["pitch>=0", "yaw=0"], 5 * 16),
    (["pitch<0"], 5 * 5 * 11),
    (["yaw!=0", "mach==10"], 21 * 10),
    (["method=exact", "alpha<=0", "beta>8"], 5 * 6),
])
def test_filters(where, rows):
    assert prepare(table(mach=(5, 10, 15, 20, 25), pitch=PITCH, yaw=YAW), where=where).rows == rows


@pytest.mark.parametrize("where, message", [
    ("mach=30", "--where mach=30: no row left (mach takes 5, 10, 15, 20, 25)"),
    ("mach", "--where mach: expected COLUMN=VALUE"),
    ("mach=fast", "--where mach=fast: fast is not a number"),
    ("speed=3", "--where speed=3: the table has no column speed"),
    ("method>mc", "--where method>mc: method holds text; use = or !="),
    ("yaw=1\x1b[2J", "--where yaw=1\\e[2J: 1\\e[2J is not a number"),
])
def test_filter_errors(where, message):
    with pytest.raises(PlotError) as e:
        prepare(table(mach=(5, 10, 15, 20, 25)), where=[where])
    assert e.value.status == 2 and str(e.value).startswith(message), str(e.value)


def test_legend_up_to_a_dozen_curves_then_a_colour_bar_and_line_styles():
    p = prepare(table(pitch=PITCH, yaw=range(0, 12)))
    assert p.colour_key is None and len(p.curves) == 12
    p = prepare(table(pitch=PITCH, yaw=range(0, 13)))
    assert p.colour_key == "yaw_deg" and p.style_keys == [] and len(p.curves) == 13
    # The sweep in modified values: colour for the 11 yaw angles (equal +-yaw merge into
    # 6 colours), a line style for each of the 5 Mach numbers.
    p = prepare(table(mach=(5, 10, 15, 20, 25), pitch=PITCH, yaw=YAW), modified=True)
    assert (p.colour_key, p.style_keys, len(p.style_labels)) == ("yaw_deg", ["mach"], 5)
    assert len(p.curves) == 30 and sorted(set(c.style for c in p.curves)) == list(range(5))
    assert p.style_labels[0] == "M = 5" and not any("drawn" in n for n in p.notes)


def test_thinning_says_what_it_leaves_out():
    p = prepare(table(mach=tuple(range(2, 12)), pitch=PITCH, yaw=tuple(range(13))),
                modified=True)
    # 13 yaw angles take the colours, 10 Mach numbers cannot all have a line style.
    assert p.colour_key == "yaw_deg" and len(p.style_labels) == MAX_STYLES
    assert "Mach number: 5 of 10 drawn (2; 4; 6; 9; 11); --where chooses others" in p.notes
    assert len(p.curves) == MAX_STYLES * 13
    many = prepare(table(pitch=(0, 1), yaw=np.arange(0, 45, 0.1)), x="pitch")
    assert len(many.curves) == MAX_COLOURS
    assert "yaw: 400 of 450 values drawn, evenly spread; --where chooses others" in many.notes


def test_error_bars_only_for_monte_carlo_rows_with_errors():
    exact = prepare(table(pitch=PITCH, yaw=(0, 1)))
    assert not exact.error_bars
    # A curve named "yaw = 1" on an exact table claims no Monte Carlo error bars.
    assert "standard error" not in _footer(exact, "db.csv")
    mc = prepare(table(pitch=PITCH, yaw=(0, 1), method="mc", noise=1e-3))
    assert mc.error_bars and "\u00b11 standard error (Monte Carlo), at most 0.001" in _footer(
        mc, "db.csv")
    np.testing.assert_allclose(mc.curves[0].err["CD"], 1e-3)
    mn = prepare(table(mach=(20,), pitch=PITCH, method="mc", noise=1e-3), modified=True)
    np.testing.assert_allclose(mn.curves[0].err["mn_CD"], 1e-3 * cp0_half(20, 1.4))
    one_trial = table(pitch=PITCH, method="mc", noise=1e-3)
    one_trial[["CD_err", "CL_z_err", "L_D_err", "Cm_y_cg_err"]] = math.nan
    p = prepare(one_trial)
    assert not p.error_bars and "without standard errors" in _footer(p, None)


def test_mixed_methods_are_separate_curves():
    t = pd.concat([table(pitch=PITCH), table(pitch=PITCH, method="mc", noise=1e-3)])
    p = prepare(t)
    assert p.keys == ["method"]
    assert [c.label for c in p.curves] == ["method = exact", "method = mc"]
    assert [c.err["CD"] is not None for c in p.curves] == [False, True]


def test_a_case_twice_is_refused_with_its_rows():
    t = pd.concat([table(pitch=PITCH), table(pitch=(4,))], ignore_index=True)
    with pytest.raises(PlotError, match=r"the table holds the case mach 10, gamma 1.4, "
                       r"pitch_deg 4, yaw_deg 0, method exact more than once "
                       r"\(row 7 and row 21\)"):
        prepare(t)
    # Rows that differ in the centre of gravity are other cases; rows that do not are the same.
    assert len(prepare(table(pitch=PITCH, cg_x=(1.0, 1.1))).curves) == 2
    t = pd.concat([table(pitch=PITCH, cg_x=(1.0, 1.1)), table(pitch=(4,), cg_x=(1.1,))],
                  ignore_index=True)
    with pytest.raises(PlotError, match=r"the table holds the case mach 10, gamma 1.4, cg_x 1.1, "
                       r"cg_y 0, cg_z 0, pitch_deg 4, yaw_deg 0, method exact more than once "
                       r"\(row 28 and row 42\)"):
        prepare(t)


def test_curves_that_differ_in_the_centre_of_gravity_say_that_the_forces_do_not():
    note = "the forces do not depend on the centre of gravity: the curves of CD, CL,z, L/D and " \
        "the drag polar that differ only in cg x lie on each other"
    p = prepare(table(pitch=PITCH, yaw=(0, 4), cg_x=CG))
    assert note in p.notes and len(p.curves) == 10
    # Forces that do differ (a table put together from two bodies, say) are not said to agree.
    t = table(pitch=PITCH, cg_x=CG)
    t.loc[t.cg_x == 1.2, "CD"] += 0.01
    assert not any(n.startswith("the forces") for n in prepare(t).notes)
    # With the centre of gravity on the x axis there are no such curves.
    assert not any(n.startswith("the forces") for n in prepare(t, x="cg_x").notes)


@pytest.mark.parametrize("t, x, want", [
    (table(pitch=PITCH), None, "Mach 10,  \u03b3 1.4,  pitch \u221210 \u2026 30\u00b0 (21 values, "
     "x axis),  yaw 0\u00b0"),
    (table(pitch=PITCH, cg_z=(0.05,)), None, "Mach 10,  \u03b3 1.4,  cg (1, 0, 0.05) m,  pitch "
     "\u221210 \u2026 30\u00b0 (21 values, x axis),  yaw 0\u00b0"),
    (table(pitch=(0, 10), cg_x=CG), "cg_x", "Mach 10,  \u03b3 1.4,  cg x 0.8 \u2026 1.2 m (5 "
     "values, x axis),  cg y 0 m,  cg z 0 m,  pitch 0 \u2026 10\u00b0 (2 values, curves),  "
     "yaw 0\u00b0"),
])
def test_the_case_line_names_every_grid_variable(t, x, want):
    assert case_line(prepare(t, x=x)) == want


@pytest.mark.parametrize("column, value, message", [
    ("mach", "fast", 'row 3: mach is not a number: "fast"'),
    ("CD", "1.2.3", 'row 3: CD is not a number: "1.2.3"'),
    ("method", "", "row 3: empty method"),
])
def test_values_of_a_frame_are_checked(column, value, message):
    t = table(pitch=PITCH).astype({column: object})
    t.loc[3, column] = value
    with pytest.raises(PlotError, match=message) as e:
        prepare(t)
    assert e.value.status == 1


def test_a_frame_without_the_columns_is_refused():
    with pytest.raises(PlotError, match="no column CL_z in the table"):
        prepare(table().drop(columns="CL_z"))
    with pytest.raises(PlotError, match="no column mn_CD"):
        prepare(table().drop(columns="mn_CD"), modified=True)
