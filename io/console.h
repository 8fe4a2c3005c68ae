// The free-format console line of vorix and the console it is printed on.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "report/report.h"

namespace io {

/// An integer wide enough for any product of the deck's 32-bit counts (blocks, samples, trials).
__extension__ typedef __int128 wide_int;

/// One item of a free-format line: a text as stored, an integer (12 columns) or a double
/// (24 columns: 15 significant digits in fixed form for magnitudes in [0.1, 1e15), else 16 in
/// exponent form).
struct FreeItem {
  enum Kind { text, integer, real } kind;
  std::string_view s;
  wide_int i = 0;
  double d = 0;
  FreeItem(std::string_view v) : kind(text), s(v) {}
  FreeItem(const char* v) : kind(text), s(v) {}
  FreeItem(const std::string& v) : kind(text), s(v) {}
  FreeItem(int v) : kind(integer), i(v) {}
  FreeItem(long long v) : kind(integer), i(v) {}
  FreeItem(long v) : kind(integer), i(v) {}
  FreeItem(wide_int v) : kind(integer), i(v) {}
  FreeItem(double v) : kind(real), d(v) {}
};

/// The lines of one print request, each ending in a line end. Every line begins with one blank;
/// a blank separates a number from a text after it; an item that does not fit in 80 columns
/// starts a new line. No items give an empty line; one empty text gives a line of one blank.
std::string free_lines(std::initializer_list<FreeItem> items);

/// The 24-column form of a double in a free-format line.
std::string free_real(double v);

/// The console: standard output in the program, a string in tests.
class Console {
 public:
  explicit Console(report::Output& out) : out_(out) {}
  void print(std::initializer_list<FreeItem> items) { out_.write(free_lines(items)); }
  void print() { out_.write("\n"); }
  report::Output& out() { return out_; }
  void flush() { out_.flush(); }

 private:
  report::Output& out_;
};

}  // namespace io
