// Grid lists, the Cartesian product of cases, shards and whole-number flags.
#include "db/grid.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "db/fnv.h"
#include "db/usage.h"

namespace db {

namespace {

constexpr std::uint64_t max_values = max_list_values;

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Only blanks and tabs are cut, so a line break inside a value stays and makes the parse fail. The
// result is a view into the caller's text and copies nothing.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

double number(std::string_view s, std::string_view flag) {
  const std::string_view t = trim(s);
  if (t.empty()) throw UsageError(std::string(flag) + ": an empty value in the list");
  std::string_view u = t;
  // std::from_chars takes a leading minus but no leading plus, so the plus is dropped here.
  if (u.front() == '+') u.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(u.data(), u.data() + u.size(), v);
  if (ec == std::errc::result_out_of_range)
    throw UsageError(std::string(flag) + ": " + quoted(t) + " is out of range");
  // The end check refuses trailing text such as "1.5x". The isfinite check is needed because
  // std::from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != u.data() + u.size() || !std::isfinite(v))
    throw UsageError(std::string(flag) + ": " + quoted(t) + " is not a number");
  return v;
}

// A decimal number m * 10^e, when the text is one with at most 18 significant digits.
struct Decimal {
  // The value is m * 10^e: "0.25" gives m = 25, e = -2, and "1.5e3" gives m = 15, e = 2.
  std::int64_t m = 0;
  int e = 0;
};
// Reads the digits as an integer and counts the places after the point, so no binary rounding
// enters. A nullopt is no error to the user: decimal_range then gives up and range() steps in
// doubles.
std::optional<Decimal> decimal(std::string_view s) {
  s = trim(s);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  std::int64_t m = 0;
  int digits = 0, e = 0;
  bool point = false, any = false;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      any = true;
      // Leading zeros do not use up the 18 digits, but trailing ones do. Eighteen digits keep m
      // below 10^18, which fits in 64 bits.
      if (m != 0 || c != '0') ++digits;
      if (digits > 18) return std::nullopt;
      m = m * 10 + (c - '0');
      if (point) --e;
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    int x = 0;
    std::string_view rest = s.substr(i + 1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), x);
    // The bound on the exponent keeps the later integer sums of exponents far from overflow.
    if (ec != std::errc() || end != rest.data() + rest.size() || x < -400 || x > 400)
      return std::nullopt;
    e += x;
  }
  return Decimal{neg ? -m : m, e};
}

// m * 10^p as an integer below 2^62 in magnitude, when it is one.
std::optional<std::int64_t> scaled(const Decimal& d, int p) {
  if (p < 0 || p > 18) return std::nullopt;
  std::int64_t v = d.m;
  for (int i = 0; i < p; ++i) {
    // The test comes before the multiplication, so v * 10 cannot overflow. The 2^62 bound also
    // lets decimal_range subtract two such results within 64 bits.
    if (v > (std::int64_t{1} << 62) / 10 || v < -(std::int64_t{1} << 62) / 10) return std::nullopt;
    v *= 10;
  }
  return v;
}

// Called before a range is expanded, so a mistyped step is refused before its values fill memory.
void check_count(std::uint64_t n, std::string_view flag, std::string_view item) {
  if (n > max_values)
    throw UsageError(std::string(flag) + ": the range " + quoted(item) + " has more than " +
                     std::to_string(max_values) + " values");
}

// The values of start:stop:step in exact decimal arithmetic, when all three are decimal numbers
// whose common scale keeps them and every grid value exact.
bool decimal_range(std::string_view a, std::string_view b, std::string_view c,
                   std::string_view flag, std::string_view item, std::vector<double>& out) {
  // Returning false leaves `out` untouched, so the caller can still fill it by the binary route.
  const auto da = decimal(a), dbv = decimal(b), dc = decimal(c);
  if (!da || !dbv || !dc) return false;
  // d is the largest number of decimal places among the three. For 0:1:0.1 it is 1, and the range
  // becomes 0, 10 and 1 in tenths.
  const int d = std::max({0, -da->e, -dbv->e, -dc->e});
  if (d > 22) return false;  // 10^d stays an exact double
  const auto ia = scaled(*da, da->e + d), ib = scaled(*dbv, dbv->e + d),
             ic = scaled(*dc, dc->e + d);
  if (!ia || !ib || !ic) return false;
  const std::int64_t span = *ib - *ia, step = *ic;
  // The division truncates, so a stop off the grid is left out: 0:1:0.3 gives 10 / 3 = 3, hence 0,
  // 0.3, 0.6 and 0.9. A falling range works alike: 1:0:-0.5 gives -10 / -5 = 2.
  const std::uint64_t n = static_cast<std::uint64_t>(span / step);  // same signs: checked before
  check_count(n + 1, flag, item);
  constexpr std::int64_t exact = std::int64_t{1} << 53;
  const std::int64_t last = *ia + static_cast<std::int64_t>(n) * step;
  // With both ends below 2^53 in magnitude, all the integers between them convert to double
  // exactly.
  if (*ia >= exact || *ia <= -exact || last >= exact || last <= -exact) return false;
  const double scale = std::pow(10.0, d);
  for (std::uint64_t k = 0; k <= n; ++k) {
    const auto v = static_cast<double>(*ia + static_cast<std::int64_t>(k) * step);
    // An exact integer divided by an exact power of ten is rounded once, which gives the double
    // nearest the decimal value: 3 / 10 is the same double as the text 0.3. Multiplying by 0.1
    // would round twice.
    out.push_back(d == 0 ? v : v / scale);
  }
  return true;
}

void range(std::string_view item, std::string_view flag, std::vector<double>& out) {
  // The item must hold at least one colon, which parse_list checks before calling.
  const std::size_t c1 = item.find(':'), c2 = item.find(':', c1 + 1);
  if (c2 == std::string_view::npos || item.find(':', c2 + 1) != std::string_view::npos)
    throw UsageError(std::string(flag) + ": " + quoted(trim(item)) +
                     " is not a range start:stop:step");
  const std::string_view sa = item.substr(0, c1), sb = item.substr(c1 + 1, c2 - c1 - 1),
                         sc = item.substr(c2 + 1);
  // All three texts are checked as numbers here, so the decimal route never has to report a
  // malformed one.
  const double a = number(sa, flag), b = number(sb, flag), c = number(sc, flag);
  if (c == 0)
    throw UsageError(std::string(flag) + ": the step of " + quoted(trim(item)) +
                     " must not be zero");
  // Equal start and stop pass with a step of either sign and give one value.
  if ((b > a && c < 0) || (b < a && c > 0))
    throw UsageError(std::string(flag) + ": the step of " + quoted(trim(item)) +
                     " has the wrong sign (it must go from start towards stop)");
  if (decimal_range(sa, sb, sc, flag, item, out)) return;
  // Binary inputs: stop counts as on the grid within a few units of rounding of the quotient.
  const double q = (b - a) / c;
  double n = std::floor(q);
  // A quotient of 2.9999999999 would floor to 2 and lose stop; it lies within the tolerance of 3,
  // so it is rounded instead.
  const bool on_grid = std::fabs(q - std::round(q)) <= 1e-9 * std::max(1.0, std::fabs(q));
  if (on_grid) n = std::round(q);
  // The negated comparison also catches an infinite quotient, from a b - a that overflows, before
  // the cast to an integer, which would be undefined for it.
  if (!(n < static_cast<double>(max_values))) check_count(max_values + 1, flag, item);
  const auto count = static_cast<std::uint64_t>(n);
  // Each value is formed from the start, so rounding errors do not pile up, and a stop on the grid
  // is given as typed.
  for (std::uint64_t k = 0; k <= count; ++k)
    out.push_back(k == count && on_grid ? b : a + static_cast<double>(k) * c);
}

}  // namespace

// Values keep the order of the text and duplicates stay: "5,1:3:1" gives 5, 1, 2, 3. A trailing
// comma leaves an empty item, which number() refuses.
std::vector<double> parse_list(std::string_view text, std::string_view flag) {
  if (trim(text).empty()) throw UsageError(std::string(flag) + ": the list is empty");
  std::vector<double> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view item =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    if (item.find(':') != std::string_view::npos)
      range(item, flag, out);
    else
      out.push_back(number(item, flag));
    // Each range is limited on its own, but several together can pass the limit, so the total is
    // checked after every item.
    if (out.size() > max_values)
      throw UsageError(std::string(flag) + ": the list has more than " +
                       std::to_string(max_values) + " values");
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::array<double, 2> parse_pitch_range(std::string_view text, std::string_view flag) {
  const std::size_t c = text.find(':');
  if (c == std::string_view::npos || text.find(':', c + 1) != std::string_view::npos)
    throw UsageError(std::string(flag) + ": " + quoted(trim(text)) + " is not a range A:B");
  const double a = number(text.substr(0, c), flag), b = number(text.substr(c + 1), flag);
  if (!(a < b))
    throw UsageError(std::string(flag) + ": the range " + quoted(trim(text)) +
                     " is empty: its start must be below its end");
  if (a < -180 || b > 180)
    throw UsageError(std::string(flag) + ": the range " + quoted(trim(text)) +
                     " leaves -180..180 deg (a whole turn at most)");
  return {a, b};
}

void check_machs(const std::vector<double>& mach, std::string_view flag) {
  for (double v : mach)
    if (!(v > 0))
      throw UsageError(std::string(flag) + ": a Mach number must be above 0, not " +
                       std::to_string(v));
}

void check_gammas(const std::vector<double>& gamma, std::string_view flag) {
  for (double v : gamma)
    if (!(v > 1))
      throw UsageError(std::string(flag) + ": a specific heat ratio must be above 1, not " +
                       std::to_string(v));
}

std::uint64_t Grid::size() const {
  std::uint64_t n = 1;
  for (const auto* l : {&mach, &gamma, &cg_x, &cg_y, &cg_z, &pitch, &yaw}) {
    if (l->empty()) return 0;
    // Dividing the limit instead of multiplying keeps the test itself from overflowing. Three
    // lists of 10^7 values already exceed it.
    if (n > std::numeric_limits<std::uint64_t>::max() / 4 / l->size())
      throw UsageError("the grid has too many cases");
    n *= l->size();
  }
  return n;
}

// Takes k apart as a mixed-radix number, the remainder picking a value and the quotient going on
// to the next list. With 3 yaws and 2 pitches, k = 4 takes yaw[1] and then pitch[1]. The calls
// must stay in this order, the reverse of the nesting, and no list may be empty.
Point Grid::at(std::uint64_t k) const {
  Point p;
  // Innermost first.
  const auto next = [&k](const std::vector<double>& l) {
    const double v = l[k % l.size()];
    k /= l.size();
    return v;
  };
  p.yaw_deg = next(yaw);
  p.pitch_deg = next(pitch);
  p.cg[2] = next(cg_z);
  p.cg[1] = next(cg_y);
  p.cg[0] = next(cg_x);
  p.gamma = next(gamma);
  // What is left of k is the Mach index, with no remainder taken, so k must be below size().
  p.mach = mach[k];
  return p;
}

std::uint64_t Grid::digest() const {
  // The lengths and the bit patterns of the values.
  Fnv1a h;
  for (const auto* l : {&mach, &gamma, &cg_x, &cg_y, &cg_z, &pitch, &yaw}) {
    // The length marks where each list ends: without it, Mach 1,2 with gamma 3 would feed the same
    // bytes as Mach 1 with gamma 2,3.
    h.add_u64(l->size());
    for (double v : *l) h.add_u64(std::bit_cast<std::uint64_t>(v));
  }
  return h.value();
}

std::array<std::uint64_t, 7> Grid::sizes() const {
  return {mach.size(), gamma.size(), cg_x.size(), cg_y.size(),
          cg_z.size(), pitch.size(), yaw.size()};
}

std::uint64_t Shard::rows(std::uint64_t total) const {
  // The first test keeps the unsigned subtraction from wrapping when the shard gets no case. For
  // 10 cases, shard 2 of 3 has (10 - 2) / 3 + 1 = 3 rows: cases 1, 4 and 7.
  return total < index ? 0 : (total - index) / count + 1;
}

std::uint64_t parse_count(std::string_view text, std::string_view flag, std::uint64_t lo,
                          std::uint64_t hi) {
  const std::string_view t = trim(text);
  std::uint64_t v = 0;
  // Parsing into an unsigned type refuses a minus sign instead of wrapping it, and a plus sign is
  // refused too.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < lo || v > hi)
    throw UsageError(std::string(flag) + ": " + quoted(t) + " is not a whole number from " +
                     std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

Shard parse_shard(std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto bad = [&text](const std::string& why) {
    return UsageError("--shard: " + quoted(text) + " " + why);
  };
  if (slash == std::string_view::npos) throw bad("is not I/N (shard I of N, 1 <= I <= N)");
  Shard s;
  try {
    // A second slash stays in this text and makes parse_count refuse it.
    s.count = parse_count(text.substr(slash + 1), "--shard", 1,
                          std::numeric_limits<std::uint32_t>::max());
    s.index =
        parse_count(text.substr(0, slash), "--shard", 1, std::numeric_limits<std::uint32_t>::max());
  } catch (const UsageError&) {
    // Replaces parse_count's message, which speaks of one number, by one that shows the whole I/N
    // form.
    throw bad("is not I/N (shard I of N, 1 <= I <= N)");
  }
  // Each number was checked only by itself. An index beyond the count, such as 4/3, would start at
  // case 3 and repeat rows of shard 1.
  if (s.index > s.count) throw bad("names shard I beyond N: 1 <= I <= N");
  return s;
}

}  // namespace db
