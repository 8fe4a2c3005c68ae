// The run driver: the input deck reader, the free-format console line, the result files and the
// program's entry routine.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"

namespace driver {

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
/// the rest of the line that supplied its last value. `what` names the request in messages.
class Deck {
 public:
  explicit Deck(std::istream& in) : in_(in) {}

  void skip(std::string_view what);
  void read(std::string_view what, std::initializer_list<Item> items);

  int read_int(std::string_view what);
  double read_double(std::string_view what);
  /// A text of `len` characters, blank-padded on the right.
  std::string read_text(std::string_view what, int len);

  /// Number of the last line consumed, counting from 1 (0 before any).
  int line_number() const { return lineno_; }

 private:
  bool next_line();
  std::istream& in_;
  std::string line_;
  int lineno_ = 0;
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
// Result files and the run

/// A deck that reads but cannot be run (block numbering, sample counts, output interval); the
/// message names the record and the block.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Exit statuses of the program.
enum Status : int {
  status_ok = 0,
  status_deck = 2,      //!< the deck cannot be read or is refused
  status_rejected = 3,  //!< the geometry has a joint that is not supported
  status_output = 4,    //!< an output cannot be created or written
  status_memory = 5,    //!< out of memory
};

/// What a run needs from outside: the folder its files go to and, for tests and benchmarks, a
/// fixed generator seed (the program seeds from the clock).
struct Env {
  std::string dir = ".";
  std::optional<std::uint64_t> seed;
};

/// The two result tables, "NEW_aero_coefs.dat" and "MN_aero_coefs.dat".
class ResultFiles {
 public:
  /// Creates both files and writes their four header lines.
  void open_with_headers(const std::string& dir);
  /// Writes the Newtonian and the modified Newtonian rows and closes both files.
  void write_rows_and_close(double mach, double gamma, double pitch_deg, double yaw_deg,
                            double cp0_half, const std::array<double, 13>& aeroc);

 private:
  report::Output new_, mn_;
};

/// The run-condition section of the deck and what the driver derives from it.
struct Conditions {
  std::array<double, 3> cg{};  //!< centre of gravity; x from the nose point, y and z from the axis
  std::vector<int> nsmpb;      //!< sample points per trial of block b, element b; element 0 unused
  int ntrial = 0;              //!< number of trials
  int interval = 0;            //!< a convergence row every `interval` trials
  double pitch_deg = 0, yaw_deg = 0;  //!< attitude as read, degrees
  double pitch = 0, yaw = 0;          //!< attitude, radians
  double mach = 0, gamma = 0;         //!< free stream Mach number and specific heat ratio
  double cp0 = 0, cp0_half = 0;       //!< maximum pressure coefficient and its half
  wide_int nsmp_tot = 0;              //!< sample points of the whole run, exact
};

/// Reads the run-condition section that follows the geometry of `nblk` blocks. A block with fewer
/// than one sample point and an output interval of 0 are refused (InputError).
Conditions read_conditions(Deck& deck, int nblk);
/// The run-condition report.
void print_conditions(Console& con, const Conditions& c, int nblk);

/// An angle in degrees, in radians (divided by 180 first, then multiplied by pi).
double radians(double deg);

/// Maximum pressure coefficient behind a normal shock (Rayleigh pitot formula); returns cp0/2.
double cp0_half_of(double mach, double gamma);

/// One whole run: reads the deck from `in`, writes the console to `console` and the five files
/// into env.dir. Failures are reported on `err`; the result is the exit status.
int run(std::istream& in, report::Output& console, std::ostream& err, const Env& env);

/// The program: standard input, standard output, the working directory, a clock seed.
int vorix_main();

}  // namespace driver
