// Input deck reader: value syntax, how requests consume lines, and the failure messages.
#include "io/deck.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

using io::Deck;
using io::DeckError;
using io::item;

// Compares doubles by representation. With == the zeros 0.0 and -0.0 are equal, so a lost sign
// would go unnoticed; their bit patterns differ.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The message of the DeckError that `f` throws, or "" when it throws none.
template <class F>
std::string failure_of(F f) {
  // Catches DeckError alone. An exception of another type passes through to the test framework and
  // fails the test there, rather than being taken for a refusal of the deck.
  try {
    f();
  } catch (const DeckError& e) {
    return e.what();
  }
  // An empty result stands for success, so a comparison with a non-empty expected message also
  // fails when the request unexpectedly goes through.
  return "";
}

// One integer is asked of each deck, and the line count then shows how far the request went. For
// "\n  \n\t\n7\n8\n" three blank lines are passed over and 7 is found, which makes 4 lines; the
// line with 8 stays unread. In "3*9" the 3 is a repeat count, so the value is 9.
TEST(DeckValues, Integers) {
  struct Case {
    const char* deck;
    // The lowest int is spelled -2147483647 - 1 in the table because 2147483648 alone does not fit
    // an int, and the minus sign is applied after the literal has its type.
    int want;
    int lines;  // lines consumed by the request
  } cases[] = {
      {"12  number of trials\n", 12, 1},
      {"-7", -7, 1},
      {"+5\n", 5, 1},
      {" \t42\tcomment\n", 42, 1},
      {"2147483647", 2147483647, 1},
      {"-2147483648", -2147483647 - 1, 1},
      {"007", 7, 1},
      {"12,junk, /\n", 12, 1},
      {"5 / slash in the rest of the line\n", 5, 1},
      {"3*9\n", 9, 1},
      {"\n  \n\t\n7\n8\n", 7, 4},
      {"12\r\n", 12, 1},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    // A new reader per case keeps the line count independent of the cases before.
    Deck deck(in);
    EXPECT_EQ(deck.read_int("an integer"), c.want) << c.deck;
    EXPECT_EQ(deck.line_number(), c.lines) << c.deck;
  }
}

// Exponents may be written with D or d as well as e or E. A value too small for a double becomes
// zero with its sign kept: 0.000001e-320 is 1e-326, well under the smallest subnormal 4.9e-324,
// and reads as 0.0. A value too large is an error instead, covered in ConversionErrors. A zero
// mantissa gives zero even with an exponent such as 99999.
TEST(DeckValues, RealsConvertExactly) {
  struct Case {
    const char* deck;
    double want;
  } cases[] = {
      {"0.5", 0.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"3 integer form", 3.0},
      {"-0.0", -0.0},
      {"0.1", 0.1},
      {"1.5D2", 150.0},
      {"-2.d-1", -0.2},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"+2.5e-1", 0.25},
      {"7.25d0,junk", 7.25},
      {"3.141592653589793", 3.141592653589793},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9e-324},
      {"1e-400 underflow", 0.0},
      {"-1e-400", -0.0},
      {"0.000001e-320", 0.0},
      {"0e99999", 0.0},
      {"-0.01e-99999999999999999999999", -0.0},
      {"2*1.25", 1.25},
      {"\t6.5\r", 6.5},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    Deck deck(in);
    // The comparison by bits is what separates the case -1e-400, expected as -0.0, from one that
    // would give plain 0.0.
    EXPECT_EQ(bits(deck.read_double("a real")), bits(c.want)) << c.deck;
  }
}

// A text is padded with blanks or cut to the width asked for. Unquoted, it ends at a blank, comma
// or slash, so "sph-cone/x" gives "sph-cone"; inside quotes these are kept, and a doubled mark
// stands for one. A quote left open runs to the line end, without the carriage return. A star
// marks a repeat only after a count: "2*cone" gives "cone", while "a*b" stays whole.
TEST(DeckValues, Texts) {
  struct Case {
    const char* deck;
    // The width passed to the request; the expected text has exactly this many characters,
    // trailing blanks included.
    int len;
    const char* want;
  } cases[] = {
      {"'cone' nose", 10, "cone      "},
      {"cone", 10, "cone      "},
      {"cone nose", 10, "cone      "},
      {"\"cone\",nose", 10, "cone      "},
      {"abcdefghijkl", 10, "abcdefghij"},
      {"'abcdefghijkl'", 10, "abcdefghij"},
      {"Sphere", 10, "Sphere    "},
      {"sph-cone/x", 10, "sph-cone  "},
      {"'it''s' here", 10, "it's      "},
      {"\"say \"\"hi\"\"\"", 10, "say \"hi\"  "},
      {"'a \"b\"'", 10, "a \"b\"     "},
      {"'a, b / c' tail", 12, "a, b / c    "},
      {"'no closing mark, runs on", 30, "no closing mark, runs on      "},
      {"'cut at the line end\r\n", 22, "cut at the line end   "},
      {"''", 3, "   "},
      {"2*cone", 10, "cone      "},
      {"2*'a b'", 4, "a b "},
      {"a*b", 4, "a*b "},
      {"*** block 2 ***", 1, "*"},
      {"--- block 2", 1, "-"},
      {"word", 0, ""},
      {"\n\n  word\n", 4, "word"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    Deck deck(in);
    EXPECT_EQ(deck.read_text("a text", c.len), c.want) << c.deck;
  }
}

// Separators, line continuation and repetition, seen through a request for three doubles.
TEST(DeckValues, ThreeRealsReadAlikeAcrossLayouts) {
  // A comma at a line end separates values and does not make an empty one, so "0.5,\n0,\n0" is
  // three values. Surplus input on the last line used is dropped: from "5*1. more" three of the
  // five copies are taken and the count stays at 1.
  struct Case {
    const char* deck;
    std::array<double, 3> want;
    int lines;
  } cases[] = {
      {"0.5, 0, 0\n", {0.5, 0, 0}, 1},
      {"0.5,0,0\n", {0.5, 0, 0}, 1},
      {"0.5\n0\n0\n", {0.5, 0, 0}, 3},
      {"0.5 ,\t0\t, 0  centre of gravity\n", {0.5, 0, 0}, 1},
      {"0.5\t\t0 0\n", {0.5, 0, 0}, 1},
      {"0.5,\n0,\n0\n", {0.5, 0, 0}, 3},
      {"\n0.5 0\n\n  \n0 4 5\n", {0.5, 0, 0}, 5},
      {"0.5 2*0\n", {0.5, 0, 0}, 1},
      {"3*0.0\n", {0, 0, 0}, 1},
      {"5*1. more\n9\n", {1, 1, 1}, 1},
      {"1 2*2 leftover copies and words\n", {1, 2, 2}, 1},
      {"1.5D2,-2.d-1,3\r\n", {150, -0.2, 3}, 1},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    Deck deck(in);
    // No case expects -1, so an item the request left unwritten shows up as a mismatch.
    std::array<double, 3> got{-1, -1, -1};
    deck.read("centre of gravity (x, y, z)", {item(got[0]), item(got[1]), item(got[2])});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(got[k]), bits(c.want[k])) << c.deck << " #" << k;
    EXPECT_EQ(deck.line_number(), c.lines) << c.deck;
  }
}

TEST(DeckRequests, MixedItemsAndTwoIntsOverTwoLines) {
  std::istringstream in("1\n  2 rest\n'cone' 3,4.5\n2*7 8\n9\n");
  Deck deck(in);
  int m = 0, p = 0;
  deck.read("neighbouring block numbers", {item(m), item(p)});
  EXPECT_EQ(m, 1);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(deck.line_number(), 2);

  std::string w;
  int i = 0;
  double d = 0;
  // The items are filled in the order listed, each converted by its own kind: a quoted text padded
  // to 5, an integer, then a real after the comma.
  deck.read("mixed", {item(w, 5), item(i), item(d)});
  EXPECT_EQ(w, "cone ");
  EXPECT_EQ(i, 3);
  EXPECT_EQ(d, 4.5);

  // The copies of 2*7 are not carried into the next request: the rest of that line goes with it.
  EXPECT_EQ(deck.read_int("one of two copies"), 7);
  EXPECT_EQ(deck.read_int("next line"), 9);
  EXPECT_EQ(deck.line_number(), 5);
}

// The run-condition part of a deck: comments skipped, values read, nothing read past the last.
TEST(DeckRequests, SkipConsumesOneLineWhateverItHolds) {
  std::istringstream in(
      "# centre of gravity\r\n"
      "0.5, 0, 0\r\n"
      "\r\n"          // a blank line where a comment is expected is the comment
      "1000 500\r\n"  // values where a comment is expected are the comment too
      "\r\n"          // a blank line where a value is expected is passed over
      "100  number of trials\r\n"
      "10\r\n"
      "M, gamma\r\n"
      "10.\r\n"
      "1.4");  // no line end after the last value
  Deck deck(in);
  // The count is of lines consumed, so it is 0 until the first request.
  EXPECT_EQ(deck.line_number(), 0);
  double cg[3];
  deck.skip("comment line");
  deck.read("centre of gravity (x, y, z)", {item(cg[0]), item(cg[1]), item(cg[2])});
  EXPECT_EQ(cg[0], 0.5);
  EXPECT_EQ(cg[1], 0.0);
  EXPECT_EQ(cg[2], 0.0);
  deck.skip("comment line");
  // The blank third line was taken as the comment. Had skip passed over blank lines as the reads
  // do, it would have swallowed "1000 500" and the count would be 4.
  EXPECT_EQ(deck.line_number(), 3);
  deck.skip("comment line");
  EXPECT_EQ(deck.line_number(), 4);
  EXPECT_EQ(deck.read_int("number of trials"), 100);
  EXPECT_EQ(deck.line_number(), 6);
  EXPECT_EQ(deck.read_int("output interval"), 10);
  deck.skip("comment line");
  EXPECT_EQ(deck.read_double("Mach number"), 10.0);
  EXPECT_EQ(deck.read_double("specific heat ratio"), 1.4);
  // The last line counts although no line end follows it.
  EXPECT_EQ(deck.line_number(), 10);
}

// A UTF-8 byte order mark, which some editors put before the first line, is passed over there,
// whether that line is a value or a comment; anywhere else it is part of the value and its
// message names it.
TEST(DeckRequests, ByteOrderMarkBeforeTheFirstLine) {
  // Kept as a separate string and joined at run time: a hex escape takes in every hex digit that
  // follows, so a 4 written straight after \xBF in one literal would become part of the escape.
  const std::string bom = "\xEF\xBB\xBF";
  {
    std::istringstream in(bom + "4  blocks\n" + bom + "5\n");
    Deck deck(in);
    EXPECT_EQ(deck.read_int("number of blocks"), 4);
    EXPECT_EQ(failure_of([&] { deck.read_int("block number"); }),
              "conversion error on standard input at line 2: expected an integer for block "
              "number, found \"" +
                  bom + "5\"");
  }
  {
    std::istringstream in(bom + "# a comment first\n7\n");
    Deck deck(in);
    deck.skip("comment");
    EXPECT_EQ(deck.read_int("count"), 7);
  }
  {
    std::istringstream in(bom + "sphere\n");
    Deck deck(in);
    // The padding proves the mark is gone: left in, its three bytes would take up part of the
    // width of 10.
    EXPECT_EQ(deck.read_text("shape", 10), "sphere    ");
  }
}

TEST(DeckFailures, EndOfFile) {
  struct Case {
    const char* deck;
    int skips;  // skip requests before the read of two integers
    const char* want;
  } cases[] = {
      {"", 0, "end of file on standard input after line 0: expected two values"},
      {"", 1, "end of file on standard input after line 0: expected comment"},
      {"# comment\n", 1, "end of file on standard input after line 1: expected two values"},
      {"1\n", 0, "end of file on standard input after line 1: expected two values"},
      {"1\n\n  \n", 0, "end of file on standard input after line 3: expected two values"},
      {"a\nb\n1", 2, "end of file on standard input after line 3: expected two values"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    Deck deck(in);
    // The skips run inside the guarded call because one of them may be what fails: with an empty
    // deck and one skip, the message names the comment and the read of two values is not reached.
    const std::string got = failure_of([&] {
      for (int k = 0; k < c.skips; ++k) deck.skip("comment");
      int a = 0, b = 0;
      deck.read("two values", {item(a), item(b)});
    });
    EXPECT_EQ(got, c.want) << c.deck;
  }
}

// The message quotes the offending word. "(out of range)" is added when the word is a well-formed
// number that does not fit; malformed words come without it. Forms that the C function strtod
// accepts, such as inf, nan and 0x10, are refused. A repeat count must be positive and unsigned,
// so 0*5 and -2*5 fail, and "3* 4" fails at "3*" because the value has to follow the star
// directly.
TEST(DeckFailures, ConversionErrors) {
  const std::string msg = "conversion error on standard input at line ";
  const std::string i1 = "1: expected an integer for number of blocks, found ";
  const std::string r1 = "1: expected a real number for radius, found ";
  const std::string t1 = "1: expected a text for shape, found ";
  struct Case {
    const char* deck;
    // Selects the request to make, and with it the label and the expected type that appear in the
    // message.
    io::Item::Kind kind;
    std::string want;
  } cases[] = {
      {"1.0", io::Item::integer, msg + i1 + "\"1.0\""},
      {"1e3", io::Item::integer, msg + i1 + "\"1e3\""},
      {"12abc rest", io::Item::integer, msg + i1 + "\"12abc\""},
      {"12/", io::Item::integer, msg + i1 + "\"12/\""},
      {"+-1", io::Item::integer, msg + i1 + "\"+-1\""},
      {"-", io::Item::integer, msg + i1 + "\"-\""},
      {"-2*5", io::Item::integer, msg + i1 + "\"-2*5\""},
      {"2*1.5", io::Item::integer, msg + i1 + "\"2*1.5\""},
      {"'12'", io::Item::integer, msg + i1 + "\"'12'\""},
      {"2147483648", io::Item::integer, msg + i1 + "\"2147483648\" (out of range)"},
      {"-2147483649", io::Item::integer, msg + i1 + "\"-2147483649\" (out of range)"},
      {"99999999999999999999", io::Item::integer,
       msg + i1 + "\"99999999999999999999\" (out of range)"},
      {"inf", io::Item::real, msg + r1 + "\"inf\""},
      {"nan", io::Item::real, msg + r1 + "\"nan\""},
      {"1.0+5", io::Item::real, msg + r1 + "\"1.0+5\""},
      {"1e", io::Item::real, msg + r1 + "\"1e\""},
      {"1e+", io::Item::real, msg + r1 + "\"1e+\""},
      {".", io::Item::real, msg + r1 + "\".\""},
      {".e1", io::Item::real, msg + r1 + "\".e1\""},
      {"1.5q", io::Item::real, msg + r1 + "\"1.5q\""},
      {"1..5", io::Item::real, msg + r1 + "\"1..5\""},
      {"--1", io::Item::real, msg + r1 + "\"--1\""},
      {"0x10", io::Item::real, msg + r1 + "\"0x10\""},
      {"1e999", io::Item::real, msg + r1 + "\"1e999\" (out of range)"},
      {"-1000e99999999999999999999999", io::Item::real,
       msg + r1 + "\"-1000e99999999999999999999999\" (out of range)"},
      {"/", io::Item::integer, msg + i1 + "\"/\""},
      {"  / 5", io::Item::real, msg + r1 + "\"/\""},
      {"/", io::Item::text, msg + t1 + "\"/\""},
      {", 5", io::Item::integer, msg + i1 + "\"\""},
      {"\t,cone", io::Item::text, msg + t1 + "\"\""},
      {"0*5", io::Item::real, msg + r1 + "\"0*5\""},
      {"3* 4", io::Item::real, msg + r1 + "\"3*\""},
      {"3*", io::Item::text, msg + t1 + "\"3*\""},
      {"3*/", io::Item::text, msg + t1 + "\"3*\""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    Deck deck(in);
    const std::string got = failure_of([&] {
      // A kind matching no case would make no request, leaving the message empty and failing the
      // comparison below.
      switch (c.kind) {
        case io::Item::integer:
          deck.read_int("number of blocks");
          break;
        case io::Item::real:
          deck.read_double("radius");
          break;
        case io::Item::text:
          deck.read_text("shape", 10);
          break;
      }
    });
    EXPECT_EQ(got, c.want) << c.deck;
  }
}

// Failures inside a request of several values name the line that holds the bad value.
TEST(DeckFailures, EmptyValuesAndLaterLines) {
  // The label is repeated unchanged in the message, commas and brackets included.
  const std::string cog = "centre of gravity (x, y, z)";
  // A comma with no value before it on its line is an empty value, even when it opens a
  // continuation line as in "1 2\n,3". A slash attached to a number stays in the word, giving
  // "2/3"; standing alone it is quoted as "/".
  struct Case {
    const char* deck;
    std::string want;
  } cases[] = {
      {"1,,2", "at line 1: expected a real number for " + cog + ", found \"\""},
      {"1, ,2", "at line 1: expected a real number for " + cog + ", found \"\""},
      {"1 2\n,3", "at line 2: expected a real number for " + cog + ", found \"\""},
      {"1\n\n2 x", "at line 3: expected a real number for " + cog + ", found \"x\""},
      {"1 2/3", "at line 1: expected a real number for " + cog + ", found \"2/3\""},
      {"1 2 / 3", "at line 1: expected a real number for " + cog + ", found \"/\""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    Deck deck(in);
    // Left uninitialised because the values are not looked at; the message is the whole result.
    double v[3];
    const std::string got = failure_of([&] {
      deck.read(cog, {item(v[0]), item(v[1]), item(v[2])});
    });
    EXPECT_EQ(got, "conversion error on standard input " + c.want) << c.deck;
  }
}

// A comment line missing from the deck: the skip takes the value line, and the next read meets
// the following comment.
TEST(DeckFailures, MissingCommentLine) {
  std::istringstream in(
      "1000\n"  // the comment line before this value is missing
      "# number of trials and output interval\n"
      "100\n"
      "10\n");
  Deck deck(in);
  // The skip does not look at what it drops, so 1000 is lost here without a message and the error
  // surfaces one request later.
  deck.skip("comment line");
  EXPECT_EQ(
      failure_of([&] { deck.read_int("number of sample points of block 1"); }),
      "conversion error on standard input at line 2: expected an integer for number of sample "
      "points of block 1, found \"#\"");
}

}  // namespace
