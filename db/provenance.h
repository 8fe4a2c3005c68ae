// The provenance of a shard part, the last field of its rows, and the digest of a row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/format.h"
#include "db/grid.h"
#include "db/method.h"

namespace db {

/// The provenance of a shard part, the last field of each of its rows: the table format, the
/// build, the kind of table (with the pitch range of a trim table), the digests of the deck and
/// the grid, the lengths of the grid's seven lists, the number of cases, the method, the trials
/// and seed (Monte Carlo), the shard and the row's digest.
struct Provenance {
  int format = table_format;
  std::string build;
  TableKind kind = TableKind::values;
  std::array<double, 2> range{};  //!< the pitch range of a trim table [deg]
  std::uint64_t deck = 0, grid = 0, cases = 0;
  std::array<std::uint64_t, 7> lists{};
  Method method = Method::exact;
  int trials = 0;
  std::optional<std::uint64_t> seed;
  Shard shard;
  std::uint64_t row = 0;  //!< digest of the bytes of the row before it
  /// The field up to the row digest, ending in "row=": the same on every row of a part.
  std::string head() const;
  std::string text() const;
  /// The table format a provenance field was written in: table_format and later ones from their
  /// "format=N" field, 1 for the fields of the earlier layout (from "deck="), 0 for anything else.
  static int format_of(std::string_view s);
  /// Parses a provenance field of this format; nullopt when it is not one.
  static std::optional<Provenance> parse(std::string_view s);
};

/// The 64-bit XXH3 digest of `bytes` (xxHash, seed 0): the row digest of the provenance.
std::uint64_t row_digest(std::string_view bytes);

}  // namespace db
