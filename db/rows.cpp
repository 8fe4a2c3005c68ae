// The rows of a table as work for the pool: one case of the grid per row, by the deterministic
// integration (one chunk) or by the Monte Carlo trials (chunks of trials folded in order), each
// row finished into its CSV text or into the columns of a table in memory.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/columns.h"
#include "db/db.h"
#include "db/pool.h"

namespace db {

namespace {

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
    return RowInfo{k, job_.grid.at(k), job_.method, job_.seed};
  }
  void append(std::uint64_t r, const Values& v, std::string& text) const {
    if (columns_)
      columns_->put(r, info(r), v);
    else
      append_row(text, info(r), v, job_.tail ? *job_.tail : no_tail_);
  }
  const Job& job_;

 private:
  Columns* columns_;
  std::uint64_t rows_;
  const Tail no_tail_;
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
  MonteCarloRows(const Job& job, const MonteCarlo& mc, Columns* columns)
      : CaseRows(job, columns), mc_(mc) {}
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

// The rows of the job's method, to `out` or into `columns`.
void run_rows(const Job& job, Columns* columns, report::Output& out) {
  if (job.method == Method::mc) {
    if (!job.mc) throw std::logic_error("Monte Carlo job without setup");
    run_work(MonteCarloRows(job, *job.mc, columns), job.jobs, job.quiet, out, job.stop);
  } else {
    run_work(ExactRows(job, columns), job.jobs, job.quiet, out, job.stop);
  }
}

}  // namespace

void run_job(const Job& job, report::Output& out) { run_rows(job, nullptr, out); }

void run_job(const Job& job, Columns& columns) {
  if ((job.tail && (!job.tail->part.empty() || !job.tail->warnings.empty())) ||
      job.shard.count != 1 || columns.rows() != job.grid.size())
    throw std::logic_error("columns for a whole table only, a row for each case");
  // The rows leave no text: nothing reaches this output.
  std::string none;
  report::Output out;
  out.capture(&none, "the columns");
  run_rows(job, &columns, out);
}

}  // namespace db
