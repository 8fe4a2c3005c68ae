// The formulas of the five shapes, of the attitude turn and of the Newtonian loads, written once
// for any value type T that has + - * / and the helpers Neg, Abs and Sqrt: double in funcs, a
// SIMD vector type in the vector sample loop and the integrator's lines. The shape kernels take the
// sines and cosines of the angle parameters, so a caller evaluates each of them once.
//
// No include guard, on purpose: this file is included inside a namespace, once in funcs by
// funcs.h and once per instruction set by aero/simd.cpp. A template is compiled with the
// instruction set in force where it is defined, so each target of the vector loop needs its own
// copy of the definitions; the text stays one. The file includes nothing and opens no namespace.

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
/// The scaled normal n = (-r^2 (x / l), y l, z l) from the axial component nx and the point.
template <class T>
inline Nor<T> cone_normal_of(T nx, const Pt<T>& p, T l) {
  const T ny = p.y * l, nz = p.z * l;
  return {nx, ny, nz, Sqrt(nx * nx + ny * ny + nz * nz)};
}
/// One point at a time: nx = -(r^2 (x / l)).
template <class T>
inline Nor<T> cone_normal(const Pt<T>& p, T r, T l) {
  return cone_normal_of(Neg(r * r * (p.x / l)), p, l);
}
/// The sample loops, many points of one block: nx = k x with k = cone_factor(r, l) = -(r^2 / l)
/// computed once per block, so that no sample divides. Within 2 ulps of cone_normal's nx.
template <class T>
inline T cone_factor(T r, T l) {
  return Neg(r * r / l);
}
template <class T>
inline Nor<T> cone_normal_block(const Pt<T>& p, T k, T l) {
  return cone_normal_of(k * p.x, p, l);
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

// ---------------------------------------------------------------------------------------------
// Unit normals and surface elements in closed form, for the sample loops: the scaled normal of
// each shape above divided by its length by hand, so that a sample takes no square root and no
// division. Each holds where the dimensions fix the signs that the division would otherwise
// find, as stated with it (positive radii, v1 >= 0 on a cone and a circle, a shoulder whose
// surface stays off the axis); the loops check that once per block. Where J = 0 (a cone's apex,
// a circle's centre) the unit normal stays defined here, and the loops find the sample hidden by
// its J.

/// A unit outward normal u and the surface element J, the area per unit parameter area.
template <class T>
struct Unit {
  T x, y, z, j;
};

/// Sphere of radius r > 0: u = (s2, c1 c2, s1 c2), the point over r; J = r^2 |c2|.
template <class T>
inline Unit<T> sph_unit(T r2, T c1, T s1, T c2, T s2) {
  return {s2, c1 * c2, s1 * c2, r2 * Abs(c2)};
}

/// Cone of radius r > 0, length l != 0 and placement sign sigma, on v1 >= 0: u = (a, b c2, b s2)
/// and J = v1 g, with a = -r sigma / h, b = l / h, g = r h and h = sqrt(r^2 sigma^2 + l^2) fixed
/// per block.
template <class T>
struct ConeUnit {
  T a, b, g;
};
template <class T>
inline ConeUnit<T> cone_unit_of(T r, T l, T sigma) {
  const T rs = r * sigma;
  const T h = Sqrt(rs * rs + l * l);
  return {Neg(rs) / h, l / h, r * h};
}
template <class T>
inline Unit<T> cone_unit(const ConeUnit<T>& k, T v1, T c2, T s2) {
  return {k.a, k.b * c2, k.b * s2, v1 * k.g};
}

/// Cylinder of radius r > 0 and length l > 0 along x: u = (0, c2, s2); along z: u = (c2, s2, 0).
/// J = r l, fixed per block.
template <class T>
inline Unit<T> cylndr_unit(bool along_z, T rl, T c2, T s2, T zero) {
  if (along_z) return {c2, s2, zero, rl};
  return {zero, c2, s2, rl};
}

/// Circle of radius r > 0 facing s = +-1, on v1 >= 0: u = (s, 0, 0), J = r^2 v1.
template <class T>
inline Unit<T> circle_unit(T r2, T s, T v1, T zero) {
  return {s, zero, zero, r2 * v1};
}

/// Shoulder of arc radius r > 0 whose distance from the axis t = rc + r c2 is not negative:
/// u = (s2, c1 c2, s1 c2), the direction from the arc-centre circle; J = r t.
template <class T>
inline Unit<T> shldr_unit(T r, T rc, T c1, T s1, T c2, T s2) {
  return {s2, c1 * c2, s1 * c2, r * (rc + r * c2)};
}

/// Newtonian pressure coefficient of a surface element whose unit outward normal has the
/// wind-axis x component rx < 0: 2 sin^2 of its inclination to the flow, as (2 rx) rx.
template <class T>
inline T newtonian_cp(T rx) {
  return (rx + rx) * rx;
}

/// Newtonian pressure force of a surface element of unit area: -cp v along the unit outward
/// normal v, in the axes v is given in (body axes for the force, wind axes for the point files).
template <class T>
inline Pt<T> pressure_force(const Pt<T>& v, T cp) {
  const T ncp = Neg(cp);
  return {ncp * v.x, ncp * v.y, ncp * v.z};
}

/// The moment arm x f of a force f about the point that the arm starts from.
template <class T>
inline Pt<T> moment(const Pt<T>& arm, const Pt<T>& f) {
  return {arm.y * f.z - arm.z * f.y, arm.z * f.x - arm.x * f.z, arm.x * f.y - arm.y * f.x};
}

/// v turned from body axes into wind axes at the attitude (cp, sp, cy, sy), the cosines and
/// sines of pitch and yaw: pitch about y first, then yaw about z.
template <class T>
inline Pt<T> turn(const Pt<T>& v, T cp, T sp, T cy, T sy) {
  const T tx = cp * v.x + sp * v.z, tz = Neg(sp) * v.x + cp * v.z;
  return {cy * tx - sy * v.y, sy * tx + cy * v.y, tz};
}
