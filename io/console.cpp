// The free-format console line: one leading blank, texts as stored, integers in 12 columns,
// doubles in 24, a blank between a number and a text after it, at most 80 columns a line.
#include "io/console.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace io {

namespace {

constexpr std::size_t line_width = 80;
constexpr std::size_t int_width = 12;
constexpr std::size_t real_width = 24;
constexpr std::size_t fixed_width = 19;  // the fixed form stands in the first 19 of the 24

// `s` right-aligned in the first `w` columns of `field`.
void place(std::string& field, std::string_view s, std::size_t w) {
  field.replace(w - s.size(), s.size(), s);
}

// The decimal digits of v, with a minus sign when negative.
std::string decimal(wide_int v) {
  char buf[48];
  char* p = buf + sizeof buf;
  // Digits taken from the value made non-positive, so that the most negative one needs no negation.
  wide_int n = v < 0 ? v : -v;
  do {
    *--p = static_cast<char>('0' - n % 10);
    n /= 10;
  } while (n != 0);
  if (v < 0) *--p = '-';
  return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

}  // namespace

std::string free_real(double v) {
  std::string field(real_width, ' ');
  if (std::isnan(v)) {
    place(field, "NaN", real_width);
    return field;
  }
  if (std::isinf(v)) {
    place(field, v > 0 ? "Infinity" : "-Infinity", real_width);
    return field;
  }
  if (v == 0) {
    place(field, "0.000000000000000", fixed_width);
    return field;
  }
  const double a = std::fabs(v);
  char buf[40];
  // The magnitude rounded to 15 significant digits, as d.dddddddddddddde+xx, chooses the form.
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  const char* ep = std::strchr(buf, 'e');
  int x = 0;
  std::from_chars(ep + (ep[1] == '+' ? 2 : 1), r.ptr, x);
  std::string s;
  if (v < 0) s += '-';
  if (x >= -1 && x <= 14) {
    // Fixed form with the same 15 digits: 14 - x decimals.
    std::string d15(1, buf[0]);
    d15.append(buf + 2, 14);
    if (x < 0) {
      s += "0.";
      s += d15;
    } else {
      s.append(d15, 0, static_cast<std::size_t>(x) + 1);
      s += '.';
      s.append(d15, static_cast<std::size_t>(x) + 1);
    }
    place(field, s, fixed_width);
    return field;
  }
  // Exponent form: 16 significant digits and a three-digit exponent.
  r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 15);
  ep = std::strchr(buf, 'e');
  std::from_chars(ep + (ep[1] == '+' ? 2 : 1), r.ptr, x);
  s.append(buf, static_cast<std::size_t>(ep - buf));
  s += 'E';
  s += x < 0 ? '-' : '+';
  const int m = x < 0 ? -x : x;
  s += static_cast<char>('0' + m / 100);
  s += static_cast<char>('0' + m / 10 % 10);
  s += static_cast<char>('0' + m % 10);
  place(field, s, real_width);
  return field;
}

std::string free_lines(std::initializer_list<FreeItem> items) {
  if (items.size() == 0) return "\n";
  std::string out;
  std::string line = " ";
  bool line_has_item = false;
  bool after_number = false;
  std::string field;
  for (const FreeItem& it : items) {
    std::string_view s;
    switch (it.kind) {
      case FreeItem::text:
        s = it.s;
        break;
      case FreeItem::integer: {
        const std::string digits = decimal(it.i);
        const std::size_t n = digits.size();
        field.assign(n < int_width ? int_width - n : 0, ' ');
        field += digits;
        s = field;
        break;
      }
      case FreeItem::real:
        field = free_real(it.d);
        s = field;
        break;
    }
    // A text after a number is preceded by a blank, which goes with it onto the next line and
    // is then not written: the new line's leading blank stands in its place.
    const bool blank = it.kind == FreeItem::text && after_number;
    if (line_has_item && line.size() + (blank ? 1 : 0) + s.size() > line_width) {
      out += line;
      out += '\n';
      line.resize(1);  // the leading blank stays
    } else if (blank) {
      line += ' ';
    }
    line += s;
    line_has_item = true;
    after_number = it.kind != FreeItem::text;
  }
  out += line;
  out += '\n';
  return out;
}

}  // namespace io
