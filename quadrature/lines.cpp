// The integrator's inner loops, compiled once per instruction set (foreach_target.h re-includes
// this file); the first call picks the best one the processor has. The loads are those of the
// sample loop for a visible point: Cp from the shape kernels' newtonian_cp of the wind-axis x of
// the unit normal (the kernels' turn), the body-axis force, its moment about the nose point.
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
}  // namespace kern

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

// Room for one vector of doubles on any target, for the tails of the loops.
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

template <bool AlongZ>
HWY_INLINE void Node(const lines::Frame& f, const lines::Line& ln, V c, V s, V w, V* a) {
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
  const V cp = kern::newtonian_cp(rx);
  const kern::Pt<V> fb = kern::pressure_force(u, cp);  // body axes
  // About the nose.
  const kern::Pt<V> m = kern::moment(kern::Pt<V>{hn::Add(hn::Set(d, f.x0), p.x), p.y, p.z}, fb);
  a[0] = hn::Add(a[0], hn::Mul(fb.x, w));
  a[1] = hn::Add(a[1], hn::Mul(fb.y, w));
  a[2] = hn::Add(a[2], hn::Mul(fb.z, w));
  a[3] = hn::Add(a[3], hn::Mul(m.x, w));
  a[4] = hn::Add(a[4], hn::Mul(m.y, w));
  a[5] = hn::Add(a[5], hn::Mul(m.z, w));
  a[6] = hn::Add(a[6], w);
  a[7] = hn::Sub(a[7], hn::Mul(w, rx));
  a[8] = hn::Add(a[8], hn::Mul(cp, w));
}

template <bool AlongZ>
HWY_INLINE void Line(const lines::Frame& f, const lines::Line& ln, const double* c, const double* s,
                     const double* w, int n, lines::Sums& sums) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  V a[9];
  for (V& v : a) v = hn::Zero(d);
  int i = 0;
  for (; i + lanes <= n; i += lanes)
    Node<AlongZ>(f, ln, hn::LoadU(d, c + i), hn::LoadU(d, s + i), hn::LoadU(d, w + i), a);
  if (i < n) {  // the last nodes, from aligned copies; the lanes past them have weight 0
    HWY_ALIGN double tc[kMaxLanes], ts[kMaxLanes], tw[kMaxLanes];
    for (int j = 0; j < lanes; ++j) {
      const bool in = i + j < n;
      tc[j] = in ? c[i + j] : 0;
      ts[j] = in ? s[i + j] : 0;
      tw[j] = in ? w[i + j] : 0;
    }
    Node<AlongZ>(f, ln, hn::Load(d, tc), hn::Load(d, ts), hn::Load(d, tw), a);
  }
  // The line's sums times its weight, into the running sums; Cp also times the arm bound.
  const V lf = hn::Set(d, ln.f);
  for (int m = 0; m < 9; ++m)
    hn::Store(hn::Add(hn::Load(d, sums.v[m]), hn::Mul(a[m], lf)), d, sums.v[m]);
  hn::Store(hn::Add(hn::Load(d, sums.v[9]), hn::Mul(a[8], hn::Set(d, ln.fl))), d, sums.v[9]);
}

void AddLine(const lines::Frame& f, const lines::Line& ln, const double* c, const double* s,
             const double* w, int n, lines::Sums& sums) {
  if (f.along_z)
    Line<true>(f, ln, c, s, w, n, sums);
  else
    Line<false>(f, ln, c, s, w, n, sums);
}

void Total(const lines::Sums& sums, double* out) {
  const D d;
  for (int m = 0; m < 10; ++m) out[m] += hn::GetLane(hn::SumOfLanes(d, hn::Load(d, sums.v[m])));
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
HWY_EXPORT(SinCosN);

void add_line(const Frame& f, const Line& ln, const double* c, const double* s, const double* w,
              int n, Sums& sums) {
  HWY_DYNAMIC_DISPATCH(AddLine)(f, ln, c, s, w, n, sums);
}

void total(const Sums& sums, double* out) { HWY_DYNAMIC_DISPATCH(Total)(sums, out); }

void sincos_n(double* x, double* c, int n) { HWY_DYNAMIC_DISPATCH(SinCosN)(x, c, n); }

}  // namespace quad::lines
#endif  // HWY_ONCE
