// The worker pool of vorix-db and what it runs: a kind of work seen through a small interface
// (rows in order, each in chunks, finished into its text), its progress line, what the program
// says when a signal ends it, and the CPUs the process may use.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "report/report.h"

namespace db {

/// One kind of work for the pool: rows() rows written in row order, each computed in chunks()
/// chunks that may run on different threads, then finished into its text. The pool knows nothing
/// else of it: a new kind of work is a new class.
class Work {
 public:
  /// What a row holds from its chunks to its text. The pool keeps one for each row of its window
  /// and reuses it from row to row.
  class Row {
   public:
    virtual ~Row() = default;
  };

  virtual ~Work() = default;
  virtual std::uint64_t rows() const = 0;
  /// Chunks of every row, at least 1. The result must not depend on which thread ran which.
  virtual unsigned chunks() const = 0;
  /// A fresh row state for one slot of the window.
  virtual std::unique_ptr<Row> row() const = 0;
  /// Runs chunk `chunk` of row `r`. Chunks of one row may run at the same time on different
  /// threads: each touches only its own part of `state`.
  virtual void run(std::uint64_t r, unsigned chunk, Row& state) const = 0;
  /// Appends the text of row `r` (with its line end) to `text`, once all its chunks have run,
  /// on the thread that ran the last of them. It may wait for a row before it to be finished.
  virtual void finish(std::uint64_t r, Row& state, std::string& text) const = 0;
  /// The run stops (a failure, or a stop request): whatever waits for another row must stop
  /// waiting and throw.
  virtual void stop() const {}
};

/// A run ended by a stop request from outside before all its rows were written.
class Stopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Runs `work` on `jobs` worker threads and writes its rows to `out` in row order, with the
/// progress on standard error unless `quiet`. A failure of a worker stops the others and is
/// thrown here. A stop requested through `stop` (from another thread) ends the run as soon as
/// the workers have finished the chunk each is running: none starts another, no row is written
/// after it, and Stopped is thrown, unless every row had been written already. The rows written
/// before the request are whole rows, in order.
void run_work(const Work& work, unsigned jobs, bool quiet, report::Output& out,
              std::stop_token stop = {});

/// Progress of a run on standard error: a live line on a terminal, a plain line every few
/// seconds otherwise, nothing when quiet.
class Progress {
 public:
  Progress(std::uint64_t rows, std::uint64_t units, bool quiet);
  /// `rows` rows written, `units` of the work units done.
  void update(std::uint64_t rows, std::uint64_t units);
  /// Ends the live line.
  void finish();

 private:
  void show(std::uint64_t rows, double frac, double elapsed);
  std::uint64_t rows_, units_;
  bool quiet_, tty_;
  double start_, last_;
  bool shown_ = false;
};

/// Has a signal from outside that ends the program (Ctrl-C, kill, a hang-up, a CPU or file-size
/// limit) say on standard error how far the run got and what became of its output: "vorix-db:
/// interrupted by SIGINT after R of N cases: OUTCOME", or "... before the run started" until this
/// is called with the run's `cases`. The first call installs the handlers
/// (report::on_fatal_signal), which also remove the temporary files; a program calls it with 0
/// cases at its start.
void say_on_signal(std::uint64_t cases, const std::string& outcome);

/// How many of the run's cases are done, for that line (Progress::update keeps it).
void signal_progress(std::uint64_t done);

/// The CPUs the process may use: its affinity mask, bounded by a cgroup (v2 or v1) CPU quota.
unsigned usable_cpus();

}  // namespace db
