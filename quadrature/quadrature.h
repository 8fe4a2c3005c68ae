// Deterministic integration of the block integrals: the same surface integrals that the Monte
// Carlo loop estimates, by Gauss-Legendre rules on the visible arcs of each block, reduced to
// coefficients by the same reduction. Pure: takes the block table and the case, keeps no state,
// so many cases may run on many threads at once (each thread sets its own floating-point mode).
#pragma once

#include <array>
#include <stdexcept>
#include <vector>

#include "aero/block.h"
#include "aero/reduce.h"
#include "geometry/geoms.h"

namespace quad {

/// One case: the attitude in radians and the centre of gravity (x from the nose point).
struct Case {
  double pitch = 0, yaw = 0;
  std::array<double, 3> cg{};
};

/// What one integration gives: per block the raw integrals and their coefficients, the whole
/// body, the coefficient record, and an error estimate of every record entry and area.
///
/// Every error estimate is the difference between the main rule and a coarser check rule plus a
/// floor for rounding, so that it bounds the true error of the value; at an exact tangency of a
/// cone, cylinder or circle it also holds the bound of the visible area that the arc snapped to
/// the whole circle or to nothing would add or leave out.
struct Result {
  std::vector<vorix::Sums> raw;               //!< element b: the 14 raw integrals of block b
  std::vector<vorix::BlockValues> block;      //!< element b: the coefficients and areas of block b
  vorix::BlockValues body;                    //!< whole-body totals
  std::array<double, 13> aeroc{};             //!< CD, CL,y, CL,z, L/D, CA, ... as vorix reports
  std::array<double, 13> aeroc_err{};         //!< error estimate of each entry of aeroc
  double area_err = 0, area_yz_err = 0;       //!< error estimates of the whole-body areas
  std::vector<vorix::BlockValues> block_err;  //!< element b: error estimates of block b's values
};

/// The rules. The defaults are what every caller wants; the others serve tests and benchmarks.
struct Options {
  int points = 16;        //!< Gauss-Legendre points per direction and segment, 2..128
  int check_points = 12;  //!< the same for the check rule of the error estimate; 0: no estimate
  /// Evaluate every node with the full shape function (geom_vnor) and rot_body at the angles, in
  /// place of the shape's meridian values turned by the node's azimuth: slower, for checking.
  bool full_shape = false;
};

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

}  // namespace quad
