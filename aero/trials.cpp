// One trial over a prepared set of blocks, and the sums and averages of the trials.
#include "aero/trials.h"

#include "aero/rng.h"
#include "aero/sample.h"

namespace vorix {

BlockSet::BlockSet(const geoms::Table& t, const std::array<double, 3>& cg,
                   const std::vector<int>& counts)
    : nblk(t.nblk), area_ref(t.area_ref), len_ref(t.len_ref) {
  const std::size_t size = t.nblk < 1 ? 1 : static_cast<std::size_t>(t.nblk) + 1;
  block.resize(size);
  dom_area.assign(size, 0);
  nsmpb.assign(size, 0);
  for (int b = 1; b <= t.nblk; ++b) {
    block[b] = block_of(t, b, cg);
    dom_area[b] = geoms::dom_area(t, b);
    nsmpb[b] = counts[static_cast<std::size_t>(b)];
  }
  sample_block_target();
}

void PerBlock::reset(std::size_t size) {
  value.assign(size, BlockValues{});
  ivisible.assign(size, 0);
}

void run_trial(const BlockSet& set, const Frame& frame, Rng& rng, PerBlock& out,
               const PointFiles* points) {
  if (out.value.size() != set.size() || out.ivisible.size() != set.size()) out.reset(set.size());
  for (int b = 1; b <= set.nblk; ++b) {
    Sums s;
    const int n = set.nsmpb[b];
    sample_block(set.block[b], frame, n, rng, s, points);
    out.value[b] = block_end(s, set.dom_area[b], n, set.area_ref, set.len_ref);
    out.ivisible[b] = s.ivisible;
  }
}

void run_trial(const BlockSet& set, const Frame& frame, std::uint64_t seed, PerBlock& out) {
  Rng rng(seed);
  run_trial(set, frame, rng, out);
}

void add_to(PerBlock& sum, const PerBlock& x) {
  for (std::size_t b = 1; b < x.value.size(); ++b) {
    BlockValues& s = sum.value[b];
    const BlockValues& v = x.value[b];
    for (int c = 0; c < coef::count; ++c) s.c[c] += v.c[c];
    s.area += v.area;
    s.area_yz += v.area_yz;
    sum.ivisible[b] += x.ivisible[b];
  }
}

Averages average(const PerBlock& sum, int ntrial) {
  const double trials = ntrial;
  const std::size_t size = sum.value.size();
  Averages a;
  a.block.assign(size, BlockValues{});
  for (std::size_t b = 1; b < size; ++b) {
    for (int c = 0; c < coef::count; ++c) a.block[b].c[c] = sum.value[b].c[c] / trials;
    a.block[b].area = sum.value[b].area / trials;
    a.block[b].area_yz = sum.value[b].area_yz / trials;
  }
  a.ivisible_sum = sum.ivisible;
  a.body = body_totals(a.block, static_cast<int>(size) - 1);
  return a;
}

}  // namespace vorix
