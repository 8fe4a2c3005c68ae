// Gauss-Legendre integration of every block over its visible set. On a line of constant
// meridian parameter s the unit outward normal is (ua(s), ur(s) cos phi, ur(s) sin phi) about the
// block's axis, so the wind-axis x of the normal is rx = A + B cos(phi - phi0): the visible set
// rx < 0 of the line is nothing, the whole circle, or one arc in closed form, and the integrand
// on it is a trigonometric polynomial of degree 3 in phi. Cones, cylinders and circles have one
// normal per block, so one arc; spheres and shoulders change arc type at s = +-e, and each half
// of the band |s| < e between is integrated from its cut in theta, |s - cut| = L (1 - cos theta),
// where the azimuth integrals are analytic up to the cut (graded towards the cut when it lies
// near a pole). The wind-axis force and the moment about the centre of gravity follow from the
// body-axis force and the moment about the nose point by the same turn and a cross product, once
// the rules are done: nothing the rules sum depends on the centre of gravity, so move_cg gives the
// values about another one without integrating again.
//
// The derivatives' integrand (surfaces/derivs-inl.h) goes through the same rules, node by node
// beside the loads. Its sums are of the loads' degrees: 3 in phi (the arm crossed with the normal
// is of degree 1 there), so the 4-point trapezoid stays exact on whole circles and Gauss on the
// arcs converges as fast; 4 in s on the whole circles of spheres and shoulders, where the point
// counts assume 6; 3 in the meridian fraction on cones and circles (the arms times the arms
// times J), which their 3 points and the check rule's 2 integrate exactly. Next to a cut of the
// band their azimuth integrals carry a term in |s - cut|^(3/2), the loads' one in
// |s - cut|^(5/2): both analytic in theta.
#include "quadrature/quadrature.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>

#include "quadrature/lines.h"

namespace quad {

namespace {

using funcs::Nor;
using funcs::Pt;
using vorix::Shape;

constexpr double kPi = io::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxPoints = 128;
constexpr int kMaxPieces = 4;  // pieces of an arc inside an azimuth range of up to three turns
constexpr int kMaxAz = kMaxPoints * kMaxPieces;

// An arc of a cone, cylinder or circle whose end is within this of a tangency (|A/B| = 1) is the
// whole circle or nothing: the exact limit, where rounding of the input would otherwise open or
// close a sliver of width about sqrt(2e-15).
constexpr double kSnap = 4e-15;

// Rounding floor of every error estimate, relative to the integral of the magnitude of its
// integrand: far above the rounding of a few hundred terms, far below the rules' differences.
constexpr double kFloor = 1e-13;

// ---------------------------------------------------------------------------------------------
// Rules

// Gauss-Legendre nodes and weights on [-1, 1], nodes ascending and exactly symmetric.
struct Gauss {
  int n = 0;
  double x[kMaxPoints] = {};
  double w[kMaxPoints] = {};
};

// cos x by its series, for |x| up to 2 pi, in long double: the rules are built at compile time.
constexpr long double cos_series(long double x) {
  long double term = 1, sum = 1;
  for (int k = 1; k < 48; ++k) {
    term *= -x * x / (static_cast<long double>(2 * k - 1) * static_cast<long double>(2 * k));
    sum += term;
  }
  return sum;
}

constexpr Gauss gauss_legendre(int n) {
  constexpr long double pi = 3.141592653589793238462643383279502884L;
  Gauss g;
  g.n = n;
  for (int i = 0; i < n / 2; ++i) {
    // Newton's method on P_n from the classical first guess of the i-th largest root.
    long double x = cos_series(pi * (static_cast<long double>(i) + 0.75L) /
                               (static_cast<long double>(n) + 0.5L));
    long double dp = 1;
    for (int it = 0; it < 60; ++it) {
      long double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const long double p2 =
            (static_cast<long double>(2 * k - 1) * x * p1 - static_cast<long double>(k - 1) * p0) /
            static_cast<long double>(k);
        p0 = p1;
        p1 = p2;
      }
      dp = static_cast<long double>(n) * (x * p1 - p0) / (x * x - 1);
      const long double dx = p1 / dp;
      x -= dx;
      if (dx < 1e-21L && dx > -1e-21L) break;
    }
    const long double w = 2 / ((1 - x * x) * dp * dp);
    g.x[i] = static_cast<double>(-x);
    g.x[n - 1 - i] = static_cast<double>(x);
    g.w[i] = g.w[n - 1 - i] = static_cast<double>(w);
  }
  if (n % 2 == 1) {
    // The middle node 0, with the weight that makes the rule integrate 1 exactly.
    long double p0 = 1, p1 = 0;  // P_{k} at 0
    for (int k = 2; k <= n; ++k) {
      const long double p2 = -static_cast<long double>(k - 1) * p0 / static_cast<long double>(k);
      p0 = p1;
      p1 = p2;
    }
    const long double dp = static_cast<long double>(n) * (-p0) / -1;  // n (x P_n - P_{n-1})/(x^2-1)
    g.x[n / 2] = 0;
    g.w[n / 2] = static_cast<double>(2 / (dp * dp));
  }
  return g;
}

constexpr Gauss kGauss16 = gauss_legendre(16);
constexpr Gauss kGauss12 = gauss_legendre(12);

// The smaller rules, for meridian segments whose integrand is a polynomial of low degree.
constexpr int kMaxSmall = 15;
struct SmallRules {
  Gauss g[kMaxSmall + 1];
};
constexpr SmallRules small_rules() {
  SmallRules r;
  for (int n = 2; n <= kMaxSmall; ++n) r.g[n] = gauss_legendre(n);
  return r;
}
constexpr SmallRules kSmall = small_rules();

const Gauss& rule_of(int n) {
  if (n >= 16) return kGauss16;
  return kSmall.g[std::max(n, 2)];
}

// Whole-circle lines of a sphere or shoulder: integrated over the azimuth, the loads are
// trigonometric polynomials of degree 5 at most in s. n-point Gauss-Legendre on a segment of
// length L has a relative error of at most x^(2n) (n!)^4 / ((2n + 1) ((2n)!)^3), x = 6 L (degree
// 6 for margin): element n of these tables is the longest L for which that is 1e-17 (main rule)
// and 1e-12 (check rule).
constexpr double kWholeMain[17] = {0,      0,      0,      0.0027, 0.0178, 0.0578,
                                   0.1305, 0.2388, 0.3823, 0.5588, 0.7653, 0.9988,
                                   1.2563, 1.5350, 1.8323, 2.1463, 2.4752};
constexpr double kWholeCheck[17] = {0,      0,      0.0013, 0.0187, 0.0755, 0.1828,
                                    0.3405, 0.5435, 0.7852, 1.0595, 1.3612, 1.6858,
                                    2.0298, 2.3902, 2.7643, 3.1505, 3.5470};

// The fewest points for a whole-circle segment of length len: the main rule's, and the check
// rule's (fewer than the main rule's, so that the two differ).
int whole_points(double len, bool check) {
  int n = 3;
  while (n < 16 && len > kWholeMain[n]) ++n;
  if (!check) return n;
  int m = 2;
  while (m < 16 && len > kWholeCheck[m]) ++m;
  return std::max(2, std::min(m, n - 1));
}

// Azimuth nodes of one line: angle, its cosine and sine, weight.
template <int N>
struct Nodes {
  int n = 0;
  double phi[N];
  double c[N];
  double s[N];
  double w[N];
};
using AzNodes = Nodes<kMaxAz>;
using Trapezoid = Nodes<8>;

// What a line is integrated over: the nodes of an arc, or of a whole turn.
struct AzView {
  int n;
  const double *phi, *c, *s, *w;
};
template <int N>
AzView view(const Nodes<N>& a) {
  return {a.n, a.phi, a.c, a.s, a.w};
}

// The periodic trapezoid rule with m points on a whole turn: exact for the integrand's degree 3
// from m = 4 on.
constexpr Trapezoid trapezoid(int m) {
  Trapezoid a{};
  a.n = m;
  for (int i = 0; i < m; ++i) {
    const long double t = 2 * 3.141592653589793238462643383279502884L * i / m;
    a.phi[i] = static_cast<double>(t);
    a.c[i] = static_cast<double>(cos_series(t));
    a.s[i] = static_cast<double>(cos_series(t - 1.570796326794896619231321691639751442L));
    a.w[i] = kTwoPi / m;
  }
  return a;
}

constexpr Trapezoid kTrapezoid4 = trapezoid(4), kTrapezoid5 = trapezoid(5);

// Appends the Gauss nodes of [lo, hi]: one sine and cosine per pair of symmetric nodes.
void append_gauss(AzNodes& a, const Gauss& g, double lo, double hi, double cm, double sm) {
  const double m = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  const int n = g.n, half = n / 2;
  // The angles padded with zeros to a multiple of 8, so that the vector loop needs no tail.
  double t[kMaxPoints / 2], ct[kMaxPoints / 2], st[kMaxPoints / 2];
  const int padded = (half + 7) / 8 * 8;
  for (int i = 0; i < half; ++i) st[i] = t[i] = h * g.x[i];
  for (int i = half; i < padded; ++i) st[i] = 0;
  lines::sincos_n(st, ct, padded);
  double* phi = a.phi + a.n;
  double* c = a.c + a.n;
  double* s = a.s + a.n;
  double* w = a.w + a.n;
  for (int i = 0; i < half; ++i) {
    const int j = n - 1 - i;
    phi[i] = m + t[i];
    c[i] = cm * ct[i] - sm * st[i];
    s[i] = sm * ct[i] + cm * st[i];
    phi[j] = m - t[i];
    c[j] = cm * ct[i] + sm * st[i];
    s[j] = sm * ct[i] - cm * st[i];
    w[i] = w[j] = h * g.w[i];
  }
  if (n % 2 == 1) {
    phi[half] = m;
    c[half] = cm;
    s[half] = sm;
    w[half] = h * g.w[half];
  }
  a.n += n;
}

void append_gauss(AzNodes& a, const Gauss& g, double lo, double hi) {
  const double m = 0.5 * (lo + hi);
  append_gauss(a, g, lo, hi, std::cos(m), std::sin(m));
}

// ---------------------------------------------------------------------------------------------
// One block

// A body turning at reduced rates, for checking (Options::rate): the free-stream direction in
// body axes, the rates and 2 / L.
struct Turning {
  double d[3] = {};
  std::array<double, 3> rate{};
  double two_over_l = 0;
};

// What the integration of one block needs: the block, its axis and parameter ranges, and the
// free-stream direction in body axes split along and across that axis.
struct Ctx {
  vorix::Block blk;
  const funcs::Word* word = nullptr;
  bool along_z = false;   // vertical cylinder: axis z, azimuth from +x towards +y
  bool az_is_v1 = false;  // sphere and shoulder: v1 the azimuth, v2 the meridian parameter
  funcs::Attitude att{};
  double pitch = 0, yaw = 0, cg_y = 0, cg_z = 0;  // the centre of gravity for turning_cp
  double d_axis = 0, rho_d = 0, phi0 = 0;
  double cos_phi0 = 1, sin_phi0 = 0;  // of the direction phi0
  double e = 0;                       // sphere and shoulder: the cuts at s = +-e
  double s_lo = 0, s_hi = 0, p_lo = 0, p_hi = 0;
  bool full_turn = false;
  bool full_shape = false;
  const Turning* turning = nullptr;  // the full shape functions on a turning body
  // The default rules: meridian segments whose integrand is a polynomial of low degree take
  // fewer points, and the band's graded pieces are longer (see band_half). Any other rule
  // integrates every segment with its own points on pieces that double in length, the layout
  // that many-point references use.
  bool fast = false;
  bool check = false;  // the check rule of the estimate
};

// The shape's meridian values at azimuth 0: axial and radial position and unit normal, and J.
struct Line {
  double pa, pr, ua, ur, j;
};

Line line_of(const Pt<double>& p, const Nor<double>& n, bool along_z) {
  const double inv = 1 / n.j;
  if (along_z) return {p.z, p.x, n.z * inv, n.x * inv, n.j};
  return {p.x, p.y, n.x * inv, n.y * inv, n.j};
}

// The line at s; for a sphere or shoulder (s an angle) cs and ss are cos s and sin s.
Line line_at(const Ctx& k, double s, double cs, double ss) {
  const double p1 = k.blk.param[0], p2 = k.blk.param[1], p3 = k.blk.param[2];
  switch (k.blk.shape) {
    case Shape::sphere: {
      const Pt<double> p = funcs::sph_point(p1, 1.0, 0.0, cs, ss);
      return line_of(p, funcs::sph_normal(p), false);
    }
    case Shape::shoulder: {
      const Pt<double> p = funcs::shldr_point(p1, p2, 1.0, 0.0, cs, ss);
      return line_of(p, funcs::shldr_normal(p, p2), false);
    }
    case Shape::cone: {
      const Pt<double> p = funcs::cone_point(p1, p2, p3, s, 1.0, 0.0);
      return line_of(p, funcs::cone_normal(p, p1, p2), false);
    }
    case Shape::cylinder: {
      const Pt<double> p = funcs::cylndr_point(k.along_z, p1, p2, s, 1.0, 0.0);
      return line_of(p, funcs::cylndr_normal(k.along_z, p, p2, 0.0), k.along_z);
    }
    case Shape::circle: {
      const Pt<double> p = funcs::circle_point(p1, s, 1.0, 0.0, 0.0);
      return line_of(p, funcs::circle_normal(p, p1, p3, 0.0), false);
    }
    case Shape::unknown:
      break;
  }
  return {0, 0, 0, 0, 0};
}

Line line_at(const Ctx& k, double s) { return line_at(k, s, std::cos(s), std::sin(s)); }

// The visible part of a line: nothing, the whole circle, or the arc centre +- h.
struct Vis {
  enum Kind { none, whole, arc } kind = none;
  double centre = 0, h = 0, q = 0;
};

Vis visible(const Ctx& k, double ua, double ur, double snap) {
  const double a = k.d_axis * ua, b = k.rho_d * std::fabs(ur);
  Vis v;
  if (!(b > 0)) {  // the line faces one way all round; NaN is hidden
    v.kind = a < 0 ? Vis::whole : Vis::none;
    return v;
  }
  v.q = a / b;  // visible where cos(phi - phi0) < -q
  if (v.q <= -1 + snap) {
    v.kind = Vis::whole;
  } else if (v.q >= 1 - snap) {
    v.kind = Vis::none;
  } else if (v.q == v.q) {
    v.kind = Vis::arc;
    v.centre = (ur < 0 ? k.phi0 : k.phi0 + kPi);
    v.h = std::acos(v.q);
  }
  return v;
}

// Azimuth nodes of a visible arc or of the whole circle inside the block's azimuth range.
void azimuth_nodes(const Ctx& k, const Vis& v, const Gauss& g, AzNodes& a) {
  a.n = 0;
  if (v.kind == Vis::none) return;
  if (v.kind == Vis::whole) {
    append_gauss(a, g, k.p_lo, k.p_hi);
    return;
  }
  if (k.full_turn) {  // the integrand is periodic: the arc itself, wherever it lies
    // The centre is phi0 or phi0 + pi.
    const double sign = v.centre == k.phi0 ? 1.0 : -1.0;
    append_gauss(a, g, v.centre - v.h, v.centre + v.h, sign * k.cos_phi0, sign * k.sin_phi0);
    return;
  }
  const double lo = v.centre - v.h, hi = v.centre + v.h;
  const double kmin = std::floor((k.p_lo - hi) / kTwoPi), kmax = std::ceil((k.p_hi - lo) / kTwoPi);
  int pieces = 0;
  for (double m = kmin; m <= kmax && pieces < kMaxPieces; m += 1) {
    const double a0 = std::max(k.p_lo, lo + kTwoPi * m), b0 = std::min(k.p_hi, hi + kTwoPi * m);
    if (b0 > a0) {
      append_gauss(a, g, a0, b0);
      ++pieces;
    }
  }
}

// What one rule gives for one block's derivatives: the sums of their integrand, the integrals of
// |rx| times 1, l0 and l0^2 (l0 the lines' bound of the arms from the nose point). Not cleared on
// construction, so that a case without derivatives does not pay for it: `= {}` clears it.
struct DerivAcc {
  funcs::DerivSums<double> ds;
  double mag[3];
};

// What one rule gives for one block: the body-axis force and the moment about the nose point
// (from which the wind-axis force and the moment about the centre of gravity follow), the visible
// and projected areas, the integral of Cp (a bound of every force component) and of Cp times a
// bound of the moment arms.
struct Acc {
  double v[10] = {};
  int lines = 0;            // lines with a visible part
  bool lanes_used = false;  // *lanes (and *dlanes) cleared and summed into
  lines::Frame frame{};
  lines::Sums* lanes = nullptr;  // the turned lines' sums, per vector lane
  // With the derivatives: their sums, and the turned lines' per vector lane.
  DerivAcc* deriv = nullptr;
  lines::DerivLanes* dlanes = nullptr;
};

// One line: the azimuth nodes of its visible part, the point and normal turned by each node's
// azimuth, weighted by ws (the meridian weight) times J.
void add_line_turned(Acc& acc, const Ctx& k, const Line& ln, const AzView& az, double ws) {
  if (!acc.lanes_used) {
    *acc.lanes = {}, acc.lanes_used = true;
    if (acc.dlanes) *acc.dlanes = {};
  }
  const double f = ws * ln.j;
  // Every arm on the line is at most |x0| + |p| long from the nose (and |cg| more from the cg).
  const double l0 = std::fabs(k.blk.x0) + std::sqrt(ln.pa * ln.pa + ln.pr * ln.pr);
  const double fl = f * l0;
  lines::add_line(acc.frame, {ln.ua, ln.ur, ln.pa, ln.pr, f, fl, l0}, az.c, az.s, az.w, az.n,
                  *acc.lanes, acc.dlanes);
}

// The loads of one visible node with weight w, as lines::add_line sums them: Cp, the body-axis
// force and its moment about the nose point with the arm as in the sample loop, the areas; and
// the derivative integrand into ds when it is given.
void add_node(double* a, funcs::DerivSums<double>* ds, double x0, const funcs::xyz& p,
              const funcs::xyz& u, double rx, double cp, double w) {
  const Pt<double> un = {u.x, u.y, u.z}, arm = {x0 + p.x, p.y, p.z};
  const Pt<double> f = funcs::pressure_force(un, cp);  // body axes
  const Pt<double> m = funcs::moment(arm, f);          // about the nose
  a[0] += f.x * w, a[1] += f.y * w, a[2] += f.z * w;
  a[3] += m.x * w, a[4] += m.y * w, a[5] += m.z * w;
  a[6] += w;
  a[7] -= w * rx;
  a[8] += cp * w;
  if (ds) funcs::add_deriv_terms(*ds, un, arm, rx * w);
}

// Cp of a node of a body turning at the rates of k.turning about the centre of gravity: that of
// the air it meets, d - (2 / L) w^ x (r - r_cg), with the arm from the cg as the sample loop forms
// it; 0 where that air leaves the face.
double turning_cp(const Ctx& k, const funcs::xyz& p, const funcs::xyz& u) {
  const Turning& t = *k.turning;
  const Pt<double> g = {k.blk.xg0 + p.x, p.y - k.cg_y, p.z - k.cg_z};
  const Pt<double> w = {t.two_over_l * t.rate[0], t.two_over_l * t.rate[1],
                        t.two_over_l * t.rate[2]};
  const Pt<double> wg = funcs::moment(w, g);  // w x g
  const double x = (t.d[0] - wg.x) * u.x + (t.d[1] - wg.y) * u.y + (t.d[2] - wg.z) * u.z;
  return x < 0 ? funcs::newtonian_cp(x) : 0.0;
}

// The same with the full shape function and rotation at every node.
void add_line_full(Acc& acc, const Ctx& k, double s, const AzView& az, double ws) {
  double a[9] = {};
  funcs::DerivSums<double> ds{};
  double lmax = 0;
  for (int i = 0; i < az.n; ++i) {
    const double v1 = k.az_is_v1 ? az.phi[i] : s, v2 = k.az_is_v1 ? s : az.phi[i];
    funcs::vnor n{};
    funcs::xyz p{};
    funcs::geom_vnor(n, p, *k.word, v1, v2, k.blk.param);
    const funcs::xyz u = {n.x / n.j, n.y / n.j, n.z / n.j};
    funcs::xyz r;
    funcs::rot_body(r, u, k.pitch, k.yaw);
    const double cp = k.turning ? turning_cp(k, p, u) : funcs::newtonian_cp(r.x);
    add_node(a, acc.deriv ? &ds : nullptr, k.blk.x0, p, u, r.x, cp, az.w[i] * n.j);
    lmax = std::max(lmax, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  for (int i = 0; i < 9; ++i) acc.v[i] += a[i] * ws;
  const double l0 = std::fabs(k.blk.x0) + lmax;
  acc.v[9] += a[8] * ws * l0;
  if (acc.deriv) {
    vorix::add_scaled(acc.deriv->ds, ds, ws);
    const double r0 = a[7] * ws;
    double* mag = acc.deriv->mag;
    mag[0] += r0, mag[1] += r0 * l0, mag[2] += r0 * l0 * l0;
  }
}

void add_line(Acc& acc, const Ctx& k, double s, const Line& ln, const AzView& az, double ws) {
  if (az.n == 0) return;
  ++acc.lines;
  if (k.full_shape)
    add_line_full(acc, k, s, az, ws);
  else
    add_line_turned(acc, k, ln, az, ws);
}

// What one rule gives for one block, with the bound of what snapping an arc may have changed.
struct BlockRule {
  Acc acc;
  double snap_area = 0, snap_yz = 0;
};

// Cone, cylinder, circle: one normal, so one arc, on [lo, hi] (a side of v1 = 0 for a cone or
// circle, whose normal turns over there).
void constant_normal(const Ctx& k, const Gauss& g, const AzView& whole, double lo, double hi,
                     BlockRule& out) {
  const Line mid = line_at(k, 0.5 * (lo + hi));
  if (!(mid.j > 0)) return;  // no normal anywhere (a circle facing neither way): nothing visible
  const Vis v = visible(k, mid.ua, mid.ur, kSnap);
  AzNodes arc;
  AzView az = whole;
  if (!(v.kind == Vis::whole && k.full_turn)) {
    azimuth_nodes(k, v, g, arc);
    az = view(arc);
  }

  // A snapped arc: the sliver it added or left out, of half-width acos(|q|) about the tangent
  // azimuth, where |rx| is at most |A + B| + B (1 - cos) of the sliver.
  double sliver = 0, rx_sliver = 0;
  const double b = k.rho_d * std::fabs(mid.ur), a = k.d_axis * mid.ua;
  if (b > 0 && v.kind != Vis::arc && std::fabs(v.q) < 1) {
    const double d = std::acos(std::fabs(v.q));
    sliver = 2 * d;
    rx_sliver = std::fabs(std::fabs(a) - b) + b * (1 - std::cos(d));
  }

  // Along the meridian the loads are polynomials of degree 2 at most (the surface element and
  // the moment arms are linear in s): 3 points, and 2 for the check rule, are exact.
  const Gauss& gm = k.fast ? rule_of(k.check ? 2 : 3) : g;
  const double m = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  double jsum = 0;
  for (int i = 0; i < gm.n; ++i) {
    const double s = m + h * gm.x[i], ws = h * gm.w[i];
    const Line ln = line_at(k, s);
    if (!(ln.j > 0)) continue;
    jsum += ws * ln.j;
    add_line(out.acc, k, s, ln, az, ws);
  }
  out.snap_area += sliver * jsum;
  out.snap_yz += sliver * jsum * rx_sliver;
}

// How a meridian segment is mapped onto the rule's interval.
enum class Map {
  plain,  // w itself
  theta,  // w = end (1 - cos theta), from a cut
  log,    // log w, for pieces graded away from a cut
};

// Gauss over the part [wa, wb] of a meridian segment, in w = dir (s - c0) >= 0 measured from
// c0, with gm along the meridian and g on the azimuth arcs. Map::theta starts the segment at a
// cut and integrates in theta with w = end (1 - cos theta), theta in [0, pi/2]: there the
// azimuth integrals behave like powers of w^(1/2), which this makes analytic. Map::log
// integrates in log w, in which the singularities at the cut (w = 0) and at the pole beyond it
// (w < 0) lie at least pi off the real axis.
void revolved_segment(const Ctx& k, const Gauss& gm, const Gauss& g, const AzView& whole, double c0,
                      double dir, double wa, double wb, Map map, double end, BlockRule& out) {
  if (!(wb > wa)) return;
  double m, h;
  if (map == Map::theta) {
    const double ta = std::acos(std::clamp(1 - wa / end, 0.0, 1.0));
    const double tb = std::acos(std::clamp(1 - wb / end, 0.0, 1.0));
    m = 0.5 * (ta + tb), h = 0.5 * (tb - ta);
  } else if (map == Map::log) {
    const double la = std::log(wa), lb = std::log(wb);
    m = 0.5 * (la + lb), h = 0.5 * (lb - la);
  } else {
    m = 0.5 * (wa + wb), h = 0.5 * (wb - wa);
  }
  // The nodes' s and weights, their sines and cosines many at a time.
  double sv[kMaxPoints], ws[kMaxPoints], cs[kMaxPoints], ss[kMaxPoints];
  const int n = gm.n;
  for (int i = 0; i < n; ++i) ss[i] = m + h * gm.x[i], ws[i] = h * gm.w[i];
  if (map == Map::theta) {  // w = end (1 - cos theta)
    lines::sincos_n(ss, cs, n);
    for (int i = 0; i < n; ++i) ws[i] *= end * ss[i], ss[i] = end * (1 - cs[i]);
  } else if (map == Map::log) {  // w = exp(u), dw = w du
    for (int i = 0; i < n; ++i) ss[i] = std::exp(ss[i]), ws[i] *= ss[i];
  }
  for (int i = 0; i < n; ++i) ss[i] = sv[i] = c0 + dir * ss[i];
  lines::sincos_n(ss, cs, n);
  AzNodes arc;
  for (int i = 0; i < n; ++i) {
    const double s = sv[i];
    const Line ln = line_at(k, s, cs[i], ss[i]);
    if (!(ln.j > 0)) continue;
    const Vis v = visible(k, ln.ua, ln.ur, 0);
    if (v.kind == Vis::none) continue;
    if (v.kind == Vis::whole && k.full_turn) {
      add_line(out.acc, k, s, ln, whole, ws[i]);
    } else {
      azimuth_nodes(k, v, g, arc);
      add_line(out.acc, k, s, ln, view(arc), ws[i]);
    }
  }
}

// The part [wa, wb] of the band's half from the cut -dir e that the block covers, in w =
// dir (s + dir e); false for none, or a sliver at rounding level (a cut within rounding of the
// block's end or of the axial direction), which holds less than the estimates' rounding floor.
bool band_range(const Ctx& k, double lo, double hi, double e, double dir, double& wa, double& wb) {
  const double c0 = -dir * e;
  wa = std::max(0.0, dir > 0 ? lo - c0 : c0 - hi);
  wb = std::min(e, dir > 0 ? hi - c0 : c0 - lo);
  return wb - wa > 1e-14 * (k.s_hi - k.s_lo);
}

// A segment [a, b] beyond the cuts (every line whole or hidden) that is hidden: one line
// decides, as long as the segment stays between the poles.
bool outer_hidden(const Ctx& k, double a, double b) {
  if (!(a >= -0.5 * kPi && b <= 0.5 * kPi)) return false;
  const Line mid = line_at(k, 0.5 * (a + b));
  return visible(k, mid.ua, mid.ur, 0).kind == Vis::none;
}

// A sphere or shoulder of which revolved integrates nothing: its segments beyond the cuts
// hidden, its band empty or a sliver. Decided before the rest of the block's set-up, with
// revolved's own tests, so that its values are exactly the zeros revolved gives.
bool revolved_hidden(const Ctx& k) {
  const double e = k.e, lo = k.s_lo, hi = k.s_hi;
  const auto outer = [&](double a, double b) { return !(b > a) || outer_hidden(k, a, b); };
  if (!outer(lo, std::min(hi, -e)) || !outer(std::max(lo, e), hi)) return false;
  double wa, wb;
  return !(e > 0) ||
         (!band_range(k, lo, hi, e, 1, wa, wb) && !band_range(k, lo, hi, e, -1, wa, wb));
}

// Points for a band piece whose integrand, mapped onto [-1, 1], is analytic inside the ellipse
// with foci -1, 1 through its nearest singularity, of semi-axis sum rho: Gauss-Legendre's error
// falls as rho^(-2n). The main rule aims at 1e-17, the check rule at 1e-11, both with rho taken
// 15% smaller for the growth of the integrand towards the singularity.
int band_points(double rho, bool check) {
  const double r = std::max(1.0 + 1e-9, 0.85 * rho);
  const double want = check ? 11 : 17;  // digits
  const double n = std::ceil(want * std::log(10.0) / (2 * std::log(r)));
  const int main =
      static_cast<int>(std::clamp(std::ceil(17 * std::log(10.0) / (2 * std::log(r))), 6.0, 16.0));
  if (!check) return main;
  return static_cast<int>(std::clamp(n, 4.0, static_cast<double>(main - 2)));
}

// rho of the ellipse through the point (x, y) for the interval [a, b].
double rho_through(double a, double b, double x, double y) {
  const std::complex<double> z((x - 0.5 * (a + b)) / (0.5 * (b - a)), y / (0.5 * (b - a)));
  const std::complex<double> r = std::sqrt(z * z - 1.0);
  return std::max(std::abs(z + r), std::abs(z - r));
}

// One half of the band, from the cut c0 = -dir e towards the equator, where the block covers
// s in [lo, hi]. Its integrand is singular at the cut and, in the complex plane, at the pole
// a distance delta = pi/2 - e beyond it (the tangent in A/B), and at the other cut, 2 e from
// this one: the first piece, of length 3 delta at most, is taken in theta from the cut. With the
// default rules the rest is taken in log w, in pieces of ratio e^4 at most up to e / 4 (where a
// singularity pi off the axis leaves 16 points at 1e-17), then one piece of ratio 4 up to the
// equator (the other cut beyond it); otherwise in pieces that double in length, each as long as
// its distance from the cut.
void band_half(const Ctx& k, const Gauss& g, const AzView& whole, double lo, double hi, double e,
               double dir, BlockRule& out) {
  const double c0 = -dir * e;
  double wa, wb;
  if (!band_range(k, lo, hi, e, dir, wa, wb)) return;
  const double delta = 0.5 * kPi - e;
  // A pole closer than 1e-7 holds too little surface between it and the cut to matter.
  const double first = delta > 1e-7 ? std::min(e, 3 * delta) : e;
  // With the default rules each piece takes the points its nearest singularities ask for.
  const auto points = [&](double rho) -> const Gauss& {
    return k.fast ? rule_of(band_points(rho, k.check)) : g;
  };
  {
    // In theta on [0, pi/2]: the pole at w = -delta, the other cut at w = 2 e.
    const double pole = std::acosh(1 + delta / first), x = 1 - 2 * e / first;
    const double rho = std::min(rho_through(0, 0.5 * kPi, 0, pole),
                                x >= -1 ? rho_through(0, 0.5 * kPi, std::acos(x), 0)
                                        : rho_through(0, 0.5 * kPi, kPi, std::acosh(-x)));
    revolved_segment(k, points(rho), g, whole, c0, dir, wa, std::min(wb, first), Map::theta, first,
                     out);
  }
  if (!(wb > first)) return;
  if (!k.fast) {
    for (double a = first; a < wb; a *= 2)
      revolved_segment(k, g, g, whole, c0, dir, std::max(wa, a), std::min({wb, 2 * a, e}),
                       Map::plain, 0, out);
    return;
  }
  const auto piece = [&](double a, double b) {
    if (!(std::min(wb, b) > std::max(wa, a))) return;
    // In log w: the poles and cuts at w = -delta, -2 delta and -pi, pi off the axis, and the
    // other cut at w = 2 e on it.
    const double la = std::log(a), lb = std::log(b);
    const double rho = std::min(
        {rho_through(la, lb, std::log(delta), kPi), rho_through(la, lb, std::log(2 * delta), kPi),
         rho_through(la, lb, std::log(kPi), kPi), rho_through(la, lb, std::log(2 * e), 0)});
    revolved_segment(k, points(rho), g, whole, c0, dir, std::max(wa, a), std::min(wb, b), Map::log,
                     0, out);
  };
  const double quarter = 0.25 * e;
  double a = first;
  if (quarter > first) {
    const int pieces = static_cast<int>(std::ceil(std::log(quarter / first) / 4));
    const double ratio = std::pow(quarter / first, 1.0 / pieces);
    for (int i = 1; i < pieces; ++i, a *= ratio) piece(a, a * ratio);
    piece(a, quarter);
    a = quarter;
  }
  piece(a, e);
}

// Sphere, shoulder: the arc type changes at s = -e and s = e, e = atan(|(dy, dz)| / |dx|)
// (one cut at s = 0 under axial flow). Between the cuts lies the band of partial arcs, taken in
// its two halves.
void revolved(const Ctx& k, const Gauss& g, const AzView& whole, BlockRule& out) {
  const double e = k.e, lo = k.s_lo, hi = k.s_hi;
  // Outside the band, up to the poles, every line is whole or hidden: a hidden segment costs
  // one line, and with the default rules a whole one as many points as its length needs.
  const auto outer = [&](double a, double b) {
    if (!(b > a) || outer_hidden(k, a, b)) return;
    const bool inside = a >= -0.5 * kPi && b <= 0.5 * kPi;
    const Gauss& gm = k.fast && inside ? rule_of(whole_points(b - a, k.check)) : g;
    revolved_segment(k, gm, g, whole, 0, 1, a, b, Map::plain, 0, out);
  };
  outer(lo, std::min(hi, -e));
  if (e > 0) {
    band_half(k, g, whole, lo, hi, e, 1, out);
    band_half(k, g, whole, lo, hi, e, -1, out);
  }
  outer(std::max(lo, e), hi);
}

// The rule g (and whole on whole turns) on one block; its derivatives into *deriv when given.
BlockRule block_rule(const Ctx& k, const Gauss& g, const AzView& whole, DerivAcc* deriv) {
  BlockRule out;
  lines::Sums lanes;  // cleared when first used
  lines::DerivLanes dlanes;
  out.acc.lanes = &lanes;
  if (deriv) *deriv = {}, out.acc.deriv = deriv, out.acc.dlanes = &dlanes;
  out.acc.frame = {k.blk.x0, k.att.cp, k.att.sp, k.att.cy, k.att.sy, k.along_z};
  switch (k.blk.shape) {
    case Shape::sphere:
    case Shape::shoulder:
      revolved(k, g, whole, out);
      break;
    case Shape::cone:
    case Shape::circle:
      if (k.s_lo < 0 && k.s_hi > 0) {
        constant_normal(k, g, whole, k.s_lo, 0, out);
        constant_normal(k, g, whole, 0, k.s_hi, out);
      } else {
        constant_normal(k, g, whole, k.s_lo, k.s_hi, out);
      }
      break;
    case Shape::cylinder:
      constant_normal(k, g, whole, k.s_lo, k.s_hi, out);
      break;
    case Shape::unknown:
      break;
  }
  if (out.acc.lanes_used) {
    lines::total(lanes, out.acc.v);
    if (deriv) {
      double t[lines::DerivLanes::kSums] = {};
      lines::total(dlanes, t);
      funcs::DerivSums<double> ds;
      const double* v = t;
      for (double& x : ds.n) x = *v++;
      for (double& x : ds.p) x = *v++;
      for (double& x : ds.q) x = *v++;
      vorix::add_scaled(deriv->ds, ds, 1);
      for (double& m : deriv->mag) m += *v++;
    }
  }
  return out;
}

// What a rule gives for a block that does not depend on the centre of gravity: the body-axis
// force, the moment about the nose point and the areas (the other two loads are left 0).
vorix::Sums sums_of(const Acc& a, double sign) {
  vorix::Sums s;
  for (int i = 0; i < 3; ++i) {
    s.force_body[i] = sign * a.v[i];
    s.amomt_0[i] = sign * a.v[3 + i];
  }
  s.area_raw = sign * a.v[6];
  s.area_yz_raw = sign * a.v[7];
  return s;
}

// The raw sums of a block completed about the centre of gravity of `blk` and `frame`: the
// wind-axis force and the moment about the centre of gravity from the body-axis force and the
// moment about the nose point as the sample loop forms them, as the integrals of its per-sample
// terms are.
vorix::Sums completed(const vorix::Block& blk, const vorix::Frame& frame, const vorix::Sums& raw) {
  vorix::Sums s =
      vorix::loads_of(blk, frame, {raw.force_body[0], raw.force_body[1], raw.force_body[2]},
                      {raw.amomt_0[0], raw.amomt_0[1], raw.amomt_0[2]});
  s.area_raw = raw.area_raw;
  s.area_yz_raw = raw.area_yz_raw;
  return s;
}

// Everything of `out` that depends on the centre of gravity, from what the rules gave for each
// block (out.raw and out.raw_check as far as they do not depend on it, out.bounds, and the
// derivatives' sums): the loads, the blocks' values and estimates, the whole body, the record and
// its estimates, and the derivatives.
void reduce(const geoms::Table& t, const std::array<double, 3>& cg, Result& out) {
  const int nb = std::max(t.nblk, 0);
  const double cg_len = std::sqrt(cg[0] * cg[0] + cg[1] * cg[1] + cg[2] * cg[2]);
  const double fscale = 1 / std::fabs(t.area_ref), mscale = fscale / std::fabs(t.len_ref);
  const vorix::Frame frame{out.att, cg[1], cg[2]};
  vorix::BlockValues diff, floor;  // whole body: summed differences and floors
  for (int b = 1; b <= nb; ++b) {
    const Bounds& bd = out.bounds[b];
    // A block without surface, with an empty rectangle or hidden everywhere keeps its zeros; one
    // of an infinite range its NaN values, which no centre of gravity changes.
    if (!bd.integrated) continue;
    const vorix::Block blk = vorix::block_of(t, b, cg);
    out.raw[b] = completed(blk, frame, out.raw[b]);
    out.block[b] = vorix::block_end(out.raw[b], 1, 1, t.area_ref, t.len_ref);
    const vorix::BlockValues v2 =
        bd.checked
            ? vorix::block_end(completed(blk, frame, out.raw_check[b]), 1, 1, t.area_ref, t.len_ref)
            : out.block[b];

    // Error estimates of the block: the rules' difference plus the rounding floor and what a
    // snapped arc may have changed. The floor of a moment about the centre of gravity takes its
    // arms |cg| longer than those from the nose.
    const double ff = kFloor * bd.cp * fscale, fm0 = kFloor * bd.cp_arm * mscale;
    const double fmg = kFloor * (bd.cp_arm + cg_len * bd.cp) * mscale;
    const double fa = kFloor * bd.area;
    vorix::BlockValues& e = out.block_err[b];
    for (std::size_t i = 0; i < e.c.size(); ++i) {
      const double dd = out.block[b].c[i] - v2.c[i];
      const double fl = i >= std::size_t{vorix::coef::cm0x}    ? fm0
                        : i >= std::size_t{vorix::coef::cmcgx} ? fmg
                                                               : ff;
      e.c[i] = std::fabs(dd) + fl;
      diff.c[i] += dd;
      floor.c[i] += fl;
    }
    const double da = out.block[b].area - v2.area, dyz = out.block[b].area_yz - v2.area_yz;
    e.area = std::fabs(da) + fa + bd.snap_area;
    e.area_yz = std::fabs(dyz) + fa + bd.snap_yz;
    diff.area += da, diff.area_yz += dyz;
    floor.area += fa + bd.snap_area, floor.area_yz += fa + bd.snap_yz;
  }

  out.body = vorix::body_totals(out.block, nb);
  out.aeroc = vorix::aeroc_of(out.body);
  vorix::BlockValues err;
  for (std::size_t i = 0; i < err.c.size(); ++i) err.c[i] = std::fabs(diff.c[i]) + floor.c[i];
  out.aeroc_err = vorix::aeroc_of(err);
  // L/D = CL,z / CD: its error from theirs, to first order, plus its own rounding.
  const double ld = out.aeroc[3], cd = out.aeroc[0];
  out.aeroc_err[3] =
      (out.aeroc_err[2] + std::fabs(ld) * out.aeroc_err[0]) / std::fabs(cd) + 4e-16 * std::fabs(ld);
  out.area_err = std::fabs(diff.area) + floor.area;
  out.area_yz_err = std::fabs(diff.area_yz) + floor.area_yz;
  if (out.has_derivatives) derivatives_at(out.deriv_raw, cg, out.deriv, out.deriv_err);
}

// Refuses a shoulder whose arc reaches the axis: Rc + r cos v2 > 0 over its whole range.
void check_shoulder(int b, const Ctx& k) {
  const double r = k.blk.param[0], rc = k.blk.param[1], lo = k.s_lo, hi = k.s_hi;
  // Extremes of cos over [lo, hi]: at the ends, or 1 / -1 where the range holds 0 / pi (mod 2 pi).
  const auto holds = [&](double x) { return std::ceil((lo - x) / kTwoPi) <= (hi - x) / kTwoPi; };
  const double cmax = holds(0) ? 1 : std::max(std::cos(lo), std::cos(hi));
  const double cmin = holds(kPi) ? -1 : std::min(std::cos(lo), std::cos(hi));
  const double tmin = rc + (r >= 0 ? r * cmin : r * cmax);
  if (tmin <= 0)
    throw Unsupported("block " + std::to_string(b) +
                      ": the arc of the shoulder reaches the body axis (Rc + r cos v2 <= 0 on its "
                      "range); its surface "
                      "cannot be integrated");
}

}  // namespace

void integrate(const geoms::Table& t, const Case& c, Result& out, const Options& opt) {
  const int nb = std::max(t.nblk, 0);
  const std::size_t size = static_cast<std::size_t>(nb) + 1;
  out.raw.assign(size, vorix::Sums{});
  out.raw_check.assign(size, vorix::Sums{});
  out.bounds.assign(size, Bounds{});
  out.block.assign(size, vorix::BlockValues{});
  out.block_err.assign(size, vorix::BlockValues{});

  // The two rules; other point counts than 16 and 12 are built here.
  std::unique_ptr<Gauss> own_main, own_check;
  const auto rule = [](int n, std::unique_ptr<Gauss>& own) -> const Gauss& {
    if (n == 16) return kGauss16;
    if (n == 12) return kGauss12;
    own = std::make_unique<Gauss>(gauss_legendre(std::clamp(n, 2, kMaxPoints)));
    return *own;
  };
  const Gauss& main_rule = rule(opt.points, own_main);
  const bool check = opt.check_points > 0;
  const bool fast = opt.points == 16 && (opt.check_points == 12 || opt.check_points == 0);
  // With the default rules the check takes 14 points on the azimuth arcs: 12 leave up to about
  // 1e-9 on an arc of nearly a whole turn (a cone just past its tangency), which the estimate
  // would then report although the main rule is at rounding there.
  const Gauss& check_rule = !check ? main_rule
                            : fast ? rule_of(14)
                                   : rule(opt.check_points, own_check);
  const AzView whole_main = view(kTrapezoid4), whole_check = view(kTrapezoid5);

  const funcs::Attitude att = funcs::attitude(c.pitch, c.yaw);
  // The free-stream direction in body axes: the wind-axis x of each body axis.
  const double d[3] = {funcs::turn(Pt<double>{1, 0, 0}, att.cp, att.sp, att.cy, att.sy).x,
                       funcs::turn(Pt<double>{0, 1, 0}, att.cp, att.sp, att.cy, att.sy).x,
                       funcs::turn(Pt<double>{0, 0, 1}, att.cp, att.sp, att.cy, att.sy).x};
  out.att = att;
  // The free-stream direction split along and across the axis x (element 0) and z (element 1,
  // the vertical cylinder's): the same for every block of that axis, made when first needed.
  struct Flow {
    bool made = false;
    double d_axis = 0, rho_d = 0, e = 0, phi0 = 0, cos_phi0 = 1, sin_phi0 = 0;
  } flow[2];
  const auto flow_of = [&](bool along_z) -> const Flow& {
    Flow& f = flow[along_z ? 1 : 0];
    if (f.made) return f;
    const int ax = along_z ? 2 : 0, bx = along_z ? 0 : 1, cx = along_z ? 1 : 2;
    f.made = true;
    f.d_axis = d[ax];
    f.rho_d = std::sqrt(d[bx] * d[bx] + d[cx] * d[cx]);
    f.e = std::atan2(f.rho_d, std::fabs(f.d_axis));
    f.phi0 = std::atan2(d[cx], d[bx]);
    if (f.rho_d > 0) f.cos_phi0 = d[bx] / f.rho_d, f.sin_phi0 = d[cx] / f.rho_d;
    return f;
  };

  // What is the same for every block is set once; the rest is set anew for each.
  Ctx k;
  k.att = att;
  k.pitch = c.pitch, k.yaw = c.yaw, k.cg_y = c.cg[1], k.cg_z = c.cg[2];
  k.full_shape = opt.full_shape;
  const bool deriv = opt.derivatives;
  Turning turning;
  if (opt.full_shape && (opt.rate[0] != 0 || opt.rate[1] != 0 || opt.rate[2] != 0)) {
    for (int i = 0; i < 3; ++i) turning.d[i] = d[i];
    turning.rate = opt.rate;
    turning.two_over_l = 2 / t.len_ref;
    k.turning = &turning;
  }
  // The derivatives' fields are cleared only when they may hold another case's values, so that
  // without them nothing is added to the cost of a case.
  DerivRaw& draw = out.deriv_raw;
  if (deriv || out.has_derivatives) {
    draw = DerivRaw{};
    out.deriv = out.deriv_err = vorix::Derivs{};
  }
  out.has_derivatives = deriv;
  draw.att = att, draw.area_ref = t.area_ref, draw.len_ref = t.len_ref;
  k.fast = fast;
  for (int b = 1; b <= nb; ++b) {
    k.blk = vorix::block_of(t, b, c.cg);
    k.word = &t.gtype[b];
    k.check = false;
    if (k.blk.shape == Shape::unknown) continue;  // no surface: nothing to integrate
    k.az_is_v1 = k.blk.shape == Shape::sphere || k.blk.shape == Shape::shoulder;
    k.along_z = k.blk.shape == Shape::cylinder && k.blk.param[2] > 0;
    const double m0 = k.az_is_v1 ? k.blk.v2min : k.blk.v1min,
                 m1 = k.az_is_v1 ? k.blk.v2max : k.blk.v1max;
    const double a0 = k.az_is_v1 ? k.blk.v1min : k.blk.v2min,
                 a1 = k.az_is_v1 ? k.blk.v1max : k.blk.v2max;
    if (!std::isfinite(m1 - m0) || !std::isfinite(a1 - a0)) {
      // As the sample loop's parameter area would make them.
      const double nan = std::nan("");
      vorix::Sums s;
      for (int i = 0; i < 3; ++i)
        s.force_xyz[i] = s.force_body[i] = s.amomt_cg[i] = s.amomt_0[i] = nan;
      s.area_raw = s.area_yz_raw = nan;
      out.raw[b] = s;
      if (deriv) {
        vorix::DerivSums ds;
        for (double& x : ds.n) x = nan;
        for (double& x : ds.p) x = nan;
        for (double& x : ds.q) x = nan;
        vorix::add_scaled(draw.body, ds, 1);
      }
      out.block[b] = out.block_err[b] = vorix::block_end(s, 1, 1, t.area_ref, t.len_ref);
      continue;
    }
    if (m0 == m1 || a0 == a1) continue;  // an empty rectangle adds nothing
    const double sign = (m1 > m0 ? 1.0 : -1.0) * (a1 > a0 ? 1.0 : -1.0);
    k.s_lo = std::min(m0, m1), k.s_hi = std::max(m0, m1);
    k.p_lo = std::min(a0, a1), k.p_hi = std::max(a0, a1);
    k.full_turn = k.p_hi - k.p_lo == kTwoPi;
    if (k.p_hi - k.p_lo > 3 * kTwoPi)
      throw Unsupported("block " + std::to_string(b) +
                        ": an azimuth range of more than three turns cannot be integrated");
    if (k.blk.shape == Shape::shoulder) check_shoulder(b, k);
    const Flow& f = flow_of(k.along_z);
    k.d_axis = f.d_axis, k.rho_d = f.rho_d, k.e = f.e;
    k.phi0 = f.phi0, k.cos_phi0 = f.cos_phi0, k.sin_phi0 = f.sin_phi0;
    // A sphere or shoulder hidden everywhere: its values stay the zeros they were given (the
    // full shape functions, for checking, take the full path).
    if (k.az_is_v1 && !k.full_shape && revolved_hidden(k)) continue;

    DerivAcc d1, d2;  // cleared by block_rule when used
    const BlockRule r1 = block_rule(k, main_rule, whole_main, deriv ? &d1 : nullptr);
    out.raw[b] = out.raw_check[b] = sums_of(r1.acc, sign);
    Bounds& bd = out.bounds[b];
    bd.integrated = true;
    if (deriv) {
      vorix::add_scaled(draw.body, d1.ds, sign);
      for (int i = 0; i < 3; ++i) draw.mag[i] += d1.mag[i];
    }
    if (check && r1.acc.lines > 0) {  // with nothing visible both rules give 0
      k.check = true;
      bd.checked = true;
      const BlockRule r2 = block_rule(k, check_rule, whole_check, deriv ? &d2 : nullptr);
      out.raw_check[b] = sums_of(r2.acc, sign);
      if (deriv) {
        vorix::add_scaled(draw.diff, d1.ds, sign);
        vorix::add_scaled(draw.diff, d2.ds, -sign);
      }
    }
    bd.cp = r1.acc.v[8];
    bd.cp_arm = r1.acc.v[9];
    bd.area = std::fabs(r1.acc.v[6]);
    bd.snap_area = r1.snap_area;
    bd.snap_yz = r1.snap_yz;
  }
  reduce(t, c.cg, out);
}

void derivatives_at(const DerivRaw& raw, const std::array<double, 3>& cg, vorix::Derivs& value,
                    vorix::Derivs& err) {
  value = vorix::derivatives_of(raw.body, raw.att, cg, raw.area_ref, raw.len_ref);
  err = vorix::derivatives_of(raw.diff, raw.att, cg, raw.area_ref, raw.len_ref);
  // The rounding floor, from the integrals of |rx| l^k with l + |cg| bounding the arms from the
  // cg: |dCp| <= 4 |rx| for an angle (whose wind-axis forces add the turned force, at most
  // 2 |rx|), (8 / L) |rx| (l + |cg|) for a rate.
  const double g = std::sqrt(cg[0] * cg[0] + cg[1] * cg[1] + cg[2] * cg[2]);
  const double m0 = raw.mag[0], m1 = raw.mag[1] + g * m0,
               m2 = raw.mag[2] + 2 * g * raw.mag[1] + g * g * m0;
  const double fa = 1 / std::fabs(raw.area_ref), l = std::fabs(raw.len_ref), fm = fa / l;
  const double angle_force = kFloor * 6 * m0 * fa, angle_moment = kFloor * 4 * m1 * fm;
  const double rate_force = kFloor * 8 * m1 / l * fa, rate_moment = kFloor * 8 * m2 / l * fm;
  for (auto* a : {&err.dpitch, &err.dyaw})
    for (int i = 0; i < vorix::dcoef::count; ++i)
      (*a)[i] = std::fabs((*a)[i]) + (i >= vorix::dcoef::cmcgx ? angle_moment : angle_force);
  for (auto* a : {&err.dp, &err.dq, &err.dr})
    for (int i = 0; i < vorix::rcoef::count; ++i)
      (*a)[i] = std::fabs((*a)[i]) + (i >= vorix::rcoef::cmx ? rate_moment : rate_force);
}

Result integrate(const geoms::Table& t, const Case& c) {
  Result r;
  integrate(t, c, r);
  return r;
}

void move_cg(const geoms::Table& t, const Result& from, const std::array<double, 3>& cg,
             Result& out) {
  if (&from != &out) out = from;
  reduce(t, cg, out);
}

}  // namespace quad
