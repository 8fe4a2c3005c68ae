// Deterministic integration of the block integrals: the same surface integrals that the Monte
// Carlo loop estimates, by Gauss-Legendre rules on the visible arcs of each block, reduced to
// coefficients by the same reduction. Pure: takes the block table and the case, keeps no state,
// so many cases may run on many threads at once.
#pragma once

#include <array>
#include <vector>

#include "aero/vorix.h"
#include "geometry/geoms.h"

namespace quad {

/// One case: the attitude in radians and the centre of gravity (x from the nose point).
struct Case {
  double pitch = 0, yaw = 0;
  std::array<double, 3> cg{};
};

/// What one integration gives: per block the raw integrals and their coefficients, the whole
/// body, the coefficient record, and an error estimate of every record entry and area.
struct Result {
  std::vector<vorix::Sums> raw;           //!< element b: the 14 raw integrals of block b
  std::vector<vorix::BlockValues> block;  //!< element b: the coefficients and areas of block b
  vorix::BlockValues body;                //!< whole-body totals
  std::array<double, 13> aeroc{};         //!< CD, CL,y, CL,z, L/D, CA, ... as vorix reports
  std::array<double, 13> aeroc_err{};     //!< error estimate of each entry of aeroc
  double area_err = 0, area_yz_err = 0;   //!< error estimates of the whole-body areas
};

/// Integrates every block of `t` (after the geometry set-up) at case `c`.
Result integrate(const geoms::Table& t, const Case& c);

}  // namespace quad
