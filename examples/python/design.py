#!/usr/bin/python3
"""A small design loop: the cone half angle of a sphere-cone (nose radius 0.25 m, base radius
1 m) whose lift-to-drag ratio at a given pitch is a chosen value, found by scipy.optimize.brentq
on the deterministic integration. Each step builds the deck from its blocks, with the half angle
changed, and computes one case.

    PYTHONPATH=build/python examples/python/design.py [L/D [PITCH_DEG]]     default 1.0 at 10
"""

import sys

from scipy.optimize import brentq

import vorix


def sphere_cone(half_angle: float, pitch: float) -> vorix.Deck:
    return vorix.Deck([vorix.Sphere("nose", radius=0.25),
                       vorix.Cone("fore", base_radius=1.0, half_angle=half_angle)],
                      cg=(1.5, 0.0, 0.0), pitch=pitch, mach=15, title="sphere-cone")


def lift_to_drag(half_angle: float, pitch: float) -> float:
    """L/D (CL,z / CD) of the sphere-cone at the pitch angle."""
    return float(vorix.database(vorix.Body(sphere_cone(half_angle, pitch)))["L_D"][0])


def main() -> None:
    target = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    pitch = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    # L/D falls as the cone gets blunter: bracket the root between a slender and a blunt cone.
    low, high = 5.0, 45.0
    if not min(lift_to_drag(high, pitch), lift_to_drag(low, pitch)) <= target \
            <= max(lift_to_drag(high, pitch), lift_to_drag(low, pitch)):
        sys.exit("design.py: no half angle from %g to %g degrees gives L/D %g at pitch %g"
                 % (low, high, target, pitch))
    angle, result = brentq(lambda a: lift_to_drag(a, pitch) - target, low, high, xtol=1e-10,
                           full_output=True)
    print("half angle %.8f deg: L/D %.10f at pitch %g deg (%d evaluations)"
          % (angle, lift_to_drag(angle, pitch), pitch, result.function_calls))


if __name__ == "__main__":
    main()
