// The inner loops of the integrator, with the widest vector instructions the processor has
// (chosen at the first call): the loads summed over the azimuth nodes of one line, and the sines
// and cosines of the nodes. Used by quadrature.cpp only.
#pragma once

namespace quad::lines {

/// What is fixed for a block: the distance of its origin from the nose, the attitude's cosines
/// and sines, and the block's axis (z for a vertical cylinder, x otherwise).
struct Frame {
  double x0, cp, sp, cy, sy;
  bool along_z;
};

/// One line of constant meridian parameter: its meridian values at azimuth 0 (axial and radial
/// unit normal and position), its weight (meridian weight times J) and that weight times a bound
/// of the moment arms on the line.
struct Line {
  double ua, ur, pa, pr, f, fl;
};

/// Running sums per vector lane, kept between lines: the body-axis force, its moment about the
/// nose point, the visible and projected areas, the integral of Cp and of Cp times the arm bound.
/// Not cleared on construction: `sums = {}` clears it.
struct Sums {
  alignas(64) double v[10][8];
};

/// Adds the n azimuth nodes of a line (cosine c, sine s and weight w of each azimuth; the point
/// and unit normal turned about the block's axis) to the running sums.
void add_line(const Frame& f, const Line& ln, const double* c, const double* s, const double* w,
              int n, Sums& sums);

/// The running sums added up over the lanes, added to out[0..9].
void total(const Sums& sums, double* out);

/// For i < n: c[i] = cos x[i], then x[i] = sin x[i]; within 1 ulp of the standard library's.
void sincos_n(double* x, double* c, int n);

}  // namespace quad::lines
