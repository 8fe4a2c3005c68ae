// The input deck reader: skip and read requests on a text stream, one record per line.
#include "io/deck.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <system_error>

namespace io {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '\'' || c == '"'; }
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

const char* kind_name(Item::Kind k) {
  switch (k) {
    case Item::integer:
      return "an integer";
    case Item::real:
      return "a real number";
    case Item::text:
      break;
  }
  return "a text";
}

/// End of the value that starts at `pos` when it feeds an item of kind `k`. A number runs to the
/// next separator; a quoted text to its closing mark (a doubled mark does not close it) or the
/// line end; a bare text also stops at a slash.
std::size_t value_end(std::string_view s, std::size_t pos, Item::Kind k) {
  std::size_t i = pos;
  if (k == Item::text && i < s.size() && is_quote(s[i])) {
    const char q = s[i++];
    while (i < s.size()) {
      if (s[i] != q) {
        ++i;
      } else if (i + 1 < s.size() && s[i + 1] == q) {
        i += 2;
      } else {
        return i + 1;
      }
    }
    return i;
  }
  while (i < s.size() && !is_blank(s[i]) && s[i] != ',' && (k != Item::text || s[i] != '/')) ++i;
  return i;
}

/// The text a value stands for: the inside of a quoted text with doubled marks made single, or
/// a bare text up to the first blank, comma or slash.
std::string text_of(std::string_view v) {
  std::string out;
  if (!v.empty() && is_quote(v[0])) {
    const char q = v[0];
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (v[i] == q) {
        if (i + 1 < v.size() && v[i + 1] == q) {
          ++i;
        } else {
          break;
        }
      }
      out += v[i];
    }
  } else {
    out = v.substr(0, value_end(v, 0, Item::text));
  }
  return out;
}

enum class Conv { ok, bad, range };

/// An optional sign and decimal digits, within the 32-bit range.
Conv to_int(std::string_view v, int& out) {
  std::string_view digits = v;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return Conv::bad;
  // from_chars takes a minus sign but no plus sign.
  const std::string_view body = v[0] == '-' ? v : digits;
  int x = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), x);
  if (r.ec == std::errc::result_out_of_range) return Conv::range;
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return Conv::bad;
  out = x;
  return Conv::ok;
}

/// An optional sign, digits with an optional decimal point and an optional exponent (E, e, D or d,
/// an optional sign, digits). Converted exactly by from_chars after the exponent letter is made
/// an 'e'; an overflow is refused, an underflow gives a zero of the value's sign.
Conv to_double(std::string_view v, double& out) {
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) ++i;
  const std::size_t int_begin = i;
  while (i < v.size() && is_digit(v[i])) ++i;
  const std::string_view int_part = v.substr(int_begin, i - int_begin);
  std::string_view frac_part;
  if (i < v.size() && v[i] == '.') {
    const std::size_t frac_begin = ++i;
    while (i < v.size() && is_digit(v[i])) ++i;
    frac_part = v.substr(frac_begin, i - frac_begin);
  }
  if (int_part.empty() && frac_part.empty()) return Conv::bad;
  const std::string_view mantissa = v.substr(int_begin, i - int_begin);
  std::string buf(negative ? "-" : "");
  buf += mantissa;
  long exponent = 0;  // saturated; only used to tell an overflow from an underflow
  if (i < v.size()) {
    const char e = v[i];
    if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return Conv::bad;
    ++i;
    buf += 'e';
    bool exp_negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
      exp_negative = v[i] == '-';
      buf += v[i++];
    }
    const std::string_view exp_digits = v.substr(i);
    if (!all_digits(exp_digits)) return Conv::bad;
    buf += exp_digits;
    for (const char c : exp_digits) exponent = std::min(exponent * 10 + (c - '0'), 1000000L);
    if (exp_negative) exponent = -exponent;
  }
  double x = 0;
  const auto r = std::from_chars(buf.data(), buf.data() + buf.size(), x);
  if (r.ptr != buf.data() + buf.size()) return Conv::bad;
  if (r.ec == std::errc::result_out_of_range) {
    // The decimal exponent of the leading nonzero digit says which end of the range was passed.
    const std::size_t lead_int = int_part.find_first_not_of('0');
    const long lead = lead_int != std::string_view::npos
                          ? static_cast<long>(int_part.size() - lead_int) - 1
                          : -static_cast<long>(frac_part.find_first_not_of('0')) - 1;
    if (exponent + lead >= 0) return Conv::range;
    x = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return Conv::bad;
  }
  out = x;
  return Conv::ok;
}

}  // namespace

void Deck::note(std::string_view remark) {
  notes_ += "; ";
  notes_ += remark;
}

void Deck::end_of_file(std::string_view what) const {
  throw DeckError("end of file on " + source_ + " after line " + std::to_string(lineno_) +
                  ": expected " + std::string(what));
}

/// `value` is the offending value as written on the current line.
void Deck::conversion_error(std::string_view what, Item::Kind kind, std::string_view value,
                            bool out_of_range) const {
  std::string msg = "conversion error on " + source_ + " at line " + std::to_string(lineno_) +
                    ": expected " + kind_name(kind) + " for " + std::string(what) + ", found \"" +
                    std::string(value) + "\"";
  if (out_of_range) msg += " (out of range)";
  throw DeckError(msg + notes_);
}

bool Deck::next_line() {
  if (!std::getline(in_, line_)) return false;
  if (lineno_ == 0 && line_.starts_with("\xEF\xBB\xBF")) line_.erase(0, 3);
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ++lineno_;
  return true;
}

void Deck::skip(std::string_view what) {
  if (!next_line()) end_of_file(what);
}

void Deck::read(std::string_view what, std::initializer_list<Item> items) {
  if (items.size() == 0) return;
  bool have_line = false;
  std::size_t pos = 0;       // next character of the current line to look at
  bool after_value = false;  // a value has been taken from the current line
  std::string_view token;    // the pending value as written, repetition factor included
  std::string_view copy;     // the value each copy stands for
  unsigned long copies = 0;  // copies of `copy` not yet given to an item

  for (const Item& it : items) {
    while (copies == 0) {
      if (!have_line) {
        if (!next_line()) end_of_file(what);
        have_line = true;
        pos = 0;
        after_value = false;
      }
      const std::string_view s = line_;
      // Separator: blanks, or one comma with blanks around it. A comma with no value before it
      // on the line, or a second comma, is an empty value; a comma ending the line is not.
      while (pos < s.size() && is_blank(s[pos])) ++pos;
      if (pos < s.size() && s[pos] == ',') {
        if (!after_value) conversion_error(what, it.kind, "");
        ++pos;
        while (pos < s.size() && is_blank(s[pos])) ++pos;
        if (pos < s.size() && s[pos] == ',') conversion_error(what, it.kind, "");
      }
      if (pos == s.size()) {
        have_line = false;
        continue;
      }
      if (s[pos] == '/') conversion_error(what, it.kind, "/");
      // Repetition r*c: r unsigned digits directly followed by '*'.
      std::size_t star = pos;
      while (star < s.size() && is_digit(s[star])) ++star;
      std::size_t start = pos;
      copies = 1;
      if (star > pos && star < s.size() && s[star] == '*') {
        copies = 0;
        for (std::size_t k = pos; k < star; ++k)
          copies = std::min(copies * 10 + static_cast<unsigned long>(s[k] - '0'), 1000000000UL);
        start = star + 1;
      }
      const std::size_t end = value_end(s, start, it.kind);
      token = s.substr(pos, end - pos);
      copy = s.substr(start, end - start);
      if (copies == 0 || copy.empty()) conversion_error(what, it.kind, token);
      pos = end;
      after_value = true;
    }
    --copies;
    Conv c = Conv::ok;
    switch (it.kind) {
      case Item::integer:
        c = to_int(copy, *static_cast<int*>(it.dest));
        break;
      case Item::real:
        c = to_double(copy, *static_cast<double*>(it.dest));
        break;
      case Item::text: {
        std::string t = text_of(copy);
        t.resize(static_cast<std::size_t>(std::max(it.len, 0)), ' ');
        *static_cast<std::string*>(it.dest) = std::move(t);
        break;
      }
    }
    if (c != Conv::ok) conversion_error(what, it.kind, token, c == Conv::range);
  }
}

int Deck::read_int(std::string_view what) {
  int v = 0;
  read(what, {item(v)});
  return v;
}

double Deck::read_double(std::string_view what) {
  double v = 0;
  read(what, {item(v)});
  return v;
}

std::string Deck::read_text(std::string_view what, int len) {
  std::string s;
  read(what, {item(s, len)});
  return s;
}

}  // namespace io
