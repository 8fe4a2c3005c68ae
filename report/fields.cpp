// Fixed-layout fields: Iw, Fw.d, Ew.d, Aw. Every writer puts exactly w characters.
//
// Rounding is done by std::to_chars on the exact binary value (ties to even), so the results do
// not depend on the locale or the rounding mode. E14.6, which the point files write millions of
// times, has a fast path in double arithmetic that hands every doubtful case to the exact path.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "report/report.h"

namespace report {

namespace {

char* fill(char* out, int n, char c) {
  if (n <= 0) return out;
  std::memset(out, c, static_cast<std::size_t>(n));
  return out + n;
}

char* stars(char* out, int w) { return fill(out, w, '*'); }

// `s` right-aligned in w columns; the caller has checked that it fits.
char* right(char* out, std::string_view s, int w) {
  out = fill(out, w - static_cast<int>(s.size()), ' ');
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// NaN, Infinity or -Infinity, the short form when the long one does not fit, else asterisks.
char* put_nonfinite(char* out, double v, int w) {
  std::string_view t = std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
  if (static_cast<int>(t.size()) > w) t = std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf";
  if (static_cast<int>(t.size()) > w) return stars(out, w);
  return right(out, t, w);
}

constexpr char two_digits[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

char* put2(char* out, unsigned n) {
  std::memcpy(out, two_digits + 2 * n, 2);
  return out + 2;
}

// The exponent part of Ew.d for the exponent e of the 0.ddd form: "E+xx", or sign and three
// digits when two do not suffice. Always four characters; |e| < 1000 for any double.
char* put_exponent(char* out, int e) {
  const char sign = e < 0 ? '-' : '+';
  const unsigned m = static_cast<unsigned>(e < 0 ? -e : e);
  if (m < 100) {
    *out++ = 'E';
    *out++ = sign;
    return put2(out, m);
  }
  *out++ = sign;
  *out++ = static_cast<char>('0' + m / 100);
  return put2(out, m % 100);
}

// Ew.d of a finite value, rounded exactly by std::to_chars.
char* put_e_exact(char* out, double v, int w, int d) {
  const bool neg = v < 0;
  const int len = (neg ? 1 : 0) + 2 + d + 4;
  if (d < 1 || len > w) return stars(out, w);
  out = fill(out, w - len, ' ');
  if (neg) *out++ = '-';
  *out++ = '0';
  *out++ = '.';
  if (v == 0) {
    out = fill(out, d, '0');
    return put_exponent(out, 0);
  }
  // d.ddde+xx: d significant digits and the exponent of the d.ddd form.
  std::array<char, 128> small;
  std::string large;
  char* first = small.data();
  char* last = small.data() + small.size();
  if (d + 16 > static_cast<int>(small.size())) {
    large.resize(static_cast<std::size_t>(d) + 16);
    first = large.data();
    last = large.data() + large.size();
  }
  const auto r = std::to_chars(first, last, std::fabs(v), std::chars_format::scientific, d - 1);
  const char* p = first;
  *out++ = *p++;
  if (*p == '.') {
    ++p;
    std::memcpy(out, p, static_cast<std::size_t>(d - 1));
    out += d - 1;
    p += d - 1;
  }
  ++p;  // 'e'
  int e = 0;
  std::from_chars(p + (*p == '+' ? 1 : 0), r.ptr, e);
  return put_exponent(out, e + 1);
}

// 10^n for |n| <= 300, each the double nearest to the exact power.
struct Pow10 {
  static constexpr int max = 300;
  std::array<double, 2 * max + 1> v;
  Pow10() {
    for (int n = -max; n <= max; ++n) {
      char text[8] = "1e";
      const auto end = std::to_chars(text + 2, text + sizeof text, n).ptr;
      std::from_chars(text, end, v[static_cast<std::size_t>(n + max)]);
    }
  }
  double operator()(int n) const { return v[static_cast<std::size_t>(n + max)]; }
};

const Pow10& pow10() {
  static const Pow10 table;
  return table;
}

}  // namespace

char* put_i(char* out, long long v, int w) {
  if (w <= 0) return out;
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto n = static_cast<std::size_t>(r.ptr - buf);
  if (static_cast<int>(n) > w) return stars(out, w);
  return right(out, {buf, n}, w);
}

char* put_f(char* out, double v, int w, int d) {
  if (w <= 0) return out;
  if (!std::isfinite(v)) return put_nonfinite(out, v, w);
  if (d < 0) return stars(out, w);
  // The fixed form of a double has at most 309 integer digits.
  std::array<char, 400> small;
  std::string large;
  char* first = small.data();
  char* last = small.data() + small.size();
  if (d + 320 > static_cast<int>(small.size())) {
    large.resize(static_cast<std::size_t>(d) + 320);
    first = large.data();
    last = large.data() + large.size();
  }
  char* end = std::to_chars(first, last, v, std::chars_format::fixed, d).ptr;
  if (d == 0) *end++ = '.';  // the point is always written, as in "12."
  if (*first == '-') {
    // A value that rounds to zero is written without its minus sign.
    bool zero = true;
    for (const char* p = first + 1; p != end && zero; ++p) zero = *p == '0' || *p == '.';
    if (zero) ++first;
  }
  const auto n = static_cast<std::size_t>(end - first);
  if (static_cast<int>(n) > w) return stars(out, w);
  return right(out, {first, n}, w);
}

char* put_e(char* out, double v, int w, int d) {
  if (w <= 0) return out;
  if (w == 14 && d == 6) return put_e14_6(out, v);
  if (!std::isfinite(v)) return put_nonfinite(out, v, w);
  return put_e_exact(out, v, w, d);
}

char* put_e14_6(char* out, double v) {
  const double a = std::fabs(v);
  // Zero is written at once; non-finite values, subnormals and the extreme exponents take the
  // exact path.
  if (!(a >= 1e-280 && a < 1e290)) {
    if (a == 0) {
      std::memcpy(out, "  0.000000E+00", 14);
      return out + 14;
    }
    if (!std::isfinite(v)) return put_nonfinite(out, v, 14);
    return put_e_exact(out, v, 14, 6);
  }
  // k, an estimate of floor(log10 a) from the binary exponent (floor(e2 log10 2), which is off
  // by at most one), and s = a * 10^(5-k), aimed at [1e5, 1e6) and corrected once when it
  // misses. Two roundings: |s - exact| < 2.3e-16 s, below 3e-10 for every s kept.
  const Pow10& p10 = pow10();
  const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff) - 1023;
  int k = (e2 * 78913) >> 18;
  double s = a * p10(5 - k);
  if (s >= 1e6) {
    ++k;
    s = a * p10(5 - k);
  } else if (s < 1e5) {
    --k;
    s = a * p10(5 - k);
  }
  auto m = static_cast<std::uint32_t>(s);
  const double frac = s - static_cast<double>(m);  // exact
  // Near a tie the error of s could decide the rounding: leave it to the exact path.
  if (std::fabs(frac - 0.5) < 1e-7) return put_e_exact(out, v, 14, 6);
  if (frac > 0.5) ++m;
  int e = k + 1;  // exponent of the 0.dddddd form
  if (m == 1000000) {
    // 0.9999995 and above round up to the next power of ten. Whether a value next to the
    // decade boundary got k or k + 1, it ends as 0.100000 with the same exponent, so the
    // boundary itself needs no care.
    m = 100000;
    ++e;
  }
  if (m < 100000 || m > 999999) return put_e_exact(out, v, 14, 6);
  *out++ = ' ';
  *out++ = v < 0 ? '-' : ' ';
  *out++ = '0';
  *out++ = '.';
  const unsigned hi = m / 10000, lo = m % 10000;
  out = put2(out, hi);
  out = put2(out, lo / 100);
  out = put2(out, lo % 100);
  return put_exponent(out, e);
}

char* put_a(char* out, std::string_view s, int w) {
  if (w <= 0) return out;
  if (static_cast<int>(s.size()) >= w) {
    std::memcpy(out, s.data(), static_cast<std::size_t>(w));
    return out + w;
  }
  return right(out, s, w);
}

namespace {

template <class Put>
std::string field(int w, Put put) {
  std::string s(static_cast<std::size_t>(w > 0 ? w : 0), ' ');
  put(s.data());
  return s;
}

}  // namespace

std::string fld_i(long long v, int w) {
  return field(w, [&](char* p) { put_i(p, v, w); });
}
std::string fld_f(double v, int w, int d) {
  return field(w, [&](char* p) { put_f(p, v, w, d); });
}
std::string fld_e(double v, int w, int d) {
  return field(w, [&](char* p) { put_e(p, v, w, d); });
}
std::string fld_a(std::string_view s, int w) {
  return field(w, [&](char* p) { put_a(p, s, w); });
}
std::string fld_x(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

}  // namespace report
