// Decks that are refused or warned of: values that make no body, words the shapes do not name,
// blocks that do not meet, a subsonic stream; and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aero/conditions.h"
#include "geometry/geoms.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/version.h"
#include "io/warnings.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::group;
using testing_util::run_program;
using testing_util::scratch;

// The output files that the tests below look for in a run's folder. After a refused deck or a run
// given arguments all five must be absent. After a deck that runs to the end only the first is
// opened and its lines counted.
const char* const all_files[] = {"NEW_aero_coefs.dat", "MN_aero_coefs.dat", "convergence.dat",
                                 "visible_points.dat", "hidden_points.dat"};

// A nose sphere of radius 1 tangent to a fore cone of base radius 2 and half angle 30 degrees,
// one record a line.
const std::vector<std::string> sphere_cone = {
    "2",  "# 1",        "1",     "sphere",    "nose",  "0 2", "1.0",      "# 2",
    "2",  "cone",       "fore",  "1 0",       "2.0",   "30",  "# refs",   "-1",
    "-1", "# cg",       "0 0 0", "# samples", "100",   "100", "# trials", "2",
    "1",  "# attitude", "0",     "0",         "# gas", "10",  "1.4"};

// The sphere-cone deck with some lines (counted from 1) replaced.
std::string edited(std::initializer_list<std::pair<int, const char*>> edits) {
  // Edits go into a copy, so every case starts from the same valid deck and differs from it only
  // in the lines it names.
  std::vector<std::string> lines = sphere_cone;
  // Line n sits at index n - 1: {7, "-1"} replaces entry 6, the sphere radius "1.0". at() throws
  // on a line number outside the deck, 0 included, so a mistyped edit stops the test instead of
  // writing elsewhere.
  for (const auto& [n, text] : edits) lines.at(static_cast<std::size_t>(n - 1)) = text;
  std::string s;
  // One entry gives one line, which is what lets the expected messages quote deck line numbers. An
  // edit that held a line break would shift the number of every record after it.
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The rest of a deck after its block groups: reference values, then the run conditions with
// `n` blocks of 100 samples, 2 trials, Mach 10 unless `gas` says otherwise.
std::string tail(int n, const std::string& refs = "-1\n-1\n",
                 const std::string& gas = "10\n1.4\n") {
  // `refs` and `gas` each stand for two records and must bring their own line ends, the last one
  // included, or the heading that follows would join the last value. A reference value of -1 asks
  // for the default, as the cases whose message says "defaults to" show.
  std::string s = "# refs\n" + refs + "# cg\n0 0 0\n# samples\n";
  // One sample count for each block: `n` must equal the block count at the head of the deck, or
  // the records after the counts fall out of step.
  for (int k = 0; k < n; ++k) s += "100\n";
  return s + "# trials\n2\n1\n# attitude\n0\n0\n# gas\n" + gas;
}

// A nose hemisphere of radius 0.5 in front of a cylinder of radius 0.5 and height 3.
std::string sphere_cylinder(const char* cylinder_word = "horizon") {
  return "2\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
         group(2, "cylinder", cylinder_word, 1, 0, {0.5, 3.0}) + tail(2);
}

// Starts each warning line on standard error, so a case that expects several repeats it. The
// messages that end a run start with "vorix: " alone.
const std::string warning = "vorix: warning: ";

// One deck and how the program must end on it: status 2 for a refusal, 0 for a run to the end,
// with or without warnings. `what` only labels a failure. As `err` is the whole text, an extra,
// missing or reordered message fails the case.
struct Case {
  const char* what;
  std::string deck;
  int status;
  std::string err;  // standard error, whole
};

TEST(Validation, BadAndMisleadingDecks) {
  const Case cases[] = {
      // Dimensions that make no body: refused at their record.
      {"sphere radius -1", edited({{7, "-1"}}), 2,
       "vorix: deck line 7: the sphere radius of block 1 must be above 0, not -1\n"},
      {"sphere radius 0", edited({{7, "0"}}), 2,
       "vorix: deck line 7: the sphere radius of block 1 must be above 0, not 0\n"},
      {"cone base radius -0.5", edited({{13, "-0.5"}}), 2,
       "vorix: deck line 13: the base radius of block 2 must be above 0, not -0.5 (zero or below "
       "only means something next to a cone-cone shoulder)\n"},
      {"cone half angle -15", edited({{14, "-15"}}), 2,
       "vorix: deck line 14: the half angle of block 2 must lie between 0 and 90 degrees, both "
       "excluded, not -15\n"},
      {"cone half angle 95", edited({{14, "95"}}), 2,
       "vorix: deck line 14: the half angle of block 2 must lie between 0 and 90 degrees, both "
       "excluded, not 95\n"},
      {"cone half angle 0", edited({{14, "0"}}), 2,
       "vorix: deck line 14: the half angle of block 2 must lie between 0 and 90 degrees, both "
       "excluded, not 0\n"},
      {"cylinder height -2", "1\n" + group(1, "cylinder", "horizon", 0, 0, {0.5, -2.0}) + tail(1),
       2, "vorix: deck line 8: the cylinder height of block 1 must be above 0, not -2\n"},
      {"circle radius 0", "1\n" + group(1, "circle", "top", 0, 0, {0.0}) + tail(1), 2,
       "vorix: deck line 7: the circle radius of block 1 must be above 0, not 0\n"},
      {"shoulder arc radius 0",
       "3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
           group(2, "shoulder", "sph-cone", 1, 3, {0.0, 1.0}) +
           group(3, "cone", "rear", 2, 0, {1.0, 33.0}) + tail(3),
       2, "vorix: deck line 13: the arc radius of block 2 must be above 0, not 0\n"},
      {"sph-cone shoulder radius1 0",
       "3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
           group(2, "shoulder", "sph-cone", 1, 3, {0.1, 0.0}) +
           group(3, "cone", "rear", 2, 0, {1.0, 33.0}) + tail(3),
       2,
       "vorix: deck line 14: the radius of the circle where the shoulder meets the nose sphere of "
       "block 2 must not be 0 (above 0: the radius at the arc's crest; below 0: the radius where "
       "the arc meets the sphere)\n"},
      {"cone-sph shoulder radius1 -0.3",
       "3\n" + group(1, "cone", "fore", 0, 2, {1.0, 20.0}) +
           group(2, "shoulder", "cone-sph", 1, 3, {0.1, -0.3}) +
           group(3, "sphere", "tail", 2, 0, {1.0}) + tail(3),
       2,
       "vorix: deck line 15: the radius of the circle where the shoulder meets the tail sphere of "
       "block 2 must be above 0, not -0.3\n"},
      {"specific heat ratio 1", edited({{31, "1"}}), 2,
       "vorix: deck line 31: the specific heat ratio must be above 1, not 1\n"},

      // Reference values in effect that are zero or degenerate.
      {"reference length given as 0", edited({{16, "0"}}), 2,
       "vorix: deck line 16: the reference length must be above 0 and at least 2.4641e-09 m (1e-9 "
       "of the body's size), not 0\n"},
      {"reference area given far below the body's size", edited({{17, "1e-12"}}), 2,
       "vorix: deck line 17: the reference area must be above 0 and at least 6.0718e-09 m^2 "
       "(1e-9 of the body's size), not 1e-12\n"},
      {"sphere position Nose: a whole sphere with its default reference area",
       "1\n" + group(1, "sphere", "Nose", 0, 0, {1.0}) + tail(1), 2,
       warning +
           "deck line 5: position \"Nose\" of sphere block 1 is none of \"nose\", \"tail\", "
           "\"whole\": "
           "taken as a whole sphere; did you mean \"nose\"?\n"
           "vorix: deck line 10: the reference area defaults to 1.17791e-32 m^2 (pi times the "
           "largest z extent squared), but it must be above 0 and at least 4e-09 m^2 (1e-9 of the "
           "body's size): give it in the deck\n"},
      {"cone position front: no sampling range, no body length",
       "1\n" + group(1, "cone", "front", 0, 0, {0.5, 15.0}) + tail(1), 2,
       warning +
           "deck line 5: position \"front\" of cone block 1 is none of \"fore\", \"rear\": the "
           "cone gets no sampling range and contributes nothing\n"
           "vorix: deck line 10: the reference length defaults to 0 m (the body's axial length), "
           "but it must be above 0: give it in the deck\n"},

      // Valid decks that very likely say something else than meant: warned of, run to the end.
      {"cone position front behind a sphere", edited({{11, "front"}}), 0,
       warning +
           "deck line 11: position \"front\" of cone block 2 is none of \"fore\", \"rear\": the "
           "cone gets no sampling range and contributes nothing\n"},
      {"cone position Fore", edited({{11, "Fore"}}), 0,
       warning +
           "deck line 11: position \"Fore\" of cone block 2 is none of \"fore\", \"rear\": the "
           "cone gets no sampling range and contributes nothing; did you mean \"fore\"?\n"},
      {"cylinder position axial", sphere_cylinder("axial"), 0,
       warning +
           "deck line 11: position \"axial\" of cylinder block 2 is none of \"horizon\", "
           "\"vertical\": taken as \"vertical\": the axis across the body axis\n" +
           warning +
           "block 1 (sphere nose, x 0 to 0.5) and block 2 (cylinder axial, x 1 to 1) leave a gap "
           "of 0.5 m along the axis: the moments refer to this placement\n"},
      {"cylinder position horizn", sphere_cylinder("horizn"), 0,
       warning +
           "deck line 11: position \"horizn\" of cylinder block 2 is none of \"horizon\", "
           "\"vertical\": taken as \"vertical\": the axis across the body axis; did you mean "
           "\"horizon\"?\n" +
           warning +
           "block 1 (sphere nose, x 0 to 0.5) and block 2 (cylinder horizn, x 1 to 1) leave a gap "
           "of 0.5 m along the axis: the moments refer to this placement\n"},
      {"circle position front",
       "3\n" + group(1, "circle", "front", 0, 2, {0.5}) +
           group(2, "cylinder", "horizon", 1, 3, {0.5, 2.0}) +
           group(3, "circle", "bottom", 2, 0, {0.5}) + tail(3),
       0,
       warning +
           "deck line 5: position \"front\" of circle block 1 is none of \"top\", \"bottom\": "
           "the circle faces neither way and contributes nothing\n" +
           warning +
           "block 1 (circle front, x 1 to 1) and block 2 (cylinder horizon, x 0 to 2) overlap by 1 "
           "m along the axis: the moments refer to this placement\n" +
           warning +
           "block 2 (cylinder horizon, x 0 to 2) and block 3 (circle bottom, x 3 to 3) leave a gap "
           "of 1 m along the axis: the moments refer to this placement\n"},
      {"a hemisphere nose in front of a horizon cylinder lands inside it", sphere_cylinder(), 0,
       warning +
           "block 1 (sphere nose, x 1 to 1.5) and block 2 (cylinder horizon, x 0 to 3) overlap by "
           "1.5 m along the axis: the moments refer to this placement\n"},
      {"Mach 0.5", edited({{30, "0.5"}}), 0,
       warning +
           "deck line 30: Mach number 0.5 is not above 1: the modified Newtonian values use the "
           "stagnation pressure behind a normal shock, which needs a supersonic stream\n"},

      // An unknown shape word reads no dimensions: the records after it are out of step, and the
      // conversion error that follows points back at the word.
      {"shape sphre", edited({{4, "sphre"}}), 2,
       warning +
           "deck line 4: shape \"sphre\" of block 1 is none of sphere, cone, shoulder, cylinder, "
           "circle (nearest: \"sphere\"): the block reads no dimensions and draws no samples\n"
           "vorix: conversion error on standard input at line 8: expected an integer for block "
           "number (block group 2), found \"#\"; deck line 4 holds the shape \"sphre\" of block 1, "
           "which is none of the five shapes and reads no dimensions\n"},
      {"shape Sphere", edited({{4, "Sphere"}}), 2,
       warning +
           "deck line 4: shape \"Sphere\" of block 1 is none of sphere, cone, shoulder, cylinder, "
           "circle (nearest: \"sphere\"): the block reads no dimensions and draws no samples\n"
           "vorix: conversion error on standard input at line 8: expected an integer for block "
           "number (block group 2), found \"#\"; deck line 4 holds the shape \"Sphere\" of block "
           "1, which is none of the five shapes and reads no dimensions\n"},

      // A block count below 1 is valid; the block lines are then read as what follows.
      {"number of blocks 0 before block lines", edited({{1, "0"}}), 2,
       "vorix: conversion error on standard input at line 4: expected a real number for "
       "reference area, found \"sphere\"; the deck declared no blocks (number of blocks 0 at deck "
       "line 1)\n"},
      {"number of blocks -1 before block lines", edited({{1, "-1"}}), 2,
       "vorix: conversion error on standard input at line 4: expected a real number for "
       "reference area, found \"sphere\"; the deck declared no blocks (number of blocks -1 at "
       "deck line 1)\n"},

      // The signs the deck format gives a meaning stay valid.
      {"cones of negative base radius beside a cone-cone shoulder",
       "3\n" + group(1, "cone", "fore", 0, 2, {-1.0, 25.0}) +
           group(2, "shoulder", "cone-cone", 1, 3, {0.3}) +
           group(3, "cone", "rear", 2, 0, {-1.0, 15.0}) + tail(3),
       0, ""},
      {"a sph-cone shoulder's negative radius1, the cone's base radius replaced",
       "3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
           group(2, "shoulder", "sph-cone", 1, 3, {0.2, -1.2}) +
           group(3, "cone", "rear", 2, 0, {0.0, 40.0}) + tail(3),
       0, ""},
  };
  for (const Case& c : cases) {
    // All cases ask for the same folder name, so the checks for absent files hold only if scratch
    // hands back a folder without the output of an earlier case.
    const auto dir = scratch("valid");
    const auto r = run_program(c.deck, dir);
    // EXPECT rather than ASSERT here and below, so that one failing deck does not hide the results
    // of those after it.
    EXPECT_EQ(r.status, c.status) << c.what;
    // For the decks with an empty `err` this is the main point: negative radii that have a meaning
    // must pass without a warning.
    EXPECT_EQ(r.err, c.err) << c.what;
    if (c.status != 0) {
      // A refusal has to come before any output file is created, so that a folder never holds
      // files from a deck that was turned down.
      for (const char* f : all_files) EXPECT_FALSE(fs::exists(dir / f)) << c.what << ": " << f;
    } else {
      // Exit status 0 alone would not show that a deck with warnings was computed; the console
      // heading and the coefficient file do. The file has five lines for decks of two and of three
      // blocks alike.
      EXPECT_NE(r.out.find("  Computation info "), std::string::npos) << c.what;
      EXPECT_EQ(testing_util::lines_of(testing_util::read_file(dir / "NEW_aero_coefs.dat")).size(),
                5u)
          << c.what;
    }
  }
}

// Warnings leave the console as it is; the sink carries the program's name, and without a
// stream it drops them.
TEST(Validation, WarningsLeaveTheConsoleAlone) {
  // Built to draw three warnings and no refusal: the capital in "Nose", the overlap of the two
  // blocks and Mach 0.8. The reference values 3 and 1 are given, so no default that depends on the
  // misread sphere comes into play.
  const std::string deck = "2\n" + group(1, "sphere", "Nose", 0, 2, {0.5}) +
                           group(2, "cylinder", "horizon", 1, 0, {0.5, 3.0}) +
                           tail(2, "3\n1\n", "0.8\n1.4\n");
  // Reads the deck in process, without sampling, and returns the console text. The geometry must
  // be read first: both calls take their records from the same reader, and read_conditions needs
  // the block count that set_geom_params leaves in `t`.
  const auto set_up = [&](const io::Warnings& warn) {
    std::istringstream in(deck);
    io::Deck reader(in);
    std::string console;
    report::Output out;
    out.capture(&console, "console");
    io::Console con(out);
    geoms::Table t;
    geoms::set_geom_params(reader, con, t, warn);
    const vorix::Conditions c = vorix::read_conditions(reader, t.nblk, warn);
    // Flushed before `console` is returned, so that text still held by `out` is part of the
    // comparison.
    out.flush();
    // The warning does not change the value, and a Mach number read correctly near the end of the
    // deck shows that the records stayed in step.
    EXPECT_EQ(c.mach, 0.8);
    return console;
  };
  std::ostringstream err;
  // A program name other than "vorix" shows that the prefix comes from the sink and is not fixed
  // in the messages.
  const std::string warned = set_up(io::Warnings{"vorix-db", &err});
  EXPECT_EQ(warned, set_up(io::Warnings{}));
  const auto lines = testing_util::lines_of(err.str());
  // ASSERT, because the checks below index lines[0] to lines[2].
  ASSERT_EQ(lines.size(), 3u) << err.str();
  // rfind from position 0 can match only at the start of the line, so a result of 0 means that the
  // line begins with the prefix.
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("vorix-db: warning: ", 0), 0u) << l;
  // The order is that of reading: the position word at its record, the placement once both blocks
  // are known, the Mach number with the run conditions.
  EXPECT_NE(lines[0].find("position \"Nose\""), std::string::npos);
  EXPECT_NE(lines[1].find("overlap by"), std::string::npos);
  EXPECT_NE(lines[2].find("Mach number 0.8"), std::string::npos);
}

// The command line: --help and --version print on standard output and read no deck; any other
// argument is a usage error; nothing is written to the folder.
TEST(Validation, Arguments) {
  // One command line with its exit status and the whole text expected on both streams. "--help
  // extra" is refused over "extra", so --help counts only when it stands alone.
  struct ArgCase {
    const char* args;
    int status;
    std::string out, err;
  } cases[] = {
      {"--version", 0, "vorix " + std::string(io::version()) + "\n", ""},
      {"deck-file", 2, "",
       "vorix: unexpected argument \"deck-file\": the deck is read on standard input: vorix < "
       "deck (vorix --help for the usage)\n"},
      {"--help extra", 2, "",
       "vorix: unexpected argument \"extra\": the deck is read on standard input: vorix < deck "
       "(vorix --help for the usage)\n"},
      {"-h", 2, "",
       "vorix: unexpected argument \"-h\": the deck is read on standard input: vorix < deck "
       "(vorix --help for the usage)\n"},
  };
  for (const ArgCase& c : cases) {
    const auto dir = scratch("args");
    // The deck offered on standard input is valid, so a program that ignored the argument would
    // compute it, and the status, the output and the files would all give it away.
    const auto r = run_program(edited({}), dir, ">out", c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    for (const char* f : all_files) EXPECT_FALSE(fs::exists(dir / f)) << c.args << ": " << f;
  }
  // --help has its own block because only the first line of its text and the entry for --version
  // are checked; the rest of the usage can be reworded without touching this test.
  const auto dir = scratch("help");
  const auto r = run_program(edited({}), dir, ">out", "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Usage: vorix < deck\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("  --version "), std::string::npos);
  for (const char* f : all_files) EXPECT_FALSE(fs::exists(dir / f)) << f;
}

}  // namespace
