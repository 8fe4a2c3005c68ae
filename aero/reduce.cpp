// The reduction shared by the Monte Carlo loop and the deterministic integrator: block-end
// normalisation, whole-body totals, the coefficient record and its modified Newtonian scaling.
#include "aero/reduce.h"

#include <cmath>

namespace vorix {

BlockValues block_end(const Sums& s, double dom_area, double n, double area_ref, double len_ref) {
  using namespace coef;
  // The parameter area per sample and the reference area turn the sums into coefficients.
  const double f = dom_area / n / area_ref;
  BlockValues v;
  v.c[cd] = s.force_xyz[0] * f;
  v.c[cly] = s.force_xyz[1] * f;
  v.c[clz] = s.force_xyz[2] * f;
  v.c[cl] = std::sqrt(s.force_xyz[1] * s.force_xyz[1] + s.force_xyz[2] * s.force_xyz[2]) * f;
  v.c[ca] = s.force_body[0] * f;
  v.c[cny] = s.force_body[1] * f;
  v.c[cnz] = s.force_body[2] * f;
  v.c[cm0x] = (s.amomt_0[0] * f) / len_ref;
  v.c[cm0y] = (s.amomt_0[1] * f) / len_ref;
  v.c[cm0z] = (s.amomt_0[2] * f) / len_ref;
  v.c[cmcgx] = (s.amomt_cg[0] * f) / len_ref;
  v.c[cmcgy] = (s.amomt_cg[1] * f) / len_ref;
  v.c[cmcgz] = (s.amomt_cg[2] * f) / len_ref;
  v.area = (s.area_raw / n) * dom_area;
  v.area_yz = (s.area_yz_raw / n) * dom_area;
  return v;
}

BlockValues body_totals(const std::vector<BlockValues>& blocks, int nblk) {
  BlockValues t;
  for (int b = 1; b <= nblk; ++b) {
    for (int k = 0; k < coef::count; ++k)
      if (k != coef::cl) t.c[k] += blocks[b].c[k];
    t.area += blocks[b].area;
    t.area_yz += blocks[b].area_yz;
  }
  // The lift magnitude of the body, not the sum of the blocks' magnitudes.
  t.c[coef::cl] = std::sqrt(t.c[coef::cly] * t.c[coef::cly] + t.c[coef::clz] * t.c[coef::clz]);
  return t;
}

std::array<double, 13> aeroc_of(const BlockValues& body) {
  using namespace coef;
  const auto& c = body.c;
  return {c[cd],    c[cly],   c[clz],   c[clz] / c[cd], c[ca],   c[cny], c[cnz],
          c[cmcgx], c[cmcgy], c[cmcgz], c[cm0x],        c[cm0y], c[cm0z]};
}

std::array<double, 13> modified_newtonian(const std::array<double, 13>& aeroc, double cp0_half) {
  std::array<double, 13> mn;
  for (int k = 0; k < 13; ++k) mn[k] = k == 3 ? aeroc[k] : cp0_half * aeroc[k];
  return mn;
}

}  // namespace vorix
