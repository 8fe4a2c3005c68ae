// Hostile decks and failing outputs through the real program: every failure stops with one clear
// message and its status and leaves no result that looks complete; decks that are odd but valid
// run to the end; runs started together draw different sequences.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/csv.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/text.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::group;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::run_program;
using testing_util::scratch;

const char* const all_files[] = {"NEW_aero_coefs.dat", "MN_aero_coefs.dat", "convergence.dat",
                                 "visible_points.dat", "hidden_points.dat"};

// Lines of a file, or -1 when it does not exist as a regular file.
int line_count(const fs::path& p) {
  if (!fs::is_regular_file(fs::symlink_status(p))) return -1;
  return static_cast<int>(lines_of(read_file(p)).size());
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// ---------------------------------------------------------------------------------------------
// A deck that ends early

// One record of a deck and the request that reads it, as the end-of-file message names it.
struct Record {
  const char* line;
  const char* what;
};

// Six blocks covering every dimension read, the groups not in block order, a block of unknown
// shape, and a centre of gravity spread over two lines.
const std::vector<Record> six_blocks = {
    {"6        blocks", "number of blocks"},
    {"# nose", "separator line before block group 1"},
    {"1", "block number (block group 1)"},
    {"sphere", "shape of block 1"},
    {"nose", "position of block 1"},
    {"0 2", "neighbouring block numbers (minus, plus) of block 1"},
    {"2.0", "sphere radius of block 1"},
    {"# shoulder", "separator line before block group 2"},
    {"2", "block number (block group 2)"},
    {"shoulder", "shape of block 2"},
    {"sph-cone", "position of block 2"},
    {"1 3", "neighbouring block numbers (minus, plus) of block 2"},
    {"0.1", "arc radius of block 2"},
    {"1.0", "radius of the circle where the shoulder meets the nose sphere of block 2"},
    {"# back shell", "separator line before block group 3"},
    {"3", "block number (block group 3)"},
    {"cone", "shape of block 3"},
    {"rear", "position of block 3"},
    {"2 4", "neighbouring block numbers (minus, plus) of block 3"},
    {"1.0", "base radius of block 3"},
    {"33.0", "half angle of block 3"},
    {"# base", "separator line before block group 4"},
    {"4", "block number (block group 4)"},
    {"circle", "shape of block 4"},
    {"bottom", "position of block 4"},
    {"3 0", "neighbouring block numbers (minus, plus) of block 4"},
    {"0.35", "circle radius of block 4"},
    {"# fin", "separator line before block group 5"},
    {"6", "block number (block group 5)"},
    {"fin", "shape of block 6"},
    {"x", "position of block 6"},
    {"0 0", "neighbouring block numbers (minus, plus) of block 6"},
    {"# mast", "separator line before block group 6"},
    {"5", "block number (block group 6)"},
    {"cylinder", "shape of block 5"},
    {"vertical", "position of block 5"},
    {"0 0", "neighbouring block numbers (minus, plus) of block 5"},
    {"0.05", "cylinder radius of block 5"},
    {"0.5", "cylinder height of block 5"},
    {"# refs", "comment line before the reference length and area"},
    {"-1", "reference length"},
    {"-1", "reference area"},
    {"# cg", "comment line before the centre of gravity"},
    {"0.4 0", "centre of gravity (x, y, z)"},
    {"0", "centre of gravity (x, y, z)"},
    {"# samples", "comment line before the numbers of sample points"},
    {"20", "number of sample points of block 1"},
    {"20", "number of sample points of block 2"},
    {"20", "number of sample points of block 3"},
    {"20", "number of sample points of block 4"},
    {"20", "number of sample points of block 5"},
    {"20", "number of sample points of block 6"},
    {"# trials", "comment line before the number of trials"},
    {"2", "number of trials"},
    {"1", "output interval"},
    {"# angles", "comment line before the attitude"},
    {"-20", "pitch angle [deg]"},
    {"0", "yaw angle [deg]"},
    {"# gas", "comment line before the free stream conditions"},
    {"25", "Mach number"},
    {"1.2", "specific heat ratio"},
};

TEST(HostileDecks, EndsEarlyAtEveryRecord) {
  // The deck cut after each of its records in turn, and whole. Once the unknown shape word (deck
  // line 30) has been read, its warning comes first.
  const std::string fin_warning =
      "vorix: warning: deck line 30: shape \"fin\" of block 6 is none of sphere, cone, shoulder, "
      "cylinder, circle (nearest: \"cone\"): the block reads no dimensions and draws no samples\n";
  std::string deck;
  for (std::size_t k = 0; k <= six_blocks.size(); ++k) {
    const auto dir = scratch("cut");
    const auto r = run_program(deck, dir);
    if (k < six_blocks.size()) {
      EXPECT_EQ(r.status, 2) << "cut after line " << k;
      EXPECT_EQ(r.err, (k >= 30 ? fin_warning : "") +
                           "vorix: end of file on standard input after line " + std::to_string(k) +
                           ": expected " + six_blocks[k].what + "\n");
      for (const char* f : all_files) EXPECT_EQ(line_count(dir / f), -1) << k << ": " << f;
      deck += six_blocks[k].line;
      deck += "\n";
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, fin_warning);
      EXPECT_EQ(line_count(dir / "NEW_aero_coefs.dat"), 5);
      EXPECT_NE(r.out.find("   Total number of sample points         240 points\n"),
                std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Values of the wrong form, and block numbering

// A nose sphere of radius 1 tangent to a fore cone of base radius 2 and half angle 30 degrees.
const std::vector<std::string> sphere_cone = {
    "2",  "# 1",        "1",     "sphere",    "nose",  "0 2", "1.0",      "# 2",
    "2",  "cone",       "fore",  "1 0",       "2.0",   "30",  "# refs",   "-1",
    "-1", "# cg",       "0 0 0", "# samples", "100",   "100", "# trials", "2",
    "1",  "# attitude", "0",     "0",         "# gas", "10",  "1.4"};

// The sphere-cone deck with line `n` (counted from 1) replaced.
std::string with_line(int n, const std::string& text) {
  std::vector<std::string> lines = sphere_cone;
  lines.at(static_cast<std::size_t>(n - 1)) = text;
  return joined(lines);
}

TEST(HostileDecks, RefusedValues) {
  struct Case {
    int line;
    const char* text;
    std::string err;  // after "vorix: "
  } cases[] = {
      // Letters where numbers belong.
      {1, "two",
       "conversion error on standard input at line 1: expected an integer for number of "
       "blocks, found \"two\""},
      {6, "0 next",
       "conversion error on standard input at line 6: expected an integer for "
       "neighbouring block numbers (minus, plus) of block 1, found \"next\""},
      {7, "one",
       "conversion error on standard input at line 7: expected a real number for "
       "sphere radius of block 1, found \"one\""},
      {14, "30deg",
       "conversion error on standard input at line 14: expected a real number for "
       "half angle of block 2, found \"30deg\""},
      {30, "fast",
       "conversion error on standard input at line 30: expected a real number for "
       "Mach number, found \"fast\""},
      {19, "0 0 zero",
       "conversion error on standard input at line 19: expected a real number for "
       "centre of gravity (x, y, z), found \"zero\""},
      // Decimal points and exponents in integer items.
      {3, "1.0",
       "conversion error on standard input at line 3: expected an integer for block "
       "number (block group 1), found \"1.0\""},
      {21, "1e3",
       "conversion error on standard input at line 21: expected an integer for number "
       "of sample points of block 1, found \"1e3\""},
      {24, "2.",
       "conversion error on standard input at line 24: expected an integer for number "
       "of trials, found \"2.\""},
      {25, "1D0",
       "conversion error on standard input at line 25: expected an integer for output "
       "interval, found \"1D0\""},
      {12, "1 0.",
       "conversion error on standard input at line 12: expected an integer for "
       "neighbouring block numbers (minus, plus) of block 2, found \"0.\""},
      // Numbers beyond their kind.
      {22, "2147483648",
       "conversion error on standard input at line 22: expected an integer for "
       "number of sample points of block 2, found \"2147483648\" (out of "
       "range)"},
      {31, "1e309",
       "conversion error on standard input at line 31: expected a real number for "
       "specific heat ratio, found \"1e309\" (out of range)"},
      // Block numbers out of range or repeated, neighbours out of range.
      {3, "3", "deck line 3: block number 3 (block group 1) is outside 1..2"},
      {3, "0", "deck line 3: block number 0 (block group 1) is outside 1..2"},
      {9, "-2", "deck line 9: block number -2 (block group 2) is outside 1..2"},
      {9, "1", "deck line 9: block 1 (block group 2) was already named at deck line 3"},
      {6, "0 3", "deck line 6: neighbour number 3 of block 1 is outside 0..2"},
      {12, "-1 0", "deck line 12: neighbour number -1 of block 2 is outside 0..2"},
      // Counts the run cannot use.
      {22, "0", "deck line 22: the number of sample points of block 2 must be at least 1, not 0"},
      {25, "0",
       "deck line 25: the output interval must not be 0 (a row is written every "
       "interval trials)"},
  };
  for (const Case& c : cases) {
    const auto dir = scratch("refused");
    const auto r = run_program(with_line(c.line, c.text), dir);
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.err, "vorix: " + c.err + "\n") << c.text;
    for (const char* f : all_files) EXPECT_EQ(line_count(dir / f), -1) << c.text << ": " << f;
  }
}

// ---------------------------------------------------------------------------------------------
// Odd decks that are valid

std::string conditions(const std::string& nsmpb, const std::string& ntrial_interval,
                       const std::string& gas = "10\n1.4\n") {
  return "# cg\n0 0 0\n# samples\n" + nsmpb + "# trials\n" + ntrial_interval +
         "# attitude\n5\n0\n" + "# gas\n" + gas;
}
const std::string refs = "# refs\n-1\n-1\n";
const std::string given_refs = "# refs\n1\n1\n";

std::string free_line(std::initializer_list<io::FreeItem> items) { return io::free_lines(items); }

TEST(HostileDecks, OddDecksRunToTheEnd) {
  struct Case {
    const char* what;
    std::string deck;
    std::vector<std::string> console;  // lines the console holds ("...": the end of a line)
    std::map<std::string, int> lines;  // line counts of files that differ from a usual run
    std::string warnings = "";         // standard error
  } cases[] = {
      // Without blocks the body has no size: the reference values come from the deck.
      {"no blocks",
       "0\n" + given_refs + conditions("", "2\n1\n"),
       {free_line({"  Total number of sample points", 0, "points"})},
       {{"visible_points.dat", 0}, {"hidden_points.dat", 0}}},
      {"a negative number of blocks",
       "-4\n" + given_refs + conditions("", "2\n1\n"),
       {free_line({"  Number of trials", 2, "times"})},
       {{"visible_points.dat", 0}, {"hidden_points.dat", 0}}},
      {"no trials",
       "1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + refs + conditions("50\n", "0\n1\n"),
       {free_line({"  Total number of sample points", 0, "points"})},
       {{"convergence.dat", 2}, {"visible_points.dat", 0}, {"hidden_points.dat", 0}}},
      {"a negative number of trials",
       "1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + refs + conditions("50\n", "-3\n1\n"),
       {free_line({"  Total number of sample points", -150, "points"})},
       {{"convergence.dat", 2}, {"visible_points.dat", 0}, {"hidden_points.dat", 0}}},
      {"sample counts as large as they get, on blocks that draw nothing",
       "3\n" + group(1, "circle", "top", 0, 0, {1.0}) + group(2, "slab", "x", 0, 0, {}) +
           group(3, "wedge", "x", 0, 0, {}) + given_refs +
           conditions("10\n2147483647\n2147483647\n", "3\n1\n"),
       {free_line({"  Total number of sample points", 12884901912LL, "points"}),
        "     2        0.00000000    0.00000000           0 /    6442450941",
        "...          30 /   12884901912"},
       {{"hidden_points.dat", 0}, {"visible_points.dat", 10}},
       "vorix: warning: deck line 10: shape \"slab\" of block 2 is none of sphere, cone, shoulder, "
       "cylinder, circle (nearest: \"cone\"): the block reads no dimensions and draws no samples\n"
       "vorix: warning: deck line 15: shape \"wedge\" of block 3 is none of sphere, cone, "
       "shoulder, cylinder, circle (nearest: \"cone\"): the block reads no dimensions and draws "
       "no samples\n"},
  };
  for (const Case& c : cases) {
    const auto dir = scratch("odd");
    const auto r = run_program(c.deck, dir);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.warnings) << c.what;
    for (std::string want : c.console) {
      if (want.back() == '\n') want.pop_back();
      const bool tail = want.rfind("...", 0) == 0;
      const std::string line = tail ? want.substr(3) + "\n" : "\n" + want + "\n";
      EXPECT_NE(("\n" + r.out).find(line), std::string::npos) << c.what << ": " << want;
    }
    EXPECT_NE(r.out.find("  Computation info "), std::string::npos) << c.what;
    std::map<std::string, int> want = {{"NEW_aero_coefs.dat", 5}, {"MN_aero_coefs.dat", 5}};
    for (const auto& [f, n] : c.lines) want[f] = n;
    for (const char* f : all_files) {
      if (want.count(f))
        EXPECT_EQ(line_count(dir / f), want[f]) << c.what << ": " << f;
      else
        EXPECT_GE(line_count(dir / f), 0) << c.what << ": " << f;
    }
  }
}

// A whole sphere has a position word of its own, "whole"; any other word the shape does not name
// is still a whole sphere, with a warning. The geometry and the database are the same.
TEST(HostileDecks, WholeSphereHasAWordOfItsOwn) {
  struct Case {
    const char* word;
    std::string warning;  // after "<program>: warning: "
  } cases[] = {
      {"whole", ""},
      {"ball",
       "deck line 5: position \"ball\" of sphere block 1 is none of \"nose\", \"tail\", "
       "\"whole\": taken as a whole sphere"},
      {"Whole",
       "deck line 5: position \"Whole\" of sphere block 1 is none of \"nose\", \"tail\", "
       "\"whole\": taken as a whole sphere; did you mean \"whole\"?"},
  };
  // The console from the parameter ranges to the run conditions, and the table of vorix-db.
  std::string geometry, table;
  for (const Case& c : cases) {
    const std::string deck = "1\n" + group(1, "sphere", c.word, 0, 0, {1.0}) + given_refs +
                             conditions("200\n", "2\n1\n");
    const auto dir = scratch("whole");
    const auto r = run_program(deck, dir);
    EXPECT_EQ(r.status, 0) << c.word << ": " << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "vorix: warning: " + c.warning + "\n") << c.word;
    const std::size_t from = r.out.find("  Block #  Param1 min");
    const std::size_t to = r.out.find("  Free stream conditions");
    ASSERT_LT(from, to) << c.word;
    // vorix-db refuses a deck that warns; allowed, the warning is in the table, in a column of its
    // own after the same values.
    EXPECT_EQ(testing_util::run_db(dir, "-o table.csv deck").status, c.warning.empty() ? 0 : 2)
        << c.word;
    const auto db = testing_util::run_db(dir, "--quiet --allow-warnings -o table.csv deck");
    EXPECT_EQ(db.status, 0) << c.word << ": " << db.err;
    EXPECT_EQ(db.err, c.warning.empty() ? "" : "vorix-db: warning: " + c.warning + "\n") << c.word;
    if (!c.warning.empty()) {
      // The values without the column.
      std::vector<std::string> rows = testing_util::lines_of(read_file(dir / "table.csv"));
      const std::string field = "," + db::warnings_field({c.warning});
      ASSERT_EQ(rows[0].substr(rows[0].size() - 14), ",deck_warnings") << c.word;
      rows[0].resize(rows[0].size() - 14);
      for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].substr(rows[i].size() - field.size()), field) << c.word;
        rows[i].resize(rows[i].size() - field.size());
      }
      testing_util::write_file(dir / "table.csv", joined(rows));
    }
    if (geometry.empty()) {
      geometry = r.out.substr(from, to - from);
      table = read_file(dir / "table.csv");
      // A whole sphere: latitude from pole to pole.
      EXPECT_NE(geometry.find("\n     1      0.00000000    6.28318531    6.28318531   -1.57079633"
                              "    1.57079633    3.14159265"),
                std::string::npos)
          << geometry;
    } else {
      EXPECT_EQ(r.out.substr(from, to - from), geometry) << c.word;
      EXPECT_EQ(read_file(dir / "table.csv"), table) << c.word;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Free streams at the ends of the pitot formula

// The maximum pressure coefficient of any supersonic stream is a number, however fast the stream
// and however near 1 its gamma, in both programs; a stream too slow for the formula gives none,
// which vorix refuses rather than writing modified Newtonian values that are not numbers.
TEST(HostileDecks, FreeStreamsAtTheEndsOfThePitotFormula) {
  const double near1 = std::nextafter(1.0, 2.0);
  const std::string slow =
      "vorix: warning: deck line 22: Mach number %M is not above 1: the modified Newtonian values "
      "use the stagnation pressure behind a normal shock, which needs a supersonic stream\n";
  struct Case {
    const char* what;
    double mach, gamma;
    int status;
    std::string err;  // "%M" stands for the Mach number
  } cases[] = {
      {"a stream at rest", 0, 1.4, 2,
       slow + "vorix: deck line 23: Mach number 0 and specific heat ratio 1.4 give no finite "
              "maximum pressure coefficient (the normal-shock formula needs a faster stream): the "
              "modified Newtonian values would not be numbers\n"},
      {"a stream too slow for the formula's power", 0.3, 1.4, 2,
       slow + "vorix: deck line 23: Mach number 0.3 and specific heat ratio 1.4 give no finite "
              "maximum pressure coefficient (the normal-shock formula needs a faster stream): the "
              "modified Newtonian values would not be numbers\n"},
      {"a subsonic stream the formula still takes", 0.5, 1.4, 0, slow},
      {"Mach 5.7e153, where g M^2 overflowed", 5.7e153, 1.4, 0, ""},
      {"the largest Mach number", std::numeric_limits<double>::max(), 1.4, 0, ""},
      {"gamma next above 1", 15, near1, 0, ""},
      {"gamma next above 1 at the largest Mach number", std::numeric_limits<double>::max(), near1,
       0, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream gas;
    gas.precision(17);
    gas << c.mach << "\n" << c.gamma << "\n";
    const std::string deck = "1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + refs +
                             conditions("50\n", "2\n1\n", gas.str());
    const auto dir = scratch("pitot");
    const auto r = run_program(deck, dir);
    std::string err = c.err;
    if (const std::size_t at = err.find("%M"); at != std::string::npos)
      err.replace(at, 2, io::show(c.mach));
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, err) << c.what;
    if (c.status != 0) {
      for (const char* f : all_files) EXPECT_EQ(line_count(dir / f), -1) << c.what << ": " << f;
      continue;
    }
    const double cp0_half = vorix::cp0_half_of(c.mach, c.gamma);
    ASSERT_TRUE(std::isfinite(cp0_half)) << c.what;
    EXPECT_NE(r.out.find(free_line({"  Maxumum pressure coef, Cp0:", cp0_half + cp0_half})),
              std::string::npos)
        << c.what;
    for (const char* bad : {"NaN", "Inf"})
      EXPECT_EQ(read_file(dir / "MN_aero_coefs.dat").find(bad), std::string::npos) << c.what;
    if (c.mach <= 1) continue;
    // vorix-db: the same cp0_half, and modified Newtonian values that are numbers.
    std::ostringstream flags;
    flags.precision(17);
    flags << "--mach " << c.mach << " --gamma " << c.gamma << " -o table.csv deck";
    const auto db = testing_util::run_db(dir, flags.str());
    EXPECT_EQ(db.status, 0) << c.what << ": " << db.err;
    const std::vector<std::string> rows = lines_of(read_file(dir / "table.csv"));
    ASSERT_EQ(rows.size(), 2u) << c.what;
    EXPECT_NE(rows[1].find("," + io::show(cp0_half) + ","), std::string::npos) << rows[1];
    for (const char* bad : {"nan", "inf"})
      EXPECT_EQ(rows[1].find(bad), std::string::npos) << c.what << ": " << rows[1];
  }
}

// ---------------------------------------------------------------------------------------------
// What the eye cannot see

// A deck saved with a UTF-8 byte order mark runs as the same deck without it, in both programs.
TEST(HostileDecks, ByteOrderMarkIsPassedOver) {
  const std::string plain = read_file(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  std::string console, table;
  for (const std::string& deck : {plain, "\xEF\xBB\xBF" + plain}) {
    const auto dir = scratch("bom");
    const auto r = run_program(deck, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Everything before the trials, whose draws come from the clock.
    const std::string before = r.out.substr(0, r.out.find("<< Iteration start >>"));
    const auto db = testing_util::run_db(dir, "-o table.csv deck");
    EXPECT_EQ(db.status, 0) << db.err;
    if (console.empty()) {
      console = before;
      table = read_file(dir / "table.csv");
      EXPECT_EQ(lines_of(table).size(), 2u);
    } else {
      EXPECT_EQ(before, console);
      EXPECT_EQ(read_file(dir / "table.csv"), table);
    }
  }
}

// Control characters, invisible characters and stray bytes in a deck value or an argument are
// shown escaped: every message stays one line that shows what was there.
TEST(HostileInputs, ControlCharactersAreShownEscapedInEveryMessage) {
  const std::string deck_tail =
      joined(std::vector<std::string>(sphere_cone.begin() + 1, sphere_cone.end()));
  struct Case {
    const char* what;
    bool db;           // vorix-db, else vorix
    std::string deck;  // the file "deck", vorix's standard input
    std::string args;  // shell words
    std::string err;   // standard error, whole
    int status = 2;
  } cases[] = {
      {"an escape sequence in a deck value", false, "\x1B[2J2\n" + deck_tail, "",
       "vorix: conversion error on standard input at line 1: expected an integer for number of "
       "blocks, found \"\\x1B[2J2\"\n"},
      {"a byte order mark inside the deck", false,
       with_line(3,
                 "\xEF\xBB\xBF"
                 "1"),
       "",
       "vorix: conversion error on standard input at line 3: expected an integer for block "
       "number (block group 1), found \"\\uFEFF1\"\n"},
      {"a line feed and an escape in an argument", false, with_line(1, "2"), "'--x\x1B\n'",
       "vorix: unexpected argument \"--x\\x1B\\n\": the deck is read on standard input: vorix < "
       "deck (vorix --help for the usage)\n"},
      {"a right-to-left override in a shape word", false, with_line(10, "cone\xE2\x80\xAE"), "",
       "vorix: warning: deck line 10: shape \"cone\\u202E\" of block 2 is none of sphere, cone, "
       "shoulder, cylinder, circle (nearest: \"cone\"): the block reads no dimensions and draws "
       "no samples\n"
       "vorix: unsupported joint between block 1 (sphere nose) and block 2 (cone\\u202E fore)\n",
       3},
      {"an escape sequence in a deck value", true, "\x1B[2J2\n" + deck_tail, "deck",
       "vorix-db: conversion error on deck at line 1: expected an integer for number of blocks, "
       "found \"\\x1B[2J2\"\n"},
      {"a line feed in the deck's name", true, "", "'no\nsuch.deck'",
       "vorix-db: cannot open the deck 'no\\nsuch.deck': No such file or directory\n"},
      {"a bell in a list value", true, with_line(1, "2"), "--mach '5\a' deck",
       "vorix-db: --mach: '5\\x07' is not a number\n"},
      {"an escape in an unknown option", true, with_line(1, "2"), "'--pi\x1B[8mch' deck",
       "vorix-db: unknown option --pi\\x1B[8mch (vorix-db --help shows the usage)\n"},
  };
  for (const Case& c : cases) {
    const auto dir = scratch("escaped");
    testing_util::RunResult r;
    if (c.db) {
      testing_util::write_file(dir / "deck", c.deck);
      r = testing_util::run_db(dir, c.args + " -o table.csv");
      EXPECT_FALSE(fs::exists(dir / "table.csv")) << c.what;
    } else {
      r = run_program(c.deck, dir, ">out", c.args);
      for (const char* f : all_files) EXPECT_EQ(line_count(dir / f), -1) << c.what << ": " << f;
    }
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    // Nothing but printable ASCII and the line ends of the messages.
    for (const char ch : r.err)
      EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '~')) << c.what << ": " << int(ch);
  }
}

// ---------------------------------------------------------------------------------------------
// Fits that give no surface

// A nose sphere of radius `big_r`, a sph-cone shoulder of arc radius `r` and radius1 `a` (the
// crest radius when positive, the meeting radius when negative), a rear cone of half angle
// `alpha` whose base radius the shoulder sets.
std::string sph_cone(double big_r, double r, double a, double alpha = 33) {
  return "3\n" + group(1, "sphere", "nose", 0, 2, {big_r}) +
         group(2, "shoulder", "sph-cone", 1, 3, {r, a}) +
         group(3, "cone", "rear", 2, 0, {1.0, alpha});
}
// A fore cone of base radius `cone_r` (half angle 20 degrees), a cone-sph shoulder of arc radius
// 0.2 meeting a tail sphere of radius 1 at radius `rho`.
std::string cone_sph(double cone_r, double rho) {
  return "3\n" + group(1, "cone", "fore", 0, 2, {cone_r, 20}) +
         group(2, "shoulder", "cone-sph", 1, 3, {0.2, rho}) +
         group(3, "sphere", "tail", 2, 0, {1.0});
}
// A nose sphere of radius 1 and a tail sphere of radius 1.5, joined by a sph-sph shoulder of arc
// radius 0.25 meeting them at radii `rho1` and `rho2`.
std::string sph_sph(double rho1, double rho2) {
  return "3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
         group(2, "shoulder", "sph-sph", 1, 3, {0.25, rho1, rho2}) +
         group(3, "sphere", "tail", 2, 0, {1.5});
}
// A fore cone of 25 and a rear cone of 15 degrees joined by a cone-cone shoulder of arc radius 1
// whose crest lies at radius `crest`.
std::string cone_cone(double crest) {
  return "3\n" + group(1, "cone", "fore", 0, 2, {-crest, 25}) +
         group(2, "shoulder", "cone-cone", 1, 3, {1.0}) +
         group(3, "cone", "rear", 2, 0, {-crest, 15});
}

// Each side of every limit of the fits: shoulders whose radii give no arc (an acos beyond +-1, an
// arc that crosses the axis, a crest radius that fixes nothing) and cones whose range comes out
// reversed (a negative area) are refused by vorix and by both methods of vorix-db alike, with
// status 3, the block and its radii named, no file and the deck intact; the geometries at the
// limits run to the end with finite values.
TEST(HostileDecks, FitsThatGiveNoSurfaceAreRefusedByBothPrograms) {
  const double above1 = std::nextafter(1.0, 2.0);
  struct Case {
    const char* what;
    std::string blocks;
    std::string refused;  // the start of the summary after "unsupported joint: "; empty: runs
  } cases[] = {
      {"sph-cone crest radius above the sphere radius", sph_cone(1, 0.1, 5),
       "the shoulder block 2 (sph-cone, arc radius 0.1) cannot be fitted: its crest radius 5 must "
       "lie between its arc radius 0.1 and the radius of the sphere block 1 (radius 1)"},
      {"sph-cone crest radius equal to the sphere radius: the arc meets it on its equator",
       sph_cone(1, 0.1, 1), ""},
      {"sph-cone crest radius just above the sphere radius", sph_cone(1, 0.1, above1),
       "the shoulder block 2 (sph-cone, arc radius 0.1) cannot be fitted: its crest radius "
       "1.0000000000000002 must lie between its arc radius 0.1 and the radius of the sphere block "
       "1 (radius 1)"},
      {"sph-cone crest radius equal to the arc radius: the arc meets the sphere at its pole",
       sph_cone(2, 0.1, 0.1), ""},
      {"sph-cone crest radius just below the arc radius", sph_cone(2, 0.1, std::nextafter(0.1, 0)),
       "the shoulder block 2 (sph-cone, arc radius 0.1) cannot be fitted: its crest radius "
       "0.09999999999999999 must lie between its arc radius 0.1 and the radius of the sphere "
       "block 1 (radius 2)"},
      {"sph-cone arc radius above the sphere radius, crest radius between the two",
       sph_cone(1, 3, 2), ""},
      {"sph-cone arc radius above the sphere radius, crest radius below the sphere's",
       sph_cone(2, 3, 1),
       "the shoulder block 2 (sph-cone, arc radius 3) cannot be fitted: its crest radius 1 must "
       "lie between its arc radius 3 and the radius of the sphere block 1 (radius 2)"},
      {"sph-cone arc radius equal to the sphere radius, with a crest radius", sph_cone(2, 2, 1),
       "the shoulder block 2 (sph-cone, arc radius 2) cannot be fitted: its arc radius is the "
       "radius of the sphere block 1 (radius 2), so its crest radius 1 does not say where the arc "
       "meets the sphere (a negative value gives that meeting radius)"},
      {"sph-cone arc radius equal to the sphere radius, with a meeting radius", sph_cone(2, 2, -1),
       ""},
      {"sph-cone meeting radius equal to the sphere radius", sph_cone(1, 0.1, -1), ""},
      {"sph-cone meeting radius just above the sphere radius", sph_cone(1, 0.1, -above1),
       "the shoulder block 2 (sph-cone, arc radius 0.1) cannot be fitted: the radius "
       "1.0000000000000002 where its arc meets the sphere block 1 (radius 1) is above that "
       "sphere's radius"},
      // Arc centre 9 inside the axis: the arc ends 10 cos(alpha) - 9 from the axis.
      {"sph-cone flat arc that meets the cone off the axis", sph_cone(1, 10, -1, 25), ""},
      {"sph-cone flat arc that would cross the axis before the cone", sph_cone(1, 10, -1, 27),
       "the shoulder block 2 (sph-cone, arc radius 10) cannot be fitted: its arc would cross the "
       "body axis: at its end towards block 3 it lies at -0.08"},
      {"cone-sph meeting radius equal to the sphere radius", cone_sph(1.1, 1), ""},
      {"cone-sph meeting radius just above the sphere radius", cone_sph(1.1, above1),
       "the shoulder block 2 (cone-sph, arc radius 0.2) cannot be fitted: the radius "
       "1.0000000000000002 where its arc meets the sphere block 3 (radius 1) is above that "
       "sphere's radius"},
      {"cone-sph fore cone too thin to reach the arc", cone_sph(0.01, 0.9),
       "the cone block 1 (fore, base radius 0.01, half angle 20 degrees) cannot be fitted: it "
       "would start at its apex, beyond its end where it meets block 2 (shoulder), at -"},
      {"sph-sph nose meeting radius equal to the nose sphere radius", sph_sph(1, 0.9), ""},
      {"sph-sph nose meeting radius just above the nose sphere radius", sph_sph(above1, 0.9),
       "the shoulder block 2 (sph-sph, arc radius 0.25) cannot be fitted: the radius "
       "1.0000000000000002 where its arc meets the sphere block 1 (radius 1) is above that "
       "sphere's radius"},
      {"sph-sph tail meeting radius equal to the tail sphere radius", sph_sph(0.8, 1.5), ""},
      {"sph-sph tail meeting radius just above the tail sphere radius",
       sph_sph(0.8, std::nextafter(1.5, 2.0)),
       "the shoulder block 2 (sph-sph, arc radius 0.25) cannot be fitted: the radius "
       "1.5000000000000002 where its arc meets the sphere block 3 (radius 1.5) is above that "
       "sphere's radius"},
      // The arc ends crest - 1 + cos(25 degrees) = crest - 0.0937 from the axis.
      {"cone-cone crest that keeps the arc off the axis", cone_cone(0.1), ""},
      {"cone-cone crest that lets the arc cross the axis", cone_cone(0.09),
       "the shoulder block 2 (cone-cone, arc radius 1) cannot be fitted: its arc would cross the "
       "body axis: at its end towards block 1 it lies at -0.003"},
      // The tangent circle of the sphere has the radius 3 cos(20 degrees) = 2.819.
      {"nose sphere whose tangent circle lies beyond the cone's base",
       "2\n" + group(1, "sphere", "nose", 0, 2, {3}) + group(2, "cone", "fore", 1, 0, {1, 20}),
       "the cone block 2 (fore, base radius 1, half angle 20 degrees) cannot be fitted: it would "
       "start where it meets block 1 (sphere), at 2.8190778623577"},
      {"nose sphere whose tangent circle lies on the cone",
       "2\n" + group(1, "sphere", "nose", 0, 2, {3}) + group(2, "cone", "fore", 1, 0, {2.9, 20}),
       ""},
      {"base circle wider than the back shell where the shoulder ends it",
       "4\n" + group(1, "sphere", "nose", 0, 2, {2}) +
           group(2, "shoulder", "sph-cone", 1, 3, {0.1, 1}) +
           group(3, "cone", "rear", 2, 4, {1, 33}) + group(4, "circle", "bottom", 3, 0, {1.5}),
       "the cone block 3 (rear, base radius 1.0192363292835949, half angle 33 degrees) cannot be "
       "fitted: it would start where it meets block 4 (circle), at 1.47"},
      {"nose sphere on a shoulder fitted to another, larger sphere",
       "4\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
           group(2, "shoulder", "sph-cone", 4, 3, {0.1, 1}) +
           group(3, "cone", "rear", 2, 0, {1, 33}) + group(4, "sphere", "nose", 0, 2, {2}),
       "the sphere block 1 (radius 0.5) cannot be fitted: the radius 0.947368421052631"},
  };
  for (const Case& c : cases) {
    const int nblk = c.blocks[0] - '0';
    std::string samples;
    for (int b = 0; b < nblk; ++b) samples += "200\n";
    const std::string deck = c.blocks + refs + conditions(samples, "2\n1\n");
    const auto dir = scratch("fit");
    const auto r = run_program(deck, dir);
    EXPECT_EQ(read_file(dir / "deck"), deck) << c.what;
    const std::vector<std::pair<std::string, testing_util::RunResult>> db = {
        {"exact", testing_util::run_db(dir, "-o exact.csv deck")},
        {"mc", testing_util::run_db(dir, "--method mc --seed 1 -o mc.csv deck")}};
    EXPECT_EQ(read_file(dir / "deck"), deck) << c.what;
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(r.out.find("NaN"), std::string::npos) << c.what;
      for (const char* f : {"NEW_aero_coefs.dat", "MN_aero_coefs.dat"}) {
        EXPECT_EQ(line_count(dir / f), 5) << c.what << ": " << f;
        EXPECT_EQ(read_file(dir / f).find("NaN"), std::string::npos) << c.what << ": " << f;
      }
      for (const auto& [method, d] : db) {
        EXPECT_EQ(d.status, 0) << c.what << ", " << method << ": " << d.err;
        const std::string table = read_file(dir / (method + ".csv"));
        EXPECT_EQ(lines_of(table).size(), 2u) << c.what << ", " << method;
        for (const char* bad : {"nan", "inf"})
          EXPECT_EQ(table.find(bad), std::string::npos)
              << c.what << ", " << method << ": " << table;
      }
      continue;
    }
    const std::string want = "unsupported joint: " + c.refused;
    EXPECT_EQ(r.status, 3) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, 7 + want.size()), "vorix: " + want) << c.what;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << c.what << ": " << r.err;
    // The console report after its line of one blank holds the same sentence, wrapped at 80
    // columns.
    std::string report;
    const std::vector<std::string> out = lines_of(r.out);
    for (std::size_t k = out.size(); k-- > 0 && out[k] != "  ";) {
      EXPECT_LE(out[k].size(), 80u) << c.what;
      report = out[k].substr(1) + (report.empty() ? "" : " ") + report;
    }
    EXPECT_EQ(report.substr(0, c.refused.size()), "T" + c.refused.substr(1)) << c.what;
    for (const char* f : all_files) EXPECT_EQ(line_count(dir / f), -1) << c.what << ": " << f;
    for (const auto& [method, d] : db) {
      EXPECT_EQ(d.status, 3) << c.what << ", " << method << ": " << d.err;
      EXPECT_EQ(d.err, "vorix-db: " + r.err.substr(7)) << c.what << ", " << method;
      EXPECT_EQ(d.out, "") << c.what << ", " << method;
    }
    EXPECT_FALSE(fs::exists(dir / "exact.csv") || fs::exists(dir / "mc.csv")) << c.what;
  }
}

// The total of the computation-info report is exact beyond 64 bits: each of the three factors
// (blocks, samples, trials) can be just below 2^31.
TEST(HostileDecks, SampleTotalBeyond64Bits) {
  std::istringstream in(
      "# cg\n0 0 0\n# samples\n2147483647\n2147483647\n2147483647\n# trials\n2147483647\n1\n"
      "# attitude\n0\n0\n# gas\n10\n1.4\n");
  io::Deck deck(in);
  const vorix::Conditions c = vorix::read_conditions(deck, 3);
  const io::wide_int want = io::wide_int{3 * 2147483647LL} * 2147483647;
  EXPECT_TRUE(c.nsmp_tot == want);
  EXPECT_EQ(free_line({"  Total number of sample points", c.nsmp_tot, "points"}),
            "   Total number of sample points13835058042397261827 points\n");
  EXPECT_EQ(free_line({io::wide_int{-1} * want}), " -13835058042397261827\n");
  const io::wide_int most = std::numeric_limits<long long>::max();
  EXPECT_EQ(free_line({-most - 1}), " -9223372036854775808\n");
}

// ---------------------------------------------------------------------------------------------
// Outputs that fail

// A whole sphere at an angle: both point files receive samples in trial 1. Its default reference
// area would be degenerate, so the deck gives both reference values.
const std::string ball =
    "1\n# 1\n1\nsphere\nball\n0 0\n1.0\n" + given_refs + conditions("200\n", "2\n1\n");
const std::string ball_warning =
    "vorix: warning: deck line 5: position \"ball\" of sphere block 1 is none of \"nose\", "
    "\"tail\", \"whole\": taken as a whole sphere\n";

TEST(HostileOutputs, EveryFileAndStandardOutput) {
  const std::string conditions_end = "  ================================================";
  const std::string header_end =
      "  ---------- ------------  ------------  ------------  ------------  ------------  "
      "------------  ------------  ------------";
  // Each convergence row is flushed to its file as it is printed, so a full file stops the run
  // at the first row (trial 1, its 200 samples).
  const std::string first_row = "           1           ";
  struct Case {
    const char* file;  // the file that fails; empty for standard output
    bool directory;    // replaced by a folder, or else a link to a full device
    const char* redirect;
    std::string err;
    std::string last;                  // the last line on the console, after trailing empty lines
    std::map<std::string, int> lines;  // line counts of the other files, -1 for none
    bool last_starts = false;          // `last` is only the start of the last line
  } cases[] = {
      {"NEW_aero_coefs.dat",
       true,
       ">out",
       "cannot create NEW_aero_coefs.dat: Is a directory",
       conditions_end,
       {}},
      {"NEW_aero_coefs.dat",
       false,
       ">out",
       "cannot write NEW_aero_coefs.dat: No space left on device",
       conditions_end,
       {{"MN_aero_coefs.dat", 0}}},
      {"MN_aero_coefs.dat",
       true,
       ">out",
       "cannot create MN_aero_coefs.dat: Is a directory",
       conditions_end,
       {{"NEW_aero_coefs.dat", 0}}},
      {"MN_aero_coefs.dat",
       false,
       ">out",
       "cannot write MN_aero_coefs.dat: No space left on device",
       conditions_end,
       {{"NEW_aero_coefs.dat", 4}}},
      {"convergence.dat",
       true,
       ">out",
       "cannot create convergence.dat: Is a directory",
       header_end,
       {{"NEW_aero_coefs.dat", 4}, {"MN_aero_coefs.dat", 4}}},
      {"convergence.dat",
       false,
       ">out",
       "cannot write convergence.dat: No space left on device",
       first_row,
       {{"NEW_aero_coefs.dat", 4},
        {"MN_aero_coefs.dat", 4},
        {"visible_points.dat", -2},
        {"hidden_points.dat", -2}},
       true},
      {"visible_points.dat",
       true,
       ">out",
       "cannot create visible_points.dat: Is a directory",
       header_end,
       {{"NEW_aero_coefs.dat", 4}, {"MN_aero_coefs.dat", 4}, {"convergence.dat", 2}}},
      {"visible_points.dat",
       false,
       ">out",
       "cannot write visible_points.dat: No space left on device",
       header_end,
       {{"NEW_aero_coefs.dat", 4},
        {"MN_aero_coefs.dat", 4},
        {"convergence.dat", 2},
        {"hidden_points.dat", -2}}},
      {"hidden_points.dat",
       true,
       ">out",
       "cannot create hidden_points.dat: Is a directory",
       header_end,
       {{"NEW_aero_coefs.dat", 4},
        {"MN_aero_coefs.dat", 4},
        {"convergence.dat", 2},
        {"visible_points.dat", 0}}},
      {"hidden_points.dat",
       false,
       ">out",
       "cannot write hidden_points.dat: No space left on device",
       header_end,
       {{"NEW_aero_coefs.dat", 4},
        {"MN_aero_coefs.dat", 4},
        {"convergence.dat", 2},
        {"visible_points.dat", -2}}},
      {"", false, ">/dev/full", "cannot write standard output: No space left on device", "", {}},
      {"", false, ">&-", "cannot write standard output: Bad file descriptor", "", {}},
  };
  // A run without a fault: its console up to the iteration header is the same in every run.
  const auto good = run_program(ball, scratch("outgood"));
  ASSERT_EQ(good.status, 0) << good.err;
  const std::vector<std::string> ref = lines_of(good.out);
  std::size_t fixed = 0;
  while (fixed < ref.size() && ref[fixed] != header_end) ++fixed;
  ASSERT_LT(fixed, ref.size());
  ++fixed;
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.file) + (c.directory ? " as a folder" : " full") + " " + c.redirect;
    const auto dir = scratch("outfault");
    if (*c.file != '\0') {
      if (c.directory)
        fs::create_directory(dir / c.file);
      else
        fs::create_symlink("/dev/full", dir / c.file);
    }
    const auto r = run_program(ball, dir, c.redirect);
    EXPECT_EQ(r.status, 4) << what;
    EXPECT_EQ(r.err, ball_warning + "vorix: " + c.err + "\n") << what;
    // The console holds everything up to the failure and nothing after it.
    std::vector<std::string> out = lines_of(r.out);
    while (!out.empty() && out.back().empty()) out.pop_back();
    if (c.last.empty()) {
      EXPECT_TRUE(out.empty()) << what;
    } else {
      ASSERT_FALSE(out.empty()) << what;
      EXPECT_EQ(c.last_starts ? out.back().substr(0, c.last.size()) : out.back(), c.last) << what;
      for (std::size_t k = 0; k < out.size() && k < fixed; ++k)
        ASSERT_EQ(out[k], ref[k]) << what << ": console line " << k + 1;
    }
    EXPECT_EQ(r.out.find("Computation info"), std::string::npos) << what;
    EXPECT_EQ(r.out.find(" SUMMARY \n"), std::string::npos) << what;
    // The other files: as listed (-2: any length), or not there at all. A result file never
    // holds more than its headers.
    for (const char* f : all_files) {
      if (f == std::string(c.file)) continue;
      const auto it = c.lines.find(f);
      const int want = it == c.lines.end() ? -1 : it->second;
      if (want == -2)
        EXPECT_GT(line_count(dir / f), 0) << what << ": " << f;
      else
        EXPECT_EQ(line_count(dir / f), want) << what << ": " << f;
    }
  }
}

// A run stopped by a signal while it reports keeps in convergence.dat every row its console
// showed: each row reaches the file before it reaches the console.
TEST(HostileOutputs, AStoppedRunKeepsTheConvergenceRowsItShowed) {
  const std::string header_end =
      "  ---------- ------------  ------------  ------------  ------------  ------------  "
      "------------  ------------  ------------";
  // Rows after the header line of the console; rows after the two header lines of the file.
  const auto console_rows = [&](const std::string& out) {
    std::vector<std::string> lines = lines_of(out), rows;
    const auto at = std::find(lines.begin(), lines.end(), header_end);
    if (at != lines.end()) rows.assign(at + 1, lines.end());
    return rows;
  };
  const std::string deck = "1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + refs +
                           conditions("20000\n", "10000000\n1\n");
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    const auto dir = scratch("stopped");
    testing_util::write_file(dir / "deck", deck);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int in = open((dir / "deck").c_str(), O_RDONLY);
      const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(100);
      dup2(in, 0);
      dup2(out, 1);
      execl(VORIX_EXE, VORIX_EXE, static_cast<char*>(nullptr));
      _exit(101);
    }
    // Wait until the console shows a few rows (for at most a minute), then stop the run.
    std::size_t shown = 0;
    for (int k = 0; k < 6000 && shown < 3; ++k) {
      usleep(10000);
      shown = console_rows(read_file(dir / "out")).size();
    }
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    const std::vector<std::string> console = console_rows(read_file(dir / "out"));
    std::vector<std::string> file = lines_of(read_file(dir / "convergence.dat"));
    ASSERT_GE(file.size(), 2u) << sig;
    file.erase(file.begin(), file.begin() + 2);
    ASSERT_GE(console.size(), 3u) << sig;
    // The row being written when the signal came may be in the file and not yet on the console.
    ASSERT_GE(file.size(), console.size()) << sig;
    EXPECT_LE(file.size(), console.size() + 1) << sig;
    for (std::size_t k = 0; k < console.size(); ++k) EXPECT_EQ(file[k], console[k]) << sig << k;
  }
}

// ---------------------------------------------------------------------------------------------
// Runs started together

TEST(HostileConcurrency, RunsStartedTogetherDrawDifferentSequences) {
  constexpr int runs = 4;
  const std::string deck =
      "1\n# 1\n1\nsphere\nnose\n0 0\n1.0\n" + refs + conditions("1000\n", "1\n1\n");
  std::vector<fs::path> dirs;
  for (int k = 0; k < runs; ++k) {
    dirs.push_back(scratch("together"));
    testing_util::write_file(dirs.back() / "deck", deck);
  }
  // Every child waits on the pipe until the parent closes it, then starts the program at once.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (const fs::path& d : dirs) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      const int in = open((d / "deck").c_str(), O_RDONLY);
      const int out = open((d / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0 || chdir(d.c_str()) != 0) _exit(100);
      dup2(in, 0);
      dup2(out, 1);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      execl(VORIX_EXE, VORIX_EXE, static_cast<char*>(nullptr));
      _exit(101);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<std::string> points;
  for (const fs::path& d : dirs) {
    points.push_back(read_file(d / "visible_points.dat") + read_file(d / "hidden_points.dat"));
    EXPECT_EQ(lines_of(points.back()).size(), 1000u);
  }
  for (int a = 0; a < runs; ++a)
    for (int b = a + 1; b < runs; ++b) EXPECT_NE(points[a], points[b]) << a << " and " << b;
}

}  // namespace
