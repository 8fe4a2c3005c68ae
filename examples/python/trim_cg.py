#!/usr/bin/python3
"""Trim against the centre of gravity: the capsule's trim points in -60..60 degrees of pitch as
its centre of gravity moves aft from 0.2 to 0.8 m (0.03 m below the axis, as in the deck), by
vorix.trim (the table of vorix-db trim), the stable ones printed with their L/D, Cm_alpha and
Cm_q, and every trim point drawn by vorix.plot.trim (stable points filled, unstable ones open).

    PYTHONPATH=build/python examples/python/trim_cg.py [PICTURE.png]     default trim_cg.png
"""

import sys

import numpy as np

import vorix
import vorix.plot

DECK = __file__.rsplit("/", 2)[0] + "/capsule.deck"


def stable_trims(cg_x: str = "0.2:0.8:0.05", pitch_range=(-60, 60)) -> vorix.TrimTable:
    """The trim table of the capsule over the centres of gravity."""
    return vorix.trim(DECK, cg_x=cg_x, pitch_range=pitch_range)


def main() -> None:
    out = sys.argv[1] if len(sys.argv) > 1 else "trim_cg.png"
    t = stable_trims()
    print("cg_x [m]  trim pitch [deg]  L/D       Cm_alpha [1/rad]  Cm_q [1/rad]")
    stable = t["stable"] == 1
    for x in np.unique(t["cg_x"]):
        for k in np.flatnonzero(stable & (t["cg_x"] == x)):
            print("%-8.3g  %-16.6f  %-8.5f  %-16.5f  %.5f" % (
                x, t["trim_pitch_deg"][k], t["L_D"][k], t["dCm_y_cg_dpitch"][k],
                t["dCm_y_cg_dq"][k]))
    fig = vorix.plot.trim(t.to_pandas(), deck="capsule")
    fig.savefig(out)


if __name__ == "__main__":
    main()
