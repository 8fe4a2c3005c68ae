// The merge of shard parts, streaming: every part is read once, all of them in step, and each row
// is checked and written as it comes, in case order. A part is one shard: its rows are the cases
// I-1, I-1+N, ... of the grid, in that order, so that case k is the next row of the part of shard
// (k mod N) + 1, and nothing but a line per part is held at a time.
#include "db/merge.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/method.h"
#include "db/pool.h"
#include "db/provenance.h"
#include "db/row.h"
#include "db/usage.h"
#include "io/deck.h"
#include "io/text.h"

namespace db {

namespace {

// A line longer than this is no row of vorix-db: a part that is no table (a device, a binary
// file) is refused once this much has gone by without a line end.
constexpr std::size_t max_line = std::size_t{1} << 20;

// The columns a table keeps of every row (the case, its grid values, method, seed and the values),
// found by name, so that columns added to the table need nothing here. A column a kind of table
// does not have (a trim table's method, seed and pitch) is `none`.
constexpr std::size_t none = ~std::size_t{0};
struct Layout {
  std::size_t count = 0;
  std::size_t method = 0, seed = 0;
  std::array<std::size_t, 7> grid{};  // mach, gamma, cg_x, cg_y, cg_z, pitch_deg, yaw_deg
};

const Layout& layout(TableKind kind) {
  static const std::array<Layout, 3> found = [] {
    std::array<Layout, 3> l;
    for (const TableKind k : {TableKind::values, TableKind::derivatives, TableKind::trim}) {
      const std::vector<std::string>& names = column_names(k);
      const auto at = [&names](const char* n) {
        const auto i =
            static_cast<std::size_t>(std::find(names.begin(), names.end(), n) - names.begin());
        return i == names.size() ? none : i;
      };
      Layout& c = l[static_cast<std::size_t>(k)];
      c.count = names.size();
      c.method = at("method");
      c.seed = at("seed");
      c.grid = {at("mach"), at("gamma"),     at("cg_x"),   at("cg_y"),
                at("cg_z"), at("pitch_deg"), at("yaw_deg")};
    }
    return l;
  }();
  return found[static_cast<std::size_t>(kind)];
}

std::string kind_text(TableKind k) {
  return k == TableKind::trim          ? "a trim table"
         : k == TableKind::derivatives ? "a table with the derivatives"
                                       : "a table of values";
}

std::string_view method_name(Method m) { return m == Method::exact ? "exact" : "mc"; }

std::string seed_text(const std::optional<std::uint64_t>& s) {
  return s ? std::to_string(*s) : std::string("none");
}

std::string shard_text(const Shard& s) {
  return std::to_string(s.index) + "/" + std::to_string(s.count);
}

// The lines of one part, read through a buffer of its own.
class Lines {
 public:
  Lines(const PartFile& f, std::size_t buffer) : file_(&f), buf_(buffer) {}

  // The next line without its line end, valid until the next call; false at the end of the part.
  bool next(std::string_view& line) {
    carry_.clear();
    for (;;) {
      const char* b = buf_.data() + pos_;
      const std::size_t avail = end_ - pos_;
      if (const void* nl = std::memchr(b, '\n', avail)) {
        const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
        if (carry_.size() + n > max_line) too_long();
        ++number_;
        pos_ += n + 1;
        if (carry_.empty()) {
          line = std::string_view(b, n);
        } else {
          carry_.append(b, n);
          line = carry_;
        }
        return true;
      }
      carry_.append(b, avail);
      pos_ = end_ = 0;
      if (carry_.size() > max_line) too_long();
      if (!fill()) {
        if (carry_.empty()) return false;
        throw UsageError(name() + ": line " + std::to_string(number_ + 1) +
                         ": truncated (the row has no line end)");
      }
    }
  }

  // Number of the last line given, from 1.
  std::uint64_t number() const { return number_; }
  const std::string& name() const { return file_->name; }

 private:
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(file_->fd, buf_.data(), buf_.size());
      if (n > 0) {
        end_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno != EINTR)
        throw io::DeckError("cannot read the part '" + name() + "': " + std::strerror(errno));
    }
  }

  [[noreturn]] void too_long() const {
    throw UsageError(name() + ": line " + std::to_string(number_ + 1) + " runs past " +
                     std::to_string(max_line) + " bytes without a line end: not a vorix-db part");
  }

  const PartFile* file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::string carry_;
  std::uint64_t number_ = 0;
};

// One row of a part, split.
struct Row {
  std::string_view line;
  std::string_view kept;            // what the merged table keeps: the line without its provenance
  std::string_view warnings;        // the deck_warnings field, or empty
  std::string_view part;            // the provenance field
  std::vector<std::string_view> f;  // the columns a table keeps
};

// Fields of a line as a CSV reader counts them (a quoted field may hold commas), for a message.
std::size_t csv_fields(std::string_view line) {
  std::size_t n = 1;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++n;
  }
  return n;
}

// What one part is: its reader, its header and first row, and its provenance; and for a trim table,
// whose cases have a row per trim point, the row read ahead of its case.
struct Part {
  explicit Part(const Lines& l) : lines(l) {}
  Lines lines;
  TableKind kind = TableKind::values;
  bool warnings = false;  // its rows carry a deck_warnings field
  bool has_rows = false;
  std::string first;  // its first row
  Provenance prov;
  std::string ahead;  // a trim table's next row, read after the rows of its case
  std::uint64_t ahead_at = 0;
  bool has_ahead = false;
};

class Merge {
 public:
  Merge(const std::vector<PartFile>& files, report::Output& out, const std::string& outcome)
      : out_(out), outcome_(outcome) {
    // Every part is open at once: small buffers when there are many.
    const std::size_t buffer =
        std::clamp<std::size_t>((std::size_t{64} << 20) / std::max<std::size_t>(files.size(), 1),
                                std::size_t{4} << 10, std::size_t{64} << 10);
    parts_.reserve(files.size());
    for (const PartFile& f : files) parts_.emplace_back(Lines(f, buffer));
  }

  std::uint64_t run() {
    for (Part& p : parts_) open(p);
    order();
    // Every part belongs with the others and every shard is there: now the rows.
    const Part& r = *ref_;
    const std::uint64_t n = r.prov.shard.count;
    sizes_ = r.prov.lists;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
      lists_[i].assign(sizes_[i], 0.0);
      seen_[i].assign(sizes_[i], false);
    }
    say_on_signal(r.prov.cases, outcome_);
    out_.write(header(r.warnings, false, r.kind));
    const bool trim = r.kind == TableKind::trim;
    Row row;  // its fields reused from row to row
    for (std::uint64_t k = 0; k < r.prov.cases; ++k) {
      Part& p = *by_shard_[k % n];
      std::string_view line;
      std::uint64_t at = 0;
      if (k < n) {
        line = p.first;
        at = 2;
      } else if (p.has_ahead) {
        line = p.ahead;
        at = p.ahead_at;
      } else if (!p.lines.next(line)) {
        throw UsageError(p.lines.name() + ": ends after line " + std::to_string(p.lines.number()) +
                         ", without case " + std::to_string(k) + " of its shard " +
                         shard_text(p.prov.shard) + " (the part is cut short)");
      } else {
        at = p.lines.number();
      }
      if (!trim) {
        take_row(p, line, at, k, row, {});
      } else {
        // A trim table's rows of the case: this one and those after it, up to the first of another
        // case, kept for its turn; each row's digest covers its place among them.
        case_rows_.assign(1, std::string(line));
        case_at_.assign(1, at);
        p.has_ahead = false;
        while (p.lines.next(line)) {
          if (case_of(line) != std::optional<std::uint64_t>(k)) {
            p.ahead = line;
            p.ahead_at = p.lines.number();
            p.has_ahead = true;
            break;
          }
          case_rows_.emplace_back(line);
          case_at_.push_back(p.lines.number());
        }
        for (std::size_t j = 0; j < case_rows_.size(); ++j)
          take_row(p, case_rows_[j], case_at_[j], k, row, trim_salt(j, j + 1 == case_rows_.size()));
      }
      signal_progress(k + 1);
    }
    for (Part& p : parts_) {
      std::string_view line;
      const bool more = p.has_ahead || (p.has_rows && p.lines.next(line));
      if (more)
        throw UsageError(p.lines.name() + ": line " +
                         std::to_string(p.has_ahead ? p.ahead_at : p.lines.number()) +
                         ": a row after the last case of shard " + shard_text(p.prov.shard) +
                         " (the part holds more than its shard)");
    }
    // A trim table's pitch list is the lower end of its range, which no row holds.
    if (trim) lists_[5] = {r.prov.range[0]};
    Grid g;
    g.mach = lists_[0];
    g.gamma = lists_[1];
    g.cg_x = lists_[2];
    g.cg_y = lists_[3];
    g.cg_z = lists_[4];
    g.pitch = lists_[5];
    g.yaw = lists_[6];
    if (g.digest() != r.prov.grid)
      throw UsageError(
          "the grid values of the rows are not those of the grid the parts were made from (the "
          "digest of the Mach, gamma, centre-of-gravity, pitch and yaw lists the rows give differs "
          "from the one in "
          "their provenance): a grid value was edited");
    return r.prov.cases;
  }

 private:
  // Checks a row of case k, whose digest covers `salt` after its bytes, and writes it.
  void take_row(const Part& p, std::string_view line, std::uint64_t at, std::uint64_t k, Row& row,
                const std::string& salt) {
    check_row(p, line, at, k, row, salt);
    check_grid(p, at, k, row);
    out_.write(row.kept);
    out_.write("\n");
  }

  // The case number a row starts with; nullopt when it has none.
  static std::optional<std::uint64_t> case_of(std::string_view line) {
    std::uint64_t k = 0;
    const std::string_view c = line.substr(0, line.find(','));
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), k);
    if (c.empty() || ec != std::errc() || end != c.data() + c.size()) return std::nullopt;
    return k;
  }

  [[noreturn]] static void fail(const Part& p, std::uint64_t line, std::uint64_t k,
                                const std::string& what) {
    throw UsageError(p.lines.name() + ": line " + std::to_string(line) + ", case " +
                     std::to_string(k) + ": " + what);
  }

  // Reads the header and the first row of a part.
  void open(Part& p) {
    const std::string& name = p.lines.name();
    std::string_view line;
    if (!p.lines.next(line)) throw UsageError(name + ": empty file, not a vorix-db part");
    const std::string head(line);
    for (const TableKind kind : {TableKind::values, TableKind::derivatives, TableKind::trim})
      for (const bool w : {false, true}) {
        if (head + "\n" == header(w, true, kind)) {
          p.kind = kind;
          p.warnings = w;
          if (p.lines.next(line)) {
            p.has_rows = true;
            p.first = line;
            first_row(p);
          }
          return;
        }
        if (head + "\n" == header(w, false, kind))
          throw UsageError(name +
                           ": a table without provenance, not a shard part (made without "
                           "--shard)");
      }
    // A part of another layout: its provenance names its format.
    if (head.rfind("case,", 0) == 0 && head.size() > 5 &&
        head.compare(head.size() - 5, 5, ",part") == 0 && p.lines.next(line)) {
      const std::size_t comma = line.rfind(',');
      const int format = Provenance::format_of(
          comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1));
      if (format != 0 && format != table_format) format_error(name, format);
    }
    throw UsageError(name + ": not a vorix-db part (its first line is not the part header)");
  }

  [[noreturn]] static void format_error(const std::string& name, int format) {
    if (format < table_format)
      throw UsageError(name + ": a part of table format " + std::to_string(format) +
                       ", written by an earlier vorix-db (this one merges format " +
                       std::to_string(table_format) +
                       "): compute its shard again with this vorix-db");
    throw UsageError(name + ": a part of table format " + std::to_string(format) +
                     ", newer than this vorix-db's " + std::to_string(table_format) +
                     ": merge it with the vorix-db that wrote it");
  }

  // Splits a row into its fields; `k` is the case for messages (0 when not known yet).
  static void split(const Part& p, std::string_view line, std::uint64_t at, Row& row) {
    row.line = line;
    std::size_t a = 0;
    const auto corrupt = [&](const std::string& what) {
      std::uint64_t k = 0;
      const std::string_view c = line.substr(0, line.find(','));
      const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), k);
      if (c.empty() || ec != std::errc() || end != c.data() + c.size())
        throw UsageError(p.lines.name() + ": line " + std::to_string(at) +
                         ": corrupt row (no case number)");
      fail(p, at, k, "corrupt row (" + what + ")");
    };
    const std::size_t fields = layout(p.kind).count;
    const std::size_t want = fields + (p.warnings ? 2 : 1);
    const auto count = [&] {
      return std::to_string(csv_fields(line)) + " fields, not " + std::to_string(want);
    };
    row.f.resize(fields);
    for (std::size_t j = 0; j < fields; ++j) {
      const std::size_t c = line.find(',', a);
      if (c == std::string_view::npos) corrupt(count());
      row.f[j] = line.substr(a, c - a);
      a = c + 1;
    }
    const std::size_t last = line.rfind(',');
    if (last + 1 < a) corrupt(count());
    row.part = line.substr(last + 1);
    row.kept = line.substr(0, last);
    if (p.warnings) {
      if (last + 1 == a) corrupt(count());
      row.warnings = line.substr(a, last - a);
      if (row.warnings.size() < 2 || row.warnings.front() != '"' || row.warnings.back() != '"')
        corrupt("its deck_warnings field is not one quoted field");
    } else if (last + 1 != a) {
      corrupt(count());
    }
    if (row.part.find('"') != std::string_view::npos) corrupt(count());
  }

  // The first row of a part: its provenance, checked by itself.
  void first_row(Part& p) {
    Row row;
    split(p, p.first, 2, row);
    const int format = Provenance::format_of(row.part);
    if (format != table_format && format != 0) format_error(p.lines.name(), format);
    const auto prov = Provenance::parse(row.part);
    std::uint64_t k = 0;
    std::from_chars(row.f[0].data(), row.f[0].data() + row.f[0].size(), k);
    if (!prov) fail(p, 2, k, "corrupt row (its provenance field does not read)");
    p.prov = *prov;
    if (p.prov.kind != p.kind)
      fail(p, 2, k,
           "corrupt row (its provenance names " + kind_text(p.prov.kind) + ", and its header is " +
               kind_text(p.kind) + "'s)");
    if (std::any_of(p.prov.lists.begin(), p.prov.lists.end(),
                    [](std::uint64_t n) { return n > max_list_values; }))
      fail(p, 2, k,
           "corrupt row (its provenance gives a list of more than " +
               std::to_string(max_list_values) + " values)");
  }

  // Why `p` cannot be merged with the reference part; empty when it can.
  std::string mismatch(const Provenance& p) const {
    const Provenance& r = ref_->prov;
    const std::string& rn = ref_->lines.name();
    if (p.build != r.build)
      return "made by another build of vorix-db (" + p.build + ", not " + r.build + " as " + rn +
             "): the parts of one table come from one build";
    if (p.kind != r.kind)
      return kind_text(p.kind) + ", and " + rn + " is " + kind_text(r.kind) +
             ": parts of different tables do not make one";
    if (p.range != r.range)
      return "a trim table over another pitch range than " + rn + " (" + io::show(p.range[0]) +
             ":" + io::show(p.range[1]) + ", not " + io::show(r.range[0]) + ":" +
             io::show(r.range[1]) + ")";
    if (p.deck != r.deck)
      return "from a different deck than " + rn + " (the values they read from it differ)";
    if (p.grid != r.grid || p.lists != r.lists || p.cases != r.cases)
      return "from a different grid than " + rn;
    if (p.method != r.method)
      return "from a different method (" + std::string(method_name(p.method)) + ", not " +
             std::string(method_name(r.method)) + " as in " + rn + ")";
    if (p.trials != r.trials)
      return "from a different number of trials than " + rn + " (" + std::to_string(p.trials) +
             ", not " + std::to_string(r.trials) + ")";
    if (p.seed != r.seed)
      return "from a different seed (" + seed_text(p.seed) + ", not " + seed_text(r.seed) +
             " as in " + rn + ")";
    if (p.shard.count != r.shard.count)
      return "shard " + shard_text(p.shard) + ", and " + rn + " is shard " + shard_text(r.shard) +
             ": parts of different shard counts (" + std::to_string(p.shard.count) + " and " +
             std::to_string(r.shard.count) + ") do not make one table";
    return {};
  }

  // The parts checked against one another and put in shard order; every shard that has cases
  // must be there once.
  void order() {
    for (Part& p : parts_)
      if (p.has_rows) {
        if (!ref_) ref_ = &p;
        const std::string why = mismatch(p.prov);
        if (!why.empty()) throw UsageError(p.lines.name() + ": " + why);
        by_shard_.push_back(&p);
      }
    if (!ref_) throw UsageError("no part holds any row: nothing to merge");
    std::stable_sort(by_shard_.begin(), by_shard_.end(), [](const Part* a, const Part* b) {
      return a->prov.shard.index < b->prov.shard.index;
    });
    for (std::size_t j = 1; j < by_shard_.size(); ++j)
      if (by_shard_[j]->prov.shard.index == by_shard_[j - 1]->prov.shard.index)
        throw UsageError(by_shard_[j]->lines.name() + ": shard " +
                         shard_text(by_shard_[j]->prov.shard) + " again (" +
                         by_shard_[j - 1]->lines.name() + " is that shard too)");
    const Provenance& r = ref_->prov;
    const std::uint64_t shards = std::min(r.shard.count, r.cases);
    for (std::uint64_t i = 0; i < shards; ++i)
      if (i >= by_shard_.size() || by_shard_[i]->prov.shard.index != i + 1)
        throw UsageError("shard " + std::to_string(i + 1) + "/" + std::to_string(r.shard.count) +
                         " is missing: " +
                         (parts_.size() == 1 ? std::string("the one part given does not hold it")
                                             : "none of the " + std::to_string(parts_.size()) +
                                                   " parts holds it") +
                         " (its first case is " + std::to_string(i) + ")");
    // Shards beyond the cases have no rows: a part that holds rows of one is corrupt.
    if (by_shard_.size() > shards) {
      const Part& p = *by_shard_[shards];
      fail(p, 2, p.prov.shard.index - 1,
           "corrupt row (shard " + shard_text(p.prov.shard) + " has no cases in a grid of " +
               std::to_string(r.cases) + ")");
    }
    ref_warnings_ = first_warnings(*ref_);
  }

  // Checks row `line` (line `at` of part p), which must be case k.
  void check_row(const Part& p, std::string_view line, std::uint64_t at, std::uint64_t k, Row& row,
                 const std::string& salt) const {
    split(p, line, at, row);
    std::uint64_t c = 0;
    const std::string_view f0 = row.f[0];
    const auto [cend, cec] = std::from_chars(f0.data(), f0.data() + f0.size(), c);
    if (f0.empty() || cec != std::errc() || cend != f0.data() + f0.size())
      throw UsageError(p.lines.name() + ": line " + std::to_string(at) +
                       ": corrupt row (no case number)");
    const auto prov = Provenance::parse(row.part);
    if (!prov) fail(p, at, c, "corrupt row (its provenance field does not read)");
    const std::string_view bytes = line.substr(0, line.size() - 16);
    if ((salt.empty() ? row_digest(bytes) : row_digest(std::string(bytes) + salt)) != prov->row)
      fail(p, at, c,
           p.kind == TableKind::trim
               ? "the row does not match its digest: a value was edited or damaged after vorix-db "
                 "wrote it, or a row of its case was added, taken out or moved"
               : "the row does not match its digest: a value was edited or damaged after vorix-db "
                 "wrote it");
    if (at > 2) {
      const std::string why = mismatch(*prov);
      if (!why.empty()) fail(p, at, c, why);
      if (prov->shard.index != p.prov.shard.index)
        fail(p, at, c,
             "a row of shard " + shard_text(prov->shard) + " in the part of shard " +
                 shard_text(p.prov.shard));
    }
    if (c != k) {
      if (c >= p.prov.cases || c % p.prov.shard.count != p.prov.shard.index - 1)
        fail(p, at, c,
             "corrupt row (the case is not one of shard " + shard_text(p.prov.shard) + ")");
      fail(p, at, c,
           "where the part's next case is " + std::to_string(k) +
               " (its rows are out of order, or one is missing)");
    }
    const Layout& col = layout(p.kind);
    for (std::size_t j = 1; j < col.count; ++j) {
      if (j == col.method || j == col.seed) continue;
      const bool grid = std::find(col.grid.begin(), col.grid.end(), j) != col.grid.end();
      const std::string_view v = row.f[j];
      if (v.empty() && !grid) continue;
      double x = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
      if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(x))
        fail(p, at, c, "corrupt value '" + std::string(v) + "' in column " + std::to_string(j + 1));
    }
    if (col.method != none && (row.f[col.method] != method_name(prov->method) ||
                               row.f[col.seed] != (prov->seed ? std::to_string(*prov->seed) : "")))
      fail(p, at, c, "corrupt row (its method or seed disagrees with its provenance)");
    if (p.warnings != ref_->warnings || (p.warnings && row.warnings != ref_warnings_))
      fail(p, at, c,
           std::string("its deck_warnings ") +
               (p.warnings ? "are not those of " : "are missing, as they are in ") +
               ref_->lines.name());
  }

  static std::string_view first_warnings(const Part& p) {
    // The field of the reference part's first row: between its 50th comma and its last.
    std::string_view l = p.first;
    std::size_t a = 0;
    for (std::size_t j = 0; j < layout(p.kind).count; ++j) a = l.find(',', a) + 1;
    return l.substr(a, l.rfind(',') - a);
  }

  // The grid values of case k: each must be the value every earlier case has at the same place of
  // its list (and the lists rebuilt from them have the grid's digest at the end).
  void check_grid(const Part& p, std::uint64_t at, std::uint64_t k, const Row& row) {
    static constexpr const char* names[7] = {"mach", "gamma",     "cg_x",   "cg_y",
                                             "cg_z", "pitch_deg", "yaw_deg"};
    // Case k's place in each list: yaw innermost, Mach outermost; and the first case there.
    std::array<std::uint64_t, 7> index{}, first{};
    std::uint64_t rest = k, stride = 1;
    for (std::size_t i = index.size(); i-- > 0;) {
      index[i] = rest % sizes_[i];
      rest /= sizes_[i];
      first[i] = index[i] * stride;
      stride *= sizes_[i];
    }
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (layout(p.kind).grid[i] == none) continue;  // a trim table's pitch
      double v = 0;
      const std::string_view t = row.f[layout(p.kind).grid[i]];
      std::from_chars(t.data(), t.data() + t.size(), v);
      if (!seen_[i][index[i]]) {
        seen_[i][index[i]] = true;
        lists_[i][index[i]] = v;
      } else if (std::bit_cast<std::uint64_t>(v) !=
                 std::bit_cast<std::uint64_t>(lists_[i][index[i]])) {
        const std::uint64_t n = ref_->prov.shard.count;
        const Part& q = *by_shard_[first[i] % n];
        fail(p, at, k,
             std::string(names[i]) + " " + std::string(t) + ", where case " +
                 std::to_string(first[i]) + " (" + q.lines.name() + " line " +
                 std::to_string(2 + first[i] / n) + ") has " + io::show(lists_[i][index[i]]) +
                 " at the same place of the grid: one of the two was edited");
      }
    }
  }

  report::Output& out_;
  const std::string& outcome_;
  std::vector<Part> parts_;
  const Part* ref_ = nullptr;
  std::string ref_warnings_;
  std::vector<Part*> by_shard_;
  std::vector<std::string> case_rows_;  // a trim table's rows of one case
  std::vector<std::uint64_t> case_at_;  // and their lines
  std::array<std::uint64_t, 7> sizes_{};
  std::array<std::vector<double>, 7> lists_;
  std::array<std::vector<bool>, 7> seen_;
};

}  // namespace

std::uint64_t merge_parts(const std::vector<PartFile>& parts, report::Output& out,
                          const std::string& outcome) {
  return Merge(parts, out, outcome).run();
}

}  // namespace db
