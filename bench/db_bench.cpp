// vorix-db: an exact database of 10^5 capsule cases on 1 to 15 threads, with and without the rows
// of one attitude sharing its integration, as its table and as columns in memory (the Python
// package's), the cost of writing its table (with the derivative columns too), what
// --derivatives costs a run, the cost of formatting one row (BM_RowFormat, to be set against a
// case's computation in BM_QuadCapsule), grids of centres of gravity by both methods with and
// without sharing, and Monte Carlo throughput against one thread of the vector sample loop, also
// with small trials.
//
//   build/vorix_bench --benchmark_filter='Db|RowFormat|QuadCapsule/'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "aero/block.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "db/body.h"
#include "db/columns.h"
#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/provenance.h"
#include "db/row.h"
#include "db/values.h"
#include "io/angles.h"
#include "io/fpmode.h"

namespace {

const db::Body& capsule() {
  static const db::Body body = [] {
    std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
    std::ostringstream s;
    s << in.rdbuf();
    return db::read_body(s.str(), "capsule.deck");
  }();
  return body;
}

// 10^5 cases: 100 Mach numbers, 25 pitch angles, 40 yaw angles, about the deck's centre of
// gravity.
db::Grid big_grid() {
  db::Grid g;
  g.mach = db::parse_list("2:101:1", "--mach");
  g.gamma = {1.4};
  g.cg_x = {capsule().cond.cg[0]};
  g.cg_y = {capsule().cond.cg[1]};
  g.cg_z = {capsule().cond.cg[2]};
  g.pitch = db::parse_list("-30:30:2.5", "--pitch");
  g.yaw = db::parse_list("-19.5:19.5:1", "--yaw");
  return g;
}

// The table goes to /dev/null.
struct NullTable {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  report::Output out;
  NullTable() { out.attach(fd, "/dev/null"); }
  ~NullTable() {
    out.close();
    ::close(fd);
  }
};

// Arguments: threads, and 1 when rows share integrations (0: every row integrates its own).
void BM_DbExact(benchmark::State& state) {
  db::Job job;
  job.body = &capsule();
  job.grid = big_grid();
  job.method = db::Method::exact;
  job.jobs = static_cast<unsigned>(state.range(0));
  job.share = state.range(1) != 0 ? db::share_bytes : 0;
  job.quiet = true;
  NullTable t;
  const auto cases = static_cast<double>(job.grid.size());
  for (auto _ : state) {
    t.out.write(db::header(false, false));
    db::run_job(job, t.out);
  }
  state.counters["cases"] = cases;
  // Wall seconds per 10^5 cases times the threads: the cost per core.
  state.counters["s_per_1e5_core"] = benchmark::Counter(
      1e5 / cases / static_cast<double>(job.jobs),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DbExact)
    ->ArgsProduct({{1, 2, 4, 8, 15}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The same database into columns in memory: no text, a new table each time.
void BM_DbExactColumns(benchmark::State& state) {
  db::Job job;
  job.body = &capsule();
  job.grid = big_grid();
  job.method = db::Method::exact;
  job.jobs = static_cast<unsigned>(state.range(0));
  job.quiet = true;
  for (auto _ : state) {
    db::Columns columns(job.grid.size(), job.method, std::nullopt);
    db::run_job(job, columns);
    benchmark::DoNotOptimize(columns.column(0));
  }
  state.counters["cases"] = static_cast<double>(job.grid.size());
}
BENCHMARK(BM_DbExactColumns)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Ten centres of gravity along the axis at 1000 attitudes of the capsule, one Mach number (10^4
// cases), on one thread. Arguments: the method (0 exact, 1 Monte Carlo with 2 trials at a tenth
// of the deck's samples, 50 attitudes), and 1 when rows share integrations.
void BM_DbCentres(benchmark::State& state) {
  const bool mc_method = state.range(0) != 0;
  static const db::Body reduced = [] {
    std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::string counts = "50000\n20000\n50000\n10000\n";
    text.replace(text.find(counts), counts.size(), "5000\n2000\n5000\n1000\n");
    return db::read_body(text, "capsule.deck");
  }();
  const db::Body& body = mc_method ? reduced : capsule();
  db::Job job;
  job.body = &body;
  job.grid = big_grid();
  job.grid.mach = {10};
  job.grid.cg_x = db::parse_list("0.1:1:0.1", "--cg-x");
  if (mc_method) job.grid.yaw = {-5, 5};
  job.share = state.range(1) != 0 ? db::share_bytes : 0;
  const db::MonteCarlo mc(body, 2, 3);
  job.method = mc_method ? db::Method::mc : db::Method::exact;
  job.mc = mc_method ? &mc : nullptr;
  job.seed = 3;
  job.jobs = 1;
  job.quiet = true;
  NullTable t;
  for (auto _ : state) db::run_job(job, t.out);
  state.counters["cases"] = static_cast<double>(job.grid.size());
  state.counters["us_per_case"] = benchmark::Counter(
      static_cast<double>(job.grid.size()) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DbCentres)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Formatting and writing the 10^5 rows alone, with values like the capsule's: a whole table (0),
// a shard part (1), whose rows end with the provenance and the digest of the row, and a whole
// table with the 84 derivative columns (2).
void BM_DbTableWriting(benchmark::State& state) {
  const db::Grid g = big_grid();
  db::Values v;
  for (std::size_t i = 0; i < 13; ++i) v.aeroc[i] = 1.0 / (3.0 + static_cast<double>(i));
  for (std::size_t i = 0; i < 15; ++i) v.err[i] = 1e-13 / (7.0 + static_cast<double>(i));
  v.area = 3.662981;
  v.area_yz = 2.9711788;
  if (state.range(0) == 2) {
    v.has_deriv = true;
    for (std::size_t i = 0; i < db::deriv_count; ++i) {
      v.deriv[i] = -1.0 / (5.0 + static_cast<double>(i));
      v.deriv_err[i] = 1e-12 / (11.0 + static_cast<double>(i));
    }
  }
  db::Tail tail;
  if (state.range(0) == 1) {
    db::Provenance p;
    p.build = db::build_id();
    p.grid = g.digest();
    p.lists = g.sizes();
    p.cases = g.size();
    tail.part = p.head();
  }
  NullTable t;
  std::string row;
  for (auto _ : state) {
    for (std::uint64_t k = 0; k < g.size(); ++k) {
      row.clear();
      db::append_row(row, db::RowInfo{k, g.at(k), 2.5, 3.1, db::Method::exact, std::nullopt}, v,
                     tail);
      t.out.write(row);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.size()));
}
BENCHMARK(BM_DbTableWriting)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A capsule database of 10^4 cases (10 Mach numbers x 1000 attitudes) on one thread, rows and
// all, without and with the derivatives (first argument 0, 1), every row integrating its own case
// (second argument 0) or the rows of an attitude sharing its integration (1): what
// --derivatives costs a whole run, formatting its longer rows included.
void BM_DbExactDerivatives(benchmark::State& state) {
  db::Job job;
  job.body = &capsule();
  job.grid = big_grid();
  job.grid.mach = db::parse_list("2:11:1", "--mach");
  job.method = db::Method::exact;
  job.derivatives = state.range(0) != 0;
  job.share = state.range(1) != 0 ? db::share_bytes : 0;
  job.jobs = 1;
  job.quiet = true;
  NullTable t;
  const auto kind = job.derivatives ? db::TableKind::derivatives : db::TableKind::values;
  for (auto _ : state) {
    t.out.write(db::header(false, false, kind));
    db::run_job(job, t.out);
  }
  state.counters["us_per_case"] = benchmark::Counter(
      static_cast<double>(job.grid.size()) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DbExactDerivatives)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The rows of a table of real capsule values, to be formatted one after the other: 80 cases in a
// row of the big grid as a run writes them (Mach 7, two pitch angles, every yaw angle at each), by
// the integrator or by 4 Monte Carlo trials of a tenth of the deck's samples, with the
// derivatives.
struct RowCases {
  std::vector<db::RowInfo> info;
  std::vector<db::Values> values;
};

const RowCases& row_cases(bool mc_method) {
  static const auto make = [](bool by_trials) {
    std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::string counts = "50000\n20000\n50000\n10000\n";
    text.replace(text.find(counts), counts.size(), "5000\n2000\n5000\n1000\n");
    static const db::Body reduced = db::read_body(text, "capsule.deck");
    const db::Grid g = big_grid();
    const db::MonteCarlo mc(reduced, 4, 7, true);
    const io::FlushToZero fp;
    RowCases rc;
    for (std::uint64_t i = 0; i < 80; ++i) {
      const std::uint64_t k = 5 * g.attitudes() + 12 * g.yaw.size() + i;
      const db::Point p = g.at(k);
      const geoms::Table& t = capsule().table;
      rc.info.push_back(db::RowInfo{k, p, t.area_ref, t.len_ref,
                                    by_trials ? db::Method::mc : db::Method::exact,
                                    by_trials ? std::optional<std::uint64_t>(7) : std::nullopt});
      if (by_trials) {
        std::vector<db::Partial> parts(mc.chunks());
        for (unsigned c = 0; c < mc.chunks(); ++c) mc.run_chunk(g.stream_of(k), p, c, parts[c]);
        rc.values.push_back(mc.finish(parts));
      } else {
        rc.values.push_back(db::exact_values(capsule(), p, true));
      }
    }
    return rc;
  };
  static const RowCases exact = make(false), mc = make(true);
  return mc_method ? mc : exact;
}

// Formatting one row into a reused buffer, as a worker finishes it (the writing aside), to be set
// against the case's computation (BM_QuadCapsule, BM_QuadCapsuleDerivatives). Arguments: the
// method (0 exact, 1 Monte Carlo), 1 with the derivative columns, 1 for a shard part's row (its
// provenance and digest).
void BM_RowFormat(benchmark::State& state) {
  const RowCases& rc = row_cases(state.range(0) != 0);
  std::vector<db::Values> values = rc.values;
  for (db::Values& v : values) v.has_deriv = state.range(1) != 0;
  db::Tail tail;
  if (state.range(2) == 1) {
    const db::Grid g = big_grid();
    db::Provenance p;
    p.build = db::build_id();
    p.kind = state.range(1) != 0 ? db::TableKind::derivatives : db::TableKind::values;
    p.grid = g.digest();
    p.lists = g.sizes();
    p.cases = g.size();
    p.method = rc.info[0].method;
    p.seed = rc.info[0].seed;
    tail.part = p.head();
  }
  const io::FlushToZero fp;
  std::string row;
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    row.clear();
    db::append_row(row, rc.info[i], values[i], tail);
    bytes += row.size();
    benchmark::DoNotOptimize(row.data());
    i = (i + 1) % values.size();
  }
  state.counters["bytes_per_row"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RowFormat)->ArgNames({"mc", "derivs", "part"})->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

// Monte Carlo: 150 capsule cases at the deck's attitude, 4 trials of 130 000 samples each; samples
// per second of wall time, to be set against the threads times BM_DbSampleLoop's one-thread rate.
void BM_DbMonteCarlo(benchmark::State& state) {
  const db::Body& body = capsule();
  db::Job job;
  job.body = &body;
  job.grid.mach = db::parse_list("2:151:1", "--mach");  // 150 cases at the deck's attitude
  job.grid.gamma = {1.2};
  job.grid.cg_x = {body.cond.cg[0]};
  job.grid.cg_y = {body.cond.cg[1]};
  job.grid.cg_z = {body.cond.cg[2]};
  job.grid.pitch = {-20};
  job.grid.yaw = {0};
  job.method = db::Method::mc;
  const db::MonteCarlo mc(body, 4, 1);
  job.mc = &mc;
  job.seed = 1;
  job.jobs = static_cast<unsigned>(state.range(0));
  job.quiet = true;
  NullTable t;
  double per_trial = 0;
  for (int b = 1; b <= body.table.nblk; ++b)
    per_trial += body.cond.nsmpb[static_cast<std::size_t>(b)];
  const double samples = per_trial * 4 * static_cast<double>(job.grid.size());
  for (auto _ : state) db::run_job(job, t.out);
  state.counters["samples_per_s"] =
      benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["per_thread"] = benchmark::Counter(samples / static_cast<double>(job.jobs),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DbMonteCarlo)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Monte Carlo with small trials, where setting up each case's and trial's generator counts: the
// capsule with a tenth of its deck's samples per block (13 000 per trial), 150 cases, 4 trials,
// one thread; samples per second of wall time.
void BM_DbMonteCarloSmallTrials(benchmark::State& state) {
  static const db::Body body = [] {
    db::Body b = capsule();
    for (int blk = 1; blk <= b.table.nblk; ++blk) b.cond.nsmpb[static_cast<std::size_t>(blk)] /= 10;
    return b;
  }();
  db::Job job;
  job.body = &body;
  job.grid.mach = db::parse_list("2:151:1", "--mach");
  job.grid.gamma = {1.2};
  job.grid.cg_x = {body.cond.cg[0]};
  job.grid.cg_y = {body.cond.cg[1]};
  job.grid.cg_z = {body.cond.cg[2]};
  job.grid.pitch = {-20};
  job.grid.yaw = {0};
  job.method = db::Method::mc;
  const db::MonteCarlo mc(body, 4, 1);
  job.mc = &mc;
  job.seed = 1;
  job.jobs = 1;
  job.quiet = true;
  NullTable t;
  double per_trial = 0;
  for (int b = 1; b <= body.table.nblk; ++b)
    per_trial += body.cond.nsmpb[static_cast<std::size_t>(b)];
  const double trials = 4 * static_cast<double>(job.grid.size());
  for (auto _ : state) db::run_job(job, t.out);
  state.counters["samples_per_trial"] = per_trial;
  state.counters["per_trial"] = benchmark::Counter(
      trials, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DbMonteCarloSmallTrials)->Unit(benchmark::kMillisecond)->UseRealTime();

// The vector sample loop on one thread over the capsule's blocks, one trial per iteration.
void BM_DbSampleLoop(benchmark::State& state) {
  const db::Body& body = capsule();
  const geoms::Table& t = body.table;
  const vorix::Frame f = vorix::frame_of(io::radians(-20), 0, body.cond.cg);
  std::vector<vorix::Block> blocks(static_cast<std::size_t>(t.nblk) + 1);
  for (int b = 1; b <= t.nblk; ++b)
    blocks[static_cast<std::size_t>(b)] = vorix::block_of(t, b, body.cond.cg);
  const io::FlushToZero fp;
  vorix::Rng rng(5);
  double per_trial = 0;
  for (auto _ : state) {
    for (int b = 1; b <= t.nblk; ++b) {
      vorix::Sums s;
      vorix::sample_block(blocks[static_cast<std::size_t>(b)], f,
                          body.cond.nsmpb[static_cast<std::size_t>(b)], rng, s, nullptr);
      benchmark::DoNotOptimize(s);
    }
  }
  for (int b = 1; b <= t.nblk; ++b) per_trial += body.cond.nsmpb[static_cast<std::size_t>(b)];
  state.counters["samples_per_s"] =
      benchmark::Counter(per_trial, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DbSampleLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
