// The rows of a run as columns in memory, and their CSV.
#include "db/columns.h"

#include <limits>
#include <new>
#include <string>
#include <utility>

#include "io/io.h"

namespace db {

namespace {

constexpr unsigned char modified_flag = 1, err_flag = 2;

// The rows, when their columns can be sized at all.
std::uint64_t sized(std::uint64_t rows) {
  if (rows > std::numeric_limits<std::size_t>::max() / (8 * (RowNumbers::count + 2)))
    throw std::bad_alloc();
  return rows;
}

}  // namespace

Columns::Columns(std::uint64_t rows, Method method, std::optional<std::uint64_t> seed,
                 std::string warnings)
    : rows_(sized(rows)),
      method_(method),
      seed_(seed),
      warnings_(std::move(warnings)),
      cases_(new std::uint64_t[rows]),
      numbers_(new double[rows * RowNumbers::count]),
      flags_(new unsigned char[rows]) {}

void Columns::put(std::uint64_t r, const RowInfo& info, const Values& v) {
  const RowNumbers n = row_numbers(info, v);
  check_row(info, n);
  cases_[r] = info.k;
  for (std::size_t i = 0; i < RowNumbers::count; ++i) numbers_[i * rows_ + r] = n.x[i];
  flags_[r] =
      static_cast<unsigned char>((n.modified ? modified_flag : 0) | (n.has_err ? err_flag : 0));
}

void Columns::write_csv(report::Output& out) const {
  // The floating-point mode in which the rows of vorix-db are written.
  const io::FlushToZero fp_mode;
  out.write(header(!warnings_.empty(), false));
  const Tail tail{warnings_, {}};
  std::string text;
  RowNumbers n;
  for (std::uint64_t r = 0; r < rows_; ++r) {
    for (std::size_t i = 0; i < RowNumbers::count; ++i) n.x[i] = numbers_[i * rows_ + r];
    n.modified = (flags_[r] & modified_flag) != 0;
    n.has_err = (flags_[r] & err_flag) != 0;
    text.clear();
    append_row(text, RowInfo{cases_[r], Point{}, 0, 0, method_, seed_}, n, tail);
    out.write(text);
  }
}

}  // namespace db
