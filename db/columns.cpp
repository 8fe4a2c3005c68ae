// The rows of a run as columns in memory, and their CSV.
#include "db/columns.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/method.h"
#include "db/row.h"
#include "db/values.h"
#include "io/fpmode.h"

namespace db {

namespace {

// Holds a run's rows column by column and turns them back into the table's CSV. put() reduces a
// row to its numbers, checks them, then scatters them over the columns; write_csv() gathers each
// row again and formats it through append_row(). Both index one block of doubles by column * rows_
// + row, and a byte of flags per row carries what the numbers alone don't tell.
constexpr unsigned char modified_flag = 1, err_flag = 2;

constexpr std::size_t most_columns = RowNumbers::count + 2 * deriv_count;

// The rows, when their columns can be sized at all.
std::uint64_t sized(std::uint64_t rows) {
  // Dividing the limit keeps the later size products from wrapping to a small allocation.
  if (rows > std::numeric_limits<std::size_t>::max() / (8 * (most_columns + 2)))
    throw std::bad_alloc();
  return rows;
}

}  // namespace

// The arrays start uninitialized, so every row needs its put() before it is read. count() reads
// derivatives_, which therefore has to be declared before numbers_.
Columns::Columns(std::uint64_t rows, Method method, std::optional<std::uint64_t> seed,
                 std::string warnings, bool derivatives)
    : rows_(sized(rows)),
      method_(method),
      seed_(seed),
      warnings_(std::move(warnings)),
      derivatives_(derivatives),
      cases_(new std::uint64_t[rows]),
      numbers_(new double[rows * count()]),
      flags_(new unsigned char[rows]) {}

// The table also has case, method and seed, which aren't numbers here, hence the shift: i =
// RowNumbers::count gives dCD_dpitch.
const std::string& Columns::name(std::size_t i) {
  if (i < RowNumbers::count) {
    static const std::vector<std::string> names = [] {
      std::vector<std::string> n;
      for (std::size_t j = 0; j < RowNumbers::count; ++j) n.push_back(RowNumbers::name(j));
      return n;
    }();
    return names.at(i);
  }
  // The derivative columns follow the values' in the table, the errors after the derivatives.
  return column_names(TableKind::derivatives)
      .at(column_names(TableKind::values).size() + i - RowNumbers::count);
}

void Columns::put(std::uint64_t r, const RowInfo& info, const Values& v) {
  if (v.has_deriv != derivatives_)
    throw std::logic_error("a row with or without derivatives unlike its columns");
  const RowNumbers n = row_numbers(info, v);
  // Must precede the first store, so that a throw leaves the row untouched.
  check_row(info, n, derivatives_ ? &v : nullptr);
  cases_[r] = info.k;
  // With 100 rows, number 2 of row 5 lands at 205.
  for (std::size_t i = 0; i < RowNumbers::count; ++i) numbers_[i * rows_ + r] = n.x[i];
  if (derivatives_) {
    double* d = numbers_.get() + RowNumbers::count * rows_ + r;
    for (std::size_t i = 0; i < deriv_count; ++i) {
      d[i * rows_] = v.deriv[i];
      // No error estimate (a single trial): an empty field, as the other errors'.
      d[(deriv_count + i) * rows_] =
          n.has_err ? v.deriv_err[i] : std::numeric_limits<double>::quiet_NaN();
    }
  }
  // Kept because append_row() picks the fields to leave empty by these flags, not by NaN.
  flags_[r] =
      static_cast<unsigned char>((n.modified ? modified_flag : 0) | (n.has_err ? err_flag : 0));
}

void Columns::write_csv(report::Output& out) const {
  // The floating-point mode in which the rows of vorix-db are written.
  const io::FlushToZero fp_mode;
  out.write(
      header(!warnings_.empty(), false, derivatives_ ? TableKind::derivatives : TableKind::values));
  const Tail tail{warnings_, {}};
  std::string text;
  RowNumbers n;
  Values d;
  d.has_deriv = derivatives_;
  for (std::uint64_t r = 0; r < rows_; ++r) {
    for (std::size_t i = 0; i < RowNumbers::count; ++i) n.x[i] = numbers_[i * rows_ + r];
    n.modified = (flags_[r] & modified_flag) != 0;
    n.has_err = (flags_[r] & err_flag) != 0;
    if (derivatives_) {
      const double* x = numbers_.get() + RowNumbers::count * rows_ + r;
      for (std::size_t i = 0; i < deriv_count; ++i) {
        d.deriv[i] = x[i * rows_];
        d.deriv_err[i] = x[(deriv_count + i) * rows_];
      }
    }
    text.clear();
    // The blank Point and zero references are harmless: append_row() takes those values from n.
    append_row(text, RowInfo{cases_[r], Point{}, 0, 0, method_, seed_}, n, tail,
               derivatives_ ? &d : nullptr);
    out.write(text);
  }
}

}  // namespace db
