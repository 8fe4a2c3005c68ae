// The trim table as work for the pool: a unit per combination of Mach number, gamma, centre of
// gravity and yaw, the trim search of quadrature/trim.h at its yaw and centre of gravity, and its
// rows, one per trim point (or one with empty trim fields), finished into its text.
//
// The search depends on the yaw and the centre of gravity alone: the first combination of each to
// run it keeps its trim points for the others, whatever their Mach number and gamma, within a
// budget of memory; beyond it, each combination searches for itself. The rows are the same
// either way, on any thread and in any shard.
#include "quadrature/trim.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/body.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/pool.h"
#include "db/row.h"

namespace db {

namespace {

class TrimRows final : public Work {
 public:
  explicit TrimRows(const Job& job) : job_(job), rows_(job.shard.rows(job.grid.size())) {
    const Grid& g = job.grid;
    keys_ = g.centres() * g.yaw.size();
    // Worth keeping when a key recurs (another Mach number or gamma) and the keys fit the budget
    // at a few trim points each.
    if (g.size() / keys_ > 1 && keys_ <= job.share / sizeof(Entry))
      entries_ = std::vector<Entry>(keys_);
  }

  std::uint64_t rows() const override { return rows_; }
  unsigned chunks() const override { return 1; }
  std::unique_ptr<Row> row() const override { return std::make_unique<State>(); }

  void run(std::uint64_t r, unsigned, Row& state) const override {
    State& s = static_cast<State&>(state);
    const std::uint64_t k = job_.shard.case_of(r);
    const geoms::Table& t = job_.body->table;
    s.info = RowInfo{k, job_.grid.at(k), t.area_ref, t.len_ref, Method::exact, std::nullopt};
    if (entries_.empty()) {
      s.points = search(s.info.p);
      return;
    }
    Entry& e = entries_[k % keys_];
    std::call_once(e.once, [&] { e.points = search(s.info.p); });
    s.points = e.points;
  }

  void finish(std::uint64_t, Row& state, std::string& text) const override {
    const State& s = static_cast<State&>(state);
    const Tail& tail = job_.tail ? *job_.tail : no_tail_;
    if (s.points.empty()) append_trim_row(text, s.info, nullptr, tail);
    for (std::size_t i = 0; i < s.points.size(); ++i)
      append_trim_row(text, s.info, &s.points[i], tail, i, i + 1 == s.points.size());
  }

 private:
  std::vector<quad::TrimPoint> search(const Point& p) const {
    quad::TrimCase c;
    c.yaw_deg = p.yaw_deg;
    c.cg = p.cg;
    c.pitch_lo_deg = (*job_.trim)[0];
    c.pitch_hi_deg = (*job_.trim)[1];
    return quad::trim_points(job_.body->table, c);
  }

  struct State final : Row {
    RowInfo info;
    std::vector<quad::TrimPoint> points;
  };
  struct Entry {
    std::once_flag once;
    std::vector<quad::TrimPoint> points;
  };

  const Job& job_;
  std::uint64_t rows_, keys_ = 1;
  mutable std::vector<Entry> entries_;
  const Tail no_tail_;
};

}  // namespace

std::unique_ptr<Work> trim_work(const Job& job) {
  if (!job.trim || job.method != Method::exact)
    throw std::logic_error("a trim job needs a pitch range and the exact method");
  return std::make_unique<TrimRows>(job);
}

}  // namespace db
