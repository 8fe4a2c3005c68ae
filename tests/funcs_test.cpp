// Shape surface functions and the attitude rotation.
#include "surfaces/funcs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using funcs::vnor;
using funcs::Word;
using funcs::xyz;

constexpr double pi = 3.141592653589793;

double dot(const xyz& a, const xyz& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const xyz& a) { return std::sqrt(dot(a, a)); }
// Drops j, so a length taken from the result rests on the three components alone and can be
// compared with the stored J.
xyz vec(const vnor& n) { return {n.x, n.y, n.z}; }
xyz cross(const xyz& a, const xyz& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// One shape with fixed dimensions, seen through its public point and normal functions.
struct Shape {
  std::string what;
  std::function<xyz(double, double)> point;
  // Takes a surface point, not parameters: callers first evaluate point(v1, v2) and pass the
  // result on.
  std::function<vnor(const xyz&)> normal;
  // Needed beside the derivative test, which turns the cross product to agree with the normal and
  // would therefore accept an inward one.
  std::function<bool(const xyz&, const xyz&)> outward;  // (point, normal): normal points out
  std::function<double(const xyz&)> off_surface;        // implicit-equation residual, 0 on it
  // The derivative test steps 1e-6 past these bounds, so the point function must also hold
  // slightly outside them.
  double v1lo, v1hi, v2lo, v2hi;                        // parameter rectangle to draw from
};

// The five shapes (cylinder in both orientations) with dimensions drawn from g. Parameter
// rectangles stay clear of the degenerate points (poles, apex, centre).
std::vector<Shape> random_shapes(std::mt19937_64& g) {
  // The draws below run in declaration order and share one generator; inserting or reordering one
  // changes every later shape for a given seed.
  std::uniform_real_distribution<double> dim(0.1, 5.0);
  std::uniform_int_distribution<int> coin(0, 1);
  const double rs = dim(g);
  const double rk = dim(g), lk = dim(g), sigma = coin(g) ? 1.0 : -1.0;
  const double ry = dim(g), ly = dim(g);
  // The value passed as f selects the cylinder's axis: -1 and 0 both give x, while fz, at least
  // 0.1, gives z.
  const double fx = coin(g) ? -1.0 : 0.0, fz = dim(g);
  const double rd = dim(g), s = coin(g) ? 1.0 : -1.0;
  // The tube radius lies between 0.118 and 1, and the arc-centre radius exceeds it by at least
  // 0.1. The shoulder's surface therefore keeps at least 0.1 from the x axis, and the division by
  // rho(p) in its outward test is defined.
  const double rt = 0.1 + 0.9 * dim(g) / 5.0, rc = rt + dim(g);
  // Distance from the x axis. The shape lambdas capture this and the dimensions by value because
  // they outlive this function inside the returned vector; references would dangle.
  const auto rho = [](const xyz& p) { return std::hypot(p.y, p.z); };
  std::vector<Shape> v;
  // v1 is the azimuth and v2 the latitude. Stopping at 1.4 keeps v2 short of pi / 2 = 1.5708,
  // where the scaled normal shrinks to zero and its direction is lost.
  v.push_back({"sphere R=" + std::to_string(rs),
               [=](double a, double b) {
                 xyz p;
                 funcs::sph_xyz(p, a, b, rs);
                 return p;
               },
               [](const xyz& p) {
                 vnor n;
                 funcs::sph_normal_xyz(n, p);
                 return n;
               },
               [](const xyz& p, const xyz& n) { return dot(p, n) > 0.0; },
               [=](const xyz& p) { return norm(p) - rs; }, 0.0, 2.0 * pi, -1.4, 1.4});
  // v1 is the fraction of the way from apex to base, starting at 0.05 because the apex has no
  // normal. The residual uses |x| so that one equation serves both signs: with R = 1, L = 2, the
  // point (1, 0.5, 0) gives 0.5 - 1 * 1 / 2 = 0.
  v.push_back(
      {"cone R=" + std::to_string(rk) + " L=" + std::to_string(lk) +
           " sigma=" + std::to_string(sigma),
       [=](double a, double b) {
         xyz p;
         funcs::cone_xyz(p, a, b, rk, lk, sigma);
         return p;
       },
       [=](const xyz& p) {
         vnor n;
         funcs::cone_normal_xyz(n, p, rk, lk);
         return n;
       },
       // away from the axis and towards the apex side
       [=](const xyz& p, const xyz& n) { return p.y * n.y + p.z * n.z > 0.0 && sigma * n.x < 0.0; },
       [=](const xyz& p) { return rho(p) - rk * std::fabs(p.x) / lk; }, 0.05, 1.0, 0.0, 2.0 * pi});
  v.push_back({"cylinder along x R=" + std::to_string(ry) + " L=" + std::to_string(ly) +
                   " f=" + std::to_string(fx),
               [=](double a, double b) {
                 xyz p;
                 funcs::cylndr_xyz(p, a, b, ry, ly, fx);
                 return p;
               },
               [=](const xyz& p) {
                 vnor n;
                 funcs::cylndr_normal_xyz(n, p, ry, ly, fx);
                 return n;
               },
               [](const xyz& p, const xyz& n) { return p.y * n.y + p.z * n.z > 0.0; },
               [=](const xyz& p) { return rho(p) - ry; }, 0.0, 1.0, 0.0, 2.0 * pi});
  // Here the radial plane is x-y, so both the outward test and the residual leave z out.
  v.push_back({"cylinder along z R=" + std::to_string(ry) + " L=" + std::to_string(ly) +
                   " f=" + std::to_string(fz),
               [=](double a, double b) {
                 xyz p;
                 funcs::cylndr_xyz(p, a, b, ry, ly, fz);
                 return p;
               },
               [=](const xyz& p) {
                 vnor n;
                 funcs::cylndr_normal_xyz(n, p, ry, ly, fz);
                 return n;
               },
               [](const xyz& p, const xyz& n) { return p.x * n.x + p.y * n.y > 0.0; },
               [=](const xyz& p) { return std::hypot(p.x, p.y) - ry; }, 0.0, 1.0, 0.0, 2.0 * pi});
  // The residual is only the distance from the plane x = 0. It says nothing of the radius, which
  // enters through the length of the cross product.
  v.push_back({"circle R=" + std::to_string(rd) + " s=" + std::to_string(s),
               [=](double a, double b) {
                 xyz p;
                 funcs::circle_xyz(p, a, b, rd);
                 return p;
               },
               [=](const xyz& p) {
                 vnor n;
                 funcs::circle_normal_xyz(n, p, rd, s);
                 return n;
               },
               [=](const xyz&, const xyz& n) { return s * n.x > 0.0; },
               [](const xyz& p) { return p.x; }, 0.05, 1.0, 0.0, 2.0 * pi});
  v.push_back({"shoulder r=" + std::to_string(rt) + " Rc=" + std::to_string(rc),
               [=](double a, double b) {
                 xyz p;
                 funcs::shldr_xyz(p, a, b, rt, rc);
                 return p;
               },
               [=](const xyz& p) {
                 vnor n;
                 funcs::shldr_normal_xyz(n, p, rc);
                 return n;
               },
               // away from the nearest point of the arc-centre circle
               [=](const xyz& p, const xyz& n) {
                 // Scales the radial part of p to length rc, giving the nearest arc centre. For r
                 // = 0.5, Rc = 1 and p = (0, 1.5, 0), k is 2/3, the centre is (0, 1, 0) and the
                 // difference (0, 0.5, 0) points outwards.
                 const double k = rc / rho(p);
                 return dot({p.x, p.y - k * p.y, p.z - k * p.z}, n) > 0.0;
               },
               [=](const xyz& p) { return std::hypot(p.x, rho(p) - rc) - rt; }, 0.0, 2.0 * pi, 0.0,
               2.0 * pi});
  return v;
}

TEST(FuncsShapes, WorkedValues) {
  struct Case {
    const char* what;
    xyz p;
    vnor n;
    xyz want_p;
    vnor want_n;
  };
  std::vector<Case> cases;
  // Takes the point and normal by value, since the same p and n are overwritten for the next
  // shape.
  auto add = [&](const char* what, xyz p, vnor n, xyz wp, vnor wn) {
    cases.push_back({what, p, n, wp, wn});
  };
  xyz p;
  vnor n;
  // At latitude 0 the sphere's J is R^2 = 4, all of it along y.
  funcs::sph_xyz(p, 0.0, 0.0, 2.0);
  funcs::sph_normal_xyz(n, p);
  add("sphere R=2", p, n, {0, 2, 0}, {0, 4, 0, 4});
  // Halfway from the apex the radius is 0.5 and x is 1. J is v1 * R * slant = 0.5 * sqrt(5), which
  // is sqrt(1.25).
  funcs::cone_xyz(p, 0.5, 0.0, 1.0, 2.0, 1.0);
  funcs::cone_normal_xyz(n, p, 1.0, 2.0);
  add("cone R=1 L=2 sigma=+1", p, n, {1, 0.5, 0}, {-0.5, 1, 0, std::sqrt(1.25)});
  // x is 0.2 * 3 = 0.6, and J is R * L = 3 wherever the point lies on the cylinder.
  funcs::cylndr_xyz(p, 0.2, 0.0, 1.0, 3.0, -1.0);
  funcs::cylndr_normal_xyz(n, p, 1.0, 3.0, -1.0);
  add("cylinder along x R=1 L=3", p, n, {0.6, 1, 0}, {0, 3, 0, 3});
  // J grows with the distance from the centre: v1 * R^2 = 0.5 * 4 = 2, and s = -1 puts it on -x.
  funcs::circle_xyz(p, 0.5, 0.0, 2.0);
  funcs::circle_normal_xyz(n, p, 2.0, -1.0);
  add("circle R=2 s=-1", p, n, {0, 1, 0}, {-2, 0, 0, 2});
  // J is the tube radius times the distance from the axis: 0.5 * 1.5 = 0.75.
  funcs::shldr_xyz(p, 0.0, 0.0, 0.5, 1.0);
  funcs::shldr_normal_xyz(n, p, 1.0);
  add("shoulder r=0.5 Rc=1", p, n, {0, 1.5, 0}, {0, 0.75, 0, 0.75});
  // Not among the worked values: the z-axis cylinder at azimuth 90 degrees.
  funcs::cylndr_xyz(p, 0.5, pi / 2, 2.0, 4.0, 1.0);
  funcs::cylndr_normal_xyz(n, p, 2.0, 4.0, 1.0);
  add("cylinder along z R=2 L=4", p, n, {0, 2, 2}, {0, 8, 0, 8});

  // Not zero, because the cosine of the double nearest pi / 2 is about 6e-17. Multiplied by R = 2
  // and L = 4 it leaves about 5e-16 in the x component of the last normal.
  constexpr double tol = 1e-15;
  for (const auto& c : cases) {
    EXPECT_NEAR(c.p.x, c.want_p.x, tol) << c.what;
    EXPECT_NEAR(c.p.y, c.want_p.y, tol) << c.what;
    EXPECT_NEAR(c.p.z, c.want_p.z, tol) << c.what;
    EXPECT_NEAR(c.n.x, c.want_n.x, tol) << c.what;
    EXPECT_NEAR(c.n.y, c.want_n.y, tol) << c.what;
    EXPECT_NEAR(c.n.z, c.want_n.z, tol) << c.what;
    EXPECT_NEAR(c.n.j, c.want_n.j, tol) << c.what;
  }
}

// The scaled normal is the cross product of the partial derivatives of the point function,
// taken by central differences, oriented outwards, with J its length; the point lies on the
// surface.
TEST(FuncsShapes, NormalIsOutwardCrossProductOfNumericalDerivatives) {
  // A fixed seed makes a failing shape and point come back on the next run.
  std::mt19937_64 g(20240611);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Central differences err by about h^2 = 1e-12 from truncation and about 1e-16 / h = 1e-10 from
  // rounding, both well below the 1e-6 allowed. A much smaller h would let the rounding part take
  // over.
  constexpr double h = 1e-6;
  for (int round = 0; round < 20; ++round) {
    for (const Shape& s : random_shapes(g)) {
      for (int k = 0; k < 25; ++k) {
        const double v1 = s.v1lo + (s.v1hi - s.v1lo) * u(g);
        const double v2 = s.v2lo + (s.v2hi - s.v2lo) * u(g);
        const xyz p = s.point(v1, v2);
        const vnor n = s.normal(p);
        const xyz a1 = s.point(v1 + h, v2), b1 = s.point(v1 - h, v2);
        const xyz a2 = s.point(v1, v2 + h), b2 = s.point(v1, v2 - h);
        const xyz d1 = {(a1.x - b1.x) / (2 * h), (a1.y - b1.y) / (2 * h), (a1.z - b1.z) / (2 * h)};
        const xyz d2 = {(a2.x - b2.x) / (2 * h), (a2.y - b2.y) / (2 * h), (a2.z - b2.z) / (2 * h)};
        const xyz c = cross(d1, d2);
        // The order of the two parameters makes the cross product point inwards for some shapes,
        // so it is turned to the side of n before the components are compared. Orientation itself
        // is left to s.outward.
        const double sign = dot(c, vec(n)) < 0.0 ? -1.0 : 1.0;
        // Relative to the length of the cross product, because J varies widely with the dimensions
        // drawn and the place on the surface.
        const double tol = 1e-6 * norm(c);
        const std::string at = s.what + " v1=" + std::to_string(v1) + " v2=" + std::to_string(v2);
        EXPECT_NEAR(n.x, sign * c.x, tol) << at;
        EXPECT_NEAR(n.y, sign * c.y, tol) << at;
        EXPECT_NEAR(n.z, sign * c.z, tol) << at;
        EXPECT_TRUE(s.outward(p, vec(n))) << at;
        EXPECT_NEAR(n.j, norm(vec(n)), 1e-14 * n.j) << at;
        EXPECT_NEAR(s.off_surface(p), 0.0, 1e-13) << at;
      }
    }
  }
}

// Midpoint rule in both parameters over a rectangle of geom_vnor's J.
double area(const char* word, const std::array<double, 3>& param, double v1lo, double v1hi,
            double v2lo, double v2hi) {
  // Sampling at cell centres never lands on a pole, apex or centre. For the sphere's latitude the
  // step is pi / 400, and the relative error about h^2 / 24 = 2.6e-6, inside the 1e-5 the area
  // test allows; a much coarser grid would exceed it.
  constexpr int n = 400;
  const double h1 = (v1hi - v1lo) / n, h2 = (v2hi - v2lo) / n;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      vnor nor;
      xyz p;
      funcs::geom_vnor(nor, p, Word(word), v1lo + (i + 0.5) * h1, v2lo + (k + 0.5) * h2, param);
      sum += nor.j;
    }
  }
  // All cells have the same size, so the sum of J is scaled once, after the loop.
  return sum * h1 * h2;
}

TEST(FuncsShapes, JacobianIntegratesToArea) {
  struct Case {
    const char* what;
    double got, want;
  };
  // Slant length of a cone with R = 1 and L = 2. The expected areas are those of the curved
  // surface alone: cones without their base disc, cylinders without their ends.
  const double slant = std::sqrt(1.0 + 4.0);
  const Case cases[] = {
      {"sphere 4 pi R^2", area("sphere", {1.5, 0, 0}, 0, 2 * pi, -pi / 2, pi / 2),
       4 * pi * 1.5 * 1.5},
      {"cone apex forward pi R slant", area("cone", {1, 2, 1}, 0, 1, 0, 2 * pi), pi * slant},
      {"cone apex aft pi R slant", area("cone", {1, 2, -1}, 0, 1, 0, 2 * pi), pi * slant},
      {"cylinder along x 2 pi R L", area("cylinder", {0.7, 3, -1}, 0, 1, 0, 2 * pi),
       2 * pi * 0.7 * 3},
      {"cylinder along z 2 pi R L", area("cylinder", {0.7, 3, 1}, 0, 1, 0, 2 * pi),
       2 * pi * 0.7 * 3},
      {"circle facing forward pi R^2", area("circle", {2, 0, -1}, 0, 1, 0, 2 * pi), pi * 4},
      {"circle facing aft pi R^2", area("circle", {2, 0, 1}, 0, 1, 0, 2 * pi), pi * 4},
      {"torus 4 pi^2 r Rc", area("shoulder", {0.5, 2, 0}, 0, 2 * pi, 0, 2 * pi),
       4 * pi * pi * 0.5 * 2},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-5 * c.want) << c.what;
}

// geom_xyz and geom_vnor select by the first 8 characters of the word, exactly, and take each
// dimension from its slot of param; an unmatched word leaves the outputs as they were.
TEST(FuncsShapes, DispatchByWordAndParamSlots) {
  // Three different values, so that a dimension taken from the wrong slot changes the result.
  const std::array<double, 3> param = {1.25, 2.5, -1.0};
  const double v1 = 0.3, v2 = 0.7;
  xyz sph, cone, cyl, circ, shl;
  vnor nsph, ncone, ncyl, ncirc, nshl;
  // The expected values come from calling each shape function directly with the same numbers. The
  // dispatch should add no arithmetic, so the comparisons below are exact.
  funcs::sph_xyz(sph, v1, v2, 1.25);
  funcs::sph_normal_xyz(nsph, sph);
  funcs::cone_xyz(cone, v1, v2, 1.25, 2.5, -1.0);
  funcs::cone_normal_xyz(ncone, cone, 1.25, 2.5);
  funcs::cylndr_xyz(cyl, v1, v2, 1.25, 2.5, -1.0);
  funcs::cylndr_normal_xyz(ncyl, cyl, 1.25, 2.5, -1.0);
  funcs::circle_xyz(circ, v1, v2, 1.25);
  funcs::circle_normal_xyz(ncirc, circ, 1.25, -1.0);
  funcs::shldr_xyz(shl, v1, v2, 1.25, 2.5);
  funcs::shldr_normal_xyz(nshl, shl, 2.5);
  // Values that differ in each component, so that a partial write to an output shows.
  const xyz untouched = {-7.0, -8.0, -9.0};
  const vnor n_untouched = {-1.0, -2.0, -3.0, -4.0};

  struct Case {
    const char* word;
    xyz p;
    vnor n;
  };
  // "sphere  xy" matches because its first 8 characters equal the blank-padded word, and
  // "cylinderAB" because the difference starts at the ninth. "spheres" already differs at the
  // seventh, and case and leading blanks count.
  const Case cases[] = {
      {"sphere", sph, nsph},
      {"sphere  xy", sph, nsph},
      {"cone", cone, ncone},
      {"cylinder", cyl, ncyl},
      {"cylinderAB", cyl, ncyl},
      {"circle", circ, ncirc},
      {"shoulder1", shl, nshl},
      {"Sphere", untouched, n_untouched},
      {"spheres", untouched, n_untouched},
      {" sphere", untouched, n_untouched},
      {"CONE", untouched, n_untouched},
      {"cyl", untouched, n_untouched},
      {"", untouched, n_untouched},
  };
  for (const auto& c : cases) {
    xyz p = untouched;
    funcs::geom_xyz(p, Word(c.word), v1, v2, param);
    EXPECT_EQ(p.x, c.p.x) << c.word;
    EXPECT_EQ(p.y, c.p.y) << c.word;
    EXPECT_EQ(p.z, c.p.z) << c.word;
    // A second fresh point, since geom_vnor also writes the point; reusing p would hide a call
    // that leaves it alone.
    xyz q = untouched;
    vnor n = n_untouched;
    funcs::geom_vnor(n, q, Word(c.word), v1, v2, param);
    EXPECT_EQ(q.x, c.p.x) << c.word;
    EXPECT_EQ(q.y, c.p.y) << c.word;
    EXPECT_EQ(q.z, c.p.z) << c.word;
    EXPECT_EQ(n.x, c.n.x) << c.word;
    EXPECT_EQ(n.y, c.n.y) << c.word;
    EXPECT_EQ(n.z, c.n.z) << c.word;
    EXPECT_EQ(n.j, c.n.j) << c.word;
  }
}

TEST(FuncsShapes, SignsOrientationAndDegeneratePoints) {
  const double v1 = 0.37, v2 = 2.1;
  // Apex aft mirrors apex forward in x.
  xyz pf, pa;
  vnor nf, na;
  // Exact equality is asked for below because the sign should only flip x, leaving the other
  // components to the same arithmetic.
  funcs::geom_vnor(nf, pf, Word("cone"), v1, v2, {1.5, 2.5, 1.0});
  funcs::geom_vnor(na, pa, Word("cone"), v1, v2, {1.5, 2.5, -1.0});
  EXPECT_EQ(pa.x, -pf.x);
  EXPECT_EQ(pa.y, pf.y);
  EXPECT_EQ(pa.z, pf.z);
  EXPECT_EQ(na.x, -nf.x);
  EXPECT_EQ(na.y, nf.y);
  EXPECT_EQ(na.z, nf.z);
  EXPECT_EQ(na.j, nf.j);
  EXPECT_LT(nf.x, 0.0);

  // Sign 0: the cone collapses into x = 0, the circle's normal vanishes.
  xyz p;
  vnor n;
  funcs::geom_vnor(n, p, Word("cone"), v1, v2, {1.5, 2.5, 0.0});
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(n.x, 0.0);
  // J stays above zero, so dividing by it still gives a unit normal here, unlike the circle with
  // sign 0.
  EXPECT_GT(n.j, 0.0);
  funcs::geom_vnor(n, p, Word("circle"), v1, v2, {1.5, 0.0, 0.0});
  EXPECT_EQ(n.x, 0.0);
  EXPECT_EQ(n.y, 0.0);
  EXPECT_EQ(n.z, 0.0);
  EXPECT_EQ(n.j, 0.0);

  // f = 0 lies along x, like any f <= 0.
  xyz p0, pm;
  vnor n0, nm;
  funcs::geom_vnor(n0, p0, Word("cylinder"), v1, v2, {1.5, 2.5, 0.0});
  funcs::geom_vnor(nm, pm, Word("cylinder"), v1, v2, {1.5, 2.5, -3.0});
  // The axis follows x at f = 0 too, so x is L * v1 = 2.5 * 0.37; the z branch starts only above
  // 0.
  EXPECT_EQ(p0.x, 2.5 * v1);
  EXPECT_EQ(p0.x, pm.x);
  EXPECT_EQ(p0.y, pm.y);
  EXPECT_EQ(p0.z, pm.z);
  EXPECT_EQ(n0.x, 0.0);
  EXPECT_EQ(n0.y, nm.y);
  EXPECT_EQ(n0.z, nm.z);
  EXPECT_EQ(n0.j, nm.j);

  // Forward pole of the sphere, cone apex and circle centre: zero scaled normal.
  funcs::geom_vnor(n, p, Word("sphere"), v1, -pi / 2, {2.0, 0.0, 0.0});
  // Compared with a tolerance because the cosine of the rounded -pi / 2 is not quite zero. The
  // cone apex and circle centre below multiply by v1 = 0 and give zero exactly.
  EXPECT_NEAR(p.x, -2.0, 1e-15);
  EXPECT_NEAR(p.y, 0.0, 1e-15);
  EXPECT_NEAR(p.z, 0.0, 1e-15);
  EXPECT_NEAR(n.j, 0.0, 1e-14);
  funcs::geom_vnor(n, p, Word("cone"), 0.0, v2, {1.5, 2.5, 1.0});
  EXPECT_EQ(n.j, 0.0);
  funcs::geom_vnor(n, p, Word("circle"), 0.0, v2, {1.5, 0.0, 1.0});
  EXPECT_EQ(n.j, 0.0);
}

TEST(FuncsWord, CutPadTrimAndCompare) {
  // A Word always holds 10 characters: shorter text is padded with blanks and longer text cut.
  EXPECT_EQ(std::string(Word("cone").c.data(), 10), "cone      ");
  EXPECT_EQ(std::string(Word("abcdefghijkl").c.data(), 10), "abcdefghij");
  EXPECT_EQ(std::string(Word().c.data(), 10), "          ");
  // Only trailing blanks go. Leading and inner blanks stay, and a tab counts as a character.
  EXPECT_EQ(Word(" a b  ").trimmed(), " a b");
  EXPECT_EQ(Word("").trimmed(), "");
  EXPECT_EQ(Word("cone\t").trimmed(), "cone\t");
  EXPECT_EQ(Word("cylinder12").trimmed(), "cylinder12");
  EXPECT_TRUE(Word("cone").is("cone"));
  EXPECT_FALSE(Word("Cone").is("cone"));
  EXPECT_FALSE(Word(" cone").is("cone"));
  EXPECT_FALSE(Word("cones").is("cone"));
  // The stored word was cut to the same 10 characters, so whatever follows them cannot be told
  // apart.
  EXPECT_TRUE(Word("shoulder_extra").is("shoulder_e"));
}

struct Turn {
  const char* what;
  // Both in radians.
  double pitch, yaw;
  xyz v, want;
};

TEST(FuncsRotBody, EdgeCases) {
  const double d10 = 10.0 / 180.0 * pi;
  // The last case fixes the order of the turns: pitch takes z to x and yaw then takes x to y. With
  // yaw first, z would stay put and pitch would leave it on x.
  const Turn cases[] = {
      {"zero attitude keeps v", 0, 0, {0.3, -0.4, 0.5}, {0.3, -0.4, 0.5}},
      {"pitch 90 turns x into -z", pi / 2, 0, {1, 0, 0}, {0, 0, -1}},
      {"pitch 90 turns z into x", pi / 2, 0, {0, 0, 1}, {1, 0, 0}},
      {"yaw 90 turns x into y", 0, pi / 2, {1, 0, 0}, {0, 1, 0}},
      {"yaw 90 turns y into -x", 0, pi / 2, {0, 1, 0}, {-1, 0, 0}},
      {"pitch 10 head-on normal", d10, 0, {-std::cos(d10), 0, -std::sin(d10)}, {-1, 0, 0}},
      {"pitch then yaw: z into x into y", pi / 2, pi / 2, {0, 0, 1}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    xyz r;
    funcs::rot_body(r, c.v, c.pitch, c.yaw);
    EXPECT_NEAR(r.x, c.want.x, 1e-15) << c.what;
    EXPECT_NEAR(r.y, c.want.y, 1e-15) << c.what;
    EXPECT_NEAR(r.z, c.want.z, 1e-15) << c.what;
  }
  // At zero attitude the step form returns v exactly.
  xyz r;
  funcs::rot_body(r, cases[0].v, 0.0, 0.0);
  EXPECT_EQ(r.x, 0.3);
  EXPECT_EQ(r.y, -0.4);
  EXPECT_EQ(r.z, 0.5);
}

// Three independent normal components favour no direction, so the scaled vector is uniform over
// the sphere. The braces evaluate the draws from left to right, which keeps the sequence
// reproducible.
xyz random_unit(std::mt19937_64& g) {
  std::normal_distribution<double> n(0.0, 1.0);
  const xyz v = {n(g), n(g), n(g)};
  const double l = norm(v);
  return {v.x / l, v.y / l, v.z / l};
}

// Over random attitudes: lengths and dot products are kept, the turn at a fixed attitude gives
// the step result exactly, and turning a vector in place gives the same as turning a copy.
TEST(FuncsRotBody, PreservesGeometryAndMatchesFixedAttitude) {
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> angle(-pi, pi);
  for (int k = 0; k < 2000; ++k) {
    const double pitch = angle(g), yaw = angle(g);
    const xyz a = random_unit(g), b = random_unit(g);
    xyz ra, rb;
    funcs::rot_body(ra, a, pitch, yaw);
    funcs::rot_body(rb, b, pitch, yaw);
    EXPECT_NEAR(norm(ra), 1.0, 1e-15);
    EXPECT_NEAR(dot(ra, rb), dot(a, b), 1e-15);

    // The attitude is prepared once and can serve many vectors; equality to the last bit means a
    // caller may switch between the two forms without changing its results.
    const funcs::Attitude att = funcs::attitude(pitch, yaw);
    xyz rc;
    funcs::rot_body(rc, a, att);
    EXPECT_EQ(rc.x, ra.x);
    EXPECT_EQ(rc.y, ra.y);
    EXPECT_EQ(rc.z, ra.z);

    // Input and output are the same object here. This holds only if rot_body reads what it needs
    // of v before it overwrites it.
    xyz s = a;
    funcs::rot_body(s, s, pitch, yaw);
    EXPECT_EQ(s.x, ra.x);
    EXPECT_EQ(s.y, ra.y);
    EXPECT_EQ(s.z, ra.z);
    s = a;
    funcs::rot_body(s, s, att);
    EXPECT_EQ(s.x, rc.x);
    EXPECT_EQ(s.y, rc.y);
    EXPECT_EQ(s.z, rc.z);
  }
}

}  // namespace
