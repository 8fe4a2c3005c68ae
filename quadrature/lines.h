// The inner loops of the integrator, with the widest vector instructions the processor has
// (chosen at the first call): the loads and, when asked for, the derivative integrand summed over
// the azimuth nodes of one line, and the sines and cosines of the nodes. Used by quadrature.cpp
// only.
#pragma once

namespace quad::lines {

/// What is fixed for a block: the distance of its origin from the nose, the attitude's cosines
/// and sines, and the block's axis (z for a vertical cylinder, x otherwise).
struct Frame {
  double x0, cp, sp, cy, sy;
  bool along_z;
};

/// One line of constant meridian parameter: its meridian values at azimuth 0 (axial and radial
/// unit normal and position), its weight (meridian weight times J), that weight times a bound of
/// the moment arms on the line, and a bound of the arms from the nose point alone.
struct Line {
  double ua, ur, pa, pr, f, fl, l0;
};

/// Running sums per vector lane, kept between lines: the body-axis force, its moment about the
/// nose point, the visible and projected areas, the integral of Cp and of Cp times the arm bound.
/// Not cleared on construction: `sums = {}` clears it.
struct Sums {
  alignas(64) double v[10][8];
};

/// Running sums per vector lane of the derivative integrand (surfaces/derivs-inl.h): n, p and q,
/// 21 sums in their order, then the integrals of |rx| times 1, l0 and l0^2, l0 the lines' bound of
/// the arms from the nose point. Not cleared on construction.
struct DerivLanes {
  static constexpr int kSums = 24;
  alignas(64) double v[kSums][8];
};

/// Adds the n azimuth nodes of a line (cosine c, sine s and weight w of each azimuth; the point
/// and unit normal turned about the block's axis) to the running sums, and their derivative
/// integrand to `deriv` when it is given.
void add_line(const Frame& f, const Line& ln, const double* c, const double* s, const double* w,
              int n, Sums& sums, DerivLanes* deriv);

/// The running sums added up over the lanes, added to out[0..9].
void total(const Sums& sums, double* out);

/// The same for the derivative integrand's, added to out[0..23].
void total(const DerivLanes& sums, double* out);

/// For i < n: c[i] = cos x[i], then x[i] = sin x[i]; within 1 ulp of the standard library's.
void sincos_n(double* x, double* c, int n);

}  // namespace quad::lines
