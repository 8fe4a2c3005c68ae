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
// The layout of a block (its meridian segments and their nodes) is made here; the lines
// themselves, many at a time, by the vector loops of lines.cpp, which find each line's visible
// part and take the azimuth rule on it. Blocks whose azimuth range is not a whole turn, and every
// block when the full shape functions are asked for, take the nodes one by one here instead.
//
// The error estimate. The azimuth rule's error on an arc of half width h is bounded in closed
// form, the integrand being a trigonometric polynomial of degree 3 (lines.h); the trapezoid on a
// whole circle is exact. Along the meridian the loads of cones, cylinders and circles are
// polynomials of degree 2 in the meridian fraction, which their 3 points integrate exactly, and
// on the whole circles of spheres and shoulders between the poles their azimuth integrals are
// trigonometric polynomials of degree 4 in s, whose meridian rule's error is bounded the same
// way (meridian_bound). Only the band of partial arcs (and whole circles beyond the poles, where
// J has a kink) has no such bound: there a check rule with fewer meridian points, on the main
// rule's own layout and azimuth rule, gives the difference. An estimate is the difference plus
// the bounds plus a floor for rounding.
//
// The derivatives' integrand (surfaces/derivs-inl.h) goes through the same rules beside the
// loads. Its sums are of the loads' degrees: 3 in phi (the arm crossed with the normal is of
// degree 1 there), so the 4-point trapezoid stays exact on whole circles and the arcs' bound
// holds; 4 in s on the whole circles of spheres and shoulders; 3 in the meridian fraction on
// cones and circles (the arms times the arms times J), which their 3 points integrate exactly.
// Next to a cut of the band their azimuth integrals carry a term in |s - cut|^(3/2), the loads'
// one in |s - cut|^(5/2): both analytic in theta.
#include "quadrature/quadrature.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "io/angles.h"
#include "quadrature/gauss.h"
#include "quadrature/lines.h"

namespace quad {

namespace {

using funcs::Nor;
using funcs::Pt;
using vorix::Shape;

constexpr double kPi = io::pi;
constexpr double kTwoPi = 6.283185307179586;
using rules::Gauss;
using rules::kMaxPoints;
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

using rules::arc_rule;
using rules::cos_series;
using rules::gauss_legendre;
using rules::kGaussError;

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

// The bound of the error of n-point Gauss-Legendre on a half width h of a trigonometric
// polynomial whose highest frequency is k, per unit of the sum of its coefficients' magnitudes
// (in the exponential basis): 2 h bound_n (k h)^(2n), the 2n-th derivative of cos(k h x) being at
// most (k h)^(2n) and the real and imaginary parts taken apart.
double gauss_bound(int n, double k, double h) {
  return 2 * h * kGaussError.c[n] * std::pow(k * h, 2 * n);
}

constexpr lines::Rule kLines16 = arc_rule(kGauss16);

// Whole-circle lines of a sphere or shoulder: integrated over the azimuth, the loads are
// trigonometric polynomials of degree 4 at most in s (see meridian_bound). n-point Gauss-Legendre
// on a segment of length L has a relative error of at most x^(2n) (n!)^4 / ((2n + 1) ((2n)!)^3),
// x = 6 L (degree 6 for margin): element n of this table is the longest L for which that is 1e-17.
constexpr double kWholeMain[17] = {0,      0,      0,      0.0027, 0.0178, 0.0578,
                                   0.1305, 0.2388, 0.3823, 0.5588, 0.7653, 0.9988,
                                   1.2563, 1.5350, 1.8323, 2.1463, 2.4752};

// The fewest points for a whole-circle segment of length len.
int whole_points(double len) {
  int n = 3;
  while (n < 16 && len > kWholeMain[n]) ++n;
  return n;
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

constexpr Trapezoid kTrapezoid4 = trapezoid(4);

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
  // The azimuth rule on arcs, of both rules (so that their difference is the meridian rules'),
  // as the scalar and the vector loops take it.
  const Gauss* az = nullptr;
  const lines::Rule* az_rule = nullptr;
  // The vector loops take the block: every node from the line's values turned by its azimuth,
  // on a whole turn (others take the full shape functions, as full_shape does).
  bool vector = false;
  lines::Frame frame{};
  // Sphere and shoulder: the segments beyond the cuts below -e and above e are hidden.
  bool hidden_below = false, hidden_above = false;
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

Line line_at(const Ctx& k, double s) {
  if (k.az_is_v1) return line_at(k, s, std::cos(s), std::sin(s));
  return line_at(k, s, 0, 0);  // s is a fraction: no angle
}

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

// Azimuth nodes of a visible arc or of the whole circle inside the block's azimuth range (the
// whole circle of a whole turn takes the trapezoid, not these). Returns the sum over the pieces
// of the bound of g's error on them, per unit of the coefficients of a trigonometric polynomial of
// degree 3 in the azimuth.
double azimuth_nodes(const Ctx& k, const Vis& v, const Gauss& g, AzNodes& a) {
  a.n = 0;
  if (v.kind == Vis::none) return 0;
  if (v.kind == Vis::whole) {
    append_gauss(a, g, k.p_lo, k.p_hi);
    return gauss_bound(g.n, 3, 0.5 * (k.p_hi - k.p_lo));
  }
  if (k.full_turn) {  // the integrand is periodic: the arc itself, wherever it lies
    // The centre is phi0 or phi0 + pi.
    const double sign = v.centre == k.phi0 ? 1.0 : -1.0;
    append_gauss(a, g, v.centre - v.h, v.centre + v.h, sign * k.cos_phi0, sign * k.sin_phi0);
    return gauss_bound(g.n, 3, v.h);
  }
  const double lo = v.centre - v.h, hi = v.centre + v.h;
  const double kmin = std::floor((k.p_lo - hi) / kTwoPi), kmax = std::ceil((k.p_hi - lo) / kTwoPi);
  int pieces = 0;
  double bound = 0;
  for (double m = kmin; m <= kmax && pieces < kMaxPieces; m += 1) {
    const double a0 = std::max(k.p_lo, lo + kTwoPi * m), b0 = std::min(k.p_hi, hi + kTwoPi * m);
    if (b0 > a0) {
      append_gauss(a, g, a0, b0);
      bound += gauss_bound(g.n, 3, 0.5 * (b0 - a0));
      ++pieces;
    }
  }
  return bound;
}

// What one rule gives for one block's derivatives: the sums of their integrand, the integrals of
// |rx| times 1, l0 and l0^2 (l0 the lines' bound of the arms from the nose point).
struct DerivAcc {
  funcs::DerivSums<double> ds;
  double mag[3];
};

// Lines of a sphere or shoulder waiting for the vector loops: meridian parameter and weight.
struct Batch {
  static constexpr int kSize = 256;
  int n = 0;
  alignas(64) double s[kSize];
  alignas(64) double ws[kSize];
};

// What one rule gives for a set of a block's lines: the body-axis force and the moment about the
// nose point (from which the wind-axis force and the moment about the centre of gravity follow),
// the visible and projected areas, the integral of Cp (a bound of every force component) and of
// Cp times a bound of the moment arms, then the integrals of the arcs' error bounds, as
// lines::Sums orders them; with the derivatives their sums. The large members are left
// uninitialised until they are used, so that a block or a case that does not need them does not
// pay for clearing them.
struct Acc {
  double v[lines::Sums::kRows] = {};
  bool deriv_on = false;
  DerivAcc deriv;           // cleared when deriv_on
  bool lanes_used = false;  // lanes (and dlanes) cleared and summed into
  lines::Sums lanes;
  lines::DerivLanes dlanes;
  Batch batch;
};

// The two sets of a block's lines: those whose rules' errors are bounded in closed form (the whole
// circles of spheres and shoulders between the poles, every line of a cone, cylinder or circle),
// and those that the check rule checks (the band of partial arcs, and whole circles beyond the
// poles, where J = R^2 |cos s| has a kink).
enum Set : int { kBounded, kChecked };

// How a meridian segment is mapped onto the rule's interval.
enum class Map {
  plain,  // w itself
  theta,  // w = end (1 - cos theta), from a cut
  log,    // log w, for pieces graded away from a cut
};

// A segment of checked lines as the main rule laid it out (see revolved_segment), for the check
// rule to take again with its own points: rho the ellipse its points come from, 0 where they are
// the rule's own.
struct Segment {
  double c0, dir, wa, wb, end, rho;
  Map map;
};

// Most checked segments of a block: two halves of the band, each of one piece from its cut and
// at most 23 that double in length from 3e-7 up to pi/2, and two segments beyond the poles.
constexpr int kMaxSegments = 64;

// What one rule gives for one block: the sums of each set of lines, the bound of what snapping an
// arc may have changed, and the bound of the meridian rule's error on the bounded whole circles
// per unit of the integrand's coefficients (see meridian_bound), times 1, La and La^2 (La the
// arms' coefficient bound); and the main rule's checked segments.
struct BlockRule {
  Acc acc[2];
  double snap_area = 0, snap_yz = 0;
  double meridian[3] = {};
  int segments = 0;
  Segment segment[kMaxSegments];
};

void use_lanes(Acc& acc) {
  if (acc.lanes_used) return;
  acc.lanes = {}, acc.lanes_used = true;
  if (acc.deriv_on) acc.dlanes = {};
}

// The lines of the batches of accs[0..count-1] through the vector loops in one call, each batch
// padded to whole blocks of lanes.
void flush(const Ctx& k, Acc* const* accs, int count) {
  constexpr int kMax = 3 * Batch::kSize, kBlocks = kMax / lines::kBlock;
  alignas(64) double s[kMax], ws[kMax];
  lines::Sums* sums[kBlocks];
  lines::DerivLanes* deriv[kBlocks];
  int n = 0;
  for (int a = 0; a < count; ++a) {
    Acc& acc = *accs[a];
    Batch& b = acc.batch;
    if (b.n == 0) continue;
    use_lanes(acc);
    for (int i = 0; i < b.n; ++i) s[n + i] = b.s[i], ws[n + i] = b.ws[i];
    const int end = n + (b.n + lines::kBlock - 1) / lines::kBlock * lines::kBlock;
    for (int i = n + b.n; i < end; ++i) s[i] = ws[i] = 0;
    for (int blk = n / lines::kBlock; blk < end / lines::kBlock; ++blk)
      sums[blk] = &acc.lanes, deriv[blk] = &acc.dlanes;
    n = end;
    b.n = 0;
  }
  if (n == 0) return;
  const lines::Revolved shape{k.blk.param[0],
                              k.blk.shape == Shape::shoulder ? k.blk.param[1] : 0.0};
  lines::add_revolved(k.frame, *k.az_rule, shape, s, ws, n, sums,
                      accs[0]->deriv_on ? deriv : nullptr);
}

void flush(const Ctx& k, Acc& acc) {
  Acc* const one[1] = {&acc};
  flush(k, one, 1);
}

// The loads of one visible node with weight w, as the vector loops sum them: Cp, the body-axis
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

// One line by the full shape function and rotation at every node of az, weighted by ws (the
// meridian weight) times J; j is the line's J and bound its arcs' error bound per unit weight.
void add_line_full(Acc& acc, const Ctx& k, double s, const AzView& az, double ws, double j,
                   double bound) {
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
    add_node(a, acc.deriv_on ? &ds : nullptr, k.blk.x0, p, u, r.x, cp, az.w[i] * n.j);
    lmax = std::max(lmax, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  for (int i = 0; i < 9; ++i) acc.v[i] += a[i] * ws;
  const double l0 = std::fabs(k.blk.x0) + lmax;
  acc.v[9] += a[8] * ws * l0;
  const double b0 = bound * ws * j;
  acc.v[10] += b0, acc.v[11] += b0 * l0, acc.v[12] += b0 * l0 * l0;
  if (acc.deriv_on) {
    vorix::add_scaled(acc.deriv.ds, ds, ws);
    const double r0 = a[7] * ws;
    double* mag = acc.deriv.mag;
    mag[0] += r0, mag[1] += r0 * l0, mag[2] += r0 * l0 * l0;
  }
}

// A line of visible part v outside the vector loops: the azimuth nodes of v (the trapezoid on a
// whole turn), each by the full shape functions.
void add_line(Acc& acc, const Ctx& k, double s, const Line& ln, const Vis& v, double ws) {
  if (v.kind == Vis::none) return;
  AzNodes arc;
  AzView az = view(kTrapezoid4);
  double bound = 0;  // the trapezoid is exact
  if (!(v.kind == Vis::whole && k.full_turn)) {
    bound = 0.5 * azimuth_nodes(k, v, *k.az, arc);
    az = view(arc);
  }
  if (az.n == 0) return;
  add_line_full(acc, k, s, az, ws, ln.j, bound);
}

// Cone, cylinder, circle: one normal, so one arc, on [lo, hi] (a side of v1 = 0 for a cone or
// circle, whose normal turns over there), by the main rule g.
void constant_normal(const Ctx& k, const Gauss& g, double lo, double hi, BlockRule& out) {
  const Line mid = line_at(k, 0.5 * (lo + hi));
  if (!(mid.j > 0)) return;  // no normal anywhere (a circle facing neither way): nothing visible
  const Vis v = visible(k, mid.ua, mid.ur, kSnap);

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
  // the moment arms are linear in s), the derivatives' sums of degree 3: 3 points are exact.
  const Gauss& gm = k.fast ? rule_of(3) : g;
  const double m = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  Acc& acc = out.acc[kBounded];
  alignas(64) double pa[kMaxPoints], pr[kMaxPoints], wj[kMaxPoints];
  int n = 0;
  double jsum = 0;
  for (int i = 0; i < gm.n; ++i) {
    const double s = m + h * gm.x[i], ws = h * gm.w[i];
    const Line ln = line_at(k, s);
    if (!(ln.j > 0)) continue;
    jsum += ws * ln.j;
    if (v.kind == Vis::none) continue;  // nothing visible: only the snapped sliver's bound
    if (k.vector) {
      pa[n] = ln.pa, pr[n] = ln.pr, wj[n] = ws * ln.j, ++n;
    } else {
      add_line(acc, k, s, ln, v, ws);
    }
  }
  if (n > 0) {  // the block's one normal on every line, so one arc
    for (int i = n; i % lines::kBlock != 0; ++i) pa[i] = pr[i] = wj[i] = 0;
    use_lanes(acc);
    lines::Frame f = k.frame;
    f.snap = kSnap;
    lines::Sums* sums[kMaxPoints / lines::kBlock];
    lines::DerivLanes* deriv[kMaxPoints / lines::kBlock];
    const int blocks = (n + lines::kBlock - 1) / lines::kBlock;
    for (int blk = 0; blk < blocks; ++blk) sums[blk] = &acc.lanes, deriv[blk] = &acc.dlanes;
    lines::add_lines(f, *k.az_rule, mid.ua, mid.ur, pa, pr, wj, blocks * lines::kBlock, sums,
                     acc.deriv_on ? deriv : nullptr);
  }
  out.snap_area += sliver * jsum;
  out.snap_yz += sliver * jsum * rx_sliver;
}

// The bound of the meridian rule's error (n points, half length h in s) on a segment of whole
// circles of a sphere or shoulder between the poles, per unit of the integrand's coefficients
// (see BlockRule::meridian). There the normal u, the arm crossed with it A, rx and J are each a
// trigonometric polynomial of degree 1 in s and in the azimuth (A's coefficients at most
// La = |x0| + |Rc| in magnitude, J's sum to ||J|| = |r| (|Rc| + |r|)), so every integrand is of
// degree 4 in s; its integral over the azimuth range has coefficients at most the range times
// its own.
void meridian_bound(const Ctx& k, int n, double h, BlockRule& out) {
  const double r = std::fabs(k.blk.param[0]);
  const double rc = k.blk.shape == Shape::shoulder ? std::fabs(k.blk.param[1]) : 0.0;
  const double range = k.full_turn ? kTwoPi : k.p_hi - k.p_lo, la = std::fabs(k.blk.x0) + rc;
  const double m = gauss_bound(n, 4, h) * range * r * (rc + r);
  out.meridian[0] += m, out.meridian[1] += m * la, out.meridian[2] += m * la * la;
}

// Gauss over the part [wa, wb] of a meridian segment, in w = dir (s - c0) >= 0 measured from
// c0, with gm along the meridian, its lines into `set`. Map::theta starts the segment at a cut
// and integrates in theta with w = end (1 - cos theta), theta in [0, pi/2]: there the azimuth
// integrals behave like powers of w^(1/2), which this makes analytic. Map::log integrates in
// log w, in which the singularities at the cut (w = 0) and at the pole beyond it (w < 0) lie at
// least pi off the real axis.
void revolved_segment(const Ctx& k, const Gauss& gm, Set set, double c0, double dir, double wa,
                      double wb, Map map, double end, double rho, BlockRule& out) {
  if (!(wb > wa)) return;
  if (set == kChecked && !k.check && out.segments < kMaxSegments)
    out.segment[out.segments++] = {c0, dir, wa, wb, end, rho, map};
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
  // The nodes' s and weights.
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
  if (set == kBounded) meridian_bound(k, n, h, out);
  Acc& acc = out.acc[set];
  if (k.vector) {  // into the batch, whose lines the vector loops take many at a time
    Batch& b = acc.batch;
    for (int i = 0; i < n; ++i) {
      if (b.n == Batch::kSize) flush(k, acc);
      b.s[b.n] = sv[i], b.ws[b.n] = ws[i], ++b.n;
    }
    return;
  }
  lines::sincos_n(ss, cs, n);
  for (int i = 0; i < n; ++i) {
    const Line ln = line_at(k, sv[i], cs[i], ss[i]);
    if (!(ln.j > 0)) continue;
    add_line(acc, k, sv[i], ln, visible(k, ln.ua, ln.ur, 0), ws[i]);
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

// Which of a sphere's or shoulder's segments beyond the cuts are hidden (an empty one is), into
// k; then whether revolved integrates nothing of it: those segments hidden, its band empty or a
// sliver. Decided before the rest of the block's set-up, with revolved's own tests, so that its
// values are exactly the zeros revolved gives.
bool revolved_hidden(Ctx& k) {
  const double e = k.e, lo = k.s_lo, hi = k.s_hi;
  const auto outer = [&](double a, double b) { return !(b > a) || outer_hidden(k, a, b); };
  k.hidden_below = outer(lo, std::min(hi, -e));
  k.hidden_above = outer(std::max(lo, e), hi);
  if (!k.hidden_below || !k.hidden_above) return false;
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

// rho of the ellipse through the point (x, y) for the interval [a, b]: with z the point mapped
// onto the foci -1 and 1, its semi-major axis is m = (|z - 1| + |z + 1|) / 2 and rho = m +
// sqrt(m^2 - 1).
double rho_through(double a, double b, double x, double y) {
  const double h = 0.5 * (b - a), zx = (x - 0.5 * (a + b)) / h, zy = y / h;
  const double m =
      0.5 * (std::sqrt((zx - 1) * (zx - 1) + zy * zy) + std::sqrt((zx + 1) * (zx + 1) + zy * zy));
  return m + std::sqrt(std::max(0.0, m * m - 1));
}

// One half of the band, from the cut c0 = -dir e towards the equator, where the block covers
// s in [lo, hi], into the checked lines. Its integrand is singular at the cut and, in the complex
// plane, at the pole a distance delta = pi/2 - e beyond it (the tangent in A/B), and at the other
// cut, 2 e from this one: the first piece, of length 3 delta at most, is taken in theta from the
// cut. With the default rules the rest is taken in log w, in pieces of ratio e^4 at most up to
// e / 4 (where a singularity pi off the axis leaves 16 points at 1e-17), then one piece of ratio
// 4 up to the equator (the other cut beyond it); otherwise in pieces that double in length, each
// as long as its distance from the cut.
void band_half(const Ctx& k, const Gauss& g, double lo, double hi, double e, double dir,
               BlockRule& out) {
  const double c0 = -dir * e;
  double wa, wb;
  if (!band_range(k, lo, hi, e, dir, wa, wb)) return;
  const double delta = 0.5 * kPi - e;
  // A pole closer than 1e-7 holds too little surface between it and the cut to matter.
  const double first = delta > 1e-7 ? std::min(e, 3 * delta) : e;
  // With the default rules each piece takes the points its nearest singularities ask for.
  const auto points = [&](double rho) -> const Gauss& {
    return k.fast ? rule_of(band_points(rho, false)) : g;
  };
  {
    // In theta on [0, pi/2]: the pole at w = -delta, the other cut at w = 2 e.
    const double pole = std::acosh(1 + delta / first), x = 1 - 2 * e / first;
    const double rho = std::min(rho_through(0, 0.5 * kPi, 0, pole),
                                x >= -1 ? rho_through(0, 0.5 * kPi, std::acos(x), 0)
                                        : rho_through(0, 0.5 * kPi, kPi, std::acosh(-x)));
    revolved_segment(k, points(rho), kChecked, c0, dir, wa, std::min(wb, first), Map::theta, first,
                     rho, out);
  }
  if (!(wb > first)) return;
  if (!k.fast) {
    for (double a = first; a < wb; a *= 2)
      revolved_segment(k, g, kChecked, c0, dir, std::max(wa, a), std::min({wb, 2 * a, e}),
                       Map::plain, 0, 0, out);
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
    revolved_segment(k, points(rho), kChecked, c0, dir, std::max(wa, a), std::min(wb, b), Map::log,
                     0, rho, out);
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
void revolved(const Ctx& k, const Gauss& g, BlockRule& out) {
  const double e = k.e, lo = k.s_lo, hi = k.s_hi;
  // Outside the band, up to the poles, every line is whole or hidden: a hidden segment costs
  // nothing more, and with the default rules a whole one as many points as its length needs.
  const auto outer = [&](double a, double b, bool hidden) {
    if (!(b > a) || hidden) return;
    const bool inside = a >= -0.5 * kPi && b <= 0.5 * kPi;
    const Gauss& gm = k.fast && inside ? rule_of(whole_points(b - a)) : g;
    revolved_segment(k, gm, inside ? kBounded : kChecked, 0, 1, a, b, Map::plain, 0, 0, out);
  };
  outer(lo, std::min(hi, -e), k.hidden_below);
  if (e > 0) {
    band_half(k, g, lo, hi, e, 1, out);
    band_half(k, g, lo, hi, e, -1, out);
  }
  outer(std::max(lo, e), hi, k.hidden_above);
}

// The check rule g on the checked segments of a sphere or shoulder that the main rule laid out:
// with the default rules a band piece takes the points its ellipse asks for at the check rule's
// aim, every other segment g's.
void revolved_check(const Ctx& k, const Gauss& g, const BlockRule& main, BlockRule& out) {
  for (int i = 0; i < main.segments; ++i) {
    const Segment& sg = main.segment[i];
    const Gauss& gm = k.fast && sg.rho > 0 ? rule_of(band_points(sg.rho, true)) : g;
    revolved_segment(k, gm, kChecked, sg.c0, sg.dir, sg.wa, sg.wb, sg.map, sg.end, sg.rho, out);
  }
}

// Lays out the lines of one block by the meridian rule g, or with `main` (the main rule's
// layout) by the check rule g on its checked lines; the azimuth rule is k.az. The vector loops
// take the lines left in the batches when finish is called.
void lay_out(const Ctx& k, const Gauss& g, bool deriv, BlockRule& out,
             const BlockRule* main = nullptr) {
  for (Acc& a : out.acc) {
    a.deriv_on = deriv;
    if (deriv) a.deriv = {};
  }
  switch (k.blk.shape) {
    case Shape::sphere:
    case Shape::shoulder:
      if (main)
        revolved_check(k, g, *main, out);
      else
        revolved(k, g, out);
      break;
    case Shape::cone:
    case Shape::circle:
      if (main) break;
      if (k.s_lo < 0 && k.s_hi > 0) {
        constant_normal(k, g, k.s_lo, 0, out);
        constant_normal(k, g, 0, k.s_hi, out);
      } else {
        constant_normal(k, g, k.s_lo, k.s_hi, out);
      }
      break;
    case Shape::cylinder:
      if (!main) constant_normal(k, g, k.s_lo, k.s_hi, out);
      break;
    case Shape::unknown:
      break;
  }
}

// The lines left in the batches of the main rule's layout r1 and the check rule's r2 (when
// given) through the vector loops in one call, then every set's lanes added up.
void finish(const Ctx& k, bool deriv, BlockRule& r1, BlockRule* r2) {
  if (k.vector) {
    Acc* const accs[3] = {&r1.acc[kBounded], &r1.acc[kChecked], r2 ? &r2->acc[kChecked] : nullptr};
    flush(k, accs, r2 ? 3 : 2);
  }
  for (BlockRule* r : {&r1, r2}) {
    if (!r) continue;
    for (Acc& a : r->acc) {
      if (!a.lanes_used) continue;
      lines::total(a.lanes, a.v);
      if (!deriv) continue;
      double t[lines::DerivLanes::kRows] = {};
      lines::total(a.dlanes, t);
      funcs::DerivSums<double> ds;
      const double* v = t;
      for (double& x : ds.n) x = *v++;
      for (double& x : ds.p) x = *v++;
      for (double& x : ds.q) x = *v++;
      vorix::add_scaled(a.deriv.ds, ds, 1);
      for (double& m : a.deriv.mag) m += *v++;
    }
  }
}

// The bounds in closed form of a block's rules' errors (BlockRule::meridian and the arcs' in
// Acc::v[10..12]): of the body-axis force and of the moment about the nose point as vectors, of
// the areas, and of each sum of the derivative integrand whose arms come in the power k. Per
// unit of the coefficients: Cp u has at most 2 (|rx| and |u| at most 1 on a line), Cp A 2 l0,
// rx (the projected area) and rx u u 1, rx A u l0 and rx A A l0^2, and the visible area's
// integrand 1 is integrated exactly on an arc; on a whole circle's segment, where rx's
// coefficients in s and the azimuth reach sqrt(2), Cp u J has 4 ||J||, Cp A J 4 La ||J||, J
// ||J||, rx J and rx u u J sqrt(2) ||J||. The vectors have at most three components: a factor
// sqrt(3).
struct RuleBound {
  double force = 0, moment = 0, area = 0, area_yz = 0, deriv[3] = {};
};

RuleBound rule_bound(const BlockRule& r) {
  const double* a = r.acc[kBounded].v;
  const double* c = r.acc[kChecked].v;
  const double z[3] = {a[10] + c[10], a[11] + c[11], a[12] + c[12]};
  const double* m = r.meridian;
  RuleBound b;
  b.force = 6 * z[0] + 7 * m[0];
  b.moment = 7 * z[1] + 7 * m[1];
  b.area = m[0];
  b.area_yz = 2 * z[0] + 1.5 * m[0];
  for (int i = 0; i < 3; ++i) b.deriv[i] = 2 * z[i] + 1.5 * m[i];
  return b;
}

// What a rule gives for a block that does not depend on the centre of gravity (v as Acc::v
// orders it): the body-axis force, the moment about the nose point and the areas (the other two
// loads are left 0).
vorix::Sums sums_of(const double* v, double sign) {
  vorix::Sums s;
  for (int i = 0; i < 3; ++i) {
    s.force_body[i] = sign * v[i];
    s.amomt_0[i] = sign * v[3 + i];
  }
  s.area_raw = sign * v[6];
  s.area_yz_raw = sign * v[7];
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

    // Error estimates of the block: the rules' difference, their bounds in closed form, the
    // rounding floor and what a snapped arc may have changed. The floor and the bound of a moment
    // about the centre of gravity take its arms |cg| longer than those from the nose.
    const double ff = (kFloor * bd.cp + bd.rule_force) * fscale;
    const double fm0 = (kFloor * bd.cp_arm + bd.rule_moment) * mscale;
    const double fmg =
        (kFloor * (bd.cp_arm + cg_len * bd.cp) + bd.rule_moment + cg_len * bd.rule_force) * mscale;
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
    const double fb = fa + bd.rule_area + bd.snap_area, fbyz = fa + bd.rule_yz + bd.snap_yz;
    e.area = std::fabs(da) + fb;
    e.area_yz = std::fabs(dyz) + fbyz;
    diff.area += da, diff.area_yz += dyz;
    floor.area += fb, floor.area_yz += fbyz;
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
  // The check rule's meridian points where the default rules do not choose them by the segment
  // (whole circles beyond the poles): 14.
  const Gauss& check_rule = !check ? main_rule
                            : fast ? rule_of(14)
                                   : rule(opt.check_points, own_check);
  // The azimuth rule of both, as the vector loops take it.
  lines::Rule own_az;
  if (opt.points != 16) own_az = arc_rule(main_rule);
  const lines::Rule& az_rule = opt.points == 16 ? kLines16 : own_az;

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
  k.az = &main_rule, k.az_rule = &az_rule;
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
    if (k.az_is_v1 && revolved_hidden(k) && !k.full_shape) continue;
    k.vector = !k.full_shape && k.full_turn;
    k.frame = {k.blk.x0, k.d_axis, k.rho_d, k.cos_phi0, k.sin_phi0, 0, k.along_z};

    // The main rule on every line; the check rule on the checked lines, where the main rule laid
    // out any, beside the main rule's bounded ones.
    BlockRule r1, r2;
    lay_out(k, main_rule, deriv, r1);
    const bool checked_too = check && r1.segments > 0;
    if (checked_too) {
      k.check = true;
      lay_out(k, check_rule, deriv, r2, &r1);
    }
    finish(k, deriv, r1, checked_too ? &r2 : nullptr);
    const Acc& bounded = r1.acc[kBounded];
    const Acc& checked = r1.acc[kChecked];
    double v1[lines::Sums::kRows];
    for (int i = 0; i < lines::Sums::kRows; ++i) v1[i] = bounded.v[i] + checked.v[i];
    out.raw[b] = out.raw_check[b] = sums_of(v1, sign);
    Bounds& bd = out.bounds[b];
    bd.integrated = true;
    if (deriv) {
      for (const Acc* a : {&bounded, &checked}) {
        vorix::add_scaled(draw.body, a->deriv.ds, sign);
        for (int i = 0; i < 3; ++i) draw.mag[i] += a->deriv.mag[i];
      }
    }
    if (check) {
      const RuleBound rb = rule_bound(r1);
      bd.rule_force = rb.force, bd.rule_moment = rb.moment;
      bd.rule_area = rb.area, bd.rule_yz = rb.area_yz;
      for (int i = 0; i < 3; ++i) draw.bound[i] += rb.deriv[i];
    }
    if (checked_too) {
      bd.checked = true;
      const Acc& again = r2.acc[kChecked];
      double v[lines::Sums::kRows];
      for (int i = 0; i < lines::Sums::kRows; ++i) v[i] = bounded.v[i] + again.v[i];
      out.raw_check[b] = sums_of(v, sign);
      if (deriv) {
        vorix::add_scaled(draw.diff, checked.deriv.ds, sign);
        vorix::add_scaled(draw.diff, again.deriv.ds, -sign);
      }
    }
    bd.cp = v1[8];
    bd.cp_arm = v1[9];
    bd.area = std::fabs(v1[6]);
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
  // The rules' bounds in closed form of each sum, b[k] for those whose arms come in the power k,
  // through the same derivatives: about the cg the arms' powers take |cg| (p - G n, q - p G^T -
  // G (p - G n)^T, each row of G two entries of at most |cg|); an angle's force turns n d' (three
  // entries, |d'| = 1) into wind axes and adds the turn's derivative of n d, at most 18 b[0]; its
  // moments and the rates' take a row of p or q about the cg.
  const double* b = raw.bound;
  const double b1 = b[1] + 2 * g * b[0], b2 = b[2] + 4 * g * b[1] + 4 * g * g * b[0];
  const double angle_force = (kFloor * 6 * m0 + 18 * b[0]) * fa;
  const double angle_moment = (kFloor * 4 * m1 + 7 * b1) * fm;
  const double rate_force = (kFloor * 8 * m1 + 8 * b1) / l * fa;
  const double rate_moment = (kFloor * 8 * m2 + 8 * b2) / l * fm;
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
