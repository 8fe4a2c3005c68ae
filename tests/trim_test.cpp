// The trim search: its trim points against the roots of fine pitch sweeps of Cm_y_cg (none missed,
// none invented, each refined to rounding level, with its stability), a close pair of roots that
// a plain scan misses, the ends of the range and a whole turn, curves that are zero over a
// stretch, the bound of the curvature against the curvature itself, and the refusals.
#include "quadrature/trim.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/angles.h"
#include "io/fpmode.h"
#include "quadrature/quadrature.h"
#include "tests/quad_cases.h"

namespace {

using quad_cases::group;

const std::string capsule_deck = "4\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
                                 group(2, "shoulder", "sph-cone", 1, 3, {0.1, 1.0}) +
                                 group(3, "cone", "rear", 2, 4, {1.0, 33.0}) +
                                 group(4, "circle", "bottom", 3, 0, {0.35}) + quad_cases::refs;

// Cm_y_cg and its pitch derivative (per radian) at one attitude.
struct Sample {
  double f, df;
};
Sample at(const geoms::Table& t, double pitch_deg, double yaw_deg, const std::array<double, 3>& cg,
          bool derivatives = false) {
  quad::Result r;
  quad::Options o;
  o.derivatives = derivatives;
  quad::integrate(t, {io::radians(pitch_deg), io::radians(yaw_deg), cg}, r, o);
  return {r.aeroc[8], r.deriv.dpitch[vorix::dcoef::cmcgy]};
}

// The sign changes of Cm_y_cg on a sweep from lo to hi in steps of h, samples within rounding of
// zero (|f| <= trim_tolerance) skipped, as the search counts them: the brackets [x0, x1] between
// consecutive nonzero samples of opposite signs and their secant roots. On a whole turn the last
// and the first nonzero samples are consecutive too; that bracket runs over the ends (x0 > x1).
struct Crossing {
  double x0, x1, root;
  bool falling;  // the curve goes from positive to negative: a stable trim
};
std::vector<Crossing> sweep(const geoms::Table& t, double yaw, const std::array<double, 3>& cg,
                            double lo, double hi, double h) {
  const int n = static_cast<int>(std::lround((hi - lo) / h));
  std::vector<double> x, f;
  for (int i = 0; i <= n; ++i) {
    const double xi = i == n ? hi : lo + i * h, fi = at(t, xi, yaw, cg).f;
    if (std::fabs(fi) > quad::trim_tolerance) x.push_back(xi), f.push_back(fi);
  }
  std::vector<Crossing> out;
  for (std::size_t i = 0; i + 1 < x.size(); ++i)
    if ((f[i] > 0) != (f[i + 1] > 0))
      out.push_back(
          {x[i], x[i + 1], x[i] + (x[i + 1] - x[i]) * f[i] / (f[i] - f[i + 1]), f[i + 1] < f[i]});
  if (hi - lo == 360 && !x.empty() && (f.back() > 0) != (f.front() > 0))
    out.push_back({x.back(), x.front(), std::nan(""), f.front() < f.back()});
  return out;
}

// Whether pitch p lies in the bracket of crossing c.
bool inside(const Crossing& c, double p) {
  return c.x0 <= c.x1 ? p >= c.x0 && p <= c.x1 : p >= c.x0 || p <= c.x1;
}

// The capsule at its centre of gravity over the whole turn: four trim points, stable at 7.3 and
// 168 deg, unstable between, at the roots of a sweep of 0.05 deg steps. A secant root differs from
// the root by at most K h^2 / (8 |f'|) in radians (K the bound of |f''|), here a few 1e-5 deg.
// Each point's Cm_y_cg is below the tolerance and is what the integrator gives at its pitch, to
// the last bit; its pitch derivative has the sign its stability says.
TEST(Trim, CapsuleAsItsSweep) {
  const io::FlushToZero fp_mode;
  const geoms::Table t = quad_cases::set_up(capsule_deck);
  const std::array<double, 3> cg = {0.4, 0, -0.03};
  quad::TrimCase c;
  c.cg = cg;
  const std::vector<quad::TrimPoint> p = quad::trim_points(t, c);
  const double h = 0.05;
  const std::vector<Crossing> s = sweep(t, 0, cg, -180, 180, h);
  ASSERT_EQ(p.size(), 4u);
  ASSERT_EQ(s.size(), p.size());
  const double k = quad::trim_bound(t, cg), hr = io::radians(h);
  for (std::size_t i = 0; i < p.size(); ++i) {
    SCOPED_TRACE("trim point " + std::to_string(i) + " at " + std::to_string(p[i].pitch_deg));
    const double slope = p[i].deriv.dpitch[vorix::dcoef::cmcgy];
    const double tol = k * hr * hr / (8 * (std::fabs(slope) - k * hr)) / io::radians(1);
    EXPECT_NEAR(p[i].pitch_deg, s[i].root, tol);
    EXPECT_EQ(p[i].stable, s[i].falling);
    EXPECT_EQ(p[i].stable, slope < 0);
    EXPECT_LE(std::fabs(p[i].aeroc[8]), quad::trim_tolerance);
    const Sample again = at(t, p[i].pitch_deg, 0, cg, true);
    EXPECT_EQ(again.f, p[i].aeroc[8]);
    EXPECT_EQ(again.df, slope);
  }
  EXPECT_EQ(p[1].stable, true);
  EXPECT_NEAR(p[1].pitch_deg, 7.32, 0.01);
  EXPECT_EQ(p[3].stable, true);
  EXPECT_NEAR(p[3].pitch_deg, 168.05, 0.01);
}

// Two trim points one degree apart, on a bump of Cm_y_cg 1e-5 high: the capsule with its centre
// of gravity lowered to z = -0.1026 m, between 90 and 160 deg. A scan of 2 deg steps sees one sign
// there; the search reports both, the first unstable and the second stable, at the roots of a
// sweep of 0.001 deg steps.
TEST(Trim, ClosePairThatAScanMisses) {
  const io::FlushToZero fp_mode;
  const geoms::Table t = quad_cases::set_up(capsule_deck);
  const std::array<double, 3> cg = {0.4, 0, -0.1026};
  for (double x = 91; x <= 159; x += 2) EXPECT_LT(at(t, x, 0, cg).f, 0) << x;
  quad::TrimCase c;
  c.cg = cg;
  c.pitch_lo_deg = 90;
  c.pitch_hi_deg = 160;
  const std::vector<quad::TrimPoint> p = quad::trim_points(t, c);
  const std::vector<Crossing> s = sweep(t, 0, cg, 110.5, 113, 0.001);
  ASSERT_EQ(p.size(), 2u);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FALSE(p[0].stable);
  EXPECT_TRUE(p[1].stable);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(p[i].pitch_deg, s[i].root, 1e-6);
    EXPECT_EQ(p[i].stable, s[i].falling);
    EXPECT_LE(std::fabs(p[i].aeroc[8]), quad::trim_tolerance);
  }
  EXPECT_NEAR(p[1].pitch_deg - p[0].pitch_deg, 1.0, 0.05);
}

// On every body of the integrator's tests (every shape, placement and shoulder kind), at two yaws
// and a centre of gravity off the axis: every sign change of a 0.1 deg sweep has its trim point
// inside its bracket, with the stability of the sweep's slope, and no trim point lies where the
// sweep sees none but for pairs closer than a step; every residual is at rounding level.
TEST(Trim, NoSignChangeMissedOnEveryBody) {
  const io::FlushToZero fp_mode;
  const std::array<double, 3> cg = {0.3, 0.05, -0.04};
  for (const quad_cases::Body& b : quad_cases::bodies()) {
    const geoms::Table t = quad_cases::set_up(b.deck);
    for (const double yaw : {0.0, 4.0}) {
      SCOPED_TRACE(std::string(b.name) + ", yaw " + std::to_string(yaw));
      quad::TrimCase c;
      c.yaw_deg = yaw;
      c.cg = cg;
      const std::vector<quad::TrimPoint> p = quad::trim_points(t, c);
      const std::vector<Crossing> s = sweep(t, yaw, cg, -180, 180, 0.1);
      for (const quad::TrimPoint& q : p)
        EXPECT_LE(std::fabs(q.aeroc[8]), quad::trim_tolerance) << q.pitch_deg;
      // Each crossing of the sweep has its own trim point in its bracket, with its stability.
      std::vector<bool> used(p.size(), false);
      for (const Crossing& x : s) {
        bool found = false;
        for (std::size_t i = 0; i < p.size() && !found; ++i)
          if (!used[i] && inside(x, p[i].pitch_deg)) {
            used[i] = found = true;
            EXPECT_EQ(p[i].stable, x.falling) << p[i].pitch_deg;
          }
        EXPECT_TRUE(found) << "the sign change between " << x.x0 << " and " << x.x1
                           << " deg is missed";
      }
      // The search finds pairs of roots the sweep steps over: they come two at a time.
      EXPECT_EQ((p.size() - s.size()) % 2, 0u);
      EXPECT_GE(p.size(), s.size());
    }
  }
}

// The bound of the curvature holds: on every body, the difference quotients of the exact pitch
// derivative over a sweep of 0.25 deg steps (through every tangency) stay below K, as a Lipschitz
// constant must; and it is not far above it where bodies are closed (a factor of at most 10 on the
// capsule, so that the scan's steps are not needlessly short).
TEST(Trim, BoundOfTheCurvatureHolds) {
  const io::FlushToZero fp_mode;
  const std::array<double, 3> cg = {0.3, 0.05, -0.04};
  const double h = 0.25;
  const auto largest = [&](const geoms::Table& t, double yaw) {
    double worst = 0, prev = at(t, -180, yaw, cg, true).df;
    for (double x = -180 + h; x <= 180; x += h) {
      const double d = at(t, x, yaw, cg, true).df;
      worst = std::fmax(worst, std::fabs(d - prev) / io::radians(h));
      prev = d;
    }
    return worst;
  };
  for (const quad_cases::Body& b : quad_cases::bodies()) {
    const geoms::Table t = quad_cases::set_up(b.deck);
    const double k = quad::trim_bound(t, cg);
    for (const double yaw : {0.0, 25.0}) EXPECT_LE(largest(t, yaw), k) << b.name << ", yaw " << yaw;
  }
  const geoms::Table t = quad_cases::set_up(capsule_deck);
  const double k = quad::trim_bound(t, cg), seen = largest(t, 0);
  EXPECT_LE(seen, k);
  EXPECT_GE(seen, k / 10);
}

// The ends of the range. The capsule with its centre of gravity on the axis trims at pitch 0 and at
// +-180 deg (symmetry makes Cm_y_cg 0 there, with a slope): a range that ends there reports the
// end, from either side; the whole turn reports +-180 once, at -180. A sphere about its own centre
// is neutral everywhere (Cm_y_cg 0 to rounding at every pitch): no sign change, no trim point, and
// the bound says so (K 0 to rounding), so that the search takes few integrations.
TEST(Trim, EndsOfTheRangeAndNeutralCurves) {
  const io::FlushToZero fp_mode;
  const geoms::Table t = quad_cases::set_up(capsule_deck);
  quad::TrimCase c;
  c.cg = {0.4, 0, 0};
  const struct {
    double lo, hi;
    std::vector<double> want;
    std::vector<bool> stable;
  } ranges[] = {{-180, 180, {-180, -91.038, 0, 91.038}, {true, false, true, false}},
                {-180, 0, {-180, -91.038, 0}, {true, false, true}},
                {0, 180, {0, 91.038, 180}, {true, false, true}},
                {-90, 90, {0}, {true}}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.lo) + ":" + std::to_string(r.hi));
    c.pitch_lo_deg = r.lo;
    c.pitch_hi_deg = r.hi;
    const std::vector<quad::TrimPoint> p = quad::trim_points(t, c);
    ASSERT_EQ(p.size(), r.want.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(p[i].pitch_deg, r.want[i], 1e-3);
      EXPECT_EQ(p[i].stable, r.stable[i]);
      EXPECT_LE(std::fabs(p[i].aeroc[8]), quad::trim_tolerance);
    }
    // The ends themselves, not a pitch near them.
    if (r.want.front() == r.lo) {
      EXPECT_EQ(p.front().pitch_deg, r.lo);
    }
    if (r.want.back() == r.hi) {
      EXPECT_EQ(p.back().pitch_deg, r.hi);
    }
  }

  const geoms::Table sphere =
      quad_cases::set_up("1\n" + group(1, "sphere", "whole", 0, 0, {0.8}) + quad_cases::own_refs);
  quad::TrimCase n;
  n.cg = {0.8, 0, 0};
  quad::TrimStats stats;
  EXPECT_TRUE(quad::trim_points(sphere, n, &stats).empty());
  EXPECT_LT(stats.bound, 1e-13);
  EXPECT_LT(stats.evaluations, 20);
}

// A closed sphere-cone (a base circle behind the cone) with its centre of gravity on the axis:
// flying backwards within 20 deg of 180 only the base meets the stream, whose pressure passes
// through the axis, so Cm_y_cg is 0 over the whole stretch, negative before it and positive after.
// The whole turn joins its two ends: one unstable trim point inside the stretch, and the stable
// one at 0; a range that ends inside the stretch sees no sign change there.
TEST(Trim, StretchWhereTheCurveIsZero) {
  const io::FlushToZero fp_mode;
  const geoms::Table t =
      quad_cases::set_up("3\n" + group(1, "sphere", "nose", 0, 2, {0.25}) +
                         group(2, "cone", "fore", 1, 3, {1.0, 20.0}) +
                         group(3, "circle", "bottom", 2, 0, {1.0}) + quad_cases::refs);
  quad::TrimCase c;
  c.cg = {1.2, 0, 0};
  EXPECT_LT(std::fabs(at(t, 170, 0, c.cg).f), 1e-18);
  EXPECT_LT(std::fabs(at(t, -165, 0, c.cg).f), 1e-18);
  std::vector<quad::TrimPoint> p = quad::trim_points(t, c);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_GE(std::fabs(p[0].pitch_deg), 159.9);
  EXPECT_FALSE(p[0].stable);
  EXPECT_NEAR(p[1].pitch_deg, 0, 1e-9);
  EXPECT_TRUE(p[1].stable);
  c.pitch_lo_deg = -170;
  c.pitch_hi_deg = 170;
  p = quad::trim_points(t, c);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NEAR(p[0].pitch_deg, 0, 1e-9);
}

// A nose cap alone is hidden from the flow over a stretch of pitch around 180 deg, where Cm_y_cg
// is exactly 0, with opposite signs on either side: as on a sweep, the search reports one unstable
// crossing there and the stable one near 0, within a thousand integrations (most of them at the
// edges of the stretch, where the curve leaves zero as the 5/2 power of the distance and the
// bound vouches for little).
TEST(Trim, StretchWhereTheBodyIsHidden) {
  const io::FlushToZero fp_mode;
  const geoms::Table t =
      quad_cases::set_up("1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + quad_cases::refs);
  quad::TrimCase c;
  c.cg = {0.5, 0, -0.02};
  quad::TrimStats stats;
  const std::vector<quad::TrimPoint> p = quad::trim_points(t, c, &stats);
  EXPECT_EQ(at(t, 180, 0, c.cg).f, 0.0);
  const std::vector<Crossing> s = sweep(t, 0, c.cg, -180, 180, 0.1);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(inside(s[1], p[0].pitch_deg));
  EXPECT_FALSE(p[0].stable);
  EXPECT_NEAR(p[1].pitch_deg, s[0].root, 1e-3);
  EXPECT_TRUE(p[1].stable);
  EXPECT_LT(stats.evaluations, 1000);
}

// The search itself on curves whose curvature reaches its bound, where a scan that trusts its
// steps would step over roots: f = A cos(w p + phase) + B with B just below A dips below zero for
// a sliver of each period, and |f''| = A w^2 = k exactly. Every root, each sliver's two, is found
// and refined, with nothing else; so too on sums of such waves (k the sum of their A w^2), whose
// roots a fine sampling finds.
TEST(Trim, CurvesAtTheirBound) {
  const double pi = 3.141592653589793;
  struct Wave {
    double a, w, phase;
  };
  const auto check = [&](const std::vector<Wave>& waves, double offset, double lo, double hi) {
    double k = 0;
    for (const Wave& v : waves) k += v.a * v.w * v.w;
    const quad::Curve curve = [&](double p) {
      quad::CurvePoint c{offset, 0};
      for (const Wave& v : waves) {
        c.f += v.a * std::cos(v.w * p + v.phase);
        c.df -= v.a * v.w * std::sin(v.w * p + v.phase);
      }
      return c;
    };
    // The roots by sampling at 1e-4 of the shortest period, then bisection.
    double period = hi - lo;
    for (const Wave& v : waves) period = std::fmin(period, 2 * pi / v.w);
    std::vector<double> want;
    const double h = 1e-4 * period;
    for (double x = lo; x < hi; x += h) {
      double a = x, b = std::fmin(x + h, hi);
      if ((curve(a).f > 0) == (curve(b).f > 0)) continue;
      for (int i = 0; i < 60; ++i) {
        const double m = (a + b) / 2;
        ((curve(m).f > 0) == (curve(a).f > 0) ? a : b) = m;
      }
      want.push_back(a);
    }
    int calls = 0;
    const std::vector<quad::CurveRoot> got = quad::curve_roots(curve, k, lo, hi, &calls);
    ASSERT_EQ(got.size(), want.size()) << calls << " calls";
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].pitch_deg, want[i], 1e-9 * period);
      EXPECT_LE(std::fabs(curve(got[i].pitch_deg).f), quad::trim_tolerance);
      EXPECT_EQ(got[i].falling, curve(got[i].pitch_deg).df < 0);
    }
  };
  for (const double b : {0.9, 0.99, 0.9999, 0.999999})
    for (const double phase : {0.0, 0.3, 2.0}) {
      SCOPED_TRACE("offset " + std::to_string(b) + ", phase " + std::to_string(phase));
      check({{1, 2 * pi / 30, phase}}, b, -180, 180);
      check({{0.02, 2 * pi / 7, phase}}, 0.02 * b, -20, 50);
    }
  check({{1, 2 * pi / 40, 0.1}, {0.3, 2 * pi / 9, 1.0}, {0.05, 2 * pi / 2.5, 2.0}}, 0.2, -180, 180);
  check({{1, 2 * pi / 40, 0.1}, {0.3, 2 * pi / 9, 1.0}, {0.05, 2 * pi / 2.5, 2.0}}, -0.9, -180,
        180);
}

TEST(Trim, RangesThatAreNotIntervals) {
  const geoms::Table t = quad_cases::set_up(capsule_deck);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double ranges[][2] = {{10, -10}, {nan, 10}, {0, std::numeric_limits<double>::infinity()}};
  for (const auto& r : ranges) {
    quad::TrimCase c;
    c.pitch_lo_deg = r[0];
    c.pitch_hi_deg = r[1];
    EXPECT_THROW(quad::trim_points(t, c), quad::TrimError) << r[0] << ":" << r[1];
  }
}

}  // namespace
