// The merge of shard parts: every row checked against the first part's provenance, each case
// exactly once, the rows joined in case order under the plain header.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"

namespace db {

namespace {

std::string_view method_name(Method m) { return m == Method::exact ? "exact" : "mc"; }

std::string seed_text(const std::optional<std::uint64_t>& s) {
  return s ? std::to_string(*s) : std::string("none");
}

}  // namespace

void merge_parts(const std::vector<std::string>& names, const std::vector<std::string>& texts,
                 std::string& out) {
  const std::string plain = header(false), with_part = header(true);
  std::size_t columns = 1;
  for (char c : with_part) columns += c == ',';
  std::optional<Provenance> ref;
  std::string ref_name;
  struct Entry {
    std::uint64_t k;
    std::size_t part;
    std::string_view row;  // without its provenance field
  };
  std::vector<Entry> rows;

  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& name = names[i];
    const std::string_view text = texts[i];
    const auto fail = [&name](const std::string& what) { throw UsageError(name + ": " + what); };
    if (text.empty()) fail("empty file, not a vorix-db part");
    const std::size_t eol = text.find('\n');
    const std::string_view first =
        text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
    if (first == plain) fail("a table without provenance, not a shard part (made without --shard)");
    if (first != with_part) fail("not a vorix-db part (its first line is not the part header)");
    std::size_t pos = first.size();
    for (std::size_t line = 2; pos < text.size(); ++line) {
      const std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos)
        fail("line " + std::to_string(line) + ": truncated (the row has no line end)");
      const std::string_view row = text.substr(pos, end - pos);
      pos = end + 1;
      // Fields of the row.
      std::vector<std::string_view> f;
      for (std::size_t a = 0;;) {
        const std::size_t c = row.find(',', a);
        f.push_back(row.substr(a, c == std::string_view::npos ? std::string_view::npos : c - a));
        if (c == std::string_view::npos) break;
        a = c + 1;
      }
      std::uint64_t k = 0;
      const auto [kend, kec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), k);
      if (f[0].empty() || kec != std::errc() || kend != f[0].data() + f[0].size())
        fail("line " + std::to_string(line) + ": corrupt row (no case number)");
      const std::string at = "case " + std::to_string(k) + ": ";
      if (f.size() != columns)
        fail(at + "corrupt row (" + std::to_string(f.size()) + " fields, not " +
             std::to_string(columns) + ")");
      const auto p = Provenance::parse(f.back());
      if (!p) fail(at + "corrupt row (its provenance field does not read)");
      for (std::size_t j = 1; j + 1 < f.size(); ++j) {
        if (j == 5 || j == 6 || f[j].empty()) continue;
        double v = 0;
        const auto [vend, vec] = std::from_chars(f[j].data(), f[j].data() + f[j].size(), v);
        if (vec != std::errc() || vend != f[j].data() + f[j].size())
          fail(at + "corrupt value '" + std::string(f[j]) + "' in column " + std::to_string(j + 1));
      }
      if (f[5] != method_name(p->method) || f[6] != (p->seed ? std::to_string(*p->seed) : ""))
        fail(at + "corrupt row (its method or seed disagrees with its provenance)");
      if (!ref) {
        ref = p;
        ref_name = name;
      }
      const std::string other = " than " + ref_name;
      if (p->deck != ref->deck) fail(at + "from a different deck" + other);
      if (p->grid != ref->grid || p->cases != ref->cases)
        fail(at + "from a different grid" + other);
      if (p->method != ref->method)
        fail(at + "from a different method (" + std::string(method_name(p->method)) + ", not " +
             std::string(method_name(ref->method)) + " as in " + ref_name + ")");
      if (p->trials != ref->trials) fail(at + "from a different number of trials" + other);
      if (p->seed != ref->seed)
        fail(at + "from a different seed (" + seed_text(p->seed) + ", not " + seed_text(ref->seed) +
             " as in " + ref_name + ")");
      if (k >= p->cases || k % p->shard.count != p->shard.index - 1)
        fail(at + "corrupt row (the case is not one of shard " + std::to_string(p->shard.index) +
             "/" + std::to_string(p->shard.count) + ")");
      rows.push_back({k, i, text.substr(pos - row.size() - 1, row.size() - f.back().size() - 1)});
    }
  }
  if (!ref) throw UsageError("no part holds any row: nothing to merge");
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Entry& a, const Entry& b) { return a.k < b.k; });
  out = plain;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    if (j > 0 && rows[j].k == rows[j - 1].k)
      throw UsageError(names[rows[j].part] + ": case " + std::to_string(rows[j].k) +
                       ": duplicated (it is also in " + names[rows[j - 1].part] + ")");
    if (rows[j].k != j) break;
    out += rows[j].row;
    out += '\n';
  }
  // Cases 0 .. j-1 are there once each; the first one not there is missing.
  std::uint64_t missing = 0;
  while (missing < rows.size() && rows[missing].k == missing) ++missing;
  if (missing < ref->cases)
    throw UsageError("case " + std::to_string(missing) + " is missing: none of the " +
                     std::to_string(names.size()) + " parts holds it (it belongs to shard " +
                     std::to_string(missing % ref->shard.count + 1) + "/" +
                     std::to_string(ref->shard.count) + ")");
}

}  // namespace db
