// The trials of the Monte Carlo method, one at a time: the blocks of a table prepared once, the
// per-block values of one trial, and their sums and averages over the trials. vorix draws all its
// trials from one stream; vorix-db gives every case and trial a stream of its own, by its seed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aero/block.h"
#include "aero/derivs.h"
#include "aero/reduce.h"
#include "geometry/geoms.h"

namespace vorix {

class Rng;          // aero/rng.h
struct PointFiles;  // aero/points.h

/// The blocks of a table as every trial samples them, made once: element b for block b (element
/// 0 unused; one element when there are no blocks).
struct BlockSet {
  /// Blocks 1..t.nblk of `t` with the centre of gravity `cg`, block b drawing nsmpb[b] samples
  /// per trial. Also makes the sample loop choose its instruction set, so that threads that run
  /// trials of the set later never race to choose it.
  /// With `derivatives`, every trial also estimates the integrals of the derivative integrand
  /// (PerBlock::deriv), from the same samples.
  BlockSet(const geoms::Table& t, const std::array<double, 3>& cg, const std::vector<int>& nsmpb,
           bool derivatives = false);
  std::size_t size() const { return block.size(); }

  int nblk = 0;
  bool derivatives = false;          //!< the trials estimate the derivative integrals too
  double area_ref = 0, len_ref = 0;  //!< the table's reference values
  std::vector<Block> block;
  std::vector<double> dom_area;  //!< area of the block's parameter rectangle (geoms::dom_area)
  std::vector<int> nsmpb;        //!< samples per trial
};

/// Per-block values of one trial, or their sums over trials: element b for block b (element 0
/// unused).
struct PerBlock {
  std::vector<BlockValues> value;   //!< coefficients and areas (block_end)
  std::vector<long long> ivisible;  //!< visible samples
  /// With the set's derivatives (else empty): the integrals of the derivative integrand over the
  /// block's visible surface, about the nose point (its raw sums times dom_area / n), as
  /// vorix::derivatives_of takes them.
  std::vector<DerivSums> deriv;
  /// Makes `size` elements, every value 0; `deriv` too when `derivatives`, else empty.
  void reset(std::size_t size, bool derivatives = false);
};

/// One trial: draws the samples of blocks 1..nblk in block order from `rng` and sets element b of
/// `out` to block b's coefficients and areas (block_end over its nsmpb[b] samples), its visible
/// count and, with the set's derivatives, its derivative integrals; `out` takes the set's size.
/// Every sample goes to `points` when given; block b's raw sums go to element b of `raw` when given
/// (it takes the set's size). The draws and the values are the same with and without the
/// derivatives.
void run_trial(const BlockSet& set, const Frame& frame, Rng& rng, PerBlock& out,
               const PointFiles* points = nullptr, std::vector<Sums>* raw = nullptr);

/// The same with a generator of its own, Rng(seed): a trial whose draws depend on its seed alone,
/// whatever thread runs it and in whatever order.
void run_trial(const BlockSet& set, const Frame& frame, std::uint64_t seed, PerBlock& out,
               std::vector<Sums>* raw = nullptr);

/// A trial about another centre of gravity: `out` as run_trial with `set` and `frame` (the same
/// blocks and attitude, that centre of gravity) sets it, from the trial's raw sums by run_trial
/// with any centre of gravity. The samples do not depend on it: the moment about the centre of
/// gravity is formed anew from the body-axis force and the moment about the nose, as the sample
/// loop forms it, so the values are bit for bit those of the trial run about it. The derivative
/// integrals, which the raw sums do not hold, are left 0 (they do not depend on the centre of
/// gravity: those of the trial itself serve every centre of gravity).
void move_cg(const BlockSet& set, const Frame& frame, std::span<const Sums> raw, PerBlock& out);

/// Adds x into sum element by element, blocks 1..size - 1: a trial into the running sums, or the
/// sums of some trials into those of more. `sum` has x's size, and derivatives when x has them.
void add_to(PerBlock& sum, const PerBlock& x);

/// Per-block averages over the trials and whole-body totals, as the summary reports them.
struct Averages {
  std::vector<BlockValues> block;       //!< element b for block b (element 0 unused)
  std::vector<long long> ivisible_sum;  //!< visible samples of block b over all trials
  BlockValues body;                     //!< whole-body totals
  /// With derivatives: the whole body's derivative integrals, the sum over the blocks of their
  /// averages (body_deriv), for vorix::derivatives_of.
  DerivSums deriv{};
};

/// The averages of the sums over `ntrial` trials: every coefficient and area divided by ntrial,
/// the visible counts as summed, and the whole-body totals of the averages (body_totals), and of
/// the derivative integrals when the sums have them.
Averages average(const PerBlock& sum, int ntrial);

/// The whole body's derivative integrals of x, which has derivatives: the sum of blocks 1..size
/// - 1 in block order.
DerivSums body_deriv(const PerBlock& x);

}  // namespace vorix
