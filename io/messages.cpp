// Warnings, values and texts shown in messages, the nearest word for a "did you mean", the
// failures of a run and the version of both programs.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/deck.h"
#include "io/errors.h"
#include "io/text.h"
#include "io/version.h"
#include "io/warnings.h"
#include "report/report.h"

#ifndef VORIX_VERSION
#error "VORIX_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace io {

void Warnings::warn(std::string_view text) const {
  if (out == nullptr) return;
  *out << program << ": warning: " << escaped(text) << '\n';
  out->flush();
}

namespace {

// Characters that print as nothing or change how the rest of the line is shown: the soft hyphen,
// the Arabic letter mark, the Mongolian vowel separator, zero-width spaces and joiners, direction
// marks, embeddings, overrides and isolates, line and paragraph separators, invisible operators,
// the byte order mark and interlinear annotation marks.
bool invisible(char32_t c) {
  return c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// The code point of the UTF-8 sequence at the start of `s` and its length; length 0 when the
// bytes there are not one (a stray or missing continuation byte, an overlong form, a surrogate,
// beyond U+10FFFF).
std::pair<char32_t, std::size_t> utf8_at(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n;
  char32_t c;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, c = lead & 0x07u;
  } else {
    return {0, 0};
  }
  if (s.size() < n) return {0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0u) != 0x80u) return {0, 0};
    c = (c << 6) | (b(i) & 0x3Fu);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, n};
}

}  // namespace

std::string escaped(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [c, n] = utf8_at(s);
    if (n == 0) {
      const auto byte = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
      s.remove_prefix(1);
      continue;
    }
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if ((c >= 0x80 && c <= 0x9F) || invisible(c)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

std::string show(double v, int digits) {
  char buf[64];
  const auto r = digits > 0
                     ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits)
                     : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

Failure current_failure() {
  try {
    throw;
  } catch (const Rejection& e) {
    return {status_rejected, e.what()};
  } catch (const DeckError& e) {
    return {status_deck, e.what()};
  } catch (const InputError& e) {
    return {status_deck, e.what()};
  } catch (const report::OutputError& e) {
    return {status_output, e.what()};
  } catch (const std::bad_alloc&) {
    return {status_memory, "out of memory"};
  } catch (const std::exception& e) {
    return {status_internal, std::string("internal error: ") + e.what()};
  } catch (...) {
    return {status_internal, "internal error"};
  }
}

int distance(std::string_view a, std::string_view b) {
  const auto low = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t k = 0; k <= m; ++k) d[0][k] = static_cast<int>(k);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t k = 1; k <= m; ++k) {
      const int cost = low(a[i - 1]) == low(b[k - 1]) ? 0 : 1;
      d[i][k] = std::min({d[i - 1][k] + 1, d[i][k - 1] + 1, d[i - 1][k - 1] + cost});
      if (i > 1 && k > 1 && low(a[i - 1]) == low(b[k - 2]) && low(a[i - 2]) == low(b[k - 1]))
        d[i][k] = std::min(d[i][k], d[i - 2][k - 2] + 1);
    }
  return d[n][m];
}

std::pair<std::string_view, int> nearest(std::string_view w,
                                         std::span<const std::string_view> named) {
  std::pair<std::string_view, int> best{"", std::numeric_limits<int>::max()};
  for (std::string_view n : named)
    if (const int d = distance(w, n); d < best.second) best = {n, d};
  return best;
}

std::string_view version() { return VORIX_VERSION; }

}  // namespace io
