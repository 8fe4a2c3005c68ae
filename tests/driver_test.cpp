// The run driver: run-condition section, Cp0, the run-condition and computation-info reports,
// refused inputs and the failures of a deck, in process and through the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "io/angles.h"
#include "io/console.h"
#include "run_util.h"

namespace {

using testing_util::lines_of;
using testing_util::run_in_process;
using testing_util::run_program;
using testing_util::scratch;

const std::string hemisphere_geometry =
    "1\n# block 1\n1\nsphere\nnose\n0 0\n1.0\n# reference length and area\n-1\n-1\n";

std::string conditions(const std::string& nsmpb, const std::string& ntrial_interval,
                       const std::string& angles = "0\n0\n", const std::string& gas = "10\n1.4\n") {
  return "# cg\n0 0 0\n# samples\n" + nsmpb + "# trials, interval\n" + ntrial_interval +
         "# pitch, yaw\n" + angles + "# mach, gamma\n" + gas;
}

// The Rayleigh pitot formula as it is written, cp0 / 2 = (ratio - 1) / (g M^2), evaluated in a
// wider type: for g = 1 + 2^-k in __float128 (113-bit significand), whose power g / (g - 1) =
// 2^k + 1 is then a whole number taken by k squarings, so that no library function of that type
// is needed; for other g in long double (64-bit significand) with powl, whose power is small
// there. Either way the rounding errors, even as grown by the power, stay far below a double's.
__extension__ typedef __float128 quad;
double written_quad(double mach, int k) {
  const quad one = 1, e = static_cast<quad>(std::ldexp(1.0, -k)), g = one + e,
             m2 = static_cast<quad>(mach) * static_cast<quad>(mach);
  const quad base = (g + 1) * (g + 1) * m2 / (4 * g * m2 - 2 * e);
  quad p = base;  // base^(2^k + 1)
  for (int i = 0; i < k; ++i) p *= p;
  p *= base;
  const quad ratio = p * (2 * g * m2 - e) / (g + 1);
  return static_cast<double>((ratio - 1) / (g * m2));
}
double written_long(double mach, double gamma) {
  const long double m = static_cast<long double>(mach), m2 = m * m,
                    g = static_cast<long double>(gamma), e = g - 1;
  const long double base = (g + 1) * (g + 1) * m2 / (4 * g * m2 - 2 * e);
  const long double ratio = std::pow(base, g / e) * (2 * g * m2 - e) / (g + 1);
  return static_cast<double>((ratio - 1) / (g * m2));
}

// Accurate to a few ulps for every gamma above 1, where the formula as written keeps no digit as
// gamma tends to 1, and for Mach numbers up to the largest double, where g M^2 overflows above
// about 5.6e153. The bound, 1e-15 relative (about 9 ulps), allows for the dozen roundings of the
// rewritten form, each at most half an ulp, grown at most about twofold by the power.
TEST(DriverCp0, RayleighPitotAccurateForEveryGammaAndMach) {
  const double machs[] = {
      1,   1.0001, 1.5,  2,     3,       7,     10,    25,
      1e3, 1e6,    1e20, 1e150, 5.7e153, 1e200, 1e300, std::numeric_limits<double>::max()};
  for (const double m : machs) {
    for (const int k : {52, 46, 40, 30, 20, 12, 8, 4, 2, 1, 0}) {  // gamma 1 + 2^-k, up to 2
      const double g = 1 + std::ldexp(1.0, -k), want = written_quad(m, k);
      EXPECT_NEAR(vorix::cp0_half_of(m, g), want, 1e-15 * want) << "M = " << m << ", 1 + 2^-" << k;
    }
    for (const double g : {1.1, 1.2, 1.3, 1.4, 5.0 / 3, 3.0}) {
      const double want = written_long(m, g);
      EXPECT_NEAR(vorix::cp0_half_of(m, g), want, 1e-15 * want) << "M = " << m << ", g = " << g;
    }
  }
  // As gamma tends to 1 the formula tends to exp(1 / (2 M^2)) - 1 / M^2: about 0.99778 at Mach
  // 15, where the formula as written gives 0.363 for gamma 1 + 2^-52.
  EXPECT_NEAR(vorix::cp0_half_of(15, 1.0000000000000002), std::exp(1 / 450.0) - 1 / 225.0, 1e-15);
  // Finite for any gamma, however large, at any supersonic Mach number.
  for (const double m : {1.0, 2.0, 1e300})
    for (const double g : {1e10, 1e300, std::numeric_limits<double>::max()}) {
      const double k = vorix::cp0_half_of(m, g);
      EXPECT_TRUE(k > 0 && k < 1) << "M = " << m << ", g = " << g << ": " << k;
    }
  EXPECT_FALSE(std::isfinite(vorix::cp0_half_of(0, 1.4)));    // a stream at rest
  EXPECT_FALSE(std::isfinite(vorix::cp0_half_of(0.3, 1.4)));  // the power's base below 0
}

// The worked values of the formula print on the console as they always have: 15 significant
// digits, which the last bits of the rewritten form do not reach.
TEST(DriverCp0, RayleighPitotWorkedValues) {
  struct Case {
    double mach, gamma;
    const char* printed;
  } cases[] = {
      {10, 1.4, "   1.83167097738754     "},
      {1, 1.4, "   1.27561308391122     "},  // the isentropic stagnation pressure
      {10, 1.2, "   1.90232182773681     "},
  };
  for (const Case& c : cases) {
    const double half = vorix::cp0_half_of(c.mach, c.gamma);
    EXPECT_EQ(io::free_real(half + half), c.printed) << "M = " << c.mach << ", g = " << c.gamma;
  }
}

TEST(DriverReport, RunConditionsCharacterByCharacter) {
  // Three blocks (two circles and a cylinder): the block lines, the angles, Cp0 at M = 10.
  const std::string deck =
      "3\n"
      "# 1\n1\ncircle\ntop\n0 2\n0.5\n"
      "# 2\n2\ncylinder\nhorizon\n1 3\n0.5\n2\n"
      "# 3\n3\ncircle\nbottom\n2 0\n0.5\n"
      "# refs\n-1\n-1\n" +
      conditions("1000\n500\n500\n", "100\n10\n", "5\n-2.5\n");
  const auto dir = scratch("conditions");
  const auto r = run_in_process(deck, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  const std::vector<std::string> want = {
      " ",
      "  ================================================",
      "   Free stream conditions                         ",
      "  ------------------------------------------------",
      "   Mach number, M:   10.0000000000000     ",
      "   Specific heat ratio:   1.40000000000000     ",
      "   Maxumum pressure coef, Cp0:   1.83167097738754     ",
      "   Pitch angle:   5.00000000000000      [Deg]",
      "   Yaw angle:  -2.50000000000000      [Deg]",
      "  ================================================",
      "   Computation conditions                         ",
      "  ------------------------------------------------",
      "   Number of sample points:",
      "      Block #           1 :        1000 /trial ",
      "      Block #           2 :         500 /trial ",
      "      Block #           3 :         500 /trial ",
      "   Number of trial test:          100",
      "   Interval for output:          10",
      "  ================================================",
  };
  // The report follows the closing rule of the geometry summary.
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "  ====================================") ++at;
  ASSERT_LT(at + want.size(), lines.size());
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_EQ(lines[at + 1 + k], want[k]) << "run-condition line " << k + 1;

  // The computation-info report closes the console; 200000 sample points in all.
  const std::size_t n = lines.size();
  ASSERT_GE(n, 9u);
  EXPECT_EQ(lines[n - 9], " ");
  EXPECT_EQ(lines[n - 7], "   Computation info                               ");
  EXPECT_EQ(lines[n - 5].substr(0, 13), "   CPU time :");
  EXPECT_EQ(lines[n - 5].substr(lines[n - 5].size() - 4), " sec");
  EXPECT_EQ(lines[n - 4], "   Real time:           0 sec");
  EXPECT_EQ(lines[n - 3], "   Number of trials         100 times");
  EXPECT_EQ(lines[n - 2], "   Total number of sample points      200000 points");
  EXPECT_EQ(lines[n - 1], "  ================================================");
}

TEST(DriverAngles, DegreesToRadians) {
  EXPECT_EQ(io::radians(5), 0.08726646259971647);
  EXPECT_EQ(io::radians(180), 3.141592653589793);
}

// Failures of the deck: one line on standard error naming the problem, the deck line and what was
// expected; a non-zero status; no result file created.
TEST(DriverFailures, DeckErrorsThroughTheProgram) {
  const std::string full = hemisphere_geometry + conditions("1000\n", "10\n1\n");
  struct Case {
    const char* what;
    std::string deck;
    int status;
    const char* err;
  } cases[] = {
      {"one line short", full.substr(0, full.size() - 4), 2,
       "vorix: end of file on standard input after line 22: expected specific heat ratio\n"},
      {"letters where a number belongs", hemisphere_geometry + conditions("many\n", "10\n1\n"), 2,
       "vorix: conversion error on standard input at line 14: expected an integer for number of "
       "sample points of block 1, found \"many\"\n"},
      {"no sample points", hemisphere_geometry + conditions("0\n", "10\n1\n"), 2,
       "vorix: deck line 14: the number of sample points of block 1 must be at least 1, not 0\n"},
      {"output interval of 0", hemisphere_geometry + conditions("10\n", "10\n0\n"), 2,
       "vorix: deck line 17: the output interval must not be 0 (a row is written every interval "
       "trials)\n"},
  };
  for (const Case& c : cases) {
    const auto dir = scratch("deckerr");
    const auto r = run_program(c.deck, dir);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    for (const char* f : {"NEW_aero_coefs.dat", "MN_aero_coefs.dat", "convergence.dat",
                          "visible_points.dat", "hidden_points.dat"})
      EXPECT_FALSE(std::filesystem::exists(dir / f)) << c.what << ": " << f;
  }
}

TEST(DriverFailures, RejectedJointIsAFailedRun) {
  // A nose sphere followed by a circle: the report on standard output, a line on standard error,
  // status 3, and nothing after the rejection (no summary, no conditions read).
  const std::string deck = "2\n# 1\n1\nsphere\nnose\n0 2\n1\n# 2\n2\ncircle\ntop\n1 0\n1\n";
  const auto dir = scratch("reject");
  const auto r = run_program(deck, dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "vorix: unsupported joint between block 1 (sphere nose) and block 2 (circle top)\n");
  const std::string tail =
      "  \n Sorry! \n Connection between \n   Block # 1 sphere nose\n and \n"
      "   Block # 2 circle top\n is not supported.\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.find("SUMMARY"), std::string::npos);
}

// Every bundled example runs to the end and leaves complete files. The cylinder's end circles are
// placed by the rules (a "top" circle at x = 0, the cylinder centred on it, a "bottom" circle at
// x = h), which the placement warnings describe.
TEST(DriverExamples, EveryExampleRuns) {
  const std::string cylinder_warnings =
      "vorix: warning: block 1 (circle top, x 1 to 1) and block 2 (cylinder horizon, x 0 to 2) "
      "overlap by 1 m along the axis: the moments refer to this placement\n"
      "vorix: warning: block 2 (cylinder horizon, x 0 to 2) and block 3 (circle bottom, x 3 to 3) "
      "leave a gap of 1 m along the axis: the moments refer to this placement\n";
  for (const auto& e : std::filesystem::directory_iterator(VORIX_SOURCE_DIR "/examples")) {
    if (e.path().extension() != ".deck") continue;  // examples/slurm/ holds scripts
    const auto dir = scratch("example");
    const auto r = run_program(testing_util::read_file(e.path()), dir);
    EXPECT_EQ(r.status, 0) << e.path() << ": " << r.err;
    EXPECT_EQ(r.err, e.path().filename() == "cylinder.deck" ? cylinder_warnings : "");
    for (const char* f : {"NEW_aero_coefs.dat", "MN_aero_coefs.dat"}) {
      const auto lines = lines_of(testing_util::read_file(dir / f));
      ASSERT_EQ(lines.size(), 5u) << e.path() << ": " << f;
      EXPECT_EQ(lines[4].size(), 206u);
      EXPECT_EQ(lines[4].find_first_of("*N"), std::string::npos) << e.path() << ": " << lines[4];
    }
    EXPECT_NE(r.out.find("  Computation info "), std::string::npos);
  }
}

}  // namespace
