// A whole vorix-db run's work and its rows computed on the pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "db/grid.h"
#include "db/method.h"
#include "db/pool.h"
#include "report/report.h"

namespace db {

struct Body;       // db/body.h
class MonteCarlo;  // db/monte_carlo.h
struct Tail;       // db/row.h

/// Memory that rows sharing one integration may hold for each other, by default.
constexpr std::size_t share_bytes = std::size_t{64} << 20;

/// A whole run's work.
struct Job {
  const Body* body = nullptr;
  Grid grid;
  Shard shard;
  Method method = Method::exact;
  const MonteCarlo* mc = nullptr;
  std::optional<std::uint64_t> seed;
  const Tail* tail = nullptr;  //!< what follows the values on every row; nullptr: nothing
  unsigned jobs = 1;
  bool quiet = false;
  std::stop_token stop;  //!< a request ends the run with Stopped (run_work)
  /// What rows that share an integration may hold for each other; 0: every row on its own (the
  /// table is the same, only slower).
  std::size_t share = share_bytes;
  /// The rows also hold the derivatives (the exact method's; the Monte Carlo method's come with
  /// `mc`, which must take them too).
  bool derivatives = false;
  /// A trim table over this pitch range [deg] (the exact method): a unit of work per combination of
  /// the grid, whose pitch list holds the range's lower end alone, with a row per trim point.
  std::optional<std::array<double, 2>> trim;
};

/// Computes the job's rows on `jobs` worker threads and writes them, in case order after the
/// header already written, to `out`: the rows of its method, or of its trim table, as a Work for
/// the pool.
///
/// Rows share integrations, which is what makes them cheap: the deterministic integration of an
/// attitude serves every Mach number, gamma and centre of gravity of it (a cache of up to
/// `job.share` bytes, kept for the run), and the Monte Carlo trials of a case serve the cases that
/// differ from it only in the centre of gravity (which draw from the same streams), when the
/// grid's attitudes times centres of gravity fit in `job.share`. A row's values never depend on
/// whether it shared, on the threads or on the shard.
void run_job(const Job& job, report::Output& out);

/// The trim table's rows as work for the pool (run_job runs it for a job with a trim range): one
/// unit per combination, its rows its trim points. The search of a yaw and centre of gravity serves
/// every Mach number and gamma of it (Newtonian coefficients do not depend on them).
std::unique_ptr<Work> trim_work(const Job& job);

/// About how many of the rows of a run (its grid, shard and method, with `share` bytes for
/// sharing) integrate or draw their own case rather than take another row's: the deterministic
/// rows once per attitude, the Monte Carlo ones once per stream's centres of gravity (the memory
/// budget of the deterministic rows aside). For the time a plan expects.
double own_rows(const Grid& grid, const Shard& shard, Method method,
                std::size_t share = share_bytes);

}  // namespace db
