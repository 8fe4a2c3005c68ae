// The integrator's inner loops, compiled once per instruction set (foreach_target.h re-includes
// this file); the first call picks the best one the processor has. The loads are those of the
// sample loop for a visible point: Cp from the shape kernels' newtonian_cp of the wind-axis x of
// the unit normal (the kernels' turn), the body-axis force, its moment about the nose point. The
// derivative integrand is the kernels' add_deriv_terms of the same normal, arm and rx.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "quadrature/lines.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>

#include "aero/sincos-inl.h"
#include "quadrature/lines.h"

HWY_BEFORE_NAMESPACE();
namespace quad {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The shape kernels and the attitude turn, compiled for this instruction set.
namespace kern {
#include "surfaces/kernels-inl.h"
// After the kernels, whose Pt and moment it uses.
#include "surfaces/derivs-inl.h"
}  // namespace kern

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

// Room for one vector of doubles on any target, for the tails of the loops.
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// A node's unit normal, its arm from the nose point and the wind-axis x of the normal, all in
// body axes, from the line's meridian values turned by the node's azimuth (c, s).
struct Geometry {
  kern::Pt<V> u, arm;
  V rx;
};

template <bool AlongZ>
HWY_INLINE Geometry NodeGeometry(const lines::Frame& f, const lines::Line& ln, V c, V s) {
  const D d;
  const V ua = hn::Set(d, ln.ua), ur = hn::Set(d, ln.ur);
  const V pa = hn::Set(d, ln.pa), pr = hn::Set(d, ln.pr);
  kern::Pt<V> u, p;
  if constexpr (AlongZ) {
    u = {hn::Mul(ur, c), hn::Mul(ur, s), ua};
    p = {hn::Mul(pr, c), hn::Mul(pr, s), pa};
  } else {
    u = {ua, hn::Mul(ur, c), hn::Mul(ur, s)};
    p = {pa, hn::Mul(pr, c), hn::Mul(pr, s)};
  }
  const V rx =
      kern::turn(u, hn::Set(d, f.cp), hn::Set(d, f.sp), hn::Set(d, f.cy), hn::Set(d, f.sy)).x;
  return {u, {hn::Add(hn::Set(d, f.x0), p.x), p.y, p.z}, rx};
}

template <bool AlongZ>
HWY_INLINE void Node(const lines::Frame& f, const lines::Line& ln, V c, V s, V w, V* a) {
  const Geometry g = NodeGeometry<AlongZ>(f, ln, c, s);
  const V cp = kern::newtonian_cp(g.rx);
  const kern::Pt<V> fb = kern::pressure_force(g.u, cp);  // body axes
  const kern::Pt<V> m = kern::moment(g.arm, fb);         // about the nose
  a[0] = hn::Add(a[0], hn::Mul(fb.x, w));
  a[1] = hn::Add(a[1], hn::Mul(fb.y, w));
  a[2] = hn::Add(a[2], hn::Mul(fb.z, w));
  a[3] = hn::Add(a[3], hn::Mul(m.x, w));
  a[4] = hn::Add(a[4], hn::Mul(m.y, w));
  a[5] = hn::Add(a[5], hn::Mul(m.z, w));
  a[6] = hn::Add(a[6], w);
  a[7] = hn::Sub(a[7], hn::Mul(w, g.rx));
  a[8] = hn::Add(a[8], hn::Mul(cp, w));
}

// The derivative integrand of a node whose weight w already holds the line's.
template <bool AlongZ>
HWY_INLINE void DerivNode(const lines::Frame& f, const lines::Line& ln, V c, V s, V w,
                          kern::DerivSums<V>& ds) {
  const Geometry g = NodeGeometry<AlongZ>(f, ln, c, s);
  kern::add_deriv_terms(ds, g.u, g.arm, hn::Mul(g.rx, w));
}

// Every sum of a DerivSums, in the order of lines::DerivLanes.
template <class F>
HWY_INLINE void ForEachSum(kern::DerivSums<V>& ds, F f) {
  int k = 0;
  for (V& v : ds.n) f(v, k++);
  for (V& v : ds.p) f(v, k++);
  for (V& v : ds.q) f(v, k++);
}

// The nodes of a line, whole vectors from c, s, w, the last ones from aligned copies whose lanes
// past them have weight 0: node(c, s, w) for each vector.
template <class F>
HWY_INLINE void ForEachVector(const double* c, const double* s, const double* w, int n, F node) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  int i = 0;
  for (; i + lanes <= n; i += lanes)
    node(hn::LoadU(d, c + i), hn::LoadU(d, s + i), hn::LoadU(d, w + i));
  if (i < n) {
    HWY_ALIGN double tc[kMaxLanes], ts[kMaxLanes], tw[kMaxLanes];
    for (int j = 0; j < lanes; ++j) {
      const bool in = i + j < n;
      tc[j] = in ? c[i + j] : 0;
      ts[j] = in ? s[i + j] : 0;
      tw[j] = in ? w[i + j] : 0;
    }
    node(hn::Load(d, tc), hn::Load(d, ts), hn::Load(d, tw));
  }
}

template <bool AlongZ, bool Deriv>
HWY_INLINE void Line(const lines::Frame& f, const lines::Line& ln, const double* c, const double* s,
                     const double* w, int n, lines::Sums& sums, lines::DerivLanes* deriv) {
  const D d;
  V a[9];
  for (V& v : a) v = hn::Zero(d);
  ForEachVector(c, s, w, n, [&](V vc, V vs, V vw) { Node<AlongZ>(f, ln, vc, vs, vw, a); });
  // The line's sums times its weight, into the running sums; Cp also times the arm bound.
  const V lf = hn::Set(d, ln.f);
  for (int m = 0; m < 9; ++m)
    hn::Store(hn::Add(hn::Load(d, sums.v[m]), hn::Mul(a[m], lf)), d, sums.v[m]);
  hn::Store(hn::Add(hn::Load(d, sums.v[9]), hn::Mul(a[8], hn::Set(d, ln.fl))), d, sums.v[9]);
  if constexpr (Deriv) {
    // A pass of its own, straight into the running sums with the line's weight in each node's,
    // so that its 21 sums stay in registers.
    kern::DerivSums<V> ds;
    ForEachSum(ds, [&](V& v, int k) { v = hn::Load(d, deriv->v[k]); });
    ForEachVector(c, s, w, n,
                  [&](V vc, V vs, V vw) { DerivNode<AlongZ>(f, ln, vc, vs, hn::Mul(vw, lf), ds); });
    ForEachSum(ds, [&](V& v, int k) { hn::Store(v, d, deriv->v[k]); });
    // |rx| times the powers of the arm bound, for the rounding floor.
    const V r0 = hn::Mul(a[7], lf), l0 = hn::Set(d, ln.l0);
    const V r1 = hn::Mul(r0, l0), r2 = hn::Mul(r1, l0);
    hn::Store(hn::Add(hn::Load(d, deriv->v[21]), r0), d, deriv->v[21]);
    hn::Store(hn::Add(hn::Load(d, deriv->v[22]), r1), d, deriv->v[22]);
    hn::Store(hn::Add(hn::Load(d, deriv->v[23]), r2), d, deriv->v[23]);
  }
}

void AddLine(const lines::Frame& f, const lines::Line& ln, const double* c, const double* s,
             const double* w, int n, lines::Sums& sums, lines::DerivLanes* deriv) {
  if (deriv) {
    if (f.along_z)
      Line<true, true>(f, ln, c, s, w, n, sums, deriv);
    else
      Line<false, true>(f, ln, c, s, w, n, sums, deriv);
  } else if (f.along_z) {
    Line<true, false>(f, ln, c, s, w, n, sums, deriv);
  } else {
    Line<false, false>(f, ln, c, s, w, n, sums, deriv);
  }
}

// Rows 0..m-1 of running sums added up over the lanes, added to out[0..m-1].
HWY_INLINE void SumRows(const double (*rows)[8], int m, double* out) {
  const D d;
  for (int i = 0; i < m; ++i) out[i] += hn::GetLane(hn::SumOfLanes(d, hn::Load(d, rows[i])));
}

void Total(const lines::Sums& sums, double* out) { SumRows(sums.v, 10, out); }

void TotalDeriv(const lines::DerivLanes& sums, double* out) {
  SumRows(sums.v, lines::DerivLanes::kSums, out);
}

void SinCosN(double* x, double* c, int n) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
    V vs, vc;
    vorix::HWY_NAMESPACE::SinCos(d, hn::LoadU(d, x + i), vs, vc);
    hn::StoreU(vs, d, x + i);
    hn::StoreU(vc, d, c + i);
  }
  if (i < n) {  // the last angles, through aligned copies
    HWY_ALIGN double tx[kMaxLanes], tc[kMaxLanes];
    for (int j = 0; j < lanes; ++j) tx[j] = i + j < n ? x[i + j] : 0;
    V vs, vc;
    vorix::HWY_NAMESPACE::SinCos(d, hn::Load(d, tx), vs, vc);
    hn::Store(vs, d, tx);
    hn::Store(vc, d, tc);
    std::copy(tx, tx + (n - i), x + i);
    std::copy(tc, tc + (n - i), c + i);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace quad
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quad::lines {

HWY_EXPORT(AddLine);
HWY_EXPORT(Total);
HWY_EXPORT(TotalDeriv);
HWY_EXPORT(SinCosN);

void add_line(const Frame& f, const Line& ln, const double* c, const double* s, const double* w,
              int n, Sums& sums, DerivLanes* deriv) {
  HWY_DYNAMIC_DISPATCH(AddLine)(f, ln, c, s, w, n, sums, deriv);
}

void total(const Sums& sums, double* out) { HWY_DYNAMIC_DISPATCH(Total)(sums, out); }

void total(const DerivLanes& sums, double* out) { HWY_DYNAMIC_DISPATCH(TotalDeriv)(sums, out); }

void sincos_n(double* x, double* c, int n) { HWY_DYNAMIC_DISPATCH(SinCosN)(x, c, n); }

}  // namespace quad::lines
#endif  // HWY_ONCE
