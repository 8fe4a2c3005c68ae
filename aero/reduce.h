// The reduction shared by every method that integrates the blocks: a block's raw sums into its
// coefficients, the whole-body totals, the coefficient record and its modified Newtonian scaling.
#pragma once

#include <array>
#include <vector>

#include "aero/block.h"

namespace vorix {

/// Positions of the 13 coefficients of a block, in the order of the per-block arrays.
namespace coef {
enum : int { cd, cl, cly, clz, ca, cny, cnz, cmcgx, cmcgy, cmcgz, cm0x, cm0y, cm0z, count };
}

/// The coefficients of one block (one trial's values, or their average), or of the whole body,
/// and its visible and projected areas. c[coef::cl] is the lift magnitude.
struct BlockValues {
  std::array<double, coef::count> c{};
  double area = 0, area_yz = 0;
};

/// Block end: the raw sums over n samples of a block whose parameter rectangle has the area
/// dom_area, turned into coefficients. Each sum is multiplied by f = dom_area / n / area_ref
/// (moments then divided by len_ref); the areas are (raw / n) * dom_area. Sums that already are
/// the integrals over the rectangle take dom_area = n = 1.
BlockValues block_end(const Sums& s, double dom_area, double n, double area_ref, double len_ref);

/// Whole-body values: every coefficient and area summed over blocks 1..nblk (element b of
/// `blocks`) in block order; the lift magnitude is that of the summed lift components.
BlockValues body_totals(const std::vector<BlockValues>& blocks, int nblk);

/// The coefficient record: CD, CL,y, CL,z, L/D (signed CL,z / CD), CA, CN,y, CN,z, the moments
/// about the centre of gravity (x, y, z) and about the nose point (x, y, z).
std::array<double, 13> aeroc_of(const BlockValues& body);

/// The modified Newtonian record: every entry times cp0_half (Cp0 / 2), L/D unchanged.
std::array<double, 13> modified_newtonian(const std::array<double, 13>& aeroc, double cp0_half);

}  // namespace vorix
