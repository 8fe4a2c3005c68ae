// The deterministic integrator: closed forms, symmetry zeros, the main rule against many-point
// rules on the full shape functions, a plain midpoint rule with the literal visibility test, the
// error estimates, and the Monte Carlo program within a few standard errors.
#include "quadrature/quadrature.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aero/block.h"
#include "aero/conditions.h"
#include "aero/reduce.h"
#include "aero/rng.h"
#include "aero/trials.h"
#include "io/angles.h"
#include "io/deck.h"
#include "io/fpmode.h"
#include "tests/quad_cases.h"
#include "tests/run_util.h"

namespace {

using namespace quad_cases;

// Compares the main rule with the reference: coefficients as |d| / max(1, |C|), areas relative;
// every estimate at least the true error and at most 1e-9. Also the same rule evaluated through
// the full shape functions.
void expect_accurate(const geoms::Table& t, const quad::Case& c, const std::string& what,
                     bool tangent = false) {
  const quad::Result q = quad::integrate(t, c);
  const quad::Result ref = reference(t, c);
  quad::Result full;
  quad::Options o;
  o.full_shape = true;
  quad::integrate(t, c, full, o);
  for (int k = 0; k < 13; ++k) {
    if (!std::isfinite(ref.aeroc[k])) {  // L/D of a body that has no drag
      EXPECT_EQ(ref.aeroc[k] == ref.aeroc[k], q.aeroc[k] == q.aeroc[k]) << what << " entry " << k;
      continue;
    }
    const double s = std::max(1.0, std::fabs(ref.aeroc[k]));
    const double d = std::fabs(q.aeroc[k] - ref.aeroc[k]);
    // L/D of a body with next to no drag is the quotient of two roundings: its estimate says so.
    const bool ill = k == 3 && std::fabs(ref.aeroc[0]) < 1e-6;
    if (!ill) {
      EXPECT_LE(d / s, 1e-12) << what << " entry " << k << ": " << q.aeroc[k] << " vs "
                              << ref.aeroc[k];
      EXPECT_LE(q.aeroc_err[k] / s, 1e-9) << what << " entry " << k;
      EXPECT_LE(std::fabs(full.aeroc[k] - q.aeroc[k]) / s, 1e-13) << what << " entry " << k;
    }
    EXPECT_GE(q.aeroc_err[k], d) << what << " entry " << k;
  }
  // Both areas relative to the visible area, which bounds the projected one. (A range that runs
  // backwards gives negative areas, as in the sample loop.)
  const double scale = std::fabs(ref.body.area);
  const double areas[2][3] = {{q.body.area, ref.body.area, q.area_err},
                              {q.body.area_yz, ref.body.area_yz, q.area_yz_err}};
  for (const auto& a : areas) {
    const double d = std::fabs(a[0] - a[1]);
    EXPECT_LE(d, 1e-12 * scale) << what << ": area " << a[0] << " vs " << a[1];
    EXPECT_GE(a[2], d) << what;
    if (!tangent) {
      EXPECT_LE(a[2], 1e-9 * scale) << what;
    }
  }
  for (int b = 1; b <= t.nblk; ++b)
    for (int k = 0; k < vorix::coef::count; ++k)
      EXPECT_GE(q.block_err[b].c[k], std::fabs(q.block[b].c[k] - ref.block[b].c[k]))
          << what << " block " << b << " coefficient " << k;
}

TEST(Quadrature, EveryBodyAndExampleAtOrdinaryAndOddAttitudes) {
  for (const Body& body : bodies()) {
    const geoms::Table t = set_up(body.deck);
    for (const auto& a : attitudes)
      expect_accurate(
          t, at(a[0], a[1]),
          std::string(body.name) + " at " + std::to_string(a[0]) + ", " + std::to_string(a[1]));
  }
  for (const auto& path : example_decks()) {
    std::istringstream in(testing_util::read_file(path));
    const geoms::Table t = set_up(in);
    io::Deck rest(in);
    const vorix::Conditions cond = vorix::read_conditions(rest, t.nblk);
    expect_accurate(t, {cond.pitch, cond.yaw, cond.cg}, path.filename().string());
    for (const auto& a : attitudes)
      expect_accurate(
          t, at(a[0], a[1], cond.cg),
          path.filename().string() + " at " + std::to_string(a[0]) + ", " + std::to_string(a[1]));
  }
}

// The default rules' own layout (fewer meridian points on low-degree segments, the band in log
// pieces) against the many-point reference at many attitudes near and at broadside, where the
// band reaches the poles, and between.
TEST(Quadrature, DefaultLayoutAtManyAttitudes) {
  const std::vector<std::string> decks = {
      bodies()[0].deck, bodies()[1].deck, bodies()[4].deck, bodies()[6].deck,
      testing_util::read_file(VORIX_SOURCE_DIR "/examples/capsule.deck")};
  std::vector<std::array<double, 2>> near;
  for (double p : {60.0, 80.0, 86.0, 88.5, 89.5, 89.9, 89.99, 90.0, 90.01, 91.0, 94.0, 120.0})
    for (double y : {0.0, 0.7, 3.0}) near.push_back({p, y});
  for (const std::string& deck : decks) {
    const geoms::Table t = set_up(deck);
    for (const auto& a : near)
      expect_accurate(
          t, at(a[0], a[1]),
          deck.substr(0, 40) + " at " + std::to_string(a[0]) + ", " + std::to_string(a[1]));
  }
}

// The estimates' bounds in closed form (the azimuth rule on the arcs, the meridian rule on whole
// circles) and the check rule on the band, with rules too coarse to reach rounding: every estimate
// of a coefficient, an area or a derivative still holds its error against 64-point rules, on
// every body and example at the accuracy tests' attitudes, though the errors reach 1e-2 (without
// the bounds in closed form thousands of them would not). L/D is left out: its estimate is the
// first-order one from those of CL,z and CD. (With 8 points and a check rule of 6 the band's
// difference falls short of the visible area's error at broadside, some 1e-9, as the check rule
// of every arc and segment before did: that part of the estimate is the rules' difference, not a
// bound.)
TEST(Quadrature, EstimatesBoundTheErrorsOfCoarseRules) {
  std::vector<std::pair<std::string, geoms::Table>> tables;
  for (const Body& body : bodies()) tables.push_back({body.name, set_up(body.deck)});
  for (const auto& path : example_decks())
    tables.push_back({path.filename().string(), example(path).table});
  double largest = 0;
  for (const auto& named : tables) {
    const geoms::Table& t = named.second;
    for (const auto& a : attitudes) {
      const quad::Result ref = reference(t, at(a[0], a[1]), true);
      for (const int points : {5, 6}) {
        quad::Options o;
        o.points = points;
        o.check_points = points - 2;
        o.derivatives = true;
        quad::Result q;
        quad::integrate(t, at(a[0], a[1]), q, o);
        const std::string what = named.first + " at " + std::to_string(a[0]) + ", " +
                                 std::to_string(a[1]) + " with " + std::to_string(points) +
                                 " points";
        const auto bounded = [&](double v, double e, double r, const std::string& name) {
          const double d = std::fabs(v - r);
          largest = std::max(largest, d);
          EXPECT_GE(e, d) << what << " " << name << ": " << v << " vs " << r;
        };
        for (int k = 0; k < 13; ++k)
          if (k != 3)
            bounded(q.aeroc[k], q.aeroc_err[k], ref.aeroc[k], "entry " + std::to_string(k));
        bounded(q.body.area, q.area_err, ref.body.area, "area");
        bounded(q.body.area_yz, q.area_yz_err, ref.body.area_yz, "projected area");
        const auto each = [&](const auto& v, const auto& e, const auto& r, const char* name) {
          for (std::size_t i = 0; i < v.size(); ++i)
            bounded(v[i], e[i], r[i], std::string(name) + " " + std::to_string(i));
        };
        each(q.deriv.dpitch, q.deriv_err.dpitch, ref.deriv.dpitch, "d/dpitch");
        each(q.deriv.dyaw, q.deriv_err.dyaw, ref.deriv.dyaw, "d/dyaw");
        each(q.deriv.dp, q.deriv_err.dp, ref.deriv.dp, "d/dp");
        each(q.deriv.dq, q.deriv_err.dq, ref.deriv.dq, "d/dq");
        each(q.deriv.dr, q.deriv_err.dr, ref.deriv.dr, "d/dr");
      }
    }
  }
  EXPECT_GT(largest, 1e-3);  // the rules are coarse enough to show
}

// A sphere or shoulder hidden everywhere is recognised before its set-up: every raw sum, value
// and estimate of it is exactly zero, as the full path (every node through the full shape
// functions) gives, and every other block is as the full path has it to rounding.
TEST(Quadrature, NeverVisibleBlocksGiveExactZeros) {
  const std::string capsule = testing_util::read_file(VORIX_SOURCE_DIR "/examples/capsule.deck");
  const std::vector<std::pair<std::string, std::array<double, 2>>> cases = {
      {capsule, {180, 0}},          {capsule, {165, 8}},
      {capsule, {-170, 3}},         {bodies()[1].deck, {0, 0}},  // the tail hemisphere head-on
      {bodies()[1].deck, {180, 0}},                              // the nose hemisphere from behind
      {bodies()[6].deck, {0, 0}},   {bodies()[6].deck, {178, 1}}};
  int zeros = 0;
  for (const auto& [deck, a] : cases) {
    const geoms::Table t = set_up(deck);
    const quad::Result q = quad::integrate(t, at(a[0], a[1]));
    quad::Result full;
    quad::Options o;
    o.full_shape = true;
    quad::integrate(t, at(a[0], a[1]), full, o);
    for (int b = 1; b <= t.nblk; ++b) {
      const auto& f = full.raw[b];
      const bool hidden = f.area_raw == 0 && f.area_yz_raw == 0;
      if (!hidden) continue;
      ++zeros;
      const auto& r = q.raw[b];
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.force_xyz[i], 0) << a[0] << " block " << b;
        EXPECT_EQ(r.force_body[i], 0) << a[0] << " block " << b;
        EXPECT_EQ(r.amomt_cg[i], 0) << a[0] << " block " << b;
        EXPECT_EQ(r.amomt_0[i], 0) << a[0] << " block " << b;
      }
      EXPECT_EQ(r.area_raw, 0);
      EXPECT_EQ(r.area_yz_raw, 0);
      for (int k = 0; k < vorix::coef::count; ++k) {
        EXPECT_EQ(q.block[b].c[k], 0) << a[0] << " block " << b << " coefficient " << k;
        EXPECT_EQ(q.block_err[b].c[k], 0) << a[0] << " block " << b << " coefficient " << k;
        EXPECT_EQ(full.block_err[b].c[k], 0) << a[0] << " block " << b << " coefficient " << k;
      }
      EXPECT_EQ(q.block[b].area, 0);
      EXPECT_EQ(q.block_err[b].area, 0);
      EXPECT_EQ(q.block_err[b].area_yz, 0);
    }
    for (int k = 0; k < 13; ++k)
      EXPECT_NEAR(q.aeroc[k], full.aeroc[k], 1e-13 * std::max(1.0, std::fabs(full.aeroc[k])))
          << a[0] << " " << a[1] << " entry " << k;
  }
  EXPECT_GE(zeros, 7);  // the nose cap, shoulder and tail hemispheres of the cases above
}

// Closed forms of Newtonian flow. Reference area pi R^2 where the deck defaults it.
TEST(Quadrature, ClosedForms) {
  const double deg = pi / 180;
  {  // A sphere: CD = 1 per pi R^2, half its surface visible, pi R^2 projected, at any attitude.
    const double r = 0.8;
    const geoms::Table t =
        set_up("1\n" + group(1, "sphere", "whole", 0, 0, {r}) + refs_of(1, pi * r * r));
    for (const auto& a : attitudes) {
      const quad::Result q = quad::integrate(t, at(a[0], a[1]));
      EXPECT_NEAR(q.aeroc[0], 1, 1e-13) << a[0] << " " << a[1];
      EXPECT_NEAR(q.body.area, 2 * pi * r * r, 1e-13) << a[0] << " " << a[1];
      EXPECT_NEAR(q.body.area_yz, pi * r * r, 1e-13) << a[0] << " " << a[1];
    }
  }
  {  // A nose hemisphere head-on, and a tail hemisphere with the flow from behind: CD = 1.
    for (const char* pos : {"nose", "tail"}) {
      const geoms::Table t = set_up("1\n" + group(1, "sphere", pos, 0, 0, {1.0}) + refs_of(1, pi));
      const quad::Result q = quad::integrate(t, at(pos[0] == 'n' ? 0 : 180, 0));
      EXPECT_NEAR(q.aeroc[0], 1, 1e-13) << pos;
      EXPECT_NEAR(q.body.area, 2 * pi, 1e-13) << pos;
      EXPECT_NEAR(q.body.area_yz, pi, 1e-13) << pos;
    }
  }
  {  // Sharp cone below and at its half angle: CA = 2 sin^2 d + sin^2 a (1 - 3 sin^2 d),
     // CN = cos^2 d sin 2a, per base area.
    const double d = 15;
    const geoms::Table t = set_up("1\n" + group(1, "cone", "fore", 0, 0, {0.5, d}) + refs);
    for (double a : {0.0, 5.0, 10.0, 14.5, 15.0}) {
      const quad::Result q = quad::integrate(t, at(a, 0));
      const double sd = std::sin(d * deg), sa = std::sin(a * deg);
      EXPECT_NEAR(q.aeroc[4], 2 * sd * sd + sa * sa * (1 - 3 * sd * sd), 1e-13) << a;
      EXPECT_NEAR(q.aeroc[6], (1 - sd * sd) * std::sin(2 * a * deg), 1e-13) << a;
    }
  }
  {  // Flat disk at incidence a from its normal: Cp = 2 cos^2 a on the whole face.
    const geoms::Table t =
        set_up("1\n" + group(1, "circle", "top", 0, 0, {0.5}) + refs_of(1, pi * 0.25));
    for (double a : {0.0, 30.0, 60.0, 89.0}) {
      const quad::Result q = quad::integrate(t, at(a, 0));
      const double ca = std::cos(a * deg);
      EXPECT_NEAR(q.aeroc[4], 2 * ca * ca, 1e-13) << a;
      EXPECT_NEAR(q.aeroc[6], 0, 1e-15) << a;
      EXPECT_NEAR(q.body.area, pi * 0.25, 1e-13) << a;
      EXPECT_NEAR(q.body.area_yz, pi * 0.25 * ca, 1e-13) << a;
    }
  }
  {  // Cylinders in crossflow: 4/3 per unit projected area 2 R L.
    const double r = 0.4, l = 1.2, area = 2 * r * l;
    const std::string own = refs_of(1, area);
    const geoms::Table h = set_up("1\n" + group(1, "cylinder", "horizon", 0, 0, {r, l}) + own);
    const quad::Result qh = quad::integrate(h, at(90, 0));
    EXPECT_NEAR(qh.aeroc[0], 4.0 / 3, 1e-13);
    EXPECT_NEAR(qh.aeroc[6], 4.0 / 3, 1e-13);  // along the flow, which has +z at +pitch
    EXPECT_NEAR(qh.body.area_yz, area, 1e-13);
    const geoms::Table v = set_up("1\n" + group(1, "cylinder", "vertical", 0, 0, {r, l}) + own);
    for (const auto& a : {std::array<double, 2>{0, 0}, {0, 90}, {0, -37}}) {
      const quad::Result qv = quad::integrate(v, at(a[0], a[1]));
      EXPECT_NEAR(qv.aeroc[0], 4.0 / 3, 1e-13) << a[1];
      EXPECT_NEAR(qv.body.area, pi * r * l, 1e-13) << a[1];
    }
  }
}

// Axisymmetric bodies with the centre of gravity on the axis at zero yaw: no side force, no
// rolling or yawing moment.
TEST(Quadrature, SymmetryZeros) {
  for (const auto& path : example_decks()) {
    std::istringstream in(testing_util::read_file(path));
    const geoms::Table t = set_up(in);
    for (double pitch : {-20.0, 7.0, 130.0}) {
      const quad::Result q = quad::integrate(t, at(pitch, 0, {0.4, 0, 0}));
      for (int k : {1, 5, 7, 9, 10, 12})  // CL,y, CN,y, Cm,x and Cm,z about the cg and the nose
        EXPECT_LE(std::fabs(q.aeroc[k]), 1e-14) << path.filename() << " " << pitch << " " << k;
    }
  }
}

// The plain midpoint rule on an n x n grid of every block's parameter rectangle, each node
// through geom_vnor and rot_body and kept when rx < 0, summed as the sample loop sums, reduced by
// the same block end as n^2 samples would be.
vorix::BlockValues midpoint(const geoms::Table& t, const quad::Case& c, int n) {
  std::vector<vorix::BlockValues> blocks(static_cast<std::size_t>(t.nblk) + 1);
  for (int b = 1; b <= t.nblk; ++b) {
    const vorix::Block blk = vorix::block_of(t, b, c.cg);
    if (blk.shape == vorix::Shape::unknown) continue;
    vorix::Sums s;
    for (int i = 0; i < n; ++i) {
      const double v1 = blk.v1min + (i + 0.5) / n * (blk.v1max - blk.v1min);
      for (int j = 0; j < n; ++j) {
        const double v2 = blk.v2min + (j + 0.5) / n * (blk.v2max - blk.v2min);
        funcs::vnor nv;
        funcs::xyz p, r;
        funcs::geom_vnor(nv, p, t.gtype[b], v1, v2, blk.param);
        const double jac = nv.j;
        const funcs::xyz u = {nv.x / jac, nv.y / jac, nv.z / jac};
        funcs::rot_body(r, u, c.pitch, c.yaw);
        if (!(r.x < 0)) continue;
        const double cp = 2 * r.x * r.x;
        const double f[3] = {-cp * u.x, -cp * u.y, -cp * u.z};
        const double arm[3] = {blk.x0 + p.x, p.y, p.z};
        const double g[3] = {blk.xg0 + p.x, p.y - c.cg[1], p.z - c.cg[2]};
        for (int k = 0; k < 3; ++k) {
          const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
          s.force_xyz[k] += -cp * (k == 0 ? r.x : k == 1 ? r.y : r.z) * jac;
          s.force_body[k] += f[k] * jac;
          s.amomt_0[k] += (arm[k1] * f[k2] - arm[k2] * f[k1]) * jac;
          s.amomt_cg[k] += (g[k1] * f[k2] - g[k2] * f[k1]) * jac;
        }
        s.area_raw += jac;
        s.area_yz_raw -= jac * r.x;
      }
    }
    blocks[static_cast<std::size_t>(b)] = vorix::block_end(
        s, geoms::dom_area(t, b), static_cast<double>(n) * n, t.area_ref, t.len_ref);
  }
  return vorix::body_totals(blocks, t.nblk);
}

// The midpoint rule with the literal visibility test at odd attitudes: loads agree to its
// O(h^2), areas to its O(h) (the visible set's edge cuts grid cells).
TEST(Quadrature, MidpointRuleAtOddAttitudes) {
  struct Odd {
    std::string deck;
    double pitch, yaw;
  };
  const std::string capsule = testing_util::read_file(VORIX_SOURCE_DIR "/examples/capsule.deck");
  const std::vector<Odd> cases = {
      {capsule, 160, 10},                                                   // flow from behind
      {capsule, -30, 90},                                                   // yaw 90
      {bodies()[2].deck, 0, 90},                                            // stacked cones, yaw 90
      {"1\n" + group(1, "cone", "fore", 0, 0, {0.5, 15.0}) + refs, 15, 0},  // exact tangency
      {bodies()[8].deck, 30, 20},                                           // vertical cylinder
      {bodies()[6].deck, 0, 0},                                             // sph-sph, axial flow
      {bodies()[3].deck, 120, -40},  // cone-cone shoulder from behind
  };
  const int n = 1000;
  for (const Odd& o : cases) {
    const geoms::Table t = set_up(o.deck);
    const quad::Case c = at(o.pitch, o.yaw);
    const quad::Result q = quad::integrate(t, c);
    const vorix::BlockValues m = midpoint(t, c, n);
    const double h = 2 * pi / n;
    for (int k = 0; k < vorix::coef::count; ++k) {
      const double want = q.body.c[k];
      EXPECT_NEAR(m.c[k], want, 2 * h * h * std::max(1.0, std::fabs(want)))
          << o.pitch << " " << o.yaw << " coefficient " << k;
    }
    EXPECT_NEAR(m.area, q.body.area, h * std::fabs(q.body.area)) << o.pitch << " " << o.yaw;
    EXPECT_NEAR(m.area_yz, q.body.area_yz, h * std::fabs(q.body.area)) << o.pitch << " " << o.yaw;
  }
}

// The forces are continuous across a cone's tangency (incidence equal to its half angle), where
// the visible arc closes to the whole circle; the visible area has an infinite slope there.
TEST(Quadrature, ContinuousAcrossConeTangency) {
  for (const char* pos : {"fore", "rear"}) {
    const geoms::Table t = set_up("1\n" + group(1, "cone", pos, 0, 0, {0.5, 15.0}) + refs);
    const double alpha = pos[0] == 'f' ? 15 : 165;  // flow from behind faces a rear cone
    for (double yaw : {0.0, 10.0}) {
      // A total incidence of 15 degrees at this yaw: cos(alpha_t) = cos(pitch) cos(yaw).
      const double p0 =
          std::acos(std::cos(io::radians(alpha)) / std::cos(io::radians(yaw))) * 180 / pi;
      const quad::Result mid = quad::integrate(t, at(p0, yaw));
      for (double eps : {-1e-9, 1e-9}) {
        const quad::Result q = quad::integrate(t, at(p0 + eps * 180 / pi, yaw));
        for (int k = 0; k < 13; ++k) {
          if (k == 3) continue;  // L/D: the ratio of two continuous values
          EXPECT_NEAR(q.aeroc[k], mid.aeroc[k], 1e-8) << pos << " " << yaw << " " << eps;
        }
        EXPECT_NEAR(q.body.area, mid.body.area, 1e-3) << pos << " " << yaw << " " << eps;
      }
      // The estimate at the tangency itself still bounds the error against many points.
      expect_accurate(t, at(p0, yaw), std::string(pos) + " cone at its tangency", true);
    }
  }
}

// Each example's Monte Carlo result (the program run in process with a fixed seed) lies within
// five standard errors of the deterministic values; the standard error comes from the spread
// of the per-trial values, replayed from the same seed through the same trials.
TEST(Quadrature, MonteCarloProgramWithinFiveStandardErrors) {
  const std::uint64_t seed = 20261223;
  for (const auto& path : example_decks()) {
    const std::string text = testing_util::read_file(path);
    const auto dir = testing_util::scratch("quad-mc");
    const auto run = testing_util::run_in_process(text, dir, seed);
    ASSERT_EQ(run.status, 0) << path << run.err;
    const auto lines = testing_util::lines_of(testing_util::read_file(dir / "NEW_aero_coefs.dat"));
    ASSERT_EQ(lines.size(), 5u);
    std::istringstream row(lines[4]);
    double mc[17];
    for (double& v : mc) row >> v;
    ASSERT_TRUE(row) << lines[4];
    std::filesystem::remove_all(dir);

    std::istringstream in(text);
    const geoms::Table t = set_up(in);
    io::Deck rest(in);
    const vorix::Conditions cond = vorix::read_conditions(rest, t.nblk);
    vorix::Rng rng(seed);
    const vorix::Frame frame = vorix::frame_of(cond.pitch, cond.yaw, cond.cg);
    const vorix::BlockSet set(t, cond.cg, cond.nsmpb);
    vorix::PerBlock v;
    std::array<double, 13> sum{}, sum2{};
    for (int trial = 0; trial < cond.ntrial; ++trial) {
      vorix::run_trial(set, frame, rng, v);
      const auto a = vorix::aeroc_of(vorix::body_totals(v.value, t.nblk));
      for (int k = 0; k < 13; ++k) sum[k] += a[k], sum2[k] += a[k] * a[k];
    }
    const double n = cond.ntrial;
    const quad::Result q = quad::integrate(t, {cond.pitch, cond.yaw, cond.cg});
    for (int k = 0; k < 13; ++k) {
      const double mean = sum[k] / n;
      const double se = std::sqrt(std::max(0.0, sum2[k] / n - mean * mean) / (n - 1));
      // The replay is the run: the same trials, averaged, to the file's 8 decimals.
      if (k != 3) {
        EXPECT_NEAR(mean, mc[4 + k], 1e-8) << path.filename() << " entry " << k;
      }
      EXPECT_NEAR(mc[4 + k], q.aeroc[k], 5 * se + 1e-8)
          << path.filename() << " entry " << k << " (standard error " << se << ")";
    }
  }
}

TEST(Quadrature, UnknownBlocksAddNothingAndAxisCrossingShouldersAreRefused) {
  const geoms::Table t = set_up(bodies()[8].deck);  // a vertical cylinder and a "wedge"
  const quad::Result q = quad::integrate(t, at(20, 10));
  for (double v : q.block[2].c) EXPECT_EQ(v, 0);
  EXPECT_EQ(q.block[2].area, 0);
  EXPECT_GT(q.block[1].area, 0);

  // A shoulder between two spheres that takes its kind from them reads no meeting radii: its arc
  // runs from pole to pole, through the axis at both ends.
  const geoms::Table bad = set_up("3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
                                  group(2, "shoulder", "x", 1, 3, {0.1}) +
                                  group(3, "sphere", "tail", 2, 0, {1.0}) + refs);
  EXPECT_THROW(quad::integrate(bad, at(0, 0)), quad::Unsupported);
}

// The bit patterns of values, so that NaN compares equal to itself.
template <std::size_t N>
std::array<std::uint64_t, N> bits(const std::array<double, N>& v) {
  std::array<std::uint64_t, N> b{};
  for (std::size_t i = 0; i < N; ++i) b[i] = std::bit_cast<std::uint64_t>(v[i]);
  return b;
}
std::array<std::uint64_t, 15> bits(const vorix::BlockValues& v) {
  std::array<double, 15> a{};
  std::copy(v.c.begin(), v.c.end(), a.begin());
  a[13] = v.area, a[14] = v.area_yz;
  return bits(a);
}

// Nothing the rules sum depends on the centre of gravity: an integration moved to another one is
// the integration at it, bit for bit (values, estimates, per-block sums, the derivatives), and the
// forces, the areas, the moments about the nose and all their estimates do not change with it.
TEST(Quadrature, MovedCentreOfGravityIsTheIntegrationAboutIt) {
  std::vector<std::pair<std::string, geoms::Table>> tables;
  for (const Body& b : bodies()) tables.emplace_back(b.name, set_up(b.deck));
  for (const auto& path : example_decks()) {
    std::istringstream in(testing_util::read_file(path));
    tables.emplace_back(path.filename().string(), set_up(in));
  }
  const std::array<double, 3> cgs[] = {{0, 0, 0}, {1.7, -0.2, 0.35}, {-0.6, 0.9, 0}};
  for (const auto& [name, t] : tables) {
    for (const auto& a : {std::array<double, 2>{10, 4}, {150, 20}, {0, 90}, {-33, -8}}) {
      quad::Options with_derivatives;
      with_derivatives.derivatives = true;
      const quad::Result from = quad::integrate(t, at(a[0], a[1]));
      quad::Result from_d, direct_d, moved_d;
      quad::integrate(t, at(a[0], a[1]), from_d, with_derivatives);
      for (const auto& cg : cgs) {
        const std::string what = name + " at " + std::to_string(a[0]) + "," + std::to_string(a[1]) +
                                 " cg x " + std::to_string(cg[0]);
        const quad::Result direct = quad::integrate(t, at(a[0], a[1], cg));
        quad::Result moved;
        quad::move_cg(t, from, cg, moved);
        quad::integrate(t, at(a[0], a[1], cg), direct_d, with_derivatives);
        quad::move_cg(t, from_d, cg, moved_d);
        EXPECT_EQ(bits(moved_d.aeroc_err), bits(direct.aeroc_err)) << what;
        for (const auto& [m, d] : {std::pair{&moved_d.deriv, &direct_d.deriv},
                                   std::pair{&moved_d.deriv_err, &direct_d.deriv_err}}) {
          EXPECT_EQ(bits(m->dpitch), bits(d->dpitch)) << what;
          EXPECT_EQ(bits(m->dyaw), bits(d->dyaw)) << what;
          EXPECT_EQ(bits(m->dp), bits(d->dp)) << what;
          EXPECT_EQ(bits(m->dq), bits(d->dq)) << what;
          EXPECT_EQ(bits(m->dr), bits(d->dr)) << what;
        }
        EXPECT_EQ(bits(moved.aeroc), bits(direct.aeroc)) << what;
        EXPECT_EQ(bits(moved.aeroc_err), bits(direct.aeroc_err)) << what;
        EXPECT_EQ(bits(std::array<double, 2>{moved.area_err, moved.area_yz_err}),
                  bits(std::array<double, 2>{direct.area_err, direct.area_yz_err}))
            << what;
        for (int b = 1; b <= t.nblk; ++b) {
          EXPECT_EQ(bits(moved.block[b]), bits(direct.block[b])) << what << " block " << b;
          EXPECT_EQ(bits(moved.block_err[b]), bits(direct.block_err[b])) << what << " block " << b;
          EXPECT_EQ(bits(std::array<double, 3>{moved.raw[b].amomt_cg[0], moved.raw[b].amomt_cg[1],
                                               moved.raw[b].amomt_cg[2]}),
                    bits(std::array<double, 3>{direct.raw[b].amomt_cg[0], direct.raw[b].amomt_cg[1],
                                               direct.raw[b].amomt_cg[2]}))
              << what << " block " << b;
        }
        // In place, too.
        quad::Result again = from;
        quad::move_cg(t, again, cg, again);
        EXPECT_EQ(bits(again.aeroc_err), bits(direct.aeroc_err)) << what;
        // Forces, L/D and the moments about the nose, and their estimates, are those of `from`.
        for (int k : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12}) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.aeroc[k]),
                    std::bit_cast<std::uint64_t>(from.aeroc[k]))
              << what << " entry " << k;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.aeroc_err[k]),
                    std::bit_cast<std::uint64_t>(from.aeroc_err[k]))
              << what << " entry " << k;
        }
        EXPECT_EQ(direct.body.area, from.body.area) << what;
        EXPECT_EQ(direct.area_err, from.area_err) << what;
      }
    }
  }
}

// Cases integrated at once on several threads give exactly what they give one at a time.
TEST(Quadrature, ThreadsAgreeExactly) {
  std::istringstream in(testing_util::read_file(VORIX_SOURCE_DIR "/examples/capsule.deck"));
  const geoms::Table t = set_up(in);
  std::vector<quad::Result> serial(8), parallel(8);
  for (int i = 0; i < 8; ++i) serial[i] = quad::integrate(t, at(-40 + 11 * i, 3 * i));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      io::FlushToZero ftz;
      parallel[i] = quad::integrate(t, at(-40 + 11 * i, 3 * i));
    });
  for (auto& th : threads) th.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(serial[i].aeroc, parallel[i].aeroc) << i;
    EXPECT_EQ(serial[i].aeroc_err, parallel[i].aeroc_err) << i;
  }
}

// The integrator's inner loops run with the widest vector instructions the processor has, in
// lane blocks of the widest target's width summed in one order and with no fused operation: every
// instruction set it supports gives the same bits, values and estimates, block by block.
TEST(Quadrature, SameBitsOnEveryInstructionSet) {
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  std::vector<geoms::Table> tables;
  for (const auto& path : example_decks()) tables.push_back(example(path).table);
  for (const Body& body : bodies()) tables.push_back(set_up(body.deck));
  int targets = 0;
  for (const geoms::Table& t : tables) {
    for (const auto& a : attitudes) {
      hwy::SetSupportedTargetsForTest(0);
      const quad::Result best = quad::integrate(t, at(a[0], a[1]));
      for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        const quad::Result q = quad::integrate(t, at(a[0], a[1]));
        const std::string what = std::string(hwy::TargetName(target)) + " at " +
                                 std::to_string(a[0]) + ", " + std::to_string(a[1]);
        EXPECT_TRUE(same_bits(q.aeroc, best.aeroc)) << what;
        EXPECT_TRUE(same_bits(q.aeroc_err, best.aeroc_err)) << what;
        EXPECT_TRUE(same_bits(q.body.area, best.body.area)) << what;
        EXPECT_TRUE(same_bits(q.area_err, best.area_err)) << what;
        for (int b = 1; b <= t.nblk; ++b) {
          EXPECT_TRUE(same_bits(q.block[b].c, best.block[b].c)) << what << " block " << b;
          EXPECT_TRUE(same_bits(q.block_err[b].c, best.block_err[b].c)) << what << " block " << b;
          EXPECT_TRUE(same_bits(q.block[b].area_yz, best.block[b].area_yz))
              << what << " block " << b;
        }
        ++targets;
      }
    }
  }
  // This processor runs more than one instruction set, or the test shows nothing.
  EXPECT_GT(targets, static_cast<int>(tables.size() * attitudes.size()));
}

}  // namespace
