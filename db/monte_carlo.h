// The Monte Carlo method of vorix-db: the trials of a case in chunks, their sums, and the case's
// values folded from them.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "aero/trials.h"
#include "db/grid.h"
#include "db/moments.h"
#include "db/values.h"

namespace db {

struct Body;  // db/body.h

/// The sums of one chunk of trials of one case: per-block sums of the trial values, in trial
/// order, and the moments of the whole-body values (and of the derivatives, when the method takes
/// them); and, when asked for, every trial's raw sums per block (element t * blocks + b for trial
/// t of the chunk and block b) and its whole-body derivative integrals (element t).
struct Partial {
  vorix::PerBlock sums;
  Moments mom;
  DerivMoments dmom;
  std::vector<vorix::Sums> raw;
  std::vector<vorix::DerivSums> raw_deriv;
};

/// The Monte Carlo method with the deck's per-block sample counts: the trials of a case go in
/// chunks (their size fixed by the counts alone, never by the threads) that may run on
/// different threads; the chunks are then folded in order.
class MonteCarlo {
 public:
  /// With `derivatives`, the trials also estimate the derivatives from the same samples.
  MonteCarlo(const Body& body, int ntrial, std::uint64_t seed, bool derivatives = false);
  int trials() const { return ntrial_; }
  bool derivatives() const { return derivatives_; }
  /// Chunks per case.
  unsigned chunks() const { return chunks_; }
  /// The trials [first, last) of chunk `chunk`: the chunks cover 0 .. trials() in order.
  std::pair<int, int> chunk_trials(unsigned chunk) const;
  /// The blocks as the trials sample them, about the centre of gravity `cg`.
  vorix::BlockSet blocks(const std::array<double, 3>& cg) const;
  /// Runs chunk `chunk` of the case at `p` whose streams are those of `stream` (Grid::stream_of),
  /// `set` the blocks about p's centre of gravity; keeps the trials' raw sums in out.raw when
  /// `keep_raw`.
  void run_chunk(std::uint64_t stream, const Point& p, const vorix::BlockSet& set, unsigned chunk,
                 Partial& out, bool keep_raw = false) const;
  /// The same with the blocks made about p's centre of gravity for the call.
  void run_chunk(std::uint64_t stream, const Point& p, unsigned chunk, Partial& out) const;
  /// The case's values from its chunks, folded in chunk order: per-block averages over the
  /// trials, the whole-body totals and record as vorix forms them, and the standard error of
  /// the mean of each whole-body value (for L/D, a ratio of means, its linearised error); with
  /// the derivatives, the mean of the trials' derivatives and its standard error.
  Values finish(const std::vector<Partial>& parts) const;
  /// The values of the same case about another centre of gravity, from chunks run with
  /// keep_raw: `set` the blocks about it and `p` the case with it. Bit for bit the values of the
  /// case run about it on the same streams, since the samples do not depend on it.
  Values finish_at(const std::vector<Partial>& parts, const vorix::BlockSet& set,
                   const Point& p) const;

 private:
  const Body& body_;
  int ntrial_;
  std::uint64_t seed_;
  int per_chunk_ = 1;
  unsigned chunks_ = 1;
  bool derivatives_ = false;
};

}  // namespace db
