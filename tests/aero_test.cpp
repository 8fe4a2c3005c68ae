// The Monte Carlo computation against closed-form Newtonian values, the moment identities, the
// visibility rule and the generator. Seeds are fixed; tolerances are a few standard errors of the
// spread of the per-trial estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "aero/block.h"
#include "aero/conditions.h"
#include "aero/reduce.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "aero/seed.h"
#include "aero/vorix.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/env.h"
#include "run_util.h"

namespace {

constexpr double pi = 3.141592653589793;
using testing_util::group;

// Whole-body quantities of one trial, normalised as the block end does.
enum Q { CD, CLY, CLZ, CA, CNY, CNZ, CMGX, CMGY, CMGZ, CM0X, CM0Y, CM0Z, AREA, AREA_YZ, NQ };
using Trial = std::array<double, NQ>;

geoms::Table geometry(const std::string& deck_text) {
  std::istringstream in(deck_text);
  io::Deck deck(in);
  geoms::Table t = geoms::set_up_quietly(deck);
  return t;
}

// Runs `ntrial` trials of the sample loop over every block and returns each trial's estimates.
std::vector<Trial> trials(const geoms::Table& t, const std::vector<int>& nsmpb, int ntrial,
                          double pitch, double yaw, const std::array<double, 3>& cg,
                          std::uint64_t seed) {
  vorix::Rng rng(seed);
  const vorix::Frame frame = vorix::frame_of(pitch, yaw, cg);
  std::vector<Trial> out;
  for (int k = 0; k < ntrial; ++k) {
    Trial q{};
    for (int b = 1; b <= t.nblk; ++b) {
      vorix::Sums s;
      vorix::sample_block(vorix::block_of(t, b, cg), frame, nsmpb[b], rng, s, nullptr);
      const double d = geoms::dom_area(t, b);
      const double f = d / nsmpb[b] / t.area_ref, m = f / t.len_ref;
      const double add[NQ] = {s.force_xyz[0] * f,        s.force_xyz[1] * f,
                              s.force_xyz[2] * f,        s.force_body[0] * f,
                              s.force_body[1] * f,       s.force_body[2] * f,
                              s.amomt_cg[0] * m,         s.amomt_cg[1] * m,
                              s.amomt_cg[2] * m,         s.amomt_0[0] * m,
                              s.amomt_0[1] * m,          s.amomt_0[2] * m,
                              s.area_raw / nsmpb[b] * d, s.area_yz_raw / nsmpb[b] * d};
      for (int i = 0; i < NQ; ++i) q[i] += add[i];
    }
    out.push_back(q);
  }
  return out;
}

struct Estimate {
  double mean, se;
};
Estimate estimate(const std::vector<Trial>& v, Q q) {
  double sum = 0;
  for (const Trial& t : v) sum += t[q];
  const double mean = sum / static_cast<double>(v.size());
  double ss = 0;
  for (const Trial& t : v) ss += (t[q] - mean) * (t[q] - mean);
  const double sd = std::sqrt(ss / static_cast<double>(v.size() - 1));
  return {mean, sd / std::sqrt(static_cast<double>(v.size()))};
}

// The estimate lies within four standard errors of the exact value (with a floor for quantities
// that vanish by symmetry sample by sample), and the spread is small enough to mean something.
void expect_estimate(const std::vector<Trial>& v, Q q, double exact, double max_se,
                     const char* what) {
  const Estimate e = estimate(v, q);
  EXPECT_NEAR(e.mean, exact, 4 * e.se + 1e-12) << what << " (standard error " << e.se << ")";
  EXPECT_LT(e.se, max_se) << what;
}

const std::string refs_default = "# reference length and area\n-1\n-1\n";

TEST(AeroClosedForm, NoseHemisphereAtZeroAttitude) {
  // CD = CA = 1 on pi R^2; visible area 2 pi R^2, projected pi R^2; no lift, no nose moments.
  const double r = 1.5;
  const geoms::Table t = geometry("1\n" + group(1, "sphere", "nose", 0, 0, {r}) + refs_default);
  ASSERT_EQ(t.area_ref, pi * r * r);
  const auto v = trials(t, {0, 20000}, 40, 0, 0, {0.7, 0, 0}, 1);
  expect_estimate(v, CD, 1.0, 2e-3, "CD");
  expect_estimate(v, CA, 1.0, 2e-3, "CA");
  expect_estimate(v, AREA, 2 * pi * r * r, 2e-2, "visible area");
  expect_estimate(v, AREA_YZ, pi * r * r, 1e-2, "projected area");
  for (Q q : {CLY, CLZ, CNY, CNZ, CM0X, CM0Y, CM0Z, CMGX})
    expect_estimate(v, q, 0.0, 3e-3, "lift, side force, normal force, nose moments");
}

TEST(AeroClosedForm, TopCircleFacingTheFlow) {
  // Cp = 2 on the whole face: CD = CA = 2 on its own area.
  const double r = 0.7;
  // A lone circle has no axial length: its moments take an explicit reference length.
  const geoms::Table t =
      geometry("1\n" + group(1, "circle", "top", 0, 0, {r}) + "# refs\n1.0\n-1\n");
  const auto v = trials(t, {0, 20000}, 40, 0, 0, {0, 0, 0}, 2);
  expect_estimate(v, CD, 2.0, 5e-3, "CD");
  expect_estimate(v, CA, 2.0, 5e-3, "CA");
  expect_estimate(v, AREA, pi * r * r, 5e-3, "visible area");
  expect_estimate(v, AREA_YZ, pi * r * r, 5e-3, "projected area");
  for (Q q : {CLY, CLZ, CNY, CNZ, CM0X, CM0Y, CM0Z})
    expect_estimate(v, q, 0.0, 5e-3, "no lift and no moment about the centre");
}

TEST(AeroClosedForm, SharpConeBelowItsHalfAngle) {
  // Newtonian cone at incidence a below its half angle d, on its base area:
  // CA = 2 sin^2 d + sin^2 a (1 - 3 sin^2 d), CN = cos^2 d sin 2a. A positive pitch turns the
  // free stream towards body +z, so the windward side is at -z and the normal force points to +z;
  // a positive yaw turns it towards body -y, and the normal force points to -y.
  const double delta = 20.0 / 180 * pi;
  const geoms::Table t =
      geometry("1\n" + group(1, "cone", "fore", 0, 0, {0.5, 20.0}) + refs_default);
  struct Case {
    const char* what;
    double pitch, yaw;
  } cases[] = {{"pitch 8 deg", 8.0 / 180 * pi, 0}, {"yaw 8 deg", 0, 8.0 / 180 * pi}};
  for (const Case& c : cases) {
    const double a = c.pitch + c.yaw;
    const double sd2 = std::sin(delta) * std::sin(delta);
    const double ca = 2 * sd2 + std::sin(a) * std::sin(a) * (1 - 3 * sd2);
    const double cn = std::cos(delta) * std::cos(delta) * std::sin(2 * a);
    const auto v = trials(t, {0, 40000}, 40, c.pitch, c.yaw, {0, 0, 0}, 3);
    expect_estimate(v, CA, ca, 2e-3, c.what);
    // Wind axes: drag along the free stream, lift across it.
    const double cd = ca * std::cos(a) + cn * std::sin(a), cl = cn * std::cos(a) - ca * std::sin(a);
    expect_estimate(v, CD, cd, 2e-3, c.what);
    if (c.yaw == 0) {
      expect_estimate(v, CNZ, cn, 2e-3, c.what);
      expect_estimate(v, CNY, 0, 2e-3, c.what);
      expect_estimate(v, CLZ, cl, 2e-3, c.what);
    } else {
      expect_estimate(v, CNY, -cn, 2e-3, c.what);
      expect_estimate(v, CNZ, 0, 2e-3, c.what);
      expect_estimate(v, CLY, -cl, 2e-3, c.what);
    }
  }
}

TEST(AeroMoments, CentreOfGravityShiftsOnlyTheCgMoments) {
  const geoms::Table t = geometry("2\n" + group(1, "sphere", "nose", 0, 2, {0.3}) +
                                  group(2, "cone", "fore", 1, 0, {1.0, 25.0}) + refs_default);
  const std::array<double, 3> cg = {0.9, 0.05, -0.1};
  const auto at_nose = trials(t, {0, 3000, 5000}, 3, 0.2, -0.1, {0, 0, 0}, 4);
  const auto shifted = trials(t, {0, 3000, 5000}, 3, 0.2, -0.1, cg, 4);
  for (std::size_t k = 0; k < at_nose.size(); ++k) {
    const Trial &a = at_nose[k], &b = shifted[k];
    // With the centre of gravity at the nose point both moments are the same sums.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[CMGX + i], a[CM0X + i]);
    // Forces and nose moments do not depend on the centre of gravity.
    for (Q q : {CD, CLY, CLZ, CA, CNY, CNZ, CM0X, CM0Y, CM0Z, AREA, AREA_YZ}) EXPECT_EQ(a[q], b[q]);
    // M_cg = M_0 - cg x F: the shift is the force times the lever.
    const double fx = b[CA], fy = b[CNY], fz = b[CNZ], l = t.len_ref;
    const double want[3] = {-(cg[1] * fz - cg[2] * fy) / l, -(cg[2] * fx - cg[0] * fz) / l,
                            -(cg[0] * fy - cg[1] * fx) / l};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(b[CMGX + i] - b[CM0X + i], want[i], 1e-12) << "component " << i;
  }
}

TEST(AeroVisibility, DegenerateAndHiddenSurfacesAddNothing) {
  const vorix::Frame level = vorix::frame_of(0, 0, {0, 0, 0});
  const double two_pi = 2 * pi;
  struct Case {
    const char* what;
    vorix::Block blk;
  } cases[] = {
      // Every sample at the apex: J = 0 and a not-a-number normal, which counts as hidden.
      {"cone apex", {vorix::Shape::cone, {1, 2, 1}, 0, 0, 0, two_pi, 0, 0}},
      // Surface parallel to the flow at zero attitude.
      {"cylinder along the axis", {vorix::Shape::cylinder, {1, 2, -1}, -0.5, 0.5, 0, two_pi, 0, 0}},
      // Facing aft.
      {"bottom circle", {vorix::Shape::circle, {1, 0, 1}, 0, 1, 0, two_pi, 0, 0}},
      // A circle whose word gives it no facing has a zero normal.
      {"circle without facing", {vorix::Shape::circle, {1, 0, 0}, 0, 1, 0, two_pi, 0, 0}},
  };
  for (const Case& c : cases) {
    vorix::Rng rng(5);
    vorix::Sums s;
    vorix::sample_block(c.blk, level, 1000, rng, s, nullptr);
    EXPECT_EQ(s.ivisible, 0) << c.what;
    for (double x :
         {s.force_xyz[0], s.force_body[2], s.amomt_0[1], s.amomt_cg[2], s.area_raw, s.area_yz_raw})
      EXPECT_EQ(x, 0.0) << c.what;
  }
  // Under pitch the windward half of the cylinder becomes visible.
  vorix::Rng rng(6);
  vorix::Sums s;
  vorix::sample_block(cases[1].blk, vorix::frame_of(0.3, 0, {0, 0, 0}), 1000, rng, s, nullptr);
  EXPECT_GT(s.ivisible, 400);
  EXPECT_LT(s.ivisible, 600);
}

TEST(AeroSampling, UnknownShapeDrawsNothingAndDrawsComeInOrder) {
  vorix::Rng a(7), b(7);
  vorix::Sums s;
  vorix::Block unknown;  // no shape
  vorix::sample_block(unknown, vorix::frame_of(0, 0, {0, 0, 0}), 1000, a, s, nullptr);
  EXPECT_EQ(a.next_u64(), b.next_u64());
  EXPECT_EQ(s.ivisible, 0);

  // Two blocks drawn one after the other give the same sums as each block drawn alone from the
  // generator state the first left behind: u1 then u2 per sample, blocks in order.
  const geoms::Table t = geometry("2\n" + group(1, "sphere", "x", 0, 0, {1}) +
                                  group(2, "circle", "top", 0, 0, {1}) + refs_default);
  const vorix::Frame f = vorix::frame_of(0.1, 0.2, {0, 0, 0});
  vorix::Rng together(8), alone(8);
  vorix::Sums s1, s2, t2;
  vorix::sample_block(vorix::block_of(t, 1, {0, 0, 0}), f, 7, together, s1, nullptr);
  vorix::sample_block(vorix::block_of(t, 2, {0, 0, 0}), f, 5, together, s2, nullptr);
  for (int k = 0; k < 14; ++k) alone.next_u64();
  vorix::sample_block(vorix::block_of(t, 2, {0, 0, 0}), f, 5, alone, t2, nullptr);
  EXPECT_EQ(s2.force_xyz[0], t2.force_xyz[0]);
  EXPECT_EQ(s2.ivisible, t2.ivisible);
}

TEST(AeroRng, UniformInUnitIntervalAndSeeded) {
  vorix::Rng g(9), same(9), other(10);
  EXPECT_EQ(g.next_u64(), same.next_u64());
  EXPECT_NE(same.next_u64(), other.next_u64());
  // Moments and a chi-square over 64 bins of 1e6 draws.
  const int n = 1000000, bins = 64;
  std::vector<int> count(bins);
  double sum = 0, sum2 = 0;
  for (int k = 0; k < n; ++k) {
    const double u = g.next();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
    sum2 += u * u;
    ++count[static_cast<int>(u * bins)];
  }
  EXPECT_NEAR(sum / n, 0.5, 5 * std::sqrt(1.0 / 12 / n));
  EXPECT_NEAR(sum2 / n - (sum / n) * (sum / n), 1.0 / 12, 1e-3);
  const double expected = static_cast<double>(n) / bins;
  double chi2 = 0;
  for (int c : count) chi2 += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi2, 110.0);  // 63 degrees of freedom: 110 is beyond the 99.99th percentile
  // The largest value the top 53 bits give is below 1.
  EXPECT_LT(static_cast<double>((~std::uint64_t{0}) >> 11) * 0x1p-53, 1.0);
  EXPECT_NE(vorix::clock_seed(), vorix::clock_seed());
}

// vorix_aero reduces the same trials: its record equals the mean of the trial estimates.
TEST(AeroCompute, RecordIsTheMeanOfTheTrials) {
  const geoms::Table t = geometry("2\n" + group(1, "sphere", "nose", 0, 2, {0.3}) +
                                  group(2, "cone", "fore", 1, 0, {1.0, 25.0}) + refs_default);
  const std::vector<int> nsmpb = {0, 2000, 3000};
  const std::array<double, 3> cg = {0.9, 0.05, -0.1};
  const auto v = trials(t, nsmpb, 6, 0.2, -0.1, cg, 11);
  const auto dir = testing_util::scratch("record");
  std::string console;
  report::Output out;
  out.capture(&console, "console");
  io::Console con(out);
  io::Env env;
  env.dir = dir.string();
  env.seed = 11;
  std::array<double, 13> aeroc{};
  vorix::Conditions c;
  c.nsmpb = nsmpb;
  c.ntrial = 6;
  c.interval = 1;
  c.pitch = 0.2;
  c.yaw = -0.1;
  c.cg = cg;
  c.cp0_half = 0.9;
  vorix::Averages av;
  vorix::vorix_aero(t, c, aeroc, con, env, &av);
  const Q order[13] = {CD, CLY, CLZ, CD, CA, CNY, CNZ, CMGX, CMGY, CMGZ, CM0X, CM0Y, CM0Z};
  for (int k = 0; k < 13; ++k) {
    if (k == 3) continue;
    EXPECT_NEAR(aeroc[k], estimate(v, order[k]).mean, 1e-13) << "aeroc " << k + 1;
  }
  EXPECT_DOUBLE_EQ(aeroc[3], aeroc[2] / aeroc[0]);
  EXPECT_NEAR(av.body.area, estimate(v, AREA).mean, 1e-12);
  EXPECT_NEAR(av.body.area_yz, estimate(v, AREA_YZ).mean, 1e-12);
  EXPECT_DOUBLE_EQ(av.body.c[vorix::coef::cl],
                   std::hypot(av.body.c[vorix::coef::cly], av.body.c[vorix::coef::clz]));
}

}  // namespace
