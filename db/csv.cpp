// The CSV table: header, rows in the shortest round-trip form, the deck's allowed warnings, and
// the provenance of a part.
#include <fmt/format.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aero/conditions.h"
#include "aero/derivs.h"
#include "aero/reduce.h"
#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/method.h"
#include "db/provenance.h"
#include "db/row.h"
#include "db/values.h"
#include "io/errors.h"
#include "io/fpmode.h"
#include "io/text.h"
#include "quadrature/trim.h"

// Dragonbox through {fmt}'s internal interface, as it stands in {fmt} 9 (see write_number).
#if FMT_VERSION >= 90000 && FMT_VERSION < 100000
#define VORIX_CSV_DRAGONBOX 1
#else
#define VORIX_CSV_DRAGONBOX 0
#endif

namespace db {

namespace {

constexpr const char* record_names[13] = {"CD",     "CL_y",   "CL_z",    "L_D",     "CA",
                                          "CN_y",   "CN_z",   "Cm_x_cg", "Cm_y_cg", "Cm_z_cg",
                                          "Cm_x_O", "Cm_y_O", "Cm_z_O"};

void put_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

const std::vector<std::string>& deriv_names() {
  static const std::vector<std::string> names = [] {
    static constexpr const char* coefs[12] = {"CD",      "CL_y",   "CL_z",    "CA",
                                              "CN_y",    "CN_z",   "Cm_x_cg", "Cm_y_cg",
                                              "Cm_z_cg", "Cm_x_O", "Cm_y_O",  "Cm_z_O"};
    static constexpr const char* body[6] = {"CA", "CN_y", "CN_z", "Cm_x_cg", "Cm_y_cg", "Cm_z_cg"};
    std::vector<std::string> n;
    for (const char* by : {"pitch", "yaw"})
      for (const char* c : coefs) n.push_back(std::string("d") + c + "_d" + by);
    for (const char* by : {"p", "q", "r"})
      for (const char* c : body) n.push_back(std::string("d") + c + "_d" + by);
    return n;
  }();
  return names;
}

const std::vector<std::string>& column_names(TableKind kind) {
  if (kind == TableKind::trim) {
    static const std::vector<std::string> trim = {
        "case", "mach", "gamma",          "yaw_deg",         "ref_area",   "ref_length", "cg_x",
        "cg_y", "cg_z", "trim_pitch_deg", "stable",          "CD",         "CL_z",       "L_D",
        "CA",   "CN_z", "Cm_y_cg",        "dCm_y_cg_dpitch", "dCm_y_cg_dq"};
    return trim;
  }
  if (kind == TableKind::derivatives) {
    static const std::vector<std::string> with = [] {
      std::vector<std::string> n = column_names(TableKind::values);
      for (const std::string& d : deriv_names()) n.push_back(d);
      for (const std::string& d : deriv_names()) n.push_back(d + "_err");
      return n;
    }();
    return with;
  }
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"case",       "mach", "gamma", "pitch_deg", "yaw_deg", "ref_area",
                                  "ref_length", "cg_x", "cg_y",  "cg_z",      "method",  "seed"};
    for (const char* r : record_names) n.emplace_back(r);
    n.insert(n.end(), {"area", "area_yz", "cp0_half"});
    for (int k = 0; k < 13; ++k)
      if (k != 3) n.push_back(std::string("mn_") + record_names[k]);
    for (const char* r : record_names) n.push_back(std::string(r) + "_err");
    n.insert(n.end(), {"area_err", "area_yz_err"});
    return n;
  }();
  return names;
}

std::string header(bool warnings, bool part, TableKind kind) {
  std::string h;
  for (const std::string& n : column_names(kind)) {
    if (!h.empty()) h += ',';
    h += n;
  }
  if (warnings) h += ",deck_warnings";
  if (part) h += ",part";
  h += '\n';
  return h;
}

const std::string& RowNumbers::name(std::size_t i) {
  // The numbers skip case (before mach), method and seed (after cg_z).
  return column_names().at(i < first_record ? i + 1 : i + 3);
}

RowNumbers row_numbers(const RowInfo& info, const Values& v) {
  const Point& p = info.p;
  RowNumbers n;
  auto x = n.x.begin();
  for (double g : {p.mach, p.gamma, p.pitch_deg, p.yaw_deg, info.ref_area, info.ref_length, p.cg[0],
                   p.cg[1], p.cg[2]})
    *x++ = g;
  x = std::copy(v.aeroc.begin(), v.aeroc.end(), x);
  *x++ = v.area;
  *x++ = v.area_yz;
  // The normal-shock stagnation pressure needs a supersonic stream and a ratio above 1.
  n.modified = p.mach > 1 && p.gamma > 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (n.modified) {
    const double k = vorix::cp0_half_of(p.mach, p.gamma);
    *x++ = k;
    const auto mn = vorix::modified_newtonian(v.aeroc, k);
    for (std::size_t i = 0; i < 13; ++i)
      if (i != 3) *x++ = mn[i];
  } else {
    x = std::fill_n(x, 13, nan);
  }
  n.has_err = v.has_err;
  if (n.has_err)
    std::copy(v.err.begin(), v.err.end(), x);
  else
    std::fill_n(x, 15, nan);
  // Nothing faces the flow: L/D is 0/0, without a value or an error.
  if (v.aeroc[0] == 0) {
    n.x[RowNumbers::first_record + 3] = nan;
    n.x[RowNumbers::first_err + 3] = nan;
  }
  return n;
}

namespace {

// Room a number needs at the write position: its text and the fixed-size copies that make it.
constexpr std::size_t number_room = 48;

#if VORIX_CSV_DRAGONBOX
constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
#endif

// Writes the shortest text of v at p and returns the end: the shortest decimal digits that read
// back to v, in fixed or exponent form, whichever is shorter, fixed on a tie (std::to_chars's
// plain form).
//
// With {fmt} 9, the interface this was measured with, the digits of a normal number come from its
// Dragonbox (an internal interface without a compatibility promise, hence the version check) and
// are laid out here as std::to_chars lays them out: copies of fixed size keep it about twice as
// fast as std::to_chars, which matters, a row holding 50 numbers. Other versions take
// std::to_chars itself; the text is the same.
//
// The rows are written under the run's flush-to-zero mode, which reads a subnormal operand as
// zero: std::to_chars would write a subnormal grid value as 0. Such a number is told by its bits
// and written with subnormals kept.
char* write_number(char* p, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto biased_exponent = static_cast<unsigned>(bits >> 52) & 0x7ffu;
  if (biased_exponent == 0 && (bits << 1) != 0) {
    const io::KeepSubnormals mode;
    return std::to_chars(p, p + number_room, v).ptr;
  }
  if ((bits << 1) == 0) {  // zeros: "0" and "-0"
    if (bits >> 63) *p++ = '-';
    *p = '0';
    return p + 1;
  }
  if (biased_exponent == 0x7ff)  // infinities and NaN
    return std::to_chars(p, p + number_room, v).ptr;
#if VORIX_CSV_DRAGONBOX
  const auto dec = fmt::detail::dragonbox::to_decimal(v);
  // Digits right-aligned at dig + 24, two at a time.
  char dig[48];
  char* const dend = dig + 24;
  char* d = dend;
  std::uint64_t s64 = dec.significand;
  if (s64 >= 100000000) {
    // The low eight digits as four pairs of 32-bit arithmetic, then the rest.
    auto lo = static_cast<std::uint32_t>(s64 % 100000000);
    s64 /= 100000000;
    const std::uint32_t a = lo / 10000, b = lo % 10000;
    std::memcpy(d - 2, &pairs[(b % 100) * 2], 2);
    std::memcpy(d - 4, &pairs[(b / 100) * 2], 2);
    std::memcpy(d - 6, &pairs[(a % 100) * 2], 2);
    std::memcpy(d - 8, &pairs[(a / 100) * 2], 2);
    d -= 8;
  }
  auto s = static_cast<std::uint32_t>(s64);  // below 10^9: the significand has 17 digits at most
  while (s >= 100) {
    d -= 2;
    std::memcpy(d, &pairs[(s % 100) * 2], 2);
    s /= 100;
  }
  if (s >= 10) {
    d -= 2;
    std::memcpy(d, &pairs[s * 2], 2);
  } else {
    *--d = static_cast<char>('0' + s);
  }
  const int n = static_cast<int>(dend - d), e = dec.exponent, x = e + n - 1;
  const int len_sci = n + (n > 1 ? 1 : 0) + 2 + (x >= 100 || x <= -100 ? 3 : 2);
  const int len_fix = e >= 0 ? n + e : (n + e > 0 ? n + 1 : 2 - e);
  if (len_fix <= len_sci && e > 0 && std::fabs(v) >= 0x1p53)
    // Fixed form of a large integer: std::to_chars writes its exact digits, not zeros.
    return std::to_chars(p, p + number_room, v).ptr;
  if (v < 0) *p++ = '-';
  if (len_fix <= len_sci) {
    // Here len_fix <= 24, and every copy below stays within dig and the room.
    if (e >= 0) {
      std::memcpy(p, d, 24);
      p += n;
      std::memset(p, '0', 24);
      return p + e;
    }
    if (n + e > 0) {
      std::memcpy(p, d, 24);
      p += n + e;
      *p = '.';
      std::memcpy(p + 1, d + n + e, 24);
      return p + 1 - e;
    }
    p[0] = '0';
    p[1] = '.';
    std::memset(p + 2, '0', 24);
    p += 2 - (n + e);
    std::memcpy(p, d, 24);
    return p + n;
  }
  p[0] = d[0];
  p[1] = '.';
  std::memcpy(p + 2, d + 1, 24);
  p += n > 1 ? n + 1 : 1;
  *p++ = 'e';
  *p++ = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;
  if (ax >= 100) *p++ = static_cast<char>('0' + ax / 100);
  std::memcpy(p, &pairs[(ax % 100) * 2], 2);
  return p + 2;
#else
  return std::to_chars(p, p + number_room, v).ptr;
#endif
}

char* write_u64(char* p, std::uint64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// Sixteen lower-case hexadecimal digits of v, as "%016" PRIx64 writes them.
char* write_hex16(char* p, std::uint64_t v) {
  for (int i = 15; i >= 0; --i, v >>= 4) p[i] = "0123456789abcdef"[v & 15];
  return p + 16;
}

}  // namespace

void put_number(std::string& out, double v) {
  char buf[number_room];
  out.append(buf, write_number(buf, v));
}

namespace {

// A row never holds a NaN or an infinity: the case is named, with the column and what it holds.
[[noreturn]] void not_finite(const RowInfo& info, const RowNumbers& n, const std::string& column,
                             double v) {
  throw CaseError("case " + std::to_string(info.k) + " (Mach " + io::show(n.x[0]) + ", gamma " +
                  io::show(n.x[1]) + ", pitch " + io::show(n.x[2]) + ", yaw " + io::show(n.x[3]) +
                  "): " + column + " is " +
                  (std::isnan(v) ? "NaN"
                   : v > 0       ? "+inf"
                                 : "-inf") +
                  ": the coefficients of this case cannot be computed");
}

[[noreturn]] void not_finite(const RowInfo& info, const RowNumbers& n, std::size_t i) {
  not_finite(info, n, RowNumbers::name(i), n.x[i]);
}

constexpr std::size_t ld = RowNumbers::first_record + 3, ld_err = RowNumbers::first_err + 3;

// Whether number i of the row has an empty field for a value that is not finite: L/D and its
// error when nothing faces the flow (CD is 0), the modified Newtonian values and the errors when
// the row has none.
bool may_be_empty(const RowNumbers& n, std::size_t i) {
  if ((i == ld || i == ld_err) && n.x[RowNumbers::first_record] == 0) return true;
  if (i >= RowNumbers::first_modified && i < RowNumbers::first_err) return !n.modified;
  return i >= RowNumbers::first_err && !n.has_err;
}

// What follows the values of a row that starts at `start` of `out`: the deck's warnings, a part's
// provenance with the digest of the row before it (and of `salt` after it), and the line end.
void append_tail(std::string& out, std::size_t start, const Tail& tail,
                 std::string_view salt = {}) {
  if (!tail.warnings.empty()) {
    out += ',';
    out += tail.warnings;
  }
  if (!tail.part.empty()) {
    out += ',';
    out += tail.part;
    const std::uint64_t d = salt.empty() ? row_digest(std::string_view(out).substr(start))
                                         : row_digest(std::string(out, start) + std::string(salt));
    char hex[16];
    out.append(hex, write_hex16(hex, d));
  }
  out += '\n';
}

}  // namespace

void check_row(const RowInfo& info, const RowNumbers& n, const Values* derivs) {
  for (std::size_t i = 0; i < RowNumbers::count; ++i)
    if (!std::isfinite(n.x[i]) && !may_be_empty(n, i)) not_finite(info, n, i);
  if (!derivs) return;
  const std::size_t first = column_names(TableKind::values).size();
  for (std::size_t i = 0; i < deriv_count; ++i) {
    if (!std::isfinite(derivs->deriv[i]))
      not_finite(info, n, column_names(TableKind::derivatives)[first + i], derivs->deriv[i]);
    if (n.has_err && !std::isfinite(derivs->deriv_err[i]))
      not_finite(info, n, column_names(TableKind::derivatives)[first + deriv_count + i],
                 derivs->deriv_err[i]);
  }
}

namespace {

// The text of the leading fields (the grid values, the reference values and the centre of
// gravity) of the row last written on this thread, with the bits of the number it was made from.
// These repeat from row to row (of a run's grid only yaw, innermost, changes at every row), and a
// field whose number is the last row's is copied rather than formatted again.
struct RecentField {
  std::uint64_t bits = ~std::uint64_t{0};  // a NaN: no field of a row is one
  std::size_t size = 0;
  char text[32];  // the longest shortest text of a double has 24 bytes
};
thread_local std::array<RecentField, RowNumbers::first_record> recent_fields;

}  // namespace

void append_row(std::string& out, const RowInfo& info, const Values& v, const Tail& tail) {
  append_row(out, info, row_numbers(info, v), tail, v.has_deriv ? &v : nullptr);
}

void append_row(std::string& out, const RowInfo& info, const RowNumbers& n, const Tail& tail,
                const Values* derivs) {
  // Every field at most number_room, built in one buffer and appended at once.
  char buf[(RowNumbers::count + 3 + 2 * deriv_count) * number_room + 64];
  char* p = write_u64(buf, info.k);
  const auto numbers = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      *p++ = ',';
      if (std::isfinite(n.x[i]))
        p = write_number(p, n.x[i]);
      else if (!may_be_empty(n, i))
        not_finite(info, n, i);
    }
  };
  std::array<RecentField, RowNumbers::first_record>& recent = recent_fields;
  for (std::size_t i = 0; i < RowNumbers::first_record; ++i) {
    *p++ = ',';
    const double x = n.x[i];
    if (!std::isfinite(x)) not_finite(info, n, i);
    RecentField& f = recent[i];
    const auto bits = std::bit_cast<std::uint64_t>(x);
    if (bits == f.bits) {
      std::memcpy(p, f.text, sizeof f.text);  // within the room of the field
      p += f.size;
    } else {
      char* const end = write_number(p, x);
      f.bits = bits;
      f.size = static_cast<std::size_t>(end - p);
      std::memcpy(f.text, p, f.size);
      p = end;
    }
  }
  std::memcpy(p, info.method == Method::exact ? ",exact," : ",mc,   ", 8);
  p += info.method == Method::exact ? 7 : 4;
  if (info.seed) p = write_u64(p, *info.seed);
  numbers(RowNumbers::first_record, RowNumbers::first_modified);
  if (n.modified) {
    numbers(RowNumbers::first_modified, RowNumbers::first_err);
  } else {
    std::memset(p, ',', RowNumbers::first_err - RowNumbers::first_modified);
    p += RowNumbers::first_err - RowNumbers::first_modified;
  }
  if (n.has_err) {
    numbers(RowNumbers::first_err, RowNumbers::count);
  } else {
    std::memset(p, ',', RowNumbers::count - RowNumbers::first_err);
    p += RowNumbers::count - RowNumbers::first_err;
  }
  if (derivs) {
    // The derivatives, then their errors (empty with a single trial, as the others' are).
    const auto list = [&](const std::array<double, deriv_count>& x, std::size_t first) {
      for (std::size_t i = 0; i < deriv_count; ++i) {
        *p++ = ',';
        if (!std::isfinite(x[i]))
          not_finite(info, n, column_names(TableKind::derivatives)[first + i], x[i]);
        p = write_number(p, x[i]);
      }
    };
    const std::size_t first = column_names(TableKind::values).size();
    list(derivs->deriv, first);
    if (n.has_err) {
      list(derivs->deriv_err, first + deriv_count);
    } else {
      std::memset(p, ',', deriv_count);
      p += deriv_count;
    }
  }
  const std::size_t start = out.size();
  out.append(buf, p);
  append_tail(out, start, tail);
}

std::string trim_salt(std::size_t index, bool last) {
  std::string s = "#";
  put_u64(s, index);
  if (last) s += '$';
  return s;
}

void append_trim_row(std::string& out, const RowInfo& info, const quad::TrimPoint* t,
                     const Tail& tail, std::size_t index, bool last) {
  const std::size_t start = out.size();
  char buf[24];
  out.append(buf, write_u64(buf, info.k));
  const Point& p = info.p;
  const auto number = [&](double v, const char* column) {
    out += ',';
    if (!std::isfinite(v))
      throw io::InputError("combination " + std::to_string(info.k) + " (Mach " + io::show(p.mach) +
                           ", yaw " + io::show(p.yaw_deg) + "): " + column + " is not finite");
    put_number(out, v);
  };
  number(p.mach, "mach");
  number(p.gamma, "gamma");
  number(p.yaw_deg, "yaw_deg");
  number(info.ref_area, "ref_area");
  number(info.ref_length, "ref_length");
  number(p.cg[0], "cg_x");
  number(p.cg[1], "cg_y");
  number(p.cg[2], "cg_z");
  if (t) {
    using namespace vorix;
    const std::array<double, 13>& c = t->aeroc;
    number(t->pitch_deg, "trim_pitch_deg");
    out += t->stable ? ",1" : ",0";
    number(c[0], "CD");
    number(c[2], "CL_z");
    if (c[0] == 0)
      out += ',';  // nothing faces the flow: L/D is 0/0
    else
      number(c[3], "L_D");
    number(c[4], "CA");
    number(c[6], "CN_z");
    number(c[8], "Cm_y_cg");
    number(t->deriv.dpitch[dcoef::cmcgy], "dCm_y_cg_dpitch");
    number(t->deriv.dq[rcoef::cmy], "dCm_y_cg_dq");
  } else {
    // No trim point: the fields from trim_pitch_deg on empty, one comma before each.
    static const std::size_t empty_fields = column_names(TableKind::trim).size() - 9;
    out.append(empty_fields, ',');
  }
  append_tail(out, start, tail, trim_salt(index, last));
}

std::string warnings_field(const std::vector<std::string>& warnings) {
  std::string f = "\"";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) f += " | ";
    for (const char c : io::escaped(warnings[i])) {
      if (c == '"') f += '"';
      f += c;
    }
  }
  f += '"';
  return f;
}

std::uint64_t row_digest(std::string_view bytes) {
  // XXH3: about twenty times as fast as FNV-1a on a row of a thousand bytes.
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::string Provenance::head() const {
  std::string s = "format=" + std::to_string(format) + ";build=" + build + ";table=";
  if (kind == TableKind::trim) {
    s += "trim:";
    put_number(s, range[0]);
    s += ':';
    put_number(s, range[1]);
  } else {
    s += kind == TableKind::derivatives ? "derivatives" : "values";
  }
  char buf[320];
  std::snprintf(buf, sizeof buf,
                ";deck=%016" PRIx64 ";grid=%016" PRIx64 ";lists=%" PRIu64 "x%" PRIu64 "x%" PRIu64
                "x%" PRIu64 "x%" PRIu64 "x%" PRIu64 "x%" PRIu64 ";cases=%" PRIu64
                ";method=%s;trials=%d;seed=",
                deck, grid, lists[0], lists[1], lists[2], lists[3], lists[4], lists[5], lists[6],
                cases, method == Method::exact ? "exact" : "mc", trials);
  s += buf;
  if (seed) put_u64(s, *seed);
  s += ";shard=";
  put_u64(s, shard.index);
  s += '/';
  put_u64(s, shard.count);
  s += ";row=";
  return s;
}

std::string Provenance::text() const {
  char hex[16];
  return head().append(hex, write_hex16(hex, row));
}

int Provenance::format_of(std::string_view s) {
  if (s.substr(0, 5) == "deck=") return 1;
  if (s.substr(0, 7) != "format=") return 0;
  s.remove_prefix(7);
  int f = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (ec != std::errc() || end == s.data() || end == s.data() + s.size() || *end != ';' || f < 2)
    return 0;
  return f;
}

std::optional<Provenance> Provenance::parse(std::string_view s) {
  Provenance p;
  // Fields in their fixed order, each "name=value;".
  const auto field = [&s](std::string_view name, std::string_view& value) {
    if (s.substr(0, name.size()) != name || s.size() <= name.size() || s[name.size()] != '=')
      return false;
    s.remove_prefix(name.size() + 1);
    const std::size_t semi = s.find(';');
    value = s.substr(0, semi);
    s.remove_prefix(semi == std::string_view::npos ? s.size() : semi + 1);
    return true;
  };
  const auto u64 = [](std::string_view v, std::uint64_t& out, int base) {
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
    return !v.empty() && ec == std::errc() && end == v.data() + v.size();
  };
  const auto hex16 = [&u64](std::string_view v, std::uint64_t& out) {
    return v.size() == 16 && v.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
           u64(v, out, 16);
  };
  if (s.empty() || s.back() == ';') return std::nullopt;
  std::string_view v;
  std::uint64_t n = 0;
  if (!field("format", v) || !u64(v, n, 10) || n != static_cast<std::uint64_t>(table_format))
    return std::nullopt;
  if (!field("build", v) || v.empty()) return std::nullopt;
  p.build = std::string(v);
  if (!field("table", v)) return std::nullopt;
  if (v == "values") {
    p.kind = TableKind::values;
  } else if (v == "derivatives") {
    p.kind = TableKind::derivatives;
  } else if (v.substr(0, 5) == "trim:") {
    // trim:A:B, the numbers as put_number writes them.
    p.kind = TableKind::trim;
    v.remove_prefix(5);
    for (std::size_t i = 0; i < 2; ++i) {
      const std::size_t c = i == 0 ? v.find(':', 1) : v.size();
      if (c == std::string_view::npos) return std::nullopt;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + c, p.range[i]);
      if (ec != std::errc() || end != v.data() + c || !std::isfinite(p.range[i]))
        return std::nullopt;
      v.remove_prefix(i == 0 ? c + 1 : c);
    }
    if (!(p.range[0] < p.range[1])) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!field("deck", v) || !hex16(v, p.deck)) return std::nullopt;
  if (!field("grid", v) || !hex16(v, p.grid)) return std::nullopt;
  if (!field("lists", v)) return std::nullopt;
  std::uint64_t product = 1;
  for (std::size_t i = 0; i < p.lists.size(); ++i) {
    const std::size_t x = v.find('x');
    if ((i + 1 < p.lists.size()) == (x == std::string_view::npos) ||
        !u64(v.substr(0, x), p.lists[i], 10) || p.lists[i] == 0 ||
        product > std::numeric_limits<std::uint64_t>::max() / p.lists[i])
      return std::nullopt;
    product *= p.lists[i];
    v.remove_prefix(x == std::string_view::npos ? v.size() : x + 1);
  }
  if (!field("cases", v) || !u64(v, p.cases, 10) || p.cases != product) return std::nullopt;
  if (!field("method", v)) return std::nullopt;
  if (v == "exact")
    p.method = Method::exact;
  else if (v == "mc")
    p.method = Method::mc;
  else
    return std::nullopt;
  if (!field("trials", v) || !u64(v, n, 10) || n > 0x7fffffff) return std::nullopt;
  p.trials = static_cast<int>(n);
  if (!field("seed", v)) return std::nullopt;
  if (!v.empty()) {
    if (!u64(v, n, 10)) return std::nullopt;
    p.seed = n;
  }
  if (!field("shard", v)) return std::nullopt;
  const std::size_t slash = v.find('/');
  if (slash == std::string_view::npos || !u64(v.substr(0, slash), p.shard.index, 10) ||
      !u64(v.substr(slash + 1), p.shard.count, 10) || p.shard.index < 1 ||
      p.shard.index > p.shard.count)
    return std::nullopt;
  if (!field("row", v) || !s.empty() || !hex16(v, p.row)) return std::nullopt;
  return p;
}

}  // namespace db
