// The stability and damping derivatives of the deterministic integrator: the attitude derivatives
// against high-order central differences of the integrator's own values, the rate derivatives
// against the loads of a turning body integrated by the same rules, the symmetries of bodies of
// revolution, closed forms of a sharp cone, the one-sided behaviour at a cone's tangency, the error
// estimates against many-point rules, and the transfer to another centre of gravity.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "aero/block.h"
#include "aero/derivs.h"
#include "quadrature/quadrature.h"
#include "tests/quad_cases.h"

namespace {

using namespace quad_cases;
using vorix::Derivs;

// The 12 force and moment entries of the coefficient record (all but L/D), in the order of
// Derivs::dpitch.
constexpr int kRecord[vorix::dcoef::count] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The body-axis entries of the rate derivatives, in the order of Derivs::dp.
constexpr int kBodyRecord[vorix::rcoef::count] = {4, 5, 6, 7, 8, 9};

const char* const kNames[vorix::dcoef::count] = {"CD",      "CL_y",   "CL_z",    "CA",
                                                 "CN_y",    "CN_z",   "Cm_x_cg", "Cm_y_cg",
                                                 "Cm_z_cg", "Cm_x_O", "Cm_y_O",  "Cm_z_O"};

quad::Result with_derivatives(const geoms::Table& t, const quad::Case& c) {
  quad::Result r;
  quad::Options o;
  o.derivatives = true;
  quad::integrate(t, c, r, o);
  return r;
}

std::array<double, vorix::dcoef::count> values(const geoms::Table& t, const quad::Case& c) {
  quad::Result r;
  quad::integrate(t, c, r);
  std::array<double, vorix::dcoef::count> v{};
  for (int i = 0; i < vorix::dcoef::count; ++i) v[i] = r.aeroc[kRecord[i]];
  return v;
}

// ---------------------------------------------------------------------------------------------
// Where the coefficients are not analytic in the attitude

// The total incidences (angle of the free stream to the block's axis) at which a line on an edge
// of block b, or every line of a block with one normal, is tangent to the stream: there its
// visible set opens or closes, and the coefficients, continuously differentiable everywhere, have
// a term in (incidence - event)^(5/2) or the like. The lines' normals make the angle beta with the
// axis; the stream grazes them at incidence pi/2 -+ beta or beta - pi/2, 3 pi/2 - beta.
std::vector<double> events(const geoms::Table& t, int b) {
  const vorix::Block blk = vorix::block_of(t, b, {0, 0, 0});
  std::vector<double> out;
  if (blk.shape == vorix::Shape::unknown) return out;
  const bool along_z = blk.shape == vorix::Shape::cylinder && blk.param[2] > 0;
  const bool revolved = blk.shape == vorix::Shape::sphere || blk.shape == vorix::Shape::shoulder;
  std::vector<std::array<double, 2>> edges;  // (v1, v2) on the edges
  if (revolved) {
    edges = {{0, blk.v2min}, {0, blk.v2max}};
  } else {
    const double a = blk.v1min, l = blk.v1max - blk.v1min;
    edges = {{a + 1e-3 * l, 0}, {a + (1 - 1e-3) * l, 0}};
  }
  for (const auto& e : edges) {
    // A pole of a sphere is no edge: the surface goes on over it.
    if (blk.shape == vorix::Shape::sphere && std::fabs(std::cos(e[1])) < 1e-12) continue;
    funcs::vnor n{};
    funcs::xyz p{};
    funcs::geom_vnor(n, p, t.gtype[b], e[0], e[1], blk.param);
    const double beta = std::acos(std::clamp((along_z ? n.z : n.x) / n.j, -1.0, 1.0));
    for (double a : {pi / 2 - beta, pi / 2 + beta, beta - pi / 2, 1.5 * pi - beta})
      if (a >= 0 && a <= pi) out.push_back(a);
  }
  return out;
}

double incidence(double pitch, double yaw, bool along_z) {
  const funcs::Attitude a = funcs::attitude(pitch, yaw);
  const double d_axis = along_z ? a.cy * a.sp : a.cy * a.cp;
  return std::acos(std::clamp(d_axis, -1.0, 1.0));
}

// True when some block of t has an event within `margin` of the incidences that the attitudes
// (pitch + s dp, yaw + s dy), |s| <= 1, pass through.
bool near_event(const geoms::Table& t, double pitch, double yaw, double dp, double dy,
                double margin) {
  for (int b = 1; b <= t.nblk; ++b) {
    const vorix::Block blk = vorix::block_of(t, b, {0, 0, 0});
    const bool along_z = blk.shape == vorix::Shape::cylinder && blk.param[2] > 0;
    double lo = 10, hi = -10;
    for (int i = -80; i <= 80; ++i) {
      const double a = incidence(pitch + i / 80.0 * dp, yaw + i / 80.0 * dy, along_z);
      lo = std::min(lo, a), hi = std::max(hi, a);
    }
    for (double e : events(t, b))
      if (e >= lo - margin && e <= hi + margin) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Attitude derivatives

// Central differences of order 8 with step h: exact for polynomials of degree 8, error
// O(h^8) on analytic values; the values' own errors (about 1e-14) enter as 1e-14 / h.
constexpr double kC8[4] = {4.0 / 5, -1.0 / 5, 4.0 / 105, -1.0 / 280};
constexpr double kStep = 1e-3;

std::array<double, vorix::dcoef::count> central(const geoms::Table& t, const quad::Case& c,
                                                bool yaw) {
  std::array<double, vorix::dcoef::count> d{};
  for (int k = 1; k <= 4; ++k) {
    quad::Case up = c, down = c;
    (yaw ? up.yaw : up.pitch) += k * kStep;
    (yaw ? down.yaw : down.pitch) -= k * kStep;
    const auto a = values(t, up), b = values(t, down);
    for (int i = 0; i < vorix::dcoef::count; ++i) d[i] += kC8[k - 1] * (a[i] - b[i]) / kStep;
  }
  return d;
}

// Every body and example at every attitude of the integrator's accuracy tests (and the examples
// at their own), both angles, wherever no tangency lies within the differences' reach: there the
// coefficients are analytic and the differences are good to about 1e-11.
TEST(QuadDerivatives, AttitudeDerivativesAgreeWithCentralDifferences) {
  struct Item {
    std::string what;
    geoms::Table t;
    std::vector<quad::Case> cases;
  };
  std::vector<Item> items;
  for (const Body& body : bodies()) {
    Item it{body.name, set_up(body.deck), {}};
    for (const auto& a : attitudes) it.cases.push_back(at(a[0], a[1]));
    items.push_back(it);
  }
  for (const auto& path : example_decks()) {
    const Example e = example(path);
    Item it{path.filename().string(), e.table, {{e.cond.pitch, e.cond.yaw, e.cond.cg}}};
    for (const auto& a : attitudes) it.cases.push_back(at(a[0], a[1], e.cond.cg));
    items.push_back(it);
  }
  int checked = 0, skipped = 0;
  for (const Item& it : items) {
    for (const quad::Case& c : it.cases) {
      const quad::Result q = with_derivatives(it.t, c);
      for (bool yaw : {false, true}) {
        const double reach = 4 * kStep;
        if (near_event(it.t, c.pitch, c.yaw, yaw ? 0 : reach, yaw ? reach : 0, 0.02)) {
          ++skipped;
          continue;
        }
        ++checked;
        const auto fd = central(it.t, c, yaw);
        const auto& d = yaw ? q.deriv.dyaw : q.deriv.dpitch;
        for (int i = 0; i < vorix::dcoef::count; ++i)
          EXPECT_LE(std::fabs(d[i] - fd[i]), 1e-8 * std::max(1.0, std::fabs(d[i])))
              << it.what << " at " << c.pitch * 180 / pi << ", " << c.yaw * 180 / pi << " d"
              << kNames[i] << (yaw ? "/dyaw: " : "/dpitch: ") << d[i] << " vs " << fd[i];
      }
    }
  }
  // The tangencies are few: most of the 280 cases are checked.
  EXPECT_GE(checked, 200) << skipped << " skipped";
}

// At a cone's tangency (total incidence equal to its half angle) the coefficients are
// continuously differentiable, but the side where the cone is partly hidden carries a term in
// (incidence - tangency)^(5/2). The derivative there is that of the fully visible side: one-sided
// differences from that side agree with it to 1e-8, those from the other side converge to it as
// h^(3/2) only, and central differences across the tangency likewise.
TEST(QuadDerivatives, OneSidedAtAConeTangency) {
  struct Tangency {
    const char* pos;
    double pitch_deg;  // where the cone is tangent to the stream
    double visible;    // +1 when it is wholly visible above that pitch, -1 below
  };
  // A fore cone wholly visible below 15 degrees; a rear cone, met from behind, above 165.
  for (const Tangency& tg : {Tangency{"fore", 15, -1}, Tangency{"rear", 165, 1}}) {
    const geoms::Table t = set_up("1\n" + group(1, "cone", tg.pos, 0, 0, {0.5, 15.0}) + refs);
    const quad::Case c = at(tg.pitch_deg, 0, {1.2, 0, 0});
    const quad::Result q = with_derivatives(t, c);
    // One-sided differences of order 8 from the side s: sum of w_k C(pitch + s k h) / h.
    constexpr double w[9] = {-761.0 / 280, 8.0,       -14.0,   56.0 / 3, -35.0 / 2,
                             56.0 / 5,     -14.0 / 3, 8.0 / 7, -1.0 / 8};
    const auto one_sided = [&](double s, double h) {
      std::array<double, vorix::dcoef::count> d{};
      for (int k = 0; k <= 8; ++k) {
        quad::Case ck = c;
        ck.pitch += s * k * h;
        const auto v = values(t, ck);
        for (int i = 0; i < vorix::dcoef::count; ++i) d[i] += s * w[k] * v[i] / h;
      }
      return d;
    };
    const auto smooth = one_sided(tg.visible, 1e-3);
    const auto rough = one_sided(-tg.visible, 4e-3), rougher = one_sided(-tg.visible, 1e-3);
    // The errors of the rough side fall as h^k: k = 3/2 where the hidden sliver's loads grow as
    // (incidence - tangency)^(5/2); for CD, k = 5/2, the sliver's normals being almost square to
    // the stream.
    const std::pair<int, double> orders[] = {{vorix::dcoef::ca, 1.5},
                                             {vorix::dcoef::cnz, 1.5},
                                             {vorix::dcoef::cmcgy, 1.5},
                                             {vorix::dcoef::cm0y, 1.5},
                                             {vorix::dcoef::cd, 2.5}};
    for (const auto& [i, k] : orders) {
      const double d = q.deriv.dpitch[i];
      EXPECT_NEAR(smooth[i], d, 1e-8 * std::max(1.0, std::fabs(d))) << tg.pos << " " << kNames[i];
      const double e1 = std::fabs(rough[i] - d), e2 = std::fabs(rougher[i] - d);
      EXPECT_GT(e1, 1e-7) << tg.pos << " " << kNames[i];
      EXPECT_NEAR(e1 / e2, std::pow(4.0, k), 0.12 * std::pow(4.0, k))
          << tg.pos << " " << kNames[i] << ": " << e1 << ", " << e2;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rate derivatives

// Every body and example at the attitudes of the accuracy tests, the centre of gravity off the
// axis, against the central difference of the loads of the body turning at +-1e-5 about each axis:
// every node's Cp that of the air it meets there, on the full shape functions, through the same
// rules. The difference is good to about 1e-10 (terms of second order in the rate, the sliver by
// which the turning moves the shadow line); at an exact tangency (a circle broadside, a cylinder
// in axial flow) the turning opens a face of Cp of the rate's square, so those are left out.
TEST(QuadDerivatives, RateDerivativesAgreeWithTheTurningBody) {
  struct Item {
    std::string what;
    geoms::Table t;
    std::vector<quad::Case> cases;
  };
  std::vector<Item> items;
  for (const Body& body : bodies()) {
    Item it{body.name, set_up(body.deck), {}};
    for (const auto& a : attitudes) it.cases.push_back(at(a[0], a[1]));
    items.push_back(it);
  }
  for (const auto& path : example_decks()) {
    const Example e = example(path);
    Item it{path.filename().string(), e.table, {{e.cond.pitch, e.cond.yaw, e.cond.cg}}};
    for (const auto& a : attitudes) it.cases.push_back(at(a[0], a[1], {e.cond.cg[0], 0.1, -0.2}));
    items.push_back(it);
  }
  const double rate = 1e-5;
  int checked = 0;
  for (const Item& it : items) {
    for (const quad::Case& c : it.cases) {
      if (near_event(it.t, c.pitch, c.yaw, 0, 0, 0.02)) continue;
      ++checked;
      const quad::Result q = with_derivatives(it.t, c);
      const std::array<double, vorix::rcoef::count>* d[3] = {&q.deriv.dp, &q.deriv.dq, &q.deriv.dr};
      for (int k = 0; k < 3; ++k) {
        quad::Result up, down;
        quad::Options o;
        o.full_shape = true;
        o.check_points = 0;
        o.rate[k] = rate;
        quad::integrate(it.t, c, up, o);
        o.rate[k] = -rate;
        quad::integrate(it.t, c, down, o);
        for (int i = 0; i < vorix::rcoef::count; ++i) {
          const double fd = (up.aeroc[kBodyRecord[i]] - down.aeroc[kBodyRecord[i]]) / (2 * rate);
          const double v = (*d[k])[i];
          EXPECT_LE(std::fabs(v - fd), 1e-8 * std::max(1.0, std::fabs(v)))
              << it.what << " at " << c.pitch * 180 / pi << ", " << c.yaw * 180 / pi << " d"
              << kNames[vorix::dcoef::ca + i] << "/d"
              << "pqr"[k] << ": " << v << " vs " << fd;
        }
      }
    }
  }
  EXPECT_GE(checked, 100);
}

// A whole sphere turning about its centre: every normal passes through the centre, so no rate
// moves the air it meets; every rate derivative is zero to rounding (within its own estimate).
TEST(QuadDerivatives, WholeSphereAboutItsCentreHasNoRateDerivatives) {
  const geoms::Table t = set_up("1\n" + group(1, "sphere", "whole", 0, 0, {0.8}) + own_refs);
  const std::array<double, 3> centre = {t.xcntr[1] - t.x_nose, 0, 0};
  for (const auto& a : attitudes) {
    const quad::Result q = with_derivatives(t, at(a[0], a[1], centre));
    for (const auto* d : {&q.deriv.dp, &q.deriv.dq, &q.deriv.dr}) {
      const auto* e = d == &q.deriv.dp   ? &q.deriv_err.dp
                      : d == &q.deriv.dq ? &q.deriv_err.dq
                                         : &q.deriv_err.dr;
      for (int i = 0; i < vorix::rcoef::count; ++i) {
        EXPECT_LE(std::fabs((*d)[i]), (*e)[i]) << a[0] << ", " << a[1] << " entry " << i;
        EXPECT_LE(std::fabs((*d)[i]), 2e-15) << a[0] << ", " << a[1] << " entry " << i;
      }
    }
    // Not so about another point: the arm of the pressure then turns the air.
    const quad::Result off = with_derivatives(t, at(a[0], a[1], {centre[0] + 0.3, 0, 0}));
    EXPECT_LT(off.deriv.dq[vorix::rcoef::cmy], -0.01) << a[0] << ", " << a[1];
  }
}

// Bodies of revolution with the centre of gravity on the axis at zero incidence: pitch and yaw,
// q and r are the same motion turned by a quarter turn about the axis (y to z, z to -y), so
// Cm_q = Cn_r, dCN_y/dr^ = -dCN_z/dq^, Cm_alpha = Cn_beta, dCN_y/dyaw = -dCN_z/dpitch; a roll
// about the axis moves no air across a face (every arm lies in its face's meridian plane), so every
// p derivative is 0; and every term that couples the two planes is 0.
TEST(QuadDerivatives, SymmetriesOfBodiesOfRevolutionAtZeroIncidence) {
  using namespace vorix::rcoef;
  namespace dc = vorix::dcoef;
  for (const auto& path : example_decks()) {
    const Example e = example(path);
    for (double x : {e.cond.cg[0], 0.0, 2.0}) {
      const quad::Result q = with_derivatives(e.table, {0, 0, {x, 0, 0}});
      const Derivs& d = q.deriv;
      const std::string what = path.filename().string() + " cg " + std::to_string(x);
      const auto same = [&](double a, double b, const char* name) {
        EXPECT_NEAR(a, b, 1e-13 * std::max(1.0, std::fabs(a))) << what << " " << name;
      };
      same(d.dq[cmy], d.dr[cmz], "Cm_q = Cn_r");
      same(d.dr[cny], -d.dq[cnz], "dCN_y/dr = -dCN_z/dq");
      same(d.dpitch[dc::cmcgy], d.dyaw[dc::cmcgz], "Cm_alpha = Cn_beta");
      same(d.dyaw[dc::cny], -d.dpitch[dc::cnz], "dCN_y/dyaw = -dCN_z/dpitch");
      same(d.dq[ca], d.dr[ca], "dCA/dq = dCA/dr = 0");
      for (double v : {d.dq[ca], d.dq[cny], d.dq[cmx], d.dq[cmz], d.dr[cnz], d.dr[cmx], d.dr[cmy],
                       d.dpitch[dc::cny], d.dpitch[dc::ca], d.dyaw[dc::cnz], d.dyaw[dc::ca]})
        EXPECT_LE(std::fabs(v), 1e-13) << what;
      for (int i = 0; i < count; ++i)
        EXPECT_LE(std::fabs(d.dp[i]), q.deriv_err.dp[i]) << what << " dp entry " << i;
      // Newtonian damping is never negative: the moment opposes the turn.
      EXPECT_LT(d.dq[cmy], 0) << what;
    }
  }
}

// A sharp cone of half angle delta, length l (base radius R = l tan delta, reference area pi R^2,
// reference length l), centre of gravity at x_g on the axis, at zero incidence. Every face is
// met at rx = -sin delta; with m(x) = x / cos delta - x_g cos delta the arm from the cg crossed
// with the normal is m (0, -sin phi, cos phi), and dA = x tan delta / cos delta dx dphi. Hence
//   CN_alpha = 2 cos^2 delta,
//   Cm_alpha = -4 pi sin delta tan delta I1 / (S L),   I1 = int m x dx = l^3 / (3c) - x_g c l^2 /
//   2, CN_q = dCN_z/dq^ = 8 pi sin delta tan delta I1 / (S L), Cm_q = -8 pi sin delta tan delta I2
//   / (c S L^2), I2 = int m^2 x dx = l^4 / (4 c^2) - 2 x_g l^3 / 3 + x_g^2 c^2 l^2 / 2,
// c = cos delta. Below the half angle CA = 2 sin^2 d + sin^2 a (1 - 3 sin^2 d) and
// CN = cos^2 d sin 2a, so dCA/dalpha = sin 2a (1 - 3 sin^2 d) and dCN/dalpha = 2 cos^2 d cos 2a.
// With the cg at two thirds of the length the cone is statically stable and damped.
TEST(QuadDerivatives, SharpConeClosedForms) {
  const double deg = pi / 180;
  for (double delta : {10.0, 15.0, 30.0}) {
    const double r = 0.5, l = r / std::tan(delta * deg), area = pi * r * r;
    const geoms::Table t = set_up("1\n" + group(1, "cone", "fore", 0, 0, {r, delta}) + refs);
    ASSERT_NEAR(t.len_ref, l, 1e-12);
    ASSERT_NEAR(t.area_ref, area, 1e-12);
    const double sd = std::sin(delta * deg), c = std::cos(delta * deg), td = sd / c;
    for (double xg : {2 * l / 3, 0.4 * l, 1.1 * l}) {
      const quad::Result q = with_derivatives(t, {0, 0, {xg, 0, 0}});
      const double i1 = l * l * l / (3 * c) - xg * c * l * l / 2;
      const double i2 =
          l * l * l * l / (4 * c * c) - 2 * xg * l * l * l / 3 + xg * xg * c * c * l * l / 2;
      const double cm_alpha = -4 * pi * sd * td * i1 / (area * l);
      const double cn_q = 8 * pi * sd * td * i1 / (area * l);
      const double cm_q = -8 * pi * sd * td * i2 / (c * area * l * l);
      const std::string what = std::to_string(delta) + " deg, cg " + std::to_string(xg / l);
      EXPECT_NEAR(q.deriv.dpitch[vorix::dcoef::cnz], 2 * c * c, 1e-12) << what;
      EXPECT_NEAR(q.deriv.dpitch[vorix::dcoef::cmcgy], cm_alpha, 1e-12) << what;
      EXPECT_NEAR(q.deriv.dq[vorix::rcoef::cnz], cn_q, 1e-12) << what;
      EXPECT_NEAR(q.deriv.dq[vorix::rcoef::cmy], cm_q, 1e-12) << what;
      if (xg == 2 * l / 3) {
        EXPECT_LT(q.deriv.dpitch[vorix::dcoef::cmcgy], 0) << what << ": statically stable";
        EXPECT_LT(q.deriv.dq[vorix::rcoef::cmy], 0) << what << ": damped";
      }
    }
    for (double a : {0.3 * delta, 0.7 * delta}) {
      const quad::Result q = with_derivatives(t, at(a, 0));
      const double sa2 = std::sin(2 * a * deg), ca2 = std::cos(2 * a * deg);
      EXPECT_NEAR(q.deriv.dpitch[vorix::dcoef::ca], sa2 * (1 - 3 * sd * sd), 1e-12) << a;
      EXPECT_NEAR(q.deriv.dpitch[vorix::dcoef::cnz], 2 * c * c * ca2, 1e-12) << a;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Error estimates, the centre of gravity, instruction sets

// Against 64-point rules on the full shape functions: every derivative to 1e-12 (as
// |d| / max(1, |D|)), every estimate at least the true error and at most 1e-9; on every body and
// example at the accuracy tests' attitudes and near broadside, where the band reaches the poles.
TEST(QuadDerivatives, EstimatesBoundTheErrorsAgainstManyPointRules) {
  std::vector<std::pair<std::string, geoms::Table>> tables;
  for (const Body& body : bodies()) tables.push_back({body.name, set_up(body.deck)});
  for (const auto& path : example_decks())
    tables.push_back({path.filename().string(), example(path).table});
  std::vector<std::array<double, 2>> all = attitudes;
  for (double p : {88.5, 89.99, 90.0, 91.0}) all.push_back({p, 0.7});
  for (const auto& named : tables) {
    // A plain reference, not a structured binding: clang 14 cannot capture those in a lambda.
    const std::string& what = named.first;
    const geoms::Table& t = named.second;
    for (const auto& a : all) {
      const quad::Case c = at(a[0], a[1]);
      const quad::Result q = with_derivatives(t, c), ref = reference(t, c, true);
      const auto check = [&](const auto& v, const auto& e, const auto& r, const char* name) {
        for (std::size_t i = 0; i < v.size(); ++i) {
          const double s = std::max(1.0, std::fabs(r[i])), d = std::fabs(v[i] - r[i]);
          EXPECT_LE(d / s, 1e-12) << what << " at " << a[0] << ", " << a[1] << " " << name << " "
                                  << i << ": " << v[i] << " vs " << r[i];
          EXPECT_GE(e[i], d) << what << " at " << a[0] << ", " << a[1] << " " << name << " " << i;
          EXPECT_LE(e[i] / s, 1e-9)
              << what << " at " << a[0] << ", " << a[1] << " " << name << " " << i;
        }
      };
      check(q.deriv.dpitch, q.deriv_err.dpitch, ref.deriv.dpitch, "d/dpitch");
      check(q.deriv.dyaw, q.deriv_err.dyaw, ref.deriv.dyaw, "d/dyaw");
      check(q.deriv.dp, q.deriv_err.dp, ref.deriv.dp, "d/dp");
      check(q.deriv.dq, q.deriv_err.dq, ref.deriv.dq, "d/dq");
      check(q.deriv.dr, q.deriv_err.dr, ref.deriv.dr, "d/dr");
    }
  }
}

// The derivatives leave the loads as they are, bit for bit; their sums do not depend on the
// centre of gravity, so derivatives_at gives about any other one exactly what an integration
// about it gives; a result reused without them keeps none of them.
TEST(QuadDerivatives, LoadsUnchangedAndAnyCentreOfGravityFromOneIntegration) {
  const Example e = example(VORIX_SOURCE_DIR "/examples/capsule.deck");
  for (const auto& a : attitudes) {
    const quad::Case c = at(a[0], a[1], e.cond.cg);
    const quad::Result plain = quad::integrate(e.table, c), q = with_derivatives(e.table, c);
    EXPECT_EQ(plain.aeroc, q.aeroc) << a[0] << ", " << a[1];
    EXPECT_EQ(plain.aeroc_err, q.aeroc_err) << a[0] << ", " << a[1];
    EXPECT_EQ(plain.body.area, q.body.area);
    for (const std::array<double, 3> cg : {std::array<double, 3>{1.1, 0, 0}, {-0.4, 0.2, 0.3}}) {
      quad::Case other = c;
      other.cg = cg;
      const quad::Result direct = with_derivatives(e.table, other);
      Derivs v, err;
      quad::derivatives_at(q.deriv_raw, cg, v, err);
      EXPECT_EQ(v.dpitch, direct.deriv.dpitch);
      EXPECT_EQ(v.dyaw, direct.deriv.dyaw);
      EXPECT_EQ(v.dq, direct.deriv.dq);
      EXPECT_EQ(err.dq, direct.deriv_err.dq);
      // Moving the cg changes the moments about it and the rate derivatives, not the rest.
      EXPECT_EQ(v.dpitch[vorix::dcoef::cm0y], q.deriv.dpitch[vorix::dcoef::cm0y]);
      EXPECT_NE(v.dq[vorix::rcoef::cmy], q.deriv.dq[vorix::rcoef::cmy]);
    }
  }
  // A result reused without the derivatives holds none of the last case's.
  quad::Result r = with_derivatives(e.table, at(10, 4, e.cond.cg));
  ASSERT_NE(r.deriv.dq[vorix::rcoef::cmy], 0);
  quad::integrate(e.table, at(20, 4, e.cond.cg), r);
  EXPECT_FALSE(r.has_derivatives);
  EXPECT_EQ(r.deriv.dq, (std::array<double, vorix::rcoef::count>{}));
  EXPECT_EQ(r.deriv_err.dpitch, (std::array<double, vorix::dcoef::count>{}));
  EXPECT_EQ(r.deriv_raw.body.q[0], 0);
}

// The derivative integrand's vector loop gives the same bits on every instruction set the
// processor has, the derivatives and their estimates.
TEST(QuadDerivatives, SameBitsOnEveryInstructionSet) {
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  std::vector<geoms::Table> tables;
  for (const auto& path : example_decks()) tables.push_back(example(path).table);
  for (const Body& body : bodies()) tables.push_back(set_up(body.deck));
  for (const geoms::Table& t : tables) {
    for (const auto& a : attitudes) {
      hwy::SetSupportedTargetsForTest(0);
      const quad::Result best = with_derivatives(t, at(a[0], a[1]));
      for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        const quad::Result q = with_derivatives(t, at(a[0], a[1]));
        const std::string what = std::string(hwy::TargetName(target)) + " at " +
                                 std::to_string(a[0]) + ", " + std::to_string(a[1]);
        EXPECT_TRUE(same_bits(q.deriv.dpitch, best.deriv.dpitch)) << what;
        EXPECT_TRUE(same_bits(q.deriv.dyaw, best.deriv.dyaw)) << what;
        EXPECT_TRUE(same_bits(q.deriv.dp, best.deriv.dp)) << what;
        EXPECT_TRUE(same_bits(q.deriv.dq, best.deriv.dq)) << what;
        EXPECT_TRUE(same_bits(q.deriv.dr, best.deriv.dr)) << what;
        EXPECT_TRUE(same_bits(q.deriv_err.dq, best.deriv_err.dq)) << what;
        EXPECT_TRUE(same_bits(q.deriv_err.dpitch, best.deriv_err.dpitch)) << what;
      }
    }
  }
}

}  // namespace
