// The derivative integrands of the Newtonian loads and the derivatives of the attitude turn,
// written once for any value type T, as kernels-inl.h is and after it: double in funcs, a SIMD
// vector type in the integrator's lines.
//
// On the faces the stream meets, Cp = 2 rx^2 with rx = d.u, d the free-stream direction in body
// axes and u the unit outward normal. Cp and its first derivative vanish on the shadow line, so
// the motion of that line adds nothing to a first derivative: every first derivative of the loads
// is an integral over today's visible set. All of them come from three sums of rx times a
// quadratic form in u and in A = a x u (a the moment arm from the nose point), each point
// weighted by its surface element w:
//
//   n = sum w rx u u^T,   p = sum w rx A u^T,   q = sum w rx A A^T.
//
// The loads are F = -2 n d and M0 = -2 p d; their derivatives with respect to an attitude angle,
// whose d' = dd/dangle, are -4 n d' and -4 p d'; those with respect to the body's rates about a
// centre of gravity g follow from the arms measured from g, whose sums are n, p - G n and
// q - p G^T - G (p - G n)^T with G v = g x v (aero/derivs.h). On a line of constant meridian
// parameter of a body of revolution A is of degree 1 in the azimuth (its axial component is 0),
// so each sum's integrand is of degree 3 there, as that of the loads.
//
// No include guard, on purpose: included after kernels-inl.h wherever that is, for the same
// reason (see there). The file includes nothing and opens no namespace.

/// The sums of one block (or one line, one sample) of the derivative integrand. Element order:
/// n and q are symmetric, xx, xy, xz, yy, yz, zz; p is row by row (A_x u_x, A_x u_y, ...).
template <class T>
struct DerivSums {
  T n[6];
  T p[9];
  T q[6];
};

/// Adds one visible point to s: u its unit outward normal and a its arm from the nose point, in
/// body axes, rxw the wind-axis x of u times the point's weight. A point with rxw = 0 adds
/// nothing when u and a are finite.
template <class T>
inline void add_deriv_terms(DerivSums<T>& s, const Pt<T>& u, const Pt<T>& a, T rxw) {
  const Pt<T> m = moment(a, u);  // A = a x u
  const T ux = rxw * u.x, uy = rxw * u.y, uz = rxw * u.z;
  s.n[0] = s.n[0] + ux * u.x;
  s.n[1] = s.n[1] + ux * u.y;
  s.n[2] = s.n[2] + ux * u.z;
  s.n[3] = s.n[3] + uy * u.y;
  s.n[4] = s.n[4] + uy * u.z;
  s.n[5] = s.n[5] + uz * u.z;
  const T mx = rxw * m.x, my = rxw * m.y, mz = rxw * m.z;
  s.p[0] = s.p[0] + mx * u.x;
  s.p[1] = s.p[1] + mx * u.y;
  s.p[2] = s.p[2] + mx * u.z;
  s.p[3] = s.p[3] + my * u.x;
  s.p[4] = s.p[4] + my * u.y;
  s.p[5] = s.p[5] + my * u.z;
  s.p[6] = s.p[6] + mz * u.x;
  s.p[7] = s.p[7] + mz * u.y;
  s.p[8] = s.p[8] + mz * u.z;
  s.q[0] = s.q[0] + mx * m.x;
  s.q[1] = s.q[1] + mx * m.y;
  s.q[2] = s.q[2] + mx * m.z;
  s.q[3] = s.q[3] + my * m.y;
  s.q[4] = s.q[4] + my * m.z;
  s.q[5] = s.q[5] + mz * m.z;
}

/// The derivative of turn(v, cp, sp, cy, sy) with respect to pitch.
template <class T>
inline Pt<T> turn_dpitch(const Pt<T>& v, T cp, T sp, T cy, T sy) {
  const T tx = cp * v.x + sp * v.z, tz = Neg(sp) * v.x + cp * v.z;
  return {cy * tz, sy * tz, Neg(tx)};
}

/// The derivative of turn(v, cp, sp, cy, sy) with respect to yaw.
template <class T>
inline Pt<T> turn_dyaw(const Pt<T>& v, T cp, T sp, T cy, T sy, T zero) {
  const T tx = cp * v.x + sp * v.z;
  return {Neg(sy * tx + cy * v.y), cy * tx - sy * v.y, zero};
}
