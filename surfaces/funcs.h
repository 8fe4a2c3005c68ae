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
inline void rot_body(xyz& r, const xyz& v, const Attitude& a) {
  const double tx = a.cp * v.x + a.sp * v.z, ty = v.y, tz = -a.sp * v.x + a.cp * v.z;
  r.x = a.cy * tx - a.sy * ty;
  r.y = a.sy * tx + a.cy * ty;
  r.z = tz;
}

// ---------------------------------------------------------------------------------------------
// Shape kernels. The formulas of every shape, written once for any value type T that has + - * /
// and the helpers Neg, Abs and Sqrt (double here; a SIMD vector type in the vector kernel). They
// take the sines and cosines of the angle parameters, so a caller evaluates each of them once.
// The functions above and the sample loop are both built on them.

inline double Neg(double a) { return -a; }
inline double Abs(double a) { return std::fabs(a); }
inline double Sqrt(double a) { return std::sqrt(a); }

template <class T>
struct Pt {
  T x, y, z;
};
template <class T>
struct Nor {
  T x, y, z, j;
};

/// Sphere of radius r about the origin; v1 azimuth (c1, s1), v2 latitude (c2, s2).
template <class T>
inline Pt<T> sph_point(T r, T c1, T s1, T c2, T s2) {
  return {r * s2, r * c1 * c2, r * s1 * c2};
}
template <class T>
inline Nor<T> sph_normal(const Pt<T>& p) {
  const T rho = Sqrt(p.y * p.y + p.z * p.z);
  const T nx = p.x * rho, ny = p.y * rho, nz = p.z * rho;
  return {nx, ny, nz, Sqrt(nx * nx + ny * ny + nz * nz)};
}

/// Cone of base radius r and axial length l, apex at the origin, placement sign sigma; v1 the
/// fraction of the generator from the apex, v2 the azimuth (c2, s2).
template <class T>
inline Pt<T> cone_point(T r, T l, T sigma, T v1, T c2, T s2) {
  return {sigma * l * v1, r * v1 * c2, r * v1 * s2};
}
template <class T>
inline Nor<T> cone_normal(const Pt<T>& p, T r, T l) {
  const T nx = Neg(r * r * (p.x / l)), ny = p.y * l, nz = p.z * l;
  return {nx, ny, nz, Sqrt(nx * nx + ny * ny + nz * nz)};
}

/// Cylinder of radius r and length l; along x (along_z false) or along z; v1 the fraction of the
/// length, v2 the azimuth (c2, s2).
template <class T>
inline Pt<T> cylndr_point(bool along_z, T r, T l, T v1, T c2, T s2) {
  if (along_z) return {r * c2, r * s2, l * v1};
  return {l * v1, r * c2, r * s2};
}
template <class T>
inline Nor<T> cylndr_normal(bool along_z, const Pt<T>& p, T l, T zero) {
  if (along_z) {
    const T nx = p.x * l, ny = p.y * l;
    return {nx, ny, zero, Sqrt(nx * nx + ny * ny)};
  }
  const T ny = p.y * l, nz = p.z * l;
  return {zero, ny, nz, Sqrt(ny * ny + nz * nz)};
}

/// Flat circle of radius r in the plane x = 0, facing sign s; v1 the fraction of the radius,
/// v2 the azimuth (c2, s2).
template <class T>
inline Pt<T> circle_point(T r, T v1, T c2, T s2, T zero) {
  return {zero, r * v1 * c2, r * v1 * s2};
}
template <class T>
inline Nor<T> circle_normal(const Pt<T>& p, T r, T s, T zero) {
  const T nx = s * r * Sqrt(p.y * p.y + p.z * p.z);
  return {nx, zero, zero, Abs(nx)};
}

/// Shoulder: the torus of tube radius r whose centre circle has radius rc in the plane x = 0;
/// v1 the azimuth (c1, s1), v2 the angle along the arc (c2, s2).
template <class T>
inline Pt<T> shldr_point(T r, T rc, T c1, T s1, T c2, T s2) {
  const T t = rc + r * c2;
  return {r * s2, t * c1, t * s1};
}
template <class T>
inline Nor<T> shldr_normal(const Pt<T>& p, T rc) {
  const T rho = Sqrt(p.y * p.y + p.z * p.z);
  const T d = rho - rc;
  const T nx = p.x * rho, ny = p.y * d, nz = p.z * d;
  return {nx, ny, nz, Sqrt(nx * nx + ny * ny + nz * nz)};
}

}  // namespace funcs
