// The Monte Carlo estimates of the stability and damping derivatives, from the same samples as the
// coefficients: against the deterministic integrator's values over many seeded cases, with error
// bars from the spread of the trials that are as honest as the coefficients' are.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aero/block.h"
#include "aero/derivs.h"
#include "aero/seed.h"
#include "aero/trials.h"
#include "io/angles.h"
#include "io/fpmode.h"
#include "quadrature/quadrature.h"
#include "tests/quad_cases.h"

namespace {

using quad_cases::group;
using vorix::Derivs;

// The 42 derivatives of a Derivs, in one list: dpitch, dyaw (12 each), dp, dq, dr (6 each).
constexpr int kCount = 2 * vorix::dcoef::count + 3 * vorix::rcoef::count;

std::array<double, kCount> flat(const Derivs& d) {
  std::array<double, kCount> v{};
  std::size_t i = 0;
  for (const auto* a : {&d.dpitch, &d.dyaw})
    for (double x : *a) v[i++] = x;
  for (const auto* a : {&d.dp, &d.dq, &d.dr})
    for (double x : *a) v[i++] = x;
  return v;
}

std::string name_of(std::size_t i) {
  static const char* const coef[] = {"CD",      "CL_y",    "CL_z",    "CA",     "CN_y",   "CN_z",
                                     "Cm_x_cg", "Cm_y_cg", "Cm_z_cg", "Cm_x_O", "Cm_y_O", "Cm_z_O"};
  static const char* const body[] = {"CA", "CN_y", "CN_z", "Cm_x_cg", "Cm_y_cg", "Cm_z_cg"};
  const std::size_t n = vorix::dcoef::count, m = vorix::rcoef::count;
  if (i < n) return std::string("d") + coef[i] + "_dpitch";
  if (i < 2 * n) return std::string("d") + coef[i - n] + "_dyaw";
  const char* rate[] = {"_dp", "_dq", "_dr"};
  return std::string("d") + body[(i - 2 * n) % m] + rate[(i - 2 * n) / m];
}

// Bodies holding every shape, with a centre of gravity off the axis (so that no derivative is
// zero sample by sample) and a few thousand samples per trial.
struct McBody {
  const char* name;
  geoms::Table table;
  std::array<double, 3> cg;
  std::vector<int> samples;
};

std::vector<McBody> bodies() {
  std::vector<McBody> b;
  b.push_back({"capsule",
               quad_cases::set_up("4\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
                                  group(2, "shoulder", "sph-cone", 1, 3, {0.1, 1.0}) +
                                  group(3, "cone", "rear", 2, 4, {1.0, 33.0}) +
                                  group(4, "circle", "bottom", 3, 0, {0.35}) + quad_cases::refs),
               {0.4, 0.02, -0.03},
               {0, 1500, 800, 1500, 300}});
  b.push_back({"nose sphere, cylinder and tail sphere",
               quad_cases::set_up("3\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
                                  group(2, "cylinder", "horizon", 1, 3, {0.5, 1.5}) +
                                  group(3, "sphere", "tail", 2, 0, {0.5}) + quad_cases::refs),
               {1.0, -0.05, 0.04},
               {0, 1000, 1500, 1000}});
  b.push_back({"vertical cylinder",
               quad_cases::set_up(quad_cases::bodies()[8].deck),
               {0.1, 0.1, 0.2},
               {0, 2000, 100}});
  return b;
}

// One case by both methods: the mean over `trials` trials of the estimates, their standard errors
// (the sample standard deviation of the per-trial values over sqrt(trials)) and the integrator's
// values, about the body's centre of gravity.
struct Compared {
  std::array<double, kCount> mc{}, err{}, exact{};
};

Compared compare(const McBody& b, double pitch_deg, double yaw_deg, std::uint64_t seed,
                 std::uint64_t k, int trials) {
  const vorix::BlockSet set(b.table, b.cg, b.samples, true);
  const vorix::Frame frame = vorix::frame_of(io::radians(pitch_deg), io::radians(yaw_deg), b.cg);
  vorix::PerBlock step, sum;
  sum.reset(set.size(), true);
  std::vector<std::array<double, kCount>> per_trial;
  for (int t = 0; t < trials; ++t) {
    vorix::run_trial(set, frame, vorix::derive_seed(seed, k, static_cast<std::uint64_t>(t)), step);
    vorix::add_to(sum, step);
    per_trial.push_back(flat(vorix::derivatives_of(vorix::body_deriv(step), frame.att, b.cg,
                                                   set.area_ref, set.len_ref)));
  }
  Compared c;
  c.mc = flat(vorix::derivatives_of(vorix::average(sum, trials).deriv, frame.att, b.cg,
                                    set.area_ref, set.len_ref));
  for (std::size_t i = 0; i < kCount; ++i) {
    double mean = 0, m2 = 0;
    for (const auto& v : per_trial) mean += v[i];
    mean /= trials;
    for (const auto& v : per_trial) m2 += (v[i] - mean) * (v[i] - mean);
    c.err[i] = std::sqrt(m2 / (trials - 1) / trials);
  }
  quad::Result r;
  quad::Options o;
  o.derivatives = true;
  quad::integrate(b.table, quad::Case{io::radians(pitch_deg), io::radians(yaw_deg), b.cg}, r, o);
  c.exact = flat(r.deriv);
  return c;
}

// A standard error below this is a derivative that every sample gives as 0 but for rounding: on a
// body of revolution about the x axis the rolling moment about the nose point, whose arms meet the
// axis.
constexpr double kZero = 1e-12;

// Over about 300 cases of the three bodies at ordinary and odd attitudes (pitch -60..60 deg, yaw
// -20..20 deg, the flow from behind), z = (mc - exact) / err of each derivative follows Student's
// t with trials - 1 degrees of freedom, whose square has mean nu / (nu - 2) and variance
// 2 nu^2 (nu - 1) / ((nu - 2)^2 (nu - 4)): the mean of z^2 over the cases must lie within 4 of its
// standard deviations of that mean (an error bar off by a factor of 1.3 either way moves it by
// more than that), for each of the 42 derivatives.
TEST(McDerivatives, ErrorBarsAreHonest) {
  const io::FlushToZero fp_mode;
  const int trials = 20;
  const double nu = trials - 1;
  const double mean_z2 = nu / (nu - 2);
  const double var_z2 = 2 * nu * nu * (nu - 1) / ((nu - 2) * (nu - 2) * (nu - 4));
  std::array<double, kCount> sum{};
  std::array<int, kCount> count{};
  std::uint64_t k = 0;
  for (const McBody& b : bodies()) {
    for (double pitch = -60; pitch <= 60; pitch += 7.5)
      for (const double yaw : {-20.0, -7.0, 0.0, 7.0, 20.0}) {
        const Compared c = compare(b, pitch, yaw, 2025, k++, trials);
        for (std::size_t i = 0; i < kCount; ++i) {
          if (!(c.err[i] > kZero)) continue;
          const double z = (c.mc[i] - c.exact[i]) / c.err[i];
          sum[i] += z * z;
          ++count[i];
        }
      }
    for (const double pitch : {150.0, 180.0, -135.0}) {
      const Compared c = compare(b, pitch, 10, 2025, k++, trials);
      for (std::size_t i = 0; i < kCount; ++i) {
        if (!(c.err[i] > kZero)) continue;
        const double z = (c.mc[i] - c.exact[i]) / c.err[i];
        sum[i] += z * z;
        ++count[i];
      }
    }
  }
  ASSERT_EQ(k, 3u * (17 * 5 + 3));
  for (std::size_t i = 0; i < kCount; ++i) {
    // Every derivative of most cases: those of the rolling moment about the nose point only the
    // vertical cylinder has, and some derivatives vanish at some attitudes (a vertical cylinder's
    // pitch derivatives at zero pitch, whose normals are all square to the pitch's change of the
    // stream).
    ASSERT_GE(count[i], static_cast<int>(k) / 4) << name_of(i);
    const double tol = 4 * std::sqrt(var_z2 / count[i]);
    EXPECT_NEAR(sum[i] / count[i], mean_z2, tol) << name_of(i) << " over " << count[i] << " cases";
    std::printf("%-16s %.3f\n", name_of(i).c_str(), sum[i] / count[i]);
  }
}

// With many trials the estimates lie within 5 standard errors of the integrator's values: over the
// 42 derivatives of 24 cases (about 1000 comparisons) a |z| above 5 has a chance of about 1e-3
// for t with 199 degrees of freedom.
TEST(McDerivatives, WithinFiveStandardErrors) {
  const io::FlushToZero fp_mode;
  const std::vector<McBody> all = bodies();
  std::uint64_t k = 0;
  int compared = 0;
  for (std::size_t body = 0; body < 2; ++body)
    for (const double pitch :
         {-40.0, -12.0, 0.0, 5.0, 33.0, 75.0, 120.0, 170.0, 179.0, -90.0, -179.5, 60.0}) {
      const McBody& b = all[body];
      SCOPED_TRACE(std::string(b.name) + " at pitch " + std::to_string(pitch));
      const Compared c = compare(b, pitch, 3, 77, k++, 200);
      for (std::size_t i = 0; i < kCount; ++i) {
        if (!(c.err[i] > kZero)) continue;
        EXPECT_LT(std::fabs(c.mc[i] - c.exact[i]), 5 * c.err[i])
            << name_of(i) << ": " << c.mc[i] << " +- " << c.err[i] << ", exact " << c.exact[i];
        ++compared;
      }
    }
  EXPECT_GE(compared, 24 * 40);
}

}  // namespace
