// The vector sample loop against the scalar reference on the same draws, on every instruction set
// this processor runs and the program carries; and the accuracy of the vector sines and cosines
// against the standard library's. Compiled once per instruction set (foreach_target.h) for the
// accuracy measurement; the tests themselves are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/simd_test.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "aero/rng-inl.h"
#include "aero/sincos-inl.h"

#ifndef VORIX_TESTS_SIMD_TEST_ONCE_
#define VORIX_TESTS_SIMD_TEST_ONCE_

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aero/block.h"
#include "aero/points.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "tests/plain_loop.h"

namespace simd_test {

/// Largest errors in units in the last place of the reference, over a range of angles.
struct UlpErrors {
  double sincos_sin = 0, sincos_cos = 0;  //!< the sample loop's SinCos
  double hwy_sin = 0, hwy_cos = 0;        //!< Highway's Sin and Cos
};

inline double ulps(double got, double want) {
  if (got == want) return 0;
  if (!std::isfinite(got)) return std::numeric_limits<double>::infinity();
  const double a = std::fabs(want);
  return std::fabs(got - want) / (std::nextafter(a, 2 * a + 1) - a);
}

}  // namespace simd_test

#endif  // VORIX_TESTS_SIMD_TEST_ONCE_

HWY_BEFORE_NAMESPACE();
namespace simd_test {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Errors over n angles spread evenly over [lo, hi], both ends included, and over the doubles next
// to each multiple of pi/4 inside it.
UlpErrors SinCosErrors(double lo, double hi, int n) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::vector<double> x;
  for (int k = 0; k <= n; ++k) x.push_back(lo + (hi - lo) * k / n);
  const double quarter = 3.141592653589793 / 4;
  for (double k = std::ceil(lo / quarter); k * quarter <= hi; ++k)
    for (double v = std::nextafter(k * quarter, -1e300), end = std::nextafter(k * quarter, 1e300),
                i = 0;
         i < 3 && v <= end; ++i, v = std::nextafter(v, 1e300))
      if (v >= lo && v <= hi) x.push_back(v);
  x.resize((x.size() + lanes - 1) / lanes * lanes, lo);

  UlpErrors e;
  std::vector<double> s(lanes), c(lanes), hs(lanes), hc(lanes);
  for (std::size_t i = 0; i < x.size(); i += lanes) {
    const auto v = hn::LoadU(d, x.data() + i);
    hn::Vec<decltype(d)> sv, cv;
    vorix::HWY_NAMESPACE::SinCos(d, v, sv, cv);
    hn::StoreU(sv, d, s.data());
    hn::StoreU(cv, d, c.data());
    hn::StoreU(hn::Sin(d, v), d, hs.data());
    hn::StoreU(hn::Cos(d, v), d, hc.data());
    for (std::size_t k = 0; k < lanes; ++k) {
      const double ws = std::sin(x[i + k]), wc = std::cos(x[i + k]);
      e.sincos_sin = std::max(e.sincos_sin, ulps(s[k], ws));
      e.sincos_cos = std::max(e.sincos_cos, ulps(c[k], wc));
      e.hwy_sin = std::max(e.hwy_sin, ulps(hs[k], ws));
      e.hwy_cos = std::max(e.hwy_cos, ulps(hc[k], wc));
    }
  }
  return e;
}

// The vector conversion of words into doubles against Rng::unit, word by word: the number of
// words where the two differ or the result is not below 1.
std::size_t UnitMismatches(const std::vector<std::uint64_t>& words) {
  const hn::CappedTag<std::uint64_t, vorix::Rng::kStreams> du;
  const hn::Rebind<double, decltype(du)> dd;
  const std::size_t lanes = hn::Lanes(du);
  std::vector<double> got(lanes);
  std::size_t bad = 0;
  for (std::size_t i = 0; i + lanes <= words.size(); i += lanes) {
    hn::StoreU(vorix::HWY_NAMESPACE::UnitDouble(dd, hn::LoadU(du, words.data() + i)), dd,
               got.data());
    for (std::size_t k = 0; k < lanes; ++k) {
      const double want = vorix::Rng::unit(words[i + k]);
      if (std::memcmp(&got[k], &want, sizeof want) != 0 || !(got[k] < 1.0)) ++bad;
    }
  }
  return bad;
}

}  // namespace HWY_NAMESPACE
}  // namespace simd_test
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd_test {
namespace {

HWY_EXPORT(SinCosErrors);
HWY_EXPORT(UnitMismatches);

constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180;

// Runs f once on every instruction set that this processor supports and the program carries,
// with sample_block dispatched to it; then, however it ends, lets dispatch choose freely again.
template <class F>
void for_each_target(F f) {
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    ASSERT_STREQ(vorix::sample_block_target(), hwy::TargetName(target));
    f(target);
  }
}

vorix::Block block(vorix::Shape shape, std::array<double, 3> param, double v1min, double v1max,
                   double v2min, double v2max) {
  vorix::Block b;
  b.shape = shape;
  b.param = param;
  b.v1min = v1min;
  b.v1max = v1max;
  b.v2min = v2min;
  b.v2max = v2max;
  b.x0 = 0.7;    // block origin behind the nose
  b.xg0 = -1.4;  // and ahead of the centre of gravity
  return b;
}

struct Case {
  const char* what;
  vorix::Block blk;
};
const Case shapes[] = {
    {"nose hemisphere", block(vorix::Shape::sphere, {0.5, 0, 0}, 0, 2 * pi, -pi / 2, 0)},
    {"whole sphere", block(vorix::Shape::sphere, {1.3, 0, 0}, 0, 2 * pi, -pi / 2, pi / 2)},
    {"fore cone", block(vorix::Shape::cone, {1.0, 2.7, 1}, 0.17, 1, 0, 2 * pi)},
    {"rear cone", block(vorix::Shape::cone, {0.8, 1.5, -1}, 0, 1, 0, 2 * pi)},
    {"cylinder along x", block(vorix::Shape::cylinder, {1.0, 2.0, -1}, -0.5, 0.5, 0, 2 * pi)},
    {"cylinder along z", block(vorix::Shape::cylinder, {0.3, 1.2, 1}, 0, 1, 0, 2 * pi)},
    {"top circle", block(vorix::Shape::circle, {0.5, 0, -1}, 0, 1, 0, 2 * pi)},
    {"bottom circle", block(vorix::Shape::circle, {0.5, 0, 1}, 0, 1, 0, 2 * pi)},
    {"shoulder", block(vorix::Shape::shoulder, {0.1, 0.9, 0}, 0, 2 * pi, -0.5, 33 * deg)},
};

struct Attitude {
  double pitch, yaw;
};
const Attitude attitudes[] = {
    {0, 0}, {10 * deg, 2 * deg}, {-35 * deg, 60 * deg}, {170 * deg, -80 * deg}};
const int lengths[] = {1, 3, 5, 17, 255, 257, 1001};
const std::array<double, 3> cg = {0, 0.05, -0.1};  // only y and z enter the frame

// The two sums agree to 1e-12 of the size of their terms: each visible sample adds at most
// 2 J to a force, 2 J times the arm to a moment and J to an area, so the scale is the visible
// area (sum of J) times those bounds. A plain relative test would fail on the sums that cancel
// to rounding noise, such as the roll moment of a sphere.
void expect_same(const vorix::Sums& a, const vorix::Sums& b, const vorix::Block& blk) {
  EXPECT_EQ(a.ivisible, b.ivisible);
  const double area = b.area_raw;
  const double arm = 1 + std::fabs(blk.x0) + std::fabs(blk.xg0) + std::fabs(cg[1]) +
                     std::fabs(cg[2]) + std::fabs(blk.param[0]) + std::fabs(blk.param[1]);
  const auto near = [](double x, double y, double scale, const char* what, int k) {
    EXPECT_LE(std::fabs(x - y), 1e-12 * (std::fabs(y) + scale))
        << what << "[" << k << "] " << x << " and " << y;
  };
  for (int k = 0; k < 3; ++k) {
    near(a.force_xyz[k], b.force_xyz[k], 2 * area, "force_xyz", k);
    near(a.force_body[k], b.force_body[k], 2 * area, "force_body", k);
    near(a.amomt_cg[k], b.amomt_cg[k], 2 * area * arm, "amomt_cg", k);
    near(a.amomt_0[k], b.amomt_0[k], 2 * area * arm, "amomt_0", k);
  }
  near(a.area_raw, b.area_raw, area, "area_raw", 0);
  near(a.area_yz_raw, b.area_yz_raw, area, "area_yz_raw", 0);
}

// Every shape, attitude and block length, the lengths not multiples of the vector width: the same
// visible counts, the same sums to rounding, and the generator left at the same draw.
TEST(SimdAgreement, SameDrawsSameSums) {
  for_each_target([](std::int64_t) {
    std::uint64_t seed = 1;
    for (const Attitude& at : attitudes) {
      const vorix::Frame frame = vorix::frame_of(at.pitch, at.yaw, cg);
      for (const Case& c : shapes) {
        for (const int n : lengths) {
          SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " samples, pitch " +
                       std::to_string(at.pitch / deg) + ", yaw " + std::to_string(at.yaw / deg));
          vorix::Rng ga(++seed), gb(seed);
          vorix::Sums a, b;
          vorix::sample_block(c.blk, frame, n, ga, a, nullptr);
          vorix::sample_block_scalar(c.blk, frame, n, gb, b, nullptr);
          expect_same(a, b, c.blk);
          EXPECT_EQ(ga.next_u64(), gb.next_u64());
        }
      }
    }
  });
}

// The sums are added to what the Sums already hold, as the scalar loop does: two calls on one
// Sums equal the two blocks drawn in turn.
TEST(SimdAgreement, AddsToTheSumsItIsGiven) {
  const vorix::Frame frame = vorix::frame_of(10 * deg, 2 * deg, cg);
  for_each_target([&](std::int64_t) {
    vorix::Rng ga(3), gb(3);
    vorix::Sums a, b;
    vorix::sample_block(shapes[0].blk, frame, 300, ga, a, nullptr);
    vorix::sample_block(shapes[2].blk, frame, 77, ga, a, nullptr);
    vorix::sample_block_scalar(shapes[0].blk, frame, 300, gb, b, nullptr);
    vorix::sample_block_scalar(shapes[2].blk, frame, 77, gb, b, nullptr);
    expect_same(a, b, shapes[2].blk);
    EXPECT_EQ(ga.next_u64(), gb.next_u64());
  });
}

// The loops that also sum the derivative integrand: the same draws and bit for bit the same loads
// as without it, and the vector loop's derivative sums within rounding of the scalar loop's, on
// every shape, attitude and block length, and on blocks whose samples have no unit normal (J = 0,
// hidden; their NaN normals must not reach the sums) or take it by division. The terms of the
// sums n, p and q are at most J, J |a| and J |a|^2 (|a| the arm from the nose), so their scale is
// the visible area times those bounds.
TEST(SimdAgreement, DerivativeSumsBesideTheSameLoads) {
  const Case more[] = {
      {"cone apex", block(vorix::Shape::cone, {1.0, 2.0, 1}, 0, 0, 0, 2 * pi)},
      {"circle without facing", block(vorix::Shape::circle, {0.5, 0, 0}, 0, 1, 0, 2 * pi)},
      {"cone through its apex", block(vorix::Shape::cone, {1.0, 2.0, 1}, -0.5, 1, 0, 2 * pi)},
  };
  std::vector<Case> cases(std::begin(shapes), std::end(shapes));
  cases.insert(cases.end(), std::begin(more), std::end(more));
  const auto same_bits = [](const vorix::Sums& a, const vorix::Sums& b) {
    return std::memcmp(a.force_xyz, b.force_xyz, sizeof a.force_xyz) == 0 &&
           std::memcmp(a.force_body, b.force_body, sizeof a.force_body) == 0 &&
           std::memcmp(a.amomt_cg, b.amomt_cg, sizeof a.amomt_cg) == 0 &&
           std::memcmp(a.amomt_0, b.amomt_0, sizeof a.amomt_0) == 0 &&
           std::memcmp(&a.area_raw, &b.area_raw, sizeof a.area_raw) == 0 &&
           std::memcmp(&a.area_yz_raw, &b.area_yz_raw, sizeof a.area_yz_raw) == 0 &&
           a.ivisible == b.ivisible;
  };
  for_each_target([&](std::int64_t) {
    std::uint64_t seed = 900;
    for (const Attitude& at : attitudes) {
      const vorix::Frame frame = vorix::frame_of(at.pitch, at.yaw, cg);
      for (const Case& c : cases) {
        for (const int n : lengths) {
          SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " samples, pitch " +
                       std::to_string(at.pitch / deg) + ", yaw " + std::to_string(at.yaw / deg));
          vorix::Rng g0(++seed), ga(seed), gs0(seed), gs(seed);
          vorix::Sums l0, la, ls0, ls;
          vorix::DerivSums da{}, ds{};
          vorix::sample_block(c.blk, frame, n, g0, l0, nullptr);
          vorix::sample_block_derivs(c.blk, frame, n, ga, la, da);
          vorix::sample_block_scalar(c.blk, frame, n, gs0, ls0, nullptr);
          vorix::sample_block_scalar_derivs(c.blk, frame, n, gs, ls, ds);
          EXPECT_TRUE(same_bits(la, l0));
          EXPECT_TRUE(same_bits(ls, ls0));
          const std::uint64_t next = g0.next_u64();
          EXPECT_EQ(ga.next_u64(), next);
          EXPECT_EQ(gs.next_u64(), next);
          const double area = ls.area_raw;
          const double arm =
              std::fabs(c.blk.x0) + std::fabs(c.blk.param[0]) + std::fabs(c.blk.param[1]);
          const auto near = [&](const double* x, const double* y, int len, double scale,
                                const char* what) {
            for (int k = 0; k < len; ++k) {
              EXPECT_TRUE(std::isfinite(x[k])) << what << "[" << k << "]";
              EXPECT_LE(std::fabs(x[k] - y[k]), 1e-12 * (std::fabs(y[k]) + scale))
                  << what << "[" << k << "] " << x[k] << " and " << y[k];
            }
          };
          near(da.n, ds.n, 6, area, "n");
          near(da.p, ds.p, 9, area * arm, "p");
          near(da.q, ds.q, 6, area * arm * arm, "q");
          if (ls.ivisible == 0) {
            for (double x : da.n) EXPECT_EQ(x, 0.0);
            for (double x : da.q) EXPECT_EQ(x, 0.0);
          }
        }
      }
    }
  });
}

struct Points {
  std::string visible, hidden;
};
Points points_of(decltype(&vorix::sample_block) loop, const vorix::Block& blk,
                 const vorix::Frame& frame, int n, std::uint64_t seed, vorix::Sums& s) {
  Points p;
  report::Output vis, hid;
  vis.capture(&p.visible, "visible_points.dat");
  hid.capture(&p.hidden, "hidden_points.dat");
  const vorix::PointFiles files{&vis, &hid};
  vorix::Rng g(seed);
  loop(blk, frame, n, g, s, &files);
  vis.close();
  hid.close();
  return p;
}

std::size_t lines(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Trial 1: the point files of the two loops are the same line for line, one line per sample.
TEST(SimdAgreement, SamePointFiles) {
  const vorix::Frame frame = vorix::frame_of(10 * deg, 2 * deg, cg);
  for_each_target([&](std::int64_t) {
    for (const Case& c : shapes) {
      for (const int n : {1, 5, 1001}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " samples");
        const std::uint64_t seed = 40 + static_cast<std::uint64_t>(n);
        vorix::Sums a, b;
        const Points pa = points_of(vorix::sample_block, c.blk, frame, n, seed, a);
        const Points pb = points_of(vorix::sample_block_scalar, c.blk, frame, n, seed, b);
        EXPECT_EQ(pa.visible, pb.visible);
        EXPECT_EQ(pa.hidden, pb.hidden);
        EXPECT_EQ(lines(pa.visible), static_cast<std::size_t>(a.ivisible));
        EXPECT_EQ(lines(pa.visible) + lines(pa.hidden), static_cast<std::size_t>(n));
        expect_same(a, b, c.blk);
      }
    }
  });
}

// Samples whose surface element has zero size have no unit normal (NaN components): they are
// hidden, add nothing, and leave the sums finite. At the sphere's pole J is not exactly zero in
// doubles (cos of the double nearest pi/2 is 6e-17), so those samples stay visible, with a
// vanishing weight, in both loops alike.
TEST(SimdDegenerate, ZeroJacobianIsHiddenAndSumsStayFinite) {
  const vorix::Frame frame = vorix::frame_of(10 * deg, 2 * deg, cg);
  const Case zero_j[] = {
      {"cone apex", block(vorix::Shape::cone, {1.0, 2.0, 1}, 0, 0, 0, 2 * pi)},
      {"circle centre", block(vorix::Shape::circle, {0.5, 0, -1}, 0, 0, 0, 2 * pi)},
      {"circle without facing", block(vorix::Shape::circle, {0.5, 0, 0}, 0, 1, 0, 2 * pi)},
  };
  for_each_target([&](std::int64_t) {
    for (const Case& c : zero_j) {
      SCOPED_TRACE(c.what);
      vorix::Rng g(11);
      vorix::Sums s;
      std::string vis_text, hid_text;
      report::Output vis, hid;
      vis.capture(&vis_text, "visible");
      hid.capture(&hid_text, "hidden");
      const vorix::PointFiles files{&vis, &hid};
      vorix::sample_block(c.blk, frame, 13, g, s, &files);
      vis.close();
      hid.close();
      EXPECT_EQ(s.ivisible, 0);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.force_xyz[k], 0.0);
        EXPECT_EQ(s.force_body[k], 0.0);
        EXPECT_EQ(s.amomt_cg[k], 0.0);
        EXPECT_EQ(s.amomt_0[k], 0.0);
      }
      EXPECT_EQ(s.area_raw, 0.0);
      EXPECT_EQ(s.area_yz_raw, 0.0);
      EXPECT_EQ(vis_text, "");
      EXPECT_EQ(lines(hid_text), 13u);
    }
    for (const double pole : {-pi / 2, pi / 2}) {
      SCOPED_TRACE(pole < 0 ? "forward pole" : "aft pole");
      const vorix::Block blk = block(vorix::Shape::sphere, {0.5, 0, 0}, 0, 2 * pi, pole, pole);
      for (const Attitude& at : attitudes) {
        const vorix::Frame f = vorix::frame_of(at.pitch, at.yaw, cg);
        vorix::Sums a, b;
        const Points pa = points_of(vorix::sample_block, blk, f, 17, 12, a);
        const Points pb = points_of(vorix::sample_block_scalar, blk, f, 17, 12, b);
        expect_same(a, b, blk);
        EXPECT_EQ(pa.visible, pb.visible);
        EXPECT_EQ(pa.hidden, pb.hidden);
        for (double x : {a.force_xyz[0], a.force_body[1], a.amomt_cg[2], a.amomt_0[0], a.area_raw,
                         a.area_yz_raw})
          EXPECT_TRUE(std::isfinite(x));
        EXPECT_LT(a.area_raw, 1e-14);
      }
    }
  });
}

// Ordinary blocks of every shape take their unit normals and surface elements in closed form;
// blocks that only odd decks make, where a sign of the scaled normal's division would be lost,
// divide it by its length at every sample.
struct NormalCase {
  const char* what;
  vorix::Block blk;
  bool closed;
};
const NormalCase normal_cases[] = {
    {"nose hemisphere", shapes[0].blk, true},
    {"whole sphere", shapes[1].blk, true},
    {"fore cone", shapes[2].blk, true},
    {"rear cone", shapes[3].blk, true},
    {"cylinder along x", shapes[4].blk, true},
    {"cylinder along z", shapes[5].blk, true},
    {"top circle", shapes[6].blk, true},
    {"bottom circle", shapes[7].blk, true},
    {"shoulder", shapes[8].blk, true},
    {"cone without placement", block(vorix::Shape::cone, {1.0, 2.0, 0}, 0.2, 1, 0, 2 * pi), true},
    {"shoulder with its arc centre across the axis, surface off it",
     block(vorix::Shape::shoulder, {0.1, -0.02, 0}, 0, 2 * pi, -0.5, 0.5), true},
    {"sphere of negative radius", block(vorix::Shape::sphere, {-0.5, 0, 0}, 0, 2 * pi, -pi / 2, 0),
     false},
    {"cone through its apex", block(vorix::Shape::cone, {1.0, 2.0, 1}, -0.5, 1, 0, 2 * pi), false},
    {"cone of no length", block(vorix::Shape::cone, {1.0, 0, 1}, 0.2, 1, 0, 2 * pi), false},
    {"cylinder of negative length",
     block(vorix::Shape::cylinder, {1.0, -2.0, -1}, -0.5, 0.5, 0, 2 * pi), false},
    {"circle facing neither way", block(vorix::Shape::circle, {0.5, 0, 0}, 0, 1, 0, 2 * pi), false},
    {"circle through its centre", block(vorix::Shape::circle, {0.5, 0, -1}, -1, 1, 0, 2 * pi),
     false},
    {"shoulder reaching across the axis",
     block(vorix::Shape::shoulder, {0.1, 0.05, 0}, 0, 2 * pi, -2.5, 0.6), false},
};

TEST(SampleNormals, ClosedFormWhereItHolds) {
  for (const NormalCase& c : normal_cases)
    EXPECT_EQ(vorix::unit_closed_form(c.blk), c.closed) << c.what;
}

const char* word_of(vorix::Shape s) {
  switch (s) {
    case vorix::Shape::sphere:
      return "sphere";
    case vorix::Shape::cone:
      return "cone";
    case vorix::Shape::cylinder:
      return "cylinder";
    case vorix::Shape::circle:
      return "circle";
    case vorix::Shape::shoulder:
      return "shoulder";
    case vorix::Shape::unknown:
      break;
  }
  return "";
}

// Sample by sample, each loop (scalar, and vector on every instruction set) against the plain
// transliteration, whose unit normal is the point-by-point scaled normal (geom_vnor) divided by
// its length: one sample per call, so that every sum holds one sample's value. The same visible
// samples, and every value within the rounding of the two ways.
//
// The tolerance, from rounding (eps = 2^-53): both take the same parameters (the same words and
// operations). Their sines and cosines are within 2 eps of the exact ones (the standard library's
// within an ulp, the vector loop's within an ulp of those). On the longest path to a component
// of the unit normal (point, scaled normal, its length, the division) there are at most eight
// roundings, each at most doubled by the inputs it multiplies, so each computation is within
// 16 kappa eps of the exact normal, the two within 32 kappa eps: kappa = 1 + 2 |rc| / r for a
// shoulder, whose point-by-point distance rho - rc from its arc-centre circle cancels that much,
// 1 otherwise. A shoulder's distance from the axis t = rc + r c2, and so its J = r t, is within
// 4 eps (|rc| + r) of the exact one, absolutely: relative to J that is large where the surface
// comes near the axis, so a shoulder's J in the bounds below is J + r (|rc| + r). The wind-axis x
// of the normal, a sum of three products of such components with
// coefficients at most 1, then differs by at most 3 32 kappa eps plus 6 eps of its own
// rounding, below 128 kappa eps. A load is a product of at most three of these of size at most
// 1 with the factor 2, times J (within 8 eps in both) and an arm (within 4 eps): its difference
// is below 3 128 kappa eps + 24 eps < 512 kappa eps times its bound, 2 J for a force, 2 J times
// the arm for a moment, J for an area. A sample within that of the visibility edge may be
// visible in one and hidden in the other; none is expected among these draws. The test prints
// the largest difference found, in eps times the bound.
TEST(SampleNormals, EverySampleAsThePointByPointLoop) {
  constexpr double eps = 0x1p-53;
  constexpr int n = 300;
  const std::array<double, 3> cgx = {2.1, cg[1], cg[2]};
  double worst = 0;
  int edge = 0;
  const auto check = [&](decltype(&vorix::sample_block) loop, const char* name) {
    std::uint64_t seed = 500;
    for (const Attitude& at : attitudes) {
      const vorix::Frame frame = vorix::frame_of(at.pitch, at.yaw, cgx);
      for (const NormalCase& c : normal_cases) {
        SCOPED_TRACE(std::string(name) + ", " + c.what + ", pitch " +
                     std::to_string(at.pitch / deg) + ", yaw " + std::to_string(at.yaw / deg));
        // The block origin 0.7 behind the nose at 0, the centre of gravity 2.1 behind it.
        vorix::Block blk = c.blk;
        blk.x0 = 0.7;
        blk.xg0 = (0.7 - cgx[0]) - 0.0;
        const plain::Block pb = {funcs::Word(word_of(blk.shape)),
                                 blk.param,
                                 blk.v1min,
                                 blk.v1max,
                                 blk.v2min,
                                 blk.v2max,
                                 0.7};
        const double r = std::fabs(blk.param[0]);
        const double kappa = blk.shape == vorix::Shape::shoulder
                                 ? 1 + 2 * std::fabs(blk.param[1]) / std::fmax(r, 1e-300)
                                 : 1.0;
        const double tol = 512 * kappa * eps;
        const double j_floor =
            blk.shape == vorix::Shape::shoulder ? r * (std::fabs(blk.param[1]) + r) : 0.0;
        const double arm = 1 + std::fabs(blk.x0) + std::fabs(blk.xg0) + std::fabs(cgx[1]) +
                           std::fabs(cgx[2]) + r + std::fabs(blk.param[1]);
        vorix::Rng g(++seed), ref(seed);
        const auto draw = [&ref] { return ref.next(); };
        for (int i = 0; i < n; ++i) {
          vorix::Sums a;
          loop(blk, frame, 1, g, a, nullptr);
          plain::Sums b;
          plain::sample_block(pb, 0.0, cgx, at.pitch, at.yaw, 1, draw, b, nullptr);
          if (a.ivisible != b.ivisible) {
            // Allowed only within rounding of the edge: |rx| = area_yz / area on the visible side.
            const double rx = a.ivisible ? a.area_yz_raw / a.area_raw : b.area_yz_raw / b.area_raw;
            EXPECT_LE(std::fabs(rx), 128 * kappa * eps) << "sample " << i;
            ++edge;
            continue;
          }
          const double j = b.area_raw + j_floor;
          const struct {
            const char* what;
            const double *pa, *pb;
            int len;
            double bound;
          } values[] = {{"force_xyz", a.force_xyz, b.force_xyz, 3, 2 * j},
                        {"force_body", a.force_body, b.force_body, 3, 2 * j},
                        {"amomt_cg", a.amomt_cg, b.amomt_cg, 3, 2 * j * arm},
                        {"amomt_0", a.amomt_0, b.amomt_0, 3, 2 * j * arm},
                        {"area_raw", &a.area_raw, &b.area_raw, 1, j},
                        {"area_yz_raw", &a.area_yz_raw, &b.area_yz_raw, 1, j}};
          for (const auto& v : values)
            for (int k = 0; k < v.len; ++k) {
              const double diff = std::fabs(v.pa[k] - v.pb[k]);
              EXPECT_LE(diff, tol * v.bound) << "sample " << i << " " << v.what << "[" << k << "] "
                                             << v.pa[k] << " and " << v.pb[k];
              if (v.bound > 0) worst = std::fmax(worst, diff / (eps * v.bound));
            }
        }
        EXPECT_EQ(g.next_u64(), ref.next_u64());
      }
    }
  };
  check(vorix::sample_block_scalar, "scalar loop");
  for_each_target(
      [&](std::int64_t target) { check(vorix::sample_block, hwy::TargetName(target)); });
  std::printf("largest difference from the point-by-point loop: %.1f eps times the bound\n", worst);
  EXPECT_EQ(edge, 0);
}

TEST(SimdSampling, NothingDrawnForAnUnknownShapeOrNoSamples) {
  const vorix::Frame frame = vorix::frame_of(0, 0, cg);
  for_each_target([&](std::int64_t) {
    const struct {
      const char* what;
      vorix::Block blk;
      int n;
    } cases[] = {{"unknown shape", vorix::Block{}, 1000},
                 {"no samples", shapes[0].blk, 0},
                 {"negative count", shapes[0].blk, -5}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      vorix::Rng g(7), untouched(7);
      vorix::Sums s;
      vorix::sample_block(c.blk, frame, c.n, g, s, nullptr);
      EXPECT_EQ(g.next_u64(), untouched.next_u64());
      EXPECT_EQ(s.ivisible, 0);
      EXPECT_EQ(s.area_raw, 0.0);
    }
  });
}

// The chunk fill gives the draws that rng.next() gives one at a time, on every instruction set:
// from the start of a round and from every word inside one (an odd number of words taken before
// leaves every sample across two rounds), for lengths around whole rounds; and it leaves the
// generator at the same word.
TEST(SimdDraws, FillGivesTheSequenceOnEveryTarget) {
  for_each_target([](std::int64_t) {
    for (const int taken : {0, 1, 2, 5, 6, 8, 14}) {
      for (const std::size_t m : {0, 1, 3, 4, 5, 7, 8, 9, 255, 256, 1001}) {
        SCOPED_TRACE(std::to_string(taken) + " words taken, " + std::to_string(m) + " samples");
        vorix::Rng g(static_cast<std::uint64_t>(100 + taken)), ref(100 + taken);
        for (int k = 0; k < taken; ++k) {
          g.next_u64();
          ref.next_u64();
        }
        std::vector<double> u1(m, -1.0), u2(m, -1.0);
        vorix::fill_draws(g, m, u1.data(), u2.data());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < m; ++i) {
          const double a = ref.next(), b = ref.next();
          if (u1[i] != a || u2[i] != b) ++differ;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(g.next_u64(), ref.next_u64());
      }
    }
  });
}

// The words to doubles without a conversion instruction, on every instruction set: exactly the
// top 53 bits times 2^-53, below 1 for the largest word, at the edges of the two parts the words
// are split into and for random words.
TEST(SimdDraws, WordsToDoublesExactlyOnEveryTarget) {
  std::vector<std::uint64_t> words = {0,
                                      1,
                                      (std::uint64_t{1} << 11) - 1,
                                      std::uint64_t{1} << 11,
                                      (std::uint64_t{1} << 43) - 1,
                                      std::uint64_t{1} << 43,
                                      std::uint64_t{1} << 63,
                                      0x00000000FFFFF800ull,
                                      0xFFFFF80000000000ull,
                                      0x7FFFFFFFFFFFFFFFull,
                                      ~std::uint64_t{0},
                                      ~std::uint64_t{0} - (std::uint64_t{1} << 11)};
  vorix::Rng g(77);
  while (words.size() < 4096) words.push_back(g.next_u64());
  EXPECT_EQ(vorix::Rng::unit(~std::uint64_t{0}), 1.0 - 0x1p-53);
  EXPECT_EQ(vorix::Rng::unit(std::uint64_t{1} << 11), 0x1p-53);
  for_each_target(
      [&](std::int64_t) { EXPECT_EQ(HWY_DYNAMIC_DISPATCH(UnitMismatches)(words), 0u); });
}

// Largest errors of the vector sines and cosines against std::sin and std::cos, in ulps of the
// reference, over the ranges the loop meets: azimuths over [0, 2 pi], latitudes and arc angles
// over [-pi/2, pi/2], and wider ranges. The sample loop uses SinCos; Highway's Sin and Cos are
// measured beside it for comparison.
TEST(SimdSinCos, UlpErrorsOverTheParameterRanges) {
  const struct {
    const char* name;
    double lo, hi;
  } ranges[] = {{"[0, 2pi]", 0, 2 * pi},    {"[-pi/2, pi/2]", -pi / 2, pi / 2},
                {"[-pi/2, 0]", -pi / 2, 0}, {"[-1e-3, 1e-3]", -1e-3, 1e-3},
                {"[-100, 100]", -100, 100}, {"[-1e5, 1e5]", -1e5, 1e5}};
  for_each_target([&](std::int64_t target) {
    std::printf("%-8s %-14s %12s %12s %12s %12s\n", hwy::TargetName(target), "range", "SinCos sin",
                "SinCos cos", "hwy Sin", "hwy Cos");
    for (const auto& r : ranges) {
      const UlpErrors e = HWY_DYNAMIC_DISPATCH(SinCosErrors)(r.lo, r.hi, 200000);
      std::printf("%-8s %-14s %12.2f %12.2f %12.2f %12.2f\n", "", r.name, e.sincos_sin,
                  e.sincos_cos, e.hwy_sin, e.hwy_cos);
      EXPECT_LE(e.sincos_sin, 1.0) << r.name;
      EXPECT_LE(e.sincos_cos, 1.0) << r.name;
    }
  });
}

}  // namespace
}  // namespace simd_test
#endif  // HWY_ONCE
