// One trial over a prepared set of blocks, and the sums and averages of the trials.
#include "aero/trials.h"

#include <initializer_list>

#include "aero/rng.h"
#include "aero/sample.h"

namespace vorix {

BlockSet::BlockSet(const geoms::Table& t, const std::array<double, 3>& cg,
                   const std::vector<int>& counts, bool derivs)
    : nblk(t.nblk), derivatives(derivs), area_ref(t.area_ref), len_ref(t.len_ref) {
  // One more than the block count, so that a block's number is its index: 3 blocks give 4
  // elements.
  const std::size_t size = t.nblk < 1 ? 1 : static_cast<std::size_t>(t.nblk) + 1;
  block.resize(size);
  dom_area.assign(size, 0);
  nsmpb.assign(size, 0);
  for (int b = 1; b <= t.nblk; ++b) {
    block[b] = block_of(t, b, cg);
    dom_area[b] = geoms::dom_area(t, b);
    // counts is indexed by block number too, so it needs at least nblk + 1 elements; its element 0
    // is not read.
    nsmpb[b] = counts[static_cast<std::size_t>(b)];
  }
  // Called for its effect, with the returned name dropped: the first dispatch picks the target.
  sample_block_target();
}

void PerBlock::reset(std::size_t size, bool derivatives) {
  value.assign(size, BlockValues{});
  ivisible.assign(size, 0);
  deriv.assign(derivatives ? size : 0, DerivSums{});
}

namespace {

// Element b of `out`: block b's values from its sums over its samples of one trial.
void block_values(const BlockSet& set, int b, const Sums& s, PerBlock& out) {
  out.value[b] = block_end(s, set.dom_area[b], set.nsmpb[b], set.area_ref, set.len_ref);
  out.ivisible[b] = s.ivisible;
}

// Resets out only when a size differs from the set's. A PerBlock reused from an earlier trial
// keeps its memory and also its old values, so the callers must overwrite or clear every element
// they report.
void fit(const BlockSet& set, PerBlock& out) {
  if (out.value.size() != set.size() || out.ivisible.size() != set.size() ||
      out.deriv.size() != (set.derivatives ? set.size() : 0))
    out.reset(set.size(), set.derivatives);
}

}  // namespace

void run_trial(const BlockSet& set, const Frame& frame, Rng& rng, PerBlock& out,
               const PointFiles* points, std::vector<Sums>* raw) {
  fit(set, out);
  if (raw) raw->assign(set.size(), Sums{});
  for (int b = 1; b <= set.nblk; ++b) {
    // Fresh for each block, because the sample loop adds to the sums it is given.
    Sums s;
    const int n = set.nsmpb[b];
    if (set.derivatives) {
      // The derivative integrals as block_end turns the loads into coefficients: the parameter
      // area per sample; derivatives_of divides by the reference values.
      DerivSums ds{};
      sample_block_derivs(set.block[b], frame, n, rng, s, ds, points);
      DerivSums& e = out.deriv[static_cast<std::size_t>(b)];
      // Cleared first because fit may have left an earlier trial's integrals here and add_scaled
      // accumulates. With a parameter area of 6 and 3000 samples, the scale is 0.002.
      e = DerivSums{};
      add_scaled(e, ds, set.dom_area[b] / n);
    } else {
      sample_block(set.block[b], frame, n, rng, s, points);
    }
    block_values(set, b, s, out);
    if (raw) (*raw)[static_cast<std::size_t>(b)] = s;
  }
}

void run_trial(const BlockSet& set, const Frame& frame, std::uint64_t seed, PerBlock& out,
               std::vector<Sums>* raw) {
  Rng rng(seed);
  run_trial(set, frame, rng, out, nullptr, raw);
}

void move_cg(const BlockSet& set, const Frame& frame, std::span<const Sums> raw, PerBlock& out) {
  fit(set, out);
  // Clears what an earlier trial may have left, since fit keeps the values of a PerBlock that
  // already has the right size.
  for (DerivSums& d : out.deriv) d = DerivSums{};
  for (int b = 1; b <= set.nblk; ++b) {
    // raw needs an element for each block number up to nblk. Only the body-axis force, the moment
    // about the nose, the areas and the visible count are read from it; the other two load sums
    // are rebuilt by loads_of.
    const Sums& r = raw[static_cast<std::size_t>(b)];
    const Sums l =
        loads_of(set.block[b], frame, {r.force_body[0], r.force_body[1], r.force_body[2]},
                 {r.amomt_0[0], r.amomt_0[1], r.amomt_0[2]});
    // Added into zeroed sums, as the sample loop adds a block's loads.
    Sums s;
    // Adding to zero turns a -0.0 into +0.0, as it does in the sample loop, which a plain copy
    // would not.
    for (int k = 0; k < 3; ++k) {
      s.force_xyz[k] += l.force_xyz[k];
      s.force_body[k] += l.force_body[k];
      s.amomt_cg[k] += l.amomt_cg[k];
      s.amomt_0[k] += l.amomt_0[k];
    }
    // Neither the areas nor the visible count involves the centre of gravity, so they carry over
    // as they are.
    s.area_raw = r.area_raw;
    s.area_yz_raw = r.area_yz_raw;
    s.ivisible = r.ivisible;
    block_values(set, b, s, out);
  }
}

void add_to(PerBlock& sum, const PerBlock& x) {
  for (std::size_t b = 1; b < x.value.size(); ++b) {
    BlockValues& s = sum.value[b];
    const BlockValues& v = x.value[b];
    for (int c = 0; c < coef::count; ++c) s.c[c] += v.c[c];
    s.area += v.area;
    s.area_yz += v.area_yz;
    sum.ivisible[b] += x.ivisible[b];
    // Tests x rather than sum, so a sum with derivatives also accepts an x without them and keeps
    // its integrals unchanged.
    if (!x.deriv.empty()) add_scaled(sum.deriv[b], x.deriv[b], 1);
  }
}

DerivSums body_deriv(const PerBlock& x) {
  DerivSums s{};
  // Without derivatives the vector is empty, the loop does not run and the result is all zeros.
  for (std::size_t b = 1; b < x.deriv.size(); ++b) add_scaled(s, x.deriv[b], 1);
  return s;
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
  // Must follow the loop above, since the totals are formed from the averaged blocks. The block
  // count leaves out the unused element 0.
  a.body = body_totals(a.block, static_cast<int>(size) - 1);
  for (std::size_t b = 1; b < sum.deriv.size(); ++b) {
    // A copy, so that the running sums stay as they were and can take further trials.
    DerivSums avg = sum.deriv[b];
    for (double* v : {avg.n, avg.q})
      for (int k = 0; k < 6; ++k) v[k] /= trials;
    for (double& v : avg.p) v /= trials;
    add_scaled(a.deriv, avg, 1);
  }
  return a;
}

}  // namespace vorix
