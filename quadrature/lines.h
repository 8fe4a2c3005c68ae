// The inner loops of the integrator, with the widest vector instructions the processor has
// (chosen at the first call): many lines of constant meridian parameter of one block at once, one
// line per vector lane, each line's visible part and the azimuth rule on it inside the loop, and
// the sines and cosines of many angles. Used by quadrature.cpp, and by the benchmark of the loop.
//
// On a line the unit normal is (ua, ur cos phi, ur sin phi) about the block's axis and the
// wind-axis x of it is rx = A - B cos t with A = d_axis ua, B = rho_d |ur| and t the azimuth from
// the line's most exposed one, phi_c (phi0 where ur < 0, phi0 + pi otherwise). The visible part
// is nothing, the whole circle or the arc |t| < h = acos(A / B), and every integrand depends on t
// only through cos t, times 1, cos phi or sin phi (and their products, for the derivatives). The
// rules' nodes lie in pairs at +-t about phi_c, so each pair is taken at once: cos phi + its
// mirror = 2 cos phi_c cos t, sin phi likewise, and the odd parts cancel exactly.
//
// Every instruction set makes the same operations in the same order: lines are taken in blocks
// of kBlock, line i of a call into the running sums of lane i mod kBlock (a narrower target takes
// a block in parts), nothing is fused, and the lanes are added up in one fixed order. The results
// are the same bits on every target.
#pragma once

namespace quad::lines {

/// Lines per block of lanes; the running sums hold one value per lane of a block.
constexpr int kBlock = 8;

/// Most Gauss-Legendre points on an arc.
constexpr int kMaxRule = 128;

/// What is fixed for the lines of a block: the distance of its origin from the nose, the free
/// stream split along the block's axis (z for a vertical cylinder, x otherwise) and across it
/// (magnitude rho_d from the azimuth phi0), how near to a tangency (|A / B| = 1) a line is taken
/// as the whole circle or nothing.
struct Frame {
  double x0;
  double d_axis, rho_d, cos_phi0, sin_phi0;
  double snap;
  bool along_z;
};

/// The rule on an arc |t| < h: the Gauss-Legendre nodes h x_j (x_j > 0, j < half) and -h x_j with
/// weight h w_j each, and t = 0 with weight h w_mid when n is odd; w_sum the sum of all n weights.
/// The error of n-point Gauss on a trigonometric polynomial of degree 3 in t over the arc is at
/// most h bound (3 h)^(2n) times twice the sum of the magnitudes of its coefficients (the Gauss
/// error term with the 2n-th derivative of cos(k t) at most (k h)^(2n)); `bound` is
/// 2^(2n+1) (n!)^4 / ((2n + 1) ((2n)!)^3). The whole circle takes the 4-point periodic trapezoid
/// from phi_c, which is exact for that degree.
struct Rule {
  int n, half;
  double x[kMaxRule / 2], w[kMaxRule / 2];
  double w_mid, w_sum;
  double bound;
};

/// Running sums per lane, kept over many calls: the body-axis force, its moment about the nose
/// point, the visible and projected areas, the integral of Cp and of Cp times the lines' bound of
/// the moment arms from the nose point, then the arcs' error bounds: the integrals of
/// h bound (3 h)^(2n) times 1, l0 and l0^2 (l0 the bound of the arms from the nose point). Not
/// cleared on construction: `sums = {}` clears it.
struct Sums {
  static constexpr int kRows = 13;
  alignas(64) double v[kRows][kBlock];
};

/// Running sums per lane of the derivative integrand (surfaces/derivs-inl.h): n, p and q, 21 sums
/// in their order, then the integrals of |rx| times 1, l0 and l0^2. Not cleared on construction.
struct DerivLanes {
  static constexpr int kRows = 24;
  alignas(64) double v[kRows][kBlock];
};

/// A sphere (rc = 0) or shoulder of arc radius r whose arc centre lies rc from the axis: at
/// meridian angle s the point (r sin s, rc + r cos s) and the unit normal sign(r) (sin s, cos s) at
/// azimuth 0, J = |r| |rc + r cos s|.
struct Revolved {
  double r, rc;
};

/// Adds the lines at s[i] with meridian weights ws[i], i < n, of a sphere or shoulder to running
/// sums: n is a multiple of kBlock, lines of weight 0 are left out, and block k of kBlock lines
/// goes into *sums[k] (and its derivative integrand into *deriv[k] when deriv is given).
void add_revolved(const Frame& f, const Rule& rule, const Revolved& shape, const double* s,
                  const double* ws, int n, Sums* const* sums, DerivLanes* const* deriv);

/// The same for lines of one unit normal (ua, ur) at azimuth 0, points (pa[i], pr[i]) and
/// weights wj[i] (meridian weight times J).
void add_lines(const Frame& f, const Rule& rule, double ua, double ur, const double* pa,
               const double* pr, const double* wj, int n, Sums* const* sums,
               DerivLanes* const* deriv);

/// The running sums added up over the lanes in a fixed order, added to out[0..kRows-1].
void total(const Sums& sums, double* out);

/// The same for the derivative integrand's, added to out[0..23].
void total(const DerivLanes& sums, double* out);

/// For i < n: c[i] = cos x[i], then x[i] = sin x[i]; within 1 ulp of the standard library's, the
/// same bits on every instruction set.
void sincos_n(double* x, double* c, int n);

}  // namespace quad::lines
