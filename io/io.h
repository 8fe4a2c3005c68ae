// Input and console of both programs: the deck reader, the free-format console line, what a run
// needs from outside, the exit statuses and the floating-point mode of a run.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/report.h"

namespace io {

// ---------------------------------------------------------------------------------------------
// Input deck reader

/// The deck cannot be read: its end came too early, or a value does not have the form of its
/// item. The message is one line naming the problem, the deck line number and what was expected.
class DeckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One item of a read request.
struct Item {
  enum Kind { integer, real, text } kind;
  void* dest;   //!< int*, double* or std::string*
  int len = 0;  //!< text length; the text is stored blank-padded or cut to it
};
inline Item item(int& v) { return {Item::integer, &v, 0}; }
inline Item item(double& v) { return {Item::real, &v, 0}; }
inline Item item(std::string& s, int len) { return {Item::text, &s, len}; }

/// Reads the deck strictly forward, one record per line. A skip request consumes exactly the next
/// line. A read request starts on the next unread line, takes its values in order (passing over
/// lines that hold only blanks and continuing on later lines when a line runs out) and discards
/// the rest of the line that supplied its last value. `what` names the request in messages, and
/// `source` the input they are read from. A UTF-8 byte order mark before the first line, which
/// some editors save, is passed over.
class Deck {
 public:
  explicit Deck(std::istream& in, std::string source = "standard input")
      : in_(in), source_(std::move(source)) {}

  void skip(std::string_view what);
  void read(std::string_view what, std::initializer_list<Item> items);

  int read_int(std::string_view what);
  double read_double(std::string_view what);
  /// A text of `len` characters, blank-padded on the right.
  std::string read_text(std::string_view what, int len);

  /// Number of the last line consumed, counting from 1 (0 before any).
  int line_number() const { return lineno_; }

  /// Adds a remark to the message of every later conversion error: something seen earlier that
  /// may have put the records out of step (a word that reads no dimensions, no blocks declared).
  /// Such a deck holds lines the reader did not expect, so its end is never the cause.
  void note(std::string_view remark);

 private:
  bool next_line();
  [[noreturn]] void end_of_file(std::string_view what) const;
  [[noreturn]] void conversion_error(std::string_view what, Item::Kind kind, std::string_view value,
                                     bool out_of_range = false) const;
  std::istream& in_;
  std::string source_;
  std::string line_;
  int lineno_ = 0;
  std::string notes_;
};

// ---------------------------------------------------------------------------------------------
// Free-format console line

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

// ---------------------------------------------------------------------------------------------
// Refusals, statuses and the environment of a run

/// A deck that reads but cannot be run (block numbering, sample counts, output interval); the
/// message names the record and the block.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Exit statuses of both programs.
enum Status : int {
  status_ok = 0,
  status_internal = 1,  //!< an error the program does not expect
  status_deck = 2,      //!< the deck cannot be read or is refused
  status_usage = 2,     //!< a command-line argument the program does not take
  status_rejected = 3,  //!< the geometry has a joint that is not supported
  status_output = 4,    //!< an output cannot be created or written
  status_memory = 5,    //!< out of memory
};

/// A joint between blocks that is not supported: the base of the geometry's rejection, so that
/// the programs tell its status without reaching into the geometry.
class Rejection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The exit status and the one-line message of a failed run.
struct Failure {
  int status = status_internal;
  std::string message;
};

/// The failure being handled; call it only inside a catch block. A deck that cannot be read or is
/// refused, a rejected joint, an output that cannot be written, memory, or any other error.
Failure current_failure();

/// Readings of the two clocks that time a run, at the start and at the end of the timed interval.
struct ClockReadings {
  std::int32_t tick0 = 0, tick1 = 0;  //!< the 32-bit millisecond tick count
  double cpu0 = 0, cpu1 = 0;          //!< the process CPU time [s]
};

/// What a run needs from outside: the folder its files go to and, for tests and benchmarks, a
/// fixed generator seed (the program seeds from the clock) and fixed clock readings (the program
/// reads the clocks), so that a whole console text can be compared.
struct Env {
  std::string dir = ".";
  std::optional<std::uint64_t> seed;
  std::optional<ClockReadings> clock;
};

/// Where the warnings of a run go: one line each, "<program>: warning: <text>", on `out`. A sink
/// without a stream (the default) drops them. Warnings change no status, console text or file.
/// `program` must outlive the sink (a literal, as a rule).
struct Warnings {
  std::string_view program = "vorix";
  std::ostream* out = nullptr;
  void warn(std::string_view text) const;
};

/// A value for a message: the shortest text that reads back as `v`, or `digits` significant
/// digits when `digits` is above 0.
std::string show(double v, int digits = 0);

/// `s` as a message shows it on one line: control characters as \t, \n, \r or \xNN (C1 ones as
/// \uNNNN), characters that are invisible or reorder the text (a byte order mark, zero-width and
/// direction marks) as \uNNNN, and bytes that are not UTF-8 as \xNN; everything else as it is.
std::string escaped(std::string_view s);

/// Edit distance with letter case ignored: insertions, deletions, substitutions and swaps of two
/// neighbouring letters each count 1.
int distance(std::string_view a, std::string_view b);

/// The word of `named` nearest to `w` by distance() (the first of equally near ones) and its
/// distance, for a message's "did you mean"; an empty word and the largest int for no words.
std::pair<std::string_view, int> nearest(std::string_view w,
                                         std::span<const std::string_view> named);

/// The version of both programs.
std::string_view version();

constexpr double pi = 3.141592653589793;

/// An angle in degrees, in radians (divided by 180 first, then multiplied by pi).
inline double radians(double deg) { return deg / 180 * pi; }

/// Subnormal results and operands flushed to zero while it lives, no exception trapped; the
/// caller's mode comes back when it ends.
class FlushToZero {
 public:
  FlushToZero();
  ~FlushToZero();
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned long long saved_ = 0;
};

/// The other way round: subnormal results and operands kept while it lives, inside a run that
/// flushes them (to write a subnormal value's digits, say); the caller's mode comes back when it
/// ends.
class KeepSubnormals {
 public:
  KeepSubnormals();
  ~KeepSubnormals();
  KeepSubnormals(const KeepSubnormals&) = delete;
  KeepSubnormals& operator=(const KeepSubnormals&) = delete;

 private:
  unsigned long long saved_ = 0;
};

}  // namespace io
