// A table held in memory as columns, for callers that take the numbers rather than the text (the
// Python package): the rows a run would write, each number the double that its text in the CSV
// reads back as, and that CSV written from them through the same row layout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/job.h"
#include "db/method.h"
#include "db/row.h"
#include "db/values.h"
#include "report/report.h"

namespace db {

/// The rows of a run as columns: the case numbers, and one array of doubles per number of
/// RowNumbers, an empty field held as NaN; with the derivatives, one more per derivative and one
/// per derivative's error after them, in the order of the table's columns.
class Columns {
 public:
  /// Room for `rows` rows of a run of `method`, `seed` that of a Monte Carlo run; `warnings` the
  /// deck_warnings field of a deck whose warnings were allowed (warnings_field()), empty for none;
  /// `derivatives`: the rows hold the derivatives (a run with them).
  Columns(std::uint64_t rows, Method method, std::optional<std::uint64_t> seed,
          std::string warnings = {}, bool derivatives = false);

  std::uint64_t rows() const { return rows_; }
  Method method() const { return method_; }
  std::optional<std::uint64_t> seed() const { return seed_; }
  /// The deck_warnings field of every row; empty: the table has no such column.
  const std::string& warnings() const { return warnings_; }
  bool derivatives() const { return derivatives_; }
  /// The numeric columns: those of RowNumbers, then, with the derivatives, the deriv_count
  /// derivatives and their errors.
  std::size_t count() const { return RowNumbers::count + (derivatives_ ? 2 * deriv_count : 0); }
  /// The name of column(i) in the table.
  static const std::string& name(std::size_t i);
  /// The case number of each row.
  const std::uint64_t* cases() const { return cases_.get(); }
  /// Number i of RowNumbers (i < RowNumbers::count), or derivative i - RowNumbers::count (then
  /// their errors), one per row.
  const double* column(std::size_t i) const { return numbers_.get() + i * rows_; }

  /// Stores row r. Different rows may be stored at the same time from different threads. Throws
  /// CaseError, storing nothing, for a value that the table's CSV cannot hold (check_row).
  void put(std::uint64_t r, const RowInfo& info, const Values& v);
  /// The header and every row stored, as vorix-db writes the run's whole table.
  void write_csv(report::Output& out) const;

 private:
  std::uint64_t rows_;
  Method method_;
  std::optional<std::uint64_t> seed_;
  std::string warnings_;
  bool derivatives_;
  std::unique_ptr<std::uint64_t[]> cases_;
  std::unique_ptr<double[]> numbers_;       // column after column
  std::unique_ptr<unsigned char[]> flags_;  // per row: modified, has_err
};

/// Computes the job's rows (a whole table: no shard, no provenance; the deck warnings of its tail,
/// if any, those of the columns; derivatives when the columns hold them) into `columns`, which has
/// a row for each. A stop request through
/// the job ends it with Stopped, the columns then partly filled.
void run_job(const Job& job, Columns& columns);

}  // namespace db
