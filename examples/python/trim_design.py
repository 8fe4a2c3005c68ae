#!/usr/bin/python3
"""A design loop that trims: the cone half angle of a sphere-cone (nose radius 0.25 m, base
radius 1 m; centre of gravity at 60 % of its length, 0.03 m below the axis) whose L/D at its
stable trim point is a chosen value, found by scipy.optimize.brentq. Each step builds the deck
from its blocks with the half angle changed and finds its trim points by vorix.trim (the exact
trim search of vorix-db trim).

    PYTHONPATH=build/python examples/python/trim_design.py [L/D]     default 0.1
"""

import sys
from typing import Tuple

from scipy.optimize import brentq

import vorix

#: The pitch range searched [deg], and the half angles the search brackets [deg].
PITCH_RANGE = (-40.0, 40.0)
LOW, HIGH = 10.0, 40.0


def body(half_angle: float) -> vorix.Body:
    return vorix.Body(vorix.Deck([vorix.Sphere("nose", radius=0.25),
                                  vorix.Cone("fore", base_radius=1.0, half_angle=half_angle)],
                                 mach=15, title="sphere-cone"))


def trimmed(half_angle: float) -> Tuple[float, float]:
    """The stable trim pitch [deg] and the L/D there of the sphere-cone."""
    b = body(half_angle)
    length = float(b.blocks["xmax"].max())
    t = vorix.trim(b, cg=(0.6 * length, 0.0, -0.03), pitch_range=PITCH_RANGE)
    stable = [k for k in range(len(t)) if t["stable"][k] == 1]
    if len(stable) != 1:
        raise ValueError("half angle %g deg: %d stable trim points in %g..%g deg, not one"
                         % (half_angle, len(stable), *PITCH_RANGE))
    return float(t["trim_pitch_deg"][stable[0]]), float(t["L_D"][stable[0]])


def main() -> None:
    target = float(sys.argv[1]) if len(sys.argv) > 1 else 0.1
    # The L/D at trim falls as the cone gets blunter: the root lies between a slender and a
    # blunt cone, or nowhere.
    ends = [trimmed(a)[1] for a in (LOW, HIGH)]
    if not min(ends) <= target <= max(ends):
        sys.exit("trim_design.py: no half angle from %g to %g degrees trims at L/D %g "
                 "(from %.4g to %.4g)" % (LOW, HIGH, target, min(ends), max(ends)))
    angle, result = brentq(lambda a: trimmed(a)[1] - target, LOW, HIGH, xtol=1e-9,
                           full_output=True)
    pitch, ld = trimmed(angle)
    print("half angle %.8f deg: trims at pitch %.6f deg with L/D %.10f (%d evaluations)"
          % (angle, pitch, ld, result.function_calls))


if __name__ == "__main__":
    main()
