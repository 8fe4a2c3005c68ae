// Fixed-layout fields, the E14.6 fast path against an independent formatter, buffered outputs and
// the line builder.
#include "report/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using report::fld_a;
using report::fld_e;
using report::fld_f;
using report::fld_i;
using report::fld_x;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One row of a formatting table. The text in got is produced while the table is being built, so
// the formatters of a whole table have run before check compares its first row.
struct FieldCase {
  const char* what;
  std::string got;
  const char* want;
};

void check(std::initializer_list<FieldCase> cases) {
  // EXPECT_EQ does not stop the test, so a wrong row does not hide the rows after it. Failures are
  // reported at this line rather than at the row, and what tells the rows apart. Comparing a
  // std::string with want compares characters, not pointers.
  for (const FieldCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ReportFields, Integers) {
  // A number that does not fit fills its whole width with asterisks, and the sign counts towards
  // the width: -100 needs four places and fails in three. The most negative long long needs 19
  // digits and a sign, exactly 20 places, and its magnitude does not fit a long long.
  check({
      {"I12", fld_i(42, 12), "          42"},
      {"I4 negative", fld_i(-123, 4), "-123"},
      {"I3 overflow", fld_i(12345, 3), "***"},
      {"I3 negative overflow", fld_i(-100, 3), "***"},
      {"I1 zero", fld_i(0, 1), "0"},
      {"I20 most negative", fld_i(std::numeric_limits<long long>::min(), 20),
       "-9223372036854775808"},
      {"I0 writes nothing", fld_i(7, 0), ""},
  });
}

TEST(ReportFields, FixedPoint) {
  // F12.8 leaves 12 - 8 - 1 = 3 places before the point, hence the limits 999.99999999 and
  // -99.99999999. The fit is decided after rounding: 999.9999999951 becomes 1000.00000000, which
  // has 13 characters. 0.125 and 0.375 are exact in binary, so they are true ties and go to the
  // even digit. A result that rounds to zero loses its minus sign.
  check({
      {"below 1", fld_f(0.5, 12, 8), "  0.50000000"},
      {"negative below 1", fld_f(-0.5, 12, 8), " -0.50000000"},
      {"F8.2", fld_f(10, 8, 2), "   10.00"},
      {"widest positive", fld_f(999.99999999, 12, 8), "999.99999999"},
      {"rounds up to 1000", fld_f(999.9999999951, 12, 8), "************"},
      {"1000", fld_f(1000, 12, 8), "************"},
      {"widest negative", fld_f(-99.99999999, 12, 8), "-99.99999999"},
      {"-100", fld_f(-100, 12, 8), "************"},
      {"-123.4", fld_f(-123.4, 12, 8), "************"},
      {"F8.2 limits", fld_f(99999.99, 8, 2) + fld_f(100000, 8, 2) + fld_f(-10000, 8, 2),
       "99999.99****************"},
      {"exact tie to even, down", fld_f(0.125, 5, 2), " 0.12"},
      {"exact tie to even, up", fld_f(0.375, 5, 2), " 0.38"},
      {"2.675 lies below the tie", fld_f(2.675, 5, 2), " 2.67"},
      {"negative rounding to zero", fld_f(-0.000000004, 12, 8), "  0.00000000"},
      {"negative zero", fld_f(-0.0, 12, 8), "  0.00000000"},
      {"negative rounding away from zero", fld_f(-0.000000005000001, 12, 8), " -0.00000001"},
      {"huge", fld_f(1e300, 12, 8), "************"},
      {"F4.0 keeps the point", fld_f(2.5, 4, 0) + fld_f(-0.4, 4, 0), "  2.  0."},
      {"NaN", fld_f(nan, 12, 8), "         NaN"},
      {"Infinity", fld_f(inf, 12, 8), "    Infinity"},
      {"-Infinity", fld_f(-inf, 12, 8), "   -Infinity"},
      {"short forms", fld_f(inf, 5, 2) + fld_f(-inf, 8, 2), "  Inf    -Inf"},
      {"too narrow for any form", fld_f(-inf, 3, 1) + fld_f(nan, 2, 1), "*****"},
  });
}

TEST(ReportFields, Exponent) {
  // The mantissa has the form 0.dddddd, so the exponent is one more than in d.ddddd notation. That
  // is why 1e99 already needs exponent 100, and a three-digit exponent takes the place of the
  // letter E to keep the field width. Rounding can also raise the exponent: 0.99999951 becomes
  // 0.100000E+01. -0.150E+01 has ten characters and so overflows E9.3.
  check({
      {"E14.6", fld_e(1.234567, 14, 6), "  0.123457E+01"},
      {"negative", fld_e(-1.234567, 14, 6), " -0.123457E+01"},
      {"zero", fld_e(0, 14, 6), "  0.000000E+00"},
      {"negative zero", fld_e(-0.0, 14, 6), "  0.000000E+00"},
      {"rounds up to a power of ten", fld_e(0.99999951, 14, 6), "  0.100000E+01"},
      {"stays below a power of ten", fld_e(0.99999949, 14, 6), "  0.999999E+00"},
      {"exact tie to even, down", fld_e(1234565.0, 14, 6), "  0.123456E+07"},
      {"exact tie to even, up", fld_e(1234575.0, 14, 6), "  0.123458E+07"},
      {"exact half tie", fld_e(123456.5, 14, 6), "  0.123456E+06"},
      {"exact quarter tie", fld_e(12345.25, 14, 6), "  0.123452E+05"},
      {"largest two-digit exponent", fld_e(9.999994e98, 14, 6), "  0.999999E+99"},
      {"1e99 takes three digits", fld_e(1e99, 14, 6), "  0.100000+100"},
      {"1e100", fld_e(-1e100, 14, 6), " -0.100000+101"},
      {"1e-99", fld_e(1e-99, 14, 6), "  0.100000E-98"},
      {"1e-100", fld_e(1e-100, 14, 6), "  0.100000E-99"},
      {"1e-101", fld_e(1e-101, 14, 6), "  0.100000-100"},
      {"smallest subnormal", fld_e(5e-324, 14, 6), "  0.494066-323"},
      {"largest double", fld_e(1.7976931348623157e308, 14, 6), "  0.179769+309"},
      {"E10.3", fld_e(1.5, 10, 3), " 0.150E+01"},
      {"E9.3 negative does not fit", fld_e(-1.5, 9, 3), "*********"},
      {"E8.1", fld_e(-0.06, 8, 1), "-0.6E-01"},
      {"E20.12", fld_e(3.141592653589793, 20, 12), "  0.314159265359E+01"},
      {"NaN", fld_e(nan, 14, 6), "           NaN"},
      {"-Infinity", fld_e(-inf, 14, 6), "     -Infinity"},
      {"short form", fld_e(-inf, 8, 1), "    -Inf"},
  });
}

TEST(ReportFields, TextAndBlanks) {
  // Text is set to the right of its field, with blanks on the left. Text that is too long keeps
  // its first characters.
  check({
      {"A4 cuts, A6 pads", fld_a("cylinder", 4) + fld_a("cone", 6), "cyli  cone"},
      {"exact width", fld_a("circle", 6), "circle"},
      {"empty text", fld_a("", 9), "         "},
      {"trailing blanks count", fld_a("Shape ", 9), "   Shape "},
      {"blanks", fld_x(3) + fld_x(0), "   "},
  });
}

// E14.6 by an independent route: printf's %.5e, rewritten into the 0.dddddd form.
std::string reference_e(double v, int w) {
  std::string s;
  // Zero needs its own branch because the exponent correction below would turn e+00 into E+01.
  // Negative zero compares equal to 0 and lands here too, so it gets no sign.
  if (v == 0) {
    s = "0.000000E+00";
  } else {
    char buf[64];
    // One digit before the point and five after it give the six significant digits of E14.6.
    // Taking the absolute value keeps a sign out of the buffer, so the offsets used below hold for
    // every finite value.
    std::snprintf(buf, sizeof buf, "%.5e", std::fabs(v));  // d.ddddde+xx
    // For 1.234567 the buffer holds 1.23457e+00: the exponent's sign is at index 8 and atoi reads
    // it along with the digits. Moving the point one place left adds 1, which gives 0.123457E+01.
    const int e = std::atoi(buf + 8) + 1;
    s = std::string(v < 0 ? "-" : "") + "0." + buf[0] + std::string(buf + 2, 5);
    char ex[16];
    // Both forms of the exponent take four characters, E+01 or +100, so the length of the result
    // does not depend on the exponent.
    if (std::abs(e) < 100)
      std::snprintf(ex, sizeof ex, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    else
      std::snprintf(ex, sizeof ex, "%c%03d", e < 0 ? '-' : '+', std::abs(e));
    s += ex;
  }
  // The subtraction is unsigned, so w must not be less than the length of s. The longest result
  // has 13 characters, a sign, eight for 0.dddddd and four for the exponent, which fits the width
  // of 14 used here.
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Compares the fast E14.6 and the general Ew.6 path (at width 15) with the reference; returns the
// number of mismatches and reports the first few.
int mismatches(const std::vector<double>& values) {
  int bad = 0;
  char out[16];
  for (double v : values) {
    const std::string fast(out, report::put_e14_6(out, v));
    const std::string general = fld_e(v, 15, 6);
    const std::string want = reference_e(v, 14);
    // The general path is asked for one more column, so its text must be the reference with one
    // extra blank in front.
    if (fast != want || general != " " + want) {
      // The count is raised inside the condition, so every mismatch is counted while only the
      // first ten are printed. Hexfloat shows the exact double, which is enough to reproduce a
      // case.
      if (++bad <= 10)
        ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << " (" << want << "): fast \""
                      << fast << "\", general \"" << general << "\"";
    }
  }
  return bad;
}

TEST(ReportE14_6, RandomDoublesOverTheWholeRange) {
  std::mt19937_64 gen(20240611);
  std::vector<double> values;
  values.reserve(2'000'000);
  // Capacity may exceed the reserved amount, so this yields at least two million values, without
  // reallocating.
  while (values.size() < values.capacity()) {
    // Random bit patterns, unlike a uniform range of reals, spread the values evenly over the
    // binary exponents, subnormals included. Patterns that are NaN or infinite are dropped because
    // reference_e cannot rewrite them.
    const double v = std::bit_cast<double>(gen());
    if (std::isfinite(v)) values.push_back(v);
  }
  EXPECT_EQ(mismatches(values), 0);
}

TEST(ReportE14_6, RandomValuesOfPointFileMagnitudes) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::vector<double> values;
  for (int n = 0; n < 1'000'000; ++n) values.push_back(std::ldexp(mantissa(gen), exponent(gen)));
  EXPECT_EQ(mismatches(values), 0);
}

// The value of the decimal `digits` x 10^e, correctly rounded, and its two neighbours on each side.
void add_with_neighbours(std::vector<double>& values, std::string digits, long long e = 0) {
  digits += 'e';
  digits += std::to_string(e);
  const double v = std::strtod(digits.c_str(), nullptr);
  // Exponents at the upper end overflow to infinity and are skipped. At the lower end the value
  // may become zero, whose neighbours are the smallest subnormals of both signs.
  if (!std::isfinite(v)) return;
  double lo = v, hi = v;
  values.push_back(v);
  for (int k = 0; k < 2; ++k) {
    lo = std::nextafter(lo, -inf);
    hi = std::nextafter(hi, inf);
    values.push_back(lo);
    values.push_back(hi);
  }
}

TEST(ReportE14_6, TiesAndDecadeBoundaries) {
  std::vector<double> values;
  // Decimal ties d.dddddd5 x 10^e, and the 9.999995 that rounds up into the next decade, at
  // every exponent.
  std::mt19937_64 gen(99);
  // Six random digits followed by a 5 make a seven-digit number halfway between two six-digit
  // mantissas.
  std::uniform_int_distribution<int> six(100000, 999999);
  for (int e = -330; e <= 310; ++e) {
    add_with_neighbours(values, "1", e);
    add_with_neighbours(values, "9999995", e);
    // Just below the 9999995 tie, this must stay in its decade as 0.999999.
    add_with_neighbours(values, "9999994999999999", e);
    for (int k = 0; k < 20; ++k) add_with_neighbours(values, std::to_string(six(gen) * 10 + 5), e);
  }
  // Exact binary ties: odd multiples of 5^m scaled by 10^-m are dyadic, so the decimal tie is the
  // value itself and must round to even.
  for (int m = 0; m <= 7; ++m) {
    const std::int64_t p = static_cast<std::int64_t>(std::pow(5, std::max(m, 1)));
    // An odd q times a power of five ends in 5, so the seventh digit makes a tie. The first q is
    // forced odd and each step is even, which keeps it odd. With m = 2, p is 25 and q starts at
    // 40001: 1000025 x 10^-2 is 10000.25, or 40001/4, which is exact in binary.
    for (std::int64_t q = 1000005 / p | 1; q * p <= 9999995; q += 2 * (1 + q % 97)) {
      add_with_neighbours(values, std::to_string(q * p), -m);
      add_with_neighbours(values, std::to_string(q * p), m);  // exact integers, up to 10^14
    }
  }
  // The first loop adds at most 641 x 23 x 5 = 73,715 values, so passing this limit shows that the
  // exact ties were generated as well.
  EXPECT_GT(values.size(), 100'000u);
  EXPECT_EQ(mismatches(values), 0);
}

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorix_report_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable. On failure
    // path_ stays empty and the destructor removes nothing.
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty
  // text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Throws from fn and returns the message, or an empty text when nothing was thrown.
template <class Fn>
std::string error_of(Fn fn) {
  try {
    fn();
  } catch (const report::OutputError& e) {
    return e.what();
  }
  return "";
}

TEST(ReportOutput, FileHoldsEverythingWrittenPastTheBuffer) {
  TempDir dir;
  const std::string path = dir.file("points.dat");
  std::string want;
  {
    // The temporary stream is closed at the end of this statement, so the old text is on disk
    // before create has to discard it.
    std::ofstream(path) << "old contents to be discarded\n";
    report::Output out;
    out.create(path, "points.dat");
    EXPECT_TRUE(out.is_open());
    // 3 MiB in lines, one huge text and one reserve larger than the buffer.
    for (int n = 0; n < 30000; ++n) {
      report::Line line(out);
      for (int k = 0; k < 7; ++k) line.e(n * 0.001 + k, 14, 6);
      line.end();
      for (int k = 0; k < 7; ++k) want += fld_e(n * 0.001 + k, 14, 6);
      want += '\n';
    }
    const std::string big(1500000, 'x');
    out.write(big);
    want += big;
    char* p = out.reserve(std::size_t{3} << 20);
    std::memset(p, 'y', std::size_t{3} << 20);
    // commit takes the end of the written bytes, not their count.
    out.commit(p + (std::size_t{3} << 20));
    want.append(std::size_t{3} << 20, 'y');
    out.write("end\n");
    want += "end\n";
    out.close();
    EXPECT_FALSE(out.is_open());
    out.close();  // harmless
  }
  EXPECT_EQ(read_file(path).size(), want.size());
  // The expected text is about 7.6 MB, so the contents are compared as a bool to keep a failure
  // from printing both strings. The size check before it gives a readable first clue.
  EXPECT_TRUE(read_file(path) == want);
}

TEST(ReportOutput, FailuresNameTheOutput) {
  TempDir dir;
  report::Output missing;
  // The message carries the name given as the second argument, not the path.
  EXPECT_EQ(error_of([&] { missing.create(dir.file("no/such/dir.dat"), "convergence.dat"); }),
            "cannot create convergence.dat: No such file or directory");
  EXPECT_FALSE(missing.is_open());

  // The buffered data meets the full device on close; the second close and the destructor stay
  // silent.
  report::Output full;
  // /dev/full opens normally and fails every write with "No space left on device". The four bytes
  // written next stay in the buffer, so the error appears only on close.
  full.create("/dev/full", "visible_points.dat");
  full.write("0.1\n");
  EXPECT_EQ(error_of([&] { full.close(); }),
            "cannot write visible_points.dat: No space left on device");
  EXPECT_FALSE(full.is_open());
  EXPECT_EQ(error_of([&] { full.close(); }), "");

  // Writing past the buffer fails at the write itself.
  report::Output full2;
  full2.create("/dev/full", "hidden_points.dat");
  EXPECT_EQ(error_of([&] { full2.write(std::string(std::size_t{2} << 20, 'z')); }),
            "cannot write hidden_points.dat: No space left on device");

  // A standard output that was closed before the run.
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  report::Output closed;
  // Neither attach nor the short write reports the bad descriptor; it shows up at the flush. No
  // descriptor may be opened between the close and that flush, or it could reuse the number.
  closed.attach(fd, "standard output");
  closed.write("x\n");
  EXPECT_EQ(error_of([&] { closed.flush(); }), "cannot write standard output: Bad file descriptor");
}

TEST(ReportOutput, ErrorUnwindingKeepsOtherFiles) {
  TempDir dir;
  const std::string path = dir.file("convergence.dat");
  const std::string message = error_of([&] {
    // Row 1 is still only buffered when full throws, so the file holds it afterwards only because
    // good's destructor writes it out. A destructor that threw here would end the program, since
    // an exception is already in flight.
    report::Output good, full;
    good.create(path, "convergence.dat");
    full.create("/dev/full", "hidden_points.dat");
    good.write("row 1\n");
    full.write("point\n");
    full.flush();  // throws; both destructors then run during the unwinding
  });
  EXPECT_EQ(message, "cannot write hidden_points.dat: No space left on device");
  EXPECT_EQ(read_file(path), "row 1\n");
}

TEST(ReportOutput, AttachedDescriptorStaysOpen) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  {
    report::Output out;
    out.attach(pipe_fds[1], "standard output");
    out.write("hello\n");
    out.close();
    EXPECT_FALSE(out.is_open());
  }
  // F_GETFD returns -1 for a closed descriptor, so this shows that closing the output left the
  // pipe's write end open.
  EXPECT_NE(::fcntl(pipe_fds[1], F_GETFD), -1);
  ASSERT_EQ(::write(pipe_fds[1], "more\n", 5), 5);
  ::close(pipe_fds[1]);
  char buf[32];
  // Both texts, 11 bytes in all, are already in the pipe, so one read collects them. A failed read
  // counts as zero bytes and fails the comparison.
  const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
  ::close(pipe_fds[0]);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)), "hello\nmore\n");
}

TEST(ReportLine, TrailingBlankRunWritesNothing) {
  std::string text;
  report::Output out;
  out.capture(&text, "console");
  report::Line line(out);
  // The blanks from x are held until something follows them: two held blanks and the I4 field give
  // five blanks before the 7. After end the same line object starts the next line.
  line.x(2).i(7, 4).x(3).end();                       // held blanks at the end are dropped
  line.x(1).a("ab", 5).end();                         // an A field's padding is written
  line.text(" SUMMARY ").x(4).end();                  // a text's own blanks are written
  line.x(2).f(0.5, 12, 8).x(2).e(-1.5, 14, 6).end();  // held blanks before a field are written
  line.x(5).end();                                    // a line of blanks only is empty
  line.a("", 3).end();
  out.flush();
  EXPECT_EQ(text,
            "     7\n"
            "    ab\n"
            " SUMMARY \n"
            "    0.50000000   -0.150000E+01\n"
            "\n"
            "   \n");
}

TEST(ReportLine, ClosedOutputRefusesWrites) {
  std::string text;
  report::Output out;
  out.capture(&text, "console");
  out.write("kept\n");
  out.close();
  EXPECT_EQ(text, "kept\n");
  // The capture has no descriptor, yet a closed output reports the same error text as a bad one.
  EXPECT_EQ(error_of([&] { report::Line(out).i(1, 3).end(); }),
            "cannot write console: Bad file descriptor");
}

}  // namespace
