// The rows of a table as work for the pool: one case of the grid per row, by the deterministic
// integration (one chunk) or by the Monte Carlo trials (chunks of trials folded in order).
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/pool.h"

namespace db {

namespace {

// What every kind of row shares: the case of each row and how its text is laid out.
class CaseRows : public Work {
 public:
  explicit CaseRows(const Job& job) : job_(job), rows_(job.shard.rows(job.grid.size())) {}
  std::uint64_t rows() const override { return rows_; }

 protected:
  RowInfo info(std::uint64_t r) const {
    const std::uint64_t k = job_.shard.case_of(r);
    return RowInfo{k, job_.grid.at(k), job_.method, job_.seed};
  }
  void append(std::uint64_t r, const Values& v, std::string& text) const {
    append_row(text, info(r), v, job_.part);
  }
  const Job& job_;

 private:
  std::uint64_t rows_;
};

// The deterministic integration: a row in one piece.
class ExactRows final : public CaseRows {
 public:
  using CaseRows::CaseRows;
  unsigned chunks() const override { return 1; }
  std::unique_ptr<Row> row() const override { return std::make_unique<State>(); }
  void run(std::uint64_t r, unsigned, Row& state) const override {
    static_cast<State&>(state).values = exact_values(*job_.body, info(r).p);
  }
  void finish(std::uint64_t r, Row& state, std::string& text) const override {
    append(r, static_cast<State&>(state).values, text);
  }

 private:
  struct State final : Row {
    Values values;
  };
};

// The Monte Carlo method: the trials of a row in the chunks the method sets, each with its own
// partial sums, folded in chunk order.
class MonteCarloRows final : public CaseRows {
 public:
  MonteCarloRows(const Job& job, const MonteCarlo& mc) : CaseRows(job), mc_(mc) {}
  unsigned chunks() const override { return mc_.chunks(); }
  std::unique_ptr<Row> row() const override { return std::make_unique<State>(mc_.chunks()); }
  void run(std::uint64_t r, unsigned chunk, Row& state) const override {
    const RowInfo i = info(r);
    mc_.run_chunk(i.k, i.p, chunk, static_cast<State&>(state).parts[chunk]);
  }
  void finish(std::uint64_t r, Row& state, std::string& text) const override {
    append(r, mc_.finish(static_cast<State&>(state).parts), text);
  }

 private:
  struct State final : Row {
    explicit State(unsigned chunks) : parts(chunks) {}
    std::vector<Partial> parts;
  };
  const MonteCarlo& mc_;
};

}  // namespace

void run_job(const Job& job, report::Output& out) {
  if (job.method == Method::mc) {
    if (!job.mc) throw std::logic_error("Monte Carlo job without setup");
    run_work(MonteCarloRows(job, *job.mc), job.jobs, job.quiet, out);
  } else {
    run_work(ExactRows(job), job.jobs, job.quiet, out);
  }
}

}  // namespace db
