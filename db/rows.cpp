// The rows of a table as work for the pool: one case of the grid per row, by the deterministic
// integration (one chunk) or by the Monte Carlo trials (chunks of trials folded in order), each
// row finished into its CSV text or into the columns of a table in memory.
//
// Rows share integrations. The deterministic integration depends on the attitude alone: an
// attitude integrated for one row is kept (up to a memory budget, for the rest of the run) and
// moved to the centre of gravity of every other row at it, whatever its Mach number and gamma.
// The Monte Carlo trials of the rows that differ only in the centre of gravity draw from the same
// streams: the first of them in the shard (the producer) keeps its trials' raw sums, forms the
// values of the others from them, and hands them over; the others (its consumers) draw nothing
// and wait for them. A consumer waits only on a row before it, whose chunks have all been taken
// by workers that never wait, so the pool always moves on.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/body.h"
#include "db/columns.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/pool.h"
#include "db/row.h"
#include "db/values.h"
#include "io/angles.h"
#include "quadrature/quadrature.h"

namespace db {

namespace {

// Along a dimension whose neighbouring values lie `stride` cases apart, the shard (the cases k
// with k mod N fixed) holds every P-th value of those of a case, P = N / gcd(stride, N).
std::uint64_t in_shard_step(const Shard& shard, std::uint64_t stride) {
  return shard.count / std::gcd(stride, shard.count);
}

// Whether the deterministic rows keep their attitudes' integrations: an attitude recurs at every
// Mach number, gamma and centre of gravity, and they are worth keeping when it recurs in the
// shard.
bool exact_shares(const Grid& g, const Shard& shard, std::size_t share) {
  const std::uint64_t a = g.attitudes();
  return share > 0 && g.size() / a > in_shard_step(shard, a);
}

// Whether the Monte Carlo rows of one stream share its trials: more than one of its centres of
// gravity in the shard, and the values producers hold for their consumers (from a producer's end
// to its last consumer's: at most about the values of every centre of gravity at every attitude)
// within the memory for sharing.
bool mc_shares(const Grid& g, const Shard& shard, std::size_t share) {
  return share > 0 && g.centres() > in_shard_step(shard, g.attitudes()) &&
         g.attitudes() <= share / sizeof(Values) / g.centres();
}

// What every kind of row shares: the case of each row, and where a row goes: its text, or its
// row of the columns.
class CaseRows : public Work {
 public:
  CaseRows(const Job& job, Columns* columns)
      : job_(job), columns_(columns), rows_(job.shard.rows(job.grid.size())) {}
  std::uint64_t rows() const override { return rows_; }

 protected:
  RowInfo info(std::uint64_t r) const {
    const std::uint64_t k = job_.shard.case_of(r);
    const geoms::Table& t = job_.body->table;
    return RowInfo{k, job_.grid.at(k), t.area_ref, t.len_ref, job_.method, job_.seed};
  }
  void append(std::uint64_t r, const RowInfo& info, const Values& v, std::string& text) const {
    if (columns_)
      columns_->put(r, info, v);
    else
      append_row(text, info, v, job_.tail ? *job_.tail : no_tail_);
  }
  const Job& job_;

 private:
  Columns* columns_;
  std::uint64_t rows_;
  const Tail no_tail_;
};

// ---------------------------------------------------------------------------------------------
// The deterministic integration: a row in one piece.

// Integrations by attitude, kept for the run within a budget of bytes; an attitude that does not
// fit is integrated again by every row at it. Split into stripes, each with its own lock, so that
// workers that look up different attitudes rarely wait for each other.
class Attitudes {
 public:
  explicit Attitudes(std::size_t budget) : left_(static_cast<std::int64_t>(budget)) {}

  std::shared_ptr<const quad::Result> find(std::uint64_t key) const {
    Stripe& s = stripes_[key % stripes_.size()];
    const std::lock_guard lock(s.m);
    const auto it = s.map.find(key);
    return it == s.map.end() ? nullptr : it->second;
  }

  void offer(std::uint64_t key, const quad::Result& r) {
    const auto bytes = static_cast<std::int64_t>(bytes_of(r));
    if (left_.fetch_sub(bytes) < bytes) {
      left_.fetch_add(bytes);
      return;
    }
    auto copy = std::make_shared<const quad::Result>(r);
    Stripe& s = stripes_[key % stripes_.size()];
    const std::lock_guard lock(s.m);
    if (!s.map.emplace(key, std::move(copy)).second) left_.fetch_add(bytes);  // another worker's
  }

 private:
  static std::size_t bytes_of(const quad::Result& r) {
    return sizeof(quad::Result) + 128 +
           r.raw.size() *
               (2 * sizeof(vorix::Sums) + sizeof(quad::Bounds) + 2 * sizeof(vorix::BlockValues));
  }
  struct Stripe {
    std::mutex m;
    std::unordered_map<std::uint64_t, std::shared_ptr<const quad::Result>> map;
  };
  mutable std::array<Stripe, 64> stripes_;
  std::atomic<std::int64_t> left_;
};

class ExactRows final : public CaseRows {
 public:
  ExactRows(const Job& job, Columns* columns) : CaseRows(job, columns) {
    if (exact_shares(job.grid, job.shard, job.share)) attitudes_.emplace(job.share);
  }
  unsigned chunks() const override { return 1; }
  std::unique_ptr<Row> row() const override { return std::make_unique<State>(); }
  void run(std::uint64_t r, unsigned, Row& state) const override {
    State& s = static_cast<State&>(state);
    s.info = info(r);
    const Point& p = s.info.p;
    const geoms::Table& t = job_.body->table;
    // One result per thread, its storage reused from case to case.
    thread_local quad::Result q;
    const std::uint64_t key = s.info.k % job_.grid.attitudes();
    const auto from = attitudes_ ? attitudes_->find(key) : nullptr;
    if (from) {
      quad::move_cg(t, *from, p.cg, q);
    } else {
      quad::Options o;
      o.derivatives = job_.derivatives;
      quad::integrate(t, quad::Case{io::radians(p.pitch_deg), io::radians(p.yaw_deg), p.cg}, q, o);
      if (attitudes_) attitudes_->offer(key, q);
    }
    s.values = values_of(q);
  }
  void finish(std::uint64_t r, Row& state, std::string& text) const override {
    const State& s = static_cast<State&>(state);
    append(r, s.info, s.values, text);
  }

 private:
  struct State final : Row {
    RowInfo info;
    Values values;
  };
  mutable std::optional<Attitudes> attitudes_;
};

// ---------------------------------------------------------------------------------------------
// The Monte Carlo method: the trials of a row in the chunks the method sets, each with its own
// partial sums, folded in chunk order.

class MonteCarloRows final : public CaseRows {
 public:
  MonteCarloRows(const Job& job, const MonteCarlo& mc, Columns* columns)
      : CaseRows(job, columns), mc_(mc) {
    step_ = in_shard_step(job.shard, job.grid.attitudes());
    share_ = mc_shares(job.grid, job.shard, job.share);
  }
  unsigned chunks() const override { return mc_.chunks(); }
  std::unique_ptr<Row> row() const override { return std::make_unique<State>(mc_.chunks()); }

  void run(std::uint64_t r, unsigned chunk, Row& state) const override {
    State& s = static_cast<State&>(state);
    {
      const std::lock_guard lock(s.m);
      if (!s.prepared) prepare(r, s);
    }
    if (s.role == Role::consumer) return;
    mc_.run_chunk(s.stream, s.info.p, *s.set, chunk, s.parts[chunk], s.role == Role::producer);
  }

  void finish(std::uint64_t r, Row& state, std::string& text) const override {
    State& s = static_cast<State&>(state);
    if (s.role == Role::consumer) {
      append(r, s.info, take(s), text);
    } else {
      append(r, s.info, mc_.finish(s.parts), text);
      if (s.role == Role::producer) publish(s);
    }
    s.prepared = false;
    s.set.reset();
    s.shared.reset();
  }

  void stop() const override {
    stopped_.store(true);
    const std::lock_guard lock(map_m_);
    for (auto& [key, e] : shared_) {
      const std::lock_guard elock(e->m);
      e->cv.notify_all();
    }
  }

 private:
  enum class Role { plain, producer, consumer };

  // The values a producer hands over to its consumers, by their place among them.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::vector<Values> values;
    std::uint64_t takers = 0;  // consumers that have not taken theirs
  };

  struct State final : Row {
    explicit State(unsigned chunks) : parts(chunks) {}
    std::vector<Partial> parts;
    std::mutex m;  // the first chunk to run prepares the row
    bool prepared = false;
    RowInfo info;
    std::uint64_t stream = 0;
    Role role = Role::plain;
    std::uint64_t first = 0, count = 1, place = 0;  // centres of gravity of the stream here
    std::optional<vorix::BlockSet> set;
    std::shared_ptr<Shared> shared;
  };

  void prepare(std::uint64_t r, State& s) const {
    s.info = info(r);
    const Grid& g = job_.grid;
    s.stream = g.stream_of(s.info.k);
    s.role = Role::plain;
    if (share_) {
      // The centres of gravity of this stream whose cases lie in the shard: first, first + step,
      // ... below centres().
      const std::uint64_t c = g.centre_of(s.info.k);
      s.first = c % step_;
      s.count = (g.centres() - 1 - s.first) / step_ + 1;
      s.place = (c - s.first) / step_;
      if (s.count > 1) {
        s.role = s.place == 0 ? Role::producer : Role::consumer;
        s.shared = shared_of(s.stream, s.count - 1);
      }
    }
    if (s.role != Role::consumer) s.set.emplace(mc_.blocks(s.info.p.cg));
    s.prepared = true;
  }

  std::shared_ptr<Shared> shared_of(std::uint64_t stream, std::uint64_t takers) const {
    const std::lock_guard lock(map_m_);
    auto& e = shared_[stream];
    if (!e) {
      e = std::make_shared<Shared>();
      e->takers = takers;
    }
    return e;
  }

  // The producer's consumers' values, from its trials' raw sums.
  void publish(State& s) const {
    const Grid& g = job_.grid;
    std::vector<Values> values(s.count - 1);
    for (std::uint64_t j = 1; j < s.count; ++j) {
      const Point p = g.at(g.with_centre(s.info.k, s.first + j * step_));
      values[j - 1] = mc_.finish_at(s.parts, mc_.blocks(p.cg), p);
    }
    const std::lock_guard lock(s.shared->m);
    s.shared->values = std::move(values);
    s.shared->ready = true;
    s.shared->cv.notify_all();
  }

  Values take(State& s) const {
    Shared& e = *s.shared;
    Values v;
    {
      std::unique_lock lock(e.m);
      e.cv.wait(lock, [&] { return e.ready || stopped_.load(); });
      if (!e.ready) throw std::runtime_error("the run stopped");  // the pool's failure stands
      v = e.values[s.place - 1];
    }
    const std::lock_guard lock(map_m_);
    if (--e.takers == 0) shared_.erase(s.stream);
    return v;
  }

  const MonteCarlo& mc_;
  std::uint64_t step_ = 1;
  bool share_ = false;
  mutable std::mutex map_m_;
  mutable std::unordered_map<std::uint64_t, std::shared_ptr<Shared>> shared_;
  mutable std::atomic<bool> stopped_{false};
};

// The rows of the job's method, to `out` or into `columns`.
void run_rows(const Job& job, Columns* columns, report::Output& out) {
  // A list left empty (a grid filled by hand) would make a grid without a case.
  if (job.grid.size() == 0)
    throw std::logic_error("a grid with an empty list: give every list at least one value");
  if (job.trim) {
    if (columns) throw std::logic_error("a trim table has no columns in memory");
    run_work(*trim_work(job), job.jobs, job.quiet, out, job.stop);
  } else if (job.method == Method::mc) {
    if (!job.mc) throw std::logic_error("Monte Carlo job without setup");
    if (job.mc->derivatives() != job.derivatives)
      throw std::logic_error("a Monte Carlo set-up that does not take the job's derivatives");
    run_work(MonteCarloRows(job, *job.mc, columns), job.jobs, job.quiet, out, job.stop);
  } else {
    run_work(ExactRows(job, columns), job.jobs, job.quiet, out, job.stop);
  }
}

}  // namespace

double own_rows(const Grid& grid, const Shard& shard, Method method, std::size_t share) {
  const double rows = static_cast<double>(shard.rows(grid.size()));
  if (rows == 0) return 0;
  const double a = static_cast<double>(grid.attitudes());
  if (method == Method::exact) return exact_shares(grid, shard, share) ? std::min(rows, a) : rows;
  if (!mc_shares(grid, shard, share)) return rows;
  // One producer for the centres of gravity of a stream in the shard.
  const auto per_stream =
      static_cast<double>((grid.centres() + in_shard_step(shard, grid.attitudes()) - 1) /
                          in_shard_step(shard, grid.attitudes()));
  return std::ceil(rows / per_stream);
}

void run_job(const Job& job, report::Output& out) { run_rows(job, nullptr, out); }

void run_job(const Job& job, Columns& columns) {
  if ((job.tail && (!job.tail->part.empty() || job.tail->warnings != columns.warnings())) ||
      job.shard.count != 1 || columns.rows() != job.grid.size())
    throw std::logic_error(
        "columns for a whole table only, a row for each case, with the job's deck warnings");
  if (job.derivatives != columns.derivatives())
    throw std::logic_error("columns with derivatives for a job with them, and only then");
  // The rows leave no text: nothing reaches this output.
  std::string none;
  report::Output out;
  out.capture(&none, "the columns");
  run_rows(job, &columns, out);
}

}  // namespace db
