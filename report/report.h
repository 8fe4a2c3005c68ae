// Fixed-layout fields and buffered text outputs shared by every report and file.
//
// A field writer puts exactly w characters at `out` and returns the position after them:
//   put_i  Iw    integer, right-aligned
//   put_f  Fw.d  fixed point, d decimals, a 0 before the point when the magnitude is below 1
//   put_e  Ew.d  0.ddddddE+xx, the mantissa in [0.1, 1)
//   put_a  Aw    text, right-aligned when shorter, cut to its first w characters when longer
// A number that does not fit fills its field with asterisks. Rounding is to nearest on the exact
// binary value, ties to even. A value that rounds to zero is written without a minus sign. A value
// that is not finite is written as "NaN", "Infinity" or "-Infinity" ("Inf"/"-Inf" when the field is
// narrower than the long form, asterisks when narrower still), right-aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace report {

char* put_i(char* out, long long v, int w);
char* put_f(char* out, double v, int w, int d);
char* put_e(char* out, double v, int w, int d);
char* put_a(char* out, std::string_view s, int w);

/// E14.6, the layout of the point files; the fast path of put_e for that width.
char* put_e14_6(char* out, double v);

// The same fields as strings, for reports and tests.
std::string fld_i(long long v, int w);
std::string fld_f(double v, int w, int d);
std::string fld_e(double v, int w, int d);
std::string fld_a(std::string_view s, int w);
std::string fld_x(int n);

/// A failure to create, write or close an output; the message names the output.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A buffered text output: a created file, an inherited descriptor (standard output) or, for
/// tests, a string in memory. Every failure throws OutputError naming the output.
class Output {
 public:
  Output() = default;
  ~Output();  // closes a file still open, ignoring errors: call close() to see them
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// Creates (or truncates) the file at `path`; `name` is how messages call it.
  void create(const std::string& path, std::string name);
  /// Writes to an inherited descriptor that close() leaves open (standard output).
  void attach(int fd, std::string name);
  /// Appends everything written to `*text`.
  void capture(std::string* text, std::string name);

  void write(std::string_view s);
  /// Room for n characters at the end of the buffer; commit() marks how many were used.
  char* reserve(std::size_t n);
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }
  void flush();
  /// Flushes and, for a created file, closes it.
  void close();

  bool is_open() const { return open_; }
  const std::string& name() const { return name_; }

 private:
  void drain();
  [[noreturn]] void fail(const char* what, int err);

  std::string buf_ = std::string(std::size_t{1} << 20, '\0');
  std::size_t used_ = 0;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool open_ = false;
  std::string* text_ = nullptr;
  std::string name_;
};

/// Builds one fixed-layout line into an Output, left to right. Blanks from x() are held back and
/// written only when a later field follows, so a run of blanks at the end of a line writes nothing.
class Line {
 public:
  explicit Line(Output& out) : out_(out) {}
  Line& x(int n) {
    pending_ += n;
    return *this;
  }
  Line& i(long long v, int w);
  Line& f(double v, int w, int d);
  Line& e(double v, int w, int d);
  Line& a(std::string_view s, int w);
  /// Text as it stands, trailing blanks included.
  Line& text(std::string_view s);
  /// Ends the line; the Line can then build the next one.
  void end();

 private:
  char* room(std::size_t n);
  Output& out_;
  int pending_ = 0;
};

}  // namespace report
