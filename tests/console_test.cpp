// The free-format console line: number forms and the 80-column wrapping.
#include "io/console.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "io/text.h"

namespace {

using io::free_lines;
using io::free_real;

// Compares exact strings, blanks included, because the column positions are the behaviour under
// test. Calls to free_real pin down a single number, free_lines a whole item list with its line
// breaks, and io::Console the same layout sent through a report::Output. A last table checks
// io::escaped, which works on bytes and not on columns. The tests share no mutable state, so they
// can run in any order.
constexpr double inf = std::numeric_limits<double>::infinity();

// The strings are computed while a table is being built, so an exception there ends the test
// before any row is compared.
struct Case {
  const char* what;
  std::string got;
  std::string want;
};

TEST(ConsoleReal, FixedAndExponentForms) {
  // All results here are 24 characters wide. The form depends on the value after rounding to 15
  // digits: 0.09999999999999999 becomes 0.1 and stays fixed, while 999999999999999.5 would become
  // 1e15 and so takes the exponent form, which shows 16 digits. Negative zero loses its sign.
  const Case cases[] = {
      {"Mach 10", free_real(10.0), "   10.0000000000000     "},
      {"15 significant digits", free_real(1.8316709773875366), "   1.83167097738754     "},
      {"negative", free_real(-123.456), "  -123.456000000000     "},
      {"0.1 is fixed", free_real(0.1), "  0.100000000000000     "},
      {"negative below 1", free_real(-0.25), " -0.250000000000000     "},
      {"rounds up to 0.1", free_real(0.09999999999999999), "  0.100000000000000     "},
      {"below 0.1", free_real(0.05), "  5.000000000000000E-002"},
      {"negative below 0.1", free_real(-0.05), " -5.000000000000000E-002"},
      {"largest fixed", free_real(999999999999999.4), "   999999999999999.     "},
      {"rounds to 1e15 at 15 digits", free_real(999999999999999.5), "  9.999999999999995E+014"},
      {"1e15", free_real(1e15), "  1.000000000000000E+015"},
      {"three-digit exponent", free_real(-1e-300), " -1.000000000000000E-300"},
      {"largest double", free_real(1.7976931348623157e308), "  1.797693134862316E+308"},
      {"zero", free_real(0.0), "  0.000000000000000     "},
      {"negative zero", free_real(-0.0), "  0.000000000000000     "},
      {"NaN", free_real(std::numeric_limits<double>::quiet_NaN()), "                     NaN"},
      {"Infinity", free_real(inf), "                Infinity"},
      {"-Infinity", free_real(-inf), "               -Infinity"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports all the failing rows, told apart by
  // what.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ConsoleLine, LayoutAndWrapping) {
  const std::string t17(17, 'c'), t49(49, 't'), t90(90, 'L');
  const std::string d10 = "   10.0000000000000     ";
  // A line starts with one blank, a double takes 24 columns and a small integer 12. With t17, 1 +
  // 17 + 24 + 24 = 66 columns fit, and a third double would reach 90, so it moves down whole. A
  // text of 90 characters is not split although it exceeds the limit.
  const Case cases[] = {
      {"no items", free_lines({}), "\n"},
      {"one empty text", free_lines({""}), " \n"},
      {"texts as stored, nothing between", free_lines({" SUMMARY ", "ab  ", "c"}),
       "  SUMMARY ab  c\n"},
      {"49-character text and a double: 74 columns", free_lines({t49, 10.0}),
       " " + t49 + d10 + "\n"},
      {"17-character text and three doubles wrap", free_lines({t17, 10.0, 10.0, 10.0}),
       " " + t17 + d10 + d10 + "\n " + d10 + "\n"},
      {"block line", free_lines({"     Block #", 1, ":", 1000, "/trial "}),
       "      Block #           1 :        1000 /trial \n"},
      {"blank only between a number and a following text", free_lines({1, 2, "x", 2.5, "y", "z"}),
       "            1           2 x   2.50000000000000      yz\n"},
      {"wide integer takes what it needs", free_lines({-1234567890123LL, "x"}),
       " -1234567890123 x\n"},
      {"an item too long for an empty line stands alone", free_lines({"a", t90, "b"}),
       " a\n " + t90 + "\n b\n"},
      {"a text after a number moves without its blank", free_lines({t49, 10.0, t17}),
       " " + t49 + d10 + "\n " + t17 + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ConsoleLine, MessageWrapsWhereTheColumnsRunOut) {
  // The first line fills exactly 80 columns; the inserted blank before " only when ..." would be
  // the 81st, so that text opens the second line behind the line's own leading blank.
  const std::string got =
      free_lines({"The cone block ", 7, "can be connected", " to the fore cone block", 3,
                  " only when the half angle of block", 7, " is smaller then that of ", 3});
  // The second line breaks early: it holds 73 columns, and the 12 of the last integer would make
  // 85.
  EXPECT_EQ(got,
            " The cone block            7 can be connected to the fore cone block           3\n"
            "  only when the half angle of block           7  is smaller then that of \n"
            "            3\n");
  // The index of the first line feed equals the number of characters before it, so 80 means a full
  // line is allowed.
  EXPECT_EQ(got.find('\n'), 80u);
}

TEST(ConsoleLine, ConsoleWritesToItsOutput) {
  // Declared before out, which is given its address, so that it is destroyed after out.
  std::string text;
  report::Output out;
  out.capture(&text, "console");
  io::Console con(out);
  con.print({"Mach", 10.0});
  con.print();
  con.print({""});
  con.flush();
  // The five blanks that end a double stay before the line feed. Printing no items gives a bare
  // line feed, but one empty text still gets the leading blank.
  EXPECT_EQ(text, " Mach   10.0000000000000     \n\n \n");
}

// Messages show what cannot be seen or would break their line: control characters, characters
// that print as nothing or reorder the text, and bytes that are not UTF-8. Other text, UTF-8
// included, stays as it is.
TEST(Messages, ControlAndInvisibleCharactersAreShownEscaped) {
  const Case cases[] = {
      {"plain text", io::escaped("deck line 3: found \"x\""), "deck line 3: found \"x\""},
      {"UTF-8 letters and signs", io::escaped("area [m\xC2\xB2], 30\xC2\xB0, \xC3\xA9t\xC3\xA9"),
       "area [m\xC2\xB2], 30\xC2\xB0, \xC3\xA9t\xC3\xA9"},
      {"tab, line feed, carriage return", io::escaped("a\tb\nc\rd"), "a\\tb\\nc\\rd"},
      {"escape, bell, NUL and DEL", io::escaped(std::string("\x1B[31m\a\0\x7F", 8)),
       "\\x1B[31m\\x07\\x00\\x7F"},
      {"a C1 control (next line)", io::escaped("a\xC2\x85z"), "a\\u0085z"},
      {"byte order mark",
       io::escaped("\xEF\xBB\xBF"
                   "4"),
       "\\uFEFF4"},
      {"zero-width space and right-to-left override", io::escaped("x\xE2\x80\x8By\xE2\x80\xAEz"),
       "x\\u200By\\u202Ez"},
      {"stray bytes", io::escaped("\xFF\xFEok\x80"), "\\xFF\\xFEok\\x80"},
      {"a sequence cut short", io::escaped("\xE2\x80"), "\\xE2\\x80"},
      {"an overlong slash", io::escaped("\xC0\xAF"), "\\xC0\\xAF"},
      {"a surrogate", io::escaped("\xED\xA0\x80"), "\\xED\\xA0\\x80"},
      {"a four-byte letter", io::escaped("\xF0\x9D\x9B\xBC"), "\xF0\x9D\x9B\xBC"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
