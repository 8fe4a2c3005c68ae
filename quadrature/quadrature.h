// Deterministic integration of the block integrals: the same surface integrals that the Monte
// Carlo loop estimates, by Gauss-Legendre rules on the visible arcs of each block, reduced to
// coefficients by the same reduction, and when asked the stability and damping derivatives by
// the same rules. Pure: takes the block table and the case, keeps no state, so many cases may run
// on many threads at once (each thread sets its own floating-point mode).
#pragma once

#include <array>
#include <stdexcept>
#include <vector>

#include "aero/block.h"
#include "aero/derivs.h"
#include "aero/reduce.h"
#include "geometry/geoms.h"

namespace quad {

/// One case: the attitude in radians and the centre of gravity (x from the nose point).
struct Case {
  double pitch = 0, yaw = 0;
  std::array<double, 3> cg{};
};

/// What the derivatives about any centre of gravity come from (Options::derivatives): the whole
/// body's sums of the derivative integrand about the nose point, the differences of the two rules'
/// sums, and the integrals of |rx| times 1, l and l^2 (l a bound of the arms from the nose point)
/// that set the rounding floor, with the case's attitude and the reference values.
struct DerivRaw {
  vorix::DerivSums body{};  //!< about the nose point, summed over the blocks
  vorix::DerivSums diff{};  //!< main rule minus check rule, summed over the blocks
  double mag[3] = {};       //!< |rx|, |rx| l, |rx| l^2
  double bound[3] = {};     //!< bounds of the rules' errors of each sum whose arms come in power k
  funcs::Attitude att{};    //!< the case's attitude
  double area_ref = 1, len_ref = 1;
};

/// What the error estimate of one block needs besides the two rules' integrals; none of it
/// depends on the centre of gravity.
struct Bounds {
  bool integrated = false;  //!< false: the block keeps the values it was given (zeros, or NaN)
  bool checked = false;     //!< the check rule ran (the main rule laid out lines it checks)
  double cp = 0;            //!< integral of Cp: a bound of every force component
  double cp_arm = 0;        //!< integral of Cp times a bound of the moment arms from the nose
  double area = 0;          //!< magnitude of the visible-area integral
  double snap_area = 0, snap_yz = 0;  //!< what a snapped arc may have added or left out
  /// Bounds in closed form of the rules' errors: of the body-axis force and of the moment about
  /// the nose point (as vectors), of the visible and of the projected area.
  double rule_force = 0, rule_moment = 0, rule_area = 0, rule_yz = 0;
};

/// What one integration gives: per block the raw integrals and their coefficients, the whole
/// body, the coefficient record, and an error estimate of every record entry and area.
///
/// Every error estimate bounds the true error of its value: the rules' error bounds in closed
/// form where they have one (the azimuth rule on the visible arcs, the meridian rule on the whole
/// circles of spheres and shoulders; cones, cylinders and circles are exact along the meridian),
/// the difference between the main rule and a check rule with fewer meridian points on the band
/// of partial arcs of spheres and shoulders, where none is known, and a floor for rounding; at
/// an exact tangency of a cone, cylinder or circle it also holds the bound of the visible area
/// that the arc snapped to the whole circle or to nothing would add or leave out. The floor of a
/// moment is 1e-13 of the integral of Cp times the longest arm from the nose, and for a moment
/// about the centre of gravity that arm plus the distance of the centre of gravity from the nose
/// (which the bounds of the moments take too).
struct Result {
  funcs::Attitude att{};                      //!< the case's attitude
  std::vector<vorix::Sums> raw;               //!< element b: the 14 raw integrals of block b
  std::vector<vorix::Sums> raw_check;         //!< element b: the same by the check rule
  std::vector<Bounds> bounds;                 //!< element b: the rest of block b's estimate
  std::vector<vorix::BlockValues> block;      //!< element b: the coefficients and areas of block b
  vorix::BlockValues body;                    //!< whole-body totals
  std::array<double, 13> aeroc{};             //!< CD, CL,y, CL,z, L/D, CA, ... as vorix reports
  std::array<double, 13> aeroc_err{};         //!< error estimate of each entry of aeroc
  double area_err = 0, area_yz_err = 0;       //!< error estimates of the whole-body areas
  std::vector<vorix::BlockValues> block_err;  //!< element b: error estimates of block b's values
  // With Options::derivatives (zero otherwise):
  bool has_derivatives = false;  //!< the integration took the derivatives
  DerivRaw deriv_raw;            //!< the sums the derivatives come from
  vorix::Derivs deriv;           //!< the whole body's derivatives about the case's cg
  vorix::Derivs deriv_err;       //!< error estimate of each of them
};

/// The rules. The defaults are what every caller wants; the others serve tests and benchmarks.
struct Options {
  int points = 16;  //!< Gauss-Legendre points per direction and segment, 2..128
  /// The check rule of the error estimate along the meridian of the band (with the default
  /// rules its band pieces take the points their ellipse asks for at 1e-11, the rest 14); 0: no
  /// estimate (the estimates are then the rounding floor alone).
  int check_points = 12;
  /// Evaluate every node with the full shape function (geom_vnor) and rot_body at the angles, in
  /// place of the shape's meridian values turned by the node's azimuth: slower, for checking.
  bool full_shape = false;
  /// Also the stability and damping derivatives, each with its error estimate (from the same
  /// bounds and difference of the two rules plus a rounding floor); without them the integration
  /// does nothing more than before.
  bool derivatives = false;
  /// For checking the rate derivatives, with full_shape only: the body turns at these reduced
  /// rates (p^, q^, r^) about the case's centre of gravity, and every node's Cp is that of the air
  /// it meets there, 2 ((d - (2 / L) w^ x (r - r_cg)).u)^2, or 0 where that air leaves the face;
  /// the nodes are those of the body at rest. The loads are then those of the turning body up to
  /// terms of second order in the rates.
  std::array<double, 3> rate{};
};

/// The derivatives and their error estimates about the centre of gravity cg (x from the nose
/// point, y and z from the axis) from the sums of one integration: exactly what integrate gives
/// about its case's centre of gravity, at the cost of a few hundred operations, with no second
/// integration.
void derivatives_at(const DerivRaw& raw, const std::array<double, 3>& cg, vorix::Derivs& value,
                    vorix::Derivs& err);

/// A block whose surface the method cannot integrate: a shoulder whose arc crosses the body
/// axis (Rc + r cos v2 <= 0 somewhere on its range), where its normal is no longer the
/// sphere's. The message names the block.
class Unsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Integrates every block of `t` (after the geometry set-up) at case `c`.
Result integrate(const geoms::Table& t, const Case& c);

/// The same into `out`, reusing its storage: no allocation once it has the table's size.
void integrate(const geoms::Table& t, const Case& c, Result& out, const Options& opt = {});

/// The integration `from` (of `t`, by integrate, with or without the derivatives) about the
/// centre of gravity `cg` in place of its own, into `out` (which may be `from`): the rules'
/// integrals do not depend on the centre of gravity, so this is integrate at cg, bit for bit,
/// without integrating again.
void move_cg(const geoms::Table& t, const Result& from, const std::array<double, 3>& cg,
             Result& out);

}  // namespace quad
