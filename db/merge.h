// vorix-db merge: shard parts joined into the table a single run writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report.h"

namespace db {

/// One part to merge: its name in messages and an open descriptor to read it from.
struct PartFile {
  std::string name;
  int fd = -1;
};

/// Joins shard parts into the table a single run writes, streaming: every part is read once, all
/// of them in step, and each row is checked and written to `out` as it comes, in case order. It
/// checks, before the first row is written, that the parts are of this format and build, of one
/// deck, grid, method, trials, seed and shard count, and that every shard is there once; and then
/// of every row its digest, its case number (rows in order), its values, and its grid values
/// against the grid the provenance names (the lists rebuilt from the rows must have its digest).
/// Throws UsageError naming the part, the line and the case of the first fault, io::DeckError when
/// a part cannot be read; what went to `out` is then to be abandoned. A signal that ends the merge
/// says how far it got and then `outcome` (say_on_signal). Returns the rows written.
std::uint64_t merge_parts(const std::vector<PartFile>& parts, report::Output& out,
                          const std::string& outcome = "the merged table is incomplete");

}  // namespace db
