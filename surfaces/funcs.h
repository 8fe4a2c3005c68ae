// Shape surfaces: the point and Jacobian-scaled outward normal of the five block shapes, and the
// attitude rotation from body axes into wind axes. Pure functions, no state.
//
// Body axes: x along the body axis from the nose towards the tail, y and z across. A point is in
// the block's own frame (x from the block origin on the axis). A scaled normal (nx, ny, nz, J) is
// the outward normal scaled so that its length J is the surface area per unit parameter area.
#pragma once

#include <array>
#include <cmath>
#include <string_view>

namespace funcs {

/// A 10-character word of the block table, blank-padded on the right.
struct Word {
  std::array<char, 10> c;
  Word() { c.fill(' '); }
  /// Stores `s` cut to 10 characters or padded with blanks.
  explicit Word(std::string_view s);
  /// The word without its trailing blanks.
  std::string_view trimmed() const;
  /// Exact, case-sensitive equality with trailing blanks ignored.
  bool is(std::string_view w) const { return trimmed() == w; }
};

struct xyz {
  double x, y, z;
};
struct vnor {
  double x, y, z, j;  //!< scaled outward normal and its length J
};

// Surface points from the two surface parameters (v1, v2).
void sph_xyz(xyz& p, double v1, double v2, double r);
void cone_xyz(xyz& p, double v1, double v2, double r, double l, double sigma);
void cylndr_xyz(xyz& p, double v1, double v2, double r, double l, double f);
void circle_xyz(xyz& p, double v1, double v2, double r);
void shldr_xyz(xyz& p, double v1, double v2, double r, double rc);

// Scaled normals from a point of the same shape.
void sph_normal_xyz(vnor& n, const xyz& p);
void cone_normal_xyz(vnor& n, const xyz& p, double r, double l);
void cylndr_normal_xyz(vnor& n, const xyz& p, double r, double l, double f);
void circle_normal_xyz(vnor& n, const xyz& p, double r, double s);
void shldr_normal_xyz(vnor& n, const xyz& p, double rc);

/// Point of the shape named by the first 8 characters of `shape`; an unknown word writes nothing.
void geom_xyz(xyz& p, const Word& shape, double v1, double v2, const std::array<double, 3>& param);
/// Point and scaled normal of the shape named by `shape`; an unknown word writes nothing.
void geom_vnor(vnor& n, xyz& p, const Word& shape, double v1, double v2,
               const std::array<double, 3>& param);

/// Turns v from body axes into wind axes: pitch about y first, then yaw about z. r may be v.
void rot_body(xyz& r, const xyz& v, double pitch, double yaw);

/// The sines and cosines of one attitude, for callers that turn many vectors at it.
struct Attitude {
  double cp, sp, cy, sy;  //!< cos and sin of pitch and of yaw
};
Attitude attitude(double pitch, double yaw);
/// rot_body at a fixed attitude: the same two turns, so the same result to the last bit.
inline void rot_body(xyz& r, const xyz& v, const Attitude& a);

// ---------------------------------------------------------------------------------------------
// Shape kernels: the formulas of every shape, the attitude turn, the Newtonian loads and their
// derivative integrands, for double here and for SIMD vector types in the vector loops. The
// functions above, the sample loops and the integrator are all built on them.

inline double Neg(double a) { return -a; }
inline double Abs(double a) { return std::fabs(a); }
inline double Sqrt(double a) { return std::sqrt(a); }

#include "surfaces/kernels-inl.h"
// After the kernels, whose Pt and moment it uses.
#include "surfaces/derivs-inl.h"

inline void rot_body(xyz& r, const xyz& v, const Attitude& a) {
  const Pt<double> t = turn(Pt<double>{v.x, v.y, v.z}, a.cp, a.sp, a.cy, a.sy);
  r = {t.x, t.y, t.z};
}

}  // namespace funcs
