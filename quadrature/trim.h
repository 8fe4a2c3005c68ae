// Trim: every pitch of a range where the pitching moment about the centre of gravity vanishes,
// at one yaw and one centre of gravity, by the deterministic integrator and its exact pitch
// derivative. A plain function of the block table and the case; keeps no state.
//
// The search cannot miss a sign change of Cm_y_cg. Cp = 2 min(rx, 0)^2 is continuously
// differentiable in the attitude at every surface point, with a second derivative (where it has
// one) of 4 (rx'^2 + rx rx'') on the faces the stream meets, rx the wind-axis x of the unit
// normal: |rx'^2 + rx rx''| <= 1 at any yaw. So dCm_y_cg/dpitch is Lipschitz in the pitch with the
// constant
//
//   K = (4 / (S L)) * integral over the whole surface of |((r - r_cg) x u)_y| dS,
//
// through every tangency as well (a cone's, a circle's broadside, a cylinder's in axial flow: the
// first derivative is continuous there, the second has a jump or a square-root term). Between two
// pitches a < b where Cm_y_cg has one sign, the values and exact slopes at both ends then bound it
// away from zero: f(a + t) >= f(a) + f'(a) t - K t^2 / 2 and f(b - t) >= f(b) - f'(b) t - K t^2 / 2
// (for f > 0). Where the two parabolas cover [a, b] between them, there is no root; elsewhere the
// search takes the midpoint and looks again. Nodes are placed ahead by the reach of the last one,
// so the steps follow the curve: long where it is far from zero, short near it. Each sign change
// is refined by Newton's method with the exact derivative, kept inside its bracket (bisection where
// a step would leave it), until |Cm_y_cg| <= 1e-13; the search then goes on on both sides of the
// root, so that a bracket holding three roots gives all three.
#pragma once

#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

#include "aero/derivs.h"
#include "geometry/geoms.h"

namespace quad {

/// One trim search: the yaw and the centre of gravity (x from the nose point, y and z from the
/// axis), and the range of pitch, all angles in degrees.
struct TrimCase {
  double yaw_deg = 0;
  std::array<double, 3> cg{};
  double pitch_lo_deg = -180, pitch_hi_deg = 180;
};

/// A trim point and the integration there (main rule): the coefficient record, whose Cm_y_cg
/// (entry 8) is the residual, and the derivatives about the centre of gravity.
struct TrimPoint {
  double pitch_deg = 0;
  bool stable = false;  //!< dCm_y_cg/dpitch < 0
  std::array<double, 13> aeroc{};
  vorix::Derivs deriv;
};

/// What a search did, for tests and benchmarks.
struct TrimStats {
  int evaluations = 0;  //!< integrations, the bound's excluded
  double bound = 0;     //!< K, per radian squared
};

/// The largest residual the refinement accepts: |Cm_y_cg| at rounding level.
constexpr double trim_tolerance = 1e-13;

/// A search that cannot go on: a coefficient that is not finite, or a range that is not one.
class TrimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// K of the table `t` about the centre of gravity `cg`: the bound of the second derivative of
/// Cm_y_cg with respect to pitch (per radian squared) at every attitude. The integral is taken
/// over each block's azimuth in closed form and over its meridian by a composite rule, with a
/// margin of a quarter for that rule's error on |.|.
double trim_bound(const geoms::Table& t, const std::array<double, 3>& cg);

/// A point of a curve: its value and its slope per degree.
struct CurvePoint {
  double f = 0, df = 0;
};
/// The curve as a function of the pitch in degrees.
using Curve = std::function<CurvePoint(double)>;

/// A root found on a curve: its pitch, whether the curve falls through it (from positive to
/// negative), and the call of the curve that gave it (from 0).
struct CurveRoot {
  double pitch_deg = 0;
  bool falling = false;
  int call = 0;
};

/// The search of trim_points on any continuously differentiable curve whose slope (per degree) is
/// Lipschitz with the constant k (per degree squared): its roots on [lo, hi] as trim_points
/// describes them, values within trim_tolerance of zero counting as zero. `calls`, when given,
/// receives the number of calls of the curve. Throws TrimError as trim_points does.
std::vector<CurveRoot> curve_roots(const Curve& curve, double k, double lo, double hi,
                                   int* calls = nullptr);

/// Every pitch in [pitch_lo_deg, pitch_hi_deg] where Cm_y_cg = 0, ascending: the sign changes of
/// Cm_y_cg, each refined to |Cm_y_cg| <= trim_tolerance (or to the adjacent doubles of the pitch,
/// whichever comes first), and an end of the range where Cm_y_cg is already zero to rounding with
/// a slope. A stretch where Cm_y_cg is zero to rounding counts once when its sides differ in sign,
/// not at all when they do not (a curve that touches zero, a sphere about its centre); a range of
/// one whole turn gives a trim point at its ends once, at its lower end. Throws TrimError for a
/// range that is empty or not finite and for a coefficient that is not finite, and what the
/// integrator throws.
std::vector<TrimPoint> trim_points(const geoms::Table& t, const TrimCase& c,
                                   TrimStats* stats = nullptr);

}  // namespace quad
