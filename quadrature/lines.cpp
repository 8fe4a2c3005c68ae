// The integrator's inner loops, compiled once per instruction set (foreach_target.h re-includes
// this file); the first call picks the best one the processor has. The loads are those of the
// sample loop for a visible point, Cp = 2 rx^2 (newtonian_cp), the body-axis force -Cp u and its
// moment about the nose point a x F, summed over a line's nodes in closed form of the line's
// values: a line's nodes differ only in their azimuth, so each sum is a line constant times the
// sum over the nodes of Cp times 1 or cos t. The derivative integrand (surfaces/derivs-inl.h) is
// rx times the products of u and A = a x u, whose azimuth sums follow from those of rx times 1,
// cos t and cos^2 t the same way.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "quadrature/lines.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>

#include "aero/sincos-inl.h"
#include "quadrature/lines.h"
#include "quadrature/trig-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quad {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The shape kernels' Newtonian pressure coefficient, compiled for this instruction set.
namespace kern {
#include "surfaces/kernels-inl.h"
}  // namespace kern

// At most one block of lanes, so that a block of lines is one vector or a whole number of them.
using D = hn::CappedTag<double, lines::kBlock>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

constexpr double kPi = 3.141592653589793;

// The sums of one line over its nodes with their azimuth weights, as functions of t (rx, Cp and
// cos t are even in t): of Cp, Cp cos t, rx, and for the derivatives rx cos t, rx cos^2 t.
struct Even {
  V cp, cp_c, rx, rx_c, rx_cc;
};

// Adds the nodes +-t of weight om (both together) whose cos t is c, on lines of rx = a - b c.
template <bool Deriv>
HWY_INLINE void AddPair(V om, V c, V a, V b, Even& e) {
  const V rx = hn::Sub(a, hn::Mul(b, c));
  const V ocp = hn::Mul(om, kern::newtonian_cp(rx));
  e.cp = hn::Add(e.cp, ocp);
  e.cp_c = hn::Add(e.cp_c, hn::Mul(ocp, c));
  const V orx = hn::Mul(om, rx);
  e.rx = hn::Add(e.rx, orx);
  if constexpr (Deriv) {
    const V orxc = hn::Mul(orx, c);
    e.rx_c = hn::Add(e.rx_c, orxc);
    e.rx_cc = hn::Add(e.rx_cc, hn::Mul(orxc, c));
  }
}

// The pairs of nodes j..j+N-1 of the arcs |t| < h, their cosines N at a time.
template <int N, bool Deriv>
HWY_INLINE void ArcPairs(const lines::Rule& rule, int j, V h, V a, V b, Even& e) {
  const D d;
  V t[N], c[N];
  for (int q = 0; q < N; ++q) t[q] = hn::Mul(h, hn::Set(d, rule.x[j + q]));
  CosUpToPi(d, t, c);
  for (int q = 0; q < N; ++q)
    AddPair<Deriv>(hn::Mul(h, hn::Set(d, 2 * rule.w[j + q])), c[q], a, b, e);
}

// sums.v[row][off...] += value wj.
HWY_INLINE void Add(double* row, V value, V wj) {
  const D d;
  hn::Store(hn::Add(hn::Load(d, row), hn::Mul(value, wj)), d, row);
}

// The stages of a vector of lines, through memory so that a chunk of lines goes through each
// stage before the next and the processor overlaps the lines of a stage: their values, their
// visible parts, then their sums over the nodes. Row r of a stage, lane i: v[r][i].
constexpr std::size_t kChunk = 64;  // lines per chunk, a multiple of kBlock
enum Row : int {
  kUa,
  kUr,
  kPa,
  kPr,
  kWj,
  kA,
  kB,
  kH,
  kCm,
  kSm,
  kArc,
  kWhole,  // values and visible parts
  kCp,
  kCpC,
  kRx,
  kRxC,
  kRxCC,  // sums over the nodes
  kRows
};
struct Stage {
  HWY_ALIGN double v[kRows][kChunk];
};

// Stage 1: lines of unit normal (ua, ur) and point (pa, pr) at azimuth 0 and weight wj (meridian
// weight times J), in the lanes of `in` (the others are left out as if their weight were 0), at
// lane i of the stage: their visible parts.
HWY_INLINE void Visible(const lines::Frame& f, V ua, V ur, V pa, V pr, V wj, M in, Stage& st,
                        std::size_t i) {
  const D d;
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  ua = hn::IfThenElseZero(in, ua), ur = hn::IfThenElseZero(in, ur);
  pa = hn::IfThenElseZero(in, pa), pr = hn::IfThenElseZero(in, pr);
  wj = hn::IfThenElseZero(in, wj);
  // rx = a - b cos t.
  const V a = hn::Mul(hn::Set(d, f.d_axis), ua);
  const V b = hn::Mul(hn::Set(d, f.rho_d), hn::Abs(ur));
  const M bpos = hn::Gt(b, zero);
  const V q = hn::Div(a, hn::IfThenElse(bpos, b, one));
  const V lo = hn::Set(d, -1 + f.snap), hi = hn::Set(d, 1 - f.snap);
  const M whole =
      hn::And(in, hn::Or(hn::And(bpos, hn::Le(q, lo)), hn::AndNot(bpos, hn::Lt(a, zero))));
  const M arc = hn::And(hn::And(in, bpos), hn::And(hn::Gt(q, lo), hn::Lt(q, hi)));
  const V h = hn::IfThenElseZero(arc, Acos(d, hn::IfThenElseZero(arc, q)));
  // The most exposed azimuth phi_c.
  const M neg = hn::Lt(ur, zero);
  const V c0 = hn::Set(d, f.cos_phi0), s0 = hn::Set(d, f.sin_phi0);
  const V values[kCp] = {ua,
                         ur,
                         pa,
                         pr,
                         wj,
                         a,
                         b,
                         h,
                         hn::IfThenElse(neg, c0, hn::Neg(c0)),
                         hn::IfThenElse(neg, s0, hn::Neg(s0)),
                         hn::IfThenElseZero(arc, one),
                         hn::IfThenElseZero(whole, one)};
  for (int r = 0; r < kCp; ++r) hn::Store(values[r], d, st.v[r] + i);
}

// Stage 2: the lines' sums over the nodes of their visible parts.
template <bool Deriv>
HWY_INLINE void Nodes(const lines::Rule& rule, Stage& st, std::size_t i) {
  const D d;
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  const V a = hn::Load(d, st.v[kA] + i), b = hn::Load(d, st.v[kB] + i);
  const V h = hn::Load(d, st.v[kH] + i);
  const M arc = hn::Gt(hn::Load(d, st.v[kArc] + i), zero);
  const M whole = hn::Gt(hn::Load(d, st.v[kWhole] + i), zero);
  Even e{zero, zero, zero, zero, zero};
  if (!hn::AllFalse(d, arc)) {
    int j = 0;
    for (; j + 4 <= rule.half; j += 4) ArcPairs<4, Deriv>(rule, j, h, a, b, e);
    for (; j < rule.half; ++j) ArcPairs<1, Deriv>(rule, j, h, a, b, e);
    if (rule.n % 2 == 1) AddPair<Deriv>(hn::Mul(h, hn::Set(d, rule.w_mid)), one, a, b, e);
  }
  if (!hn::AllFalse(d, whole)) {  // the trapezoid at t = 0, +-pi/2 and pi
    const V q1 = hn::IfThenElseZero(whole, hn::Set(d, 0.5 * kPi));
    AddPair<Deriv>(q1, one, a, b, e);
    AddPair<Deriv>(hn::Add(q1, q1), zero, a, b, e);
    AddPair<Deriv>(q1, hn::Neg(one), a, b, e);
  }
  hn::Store(e.cp, d, st.v[kCp] + i);
  hn::Store(e.cp_c, d, st.v[kCpC] + i);
  hn::Store(e.rx, d, st.v[kRx] + i);
  if constexpr (Deriv) {
    hn::Store(e.rx_c, d, st.v[kRxC] + i);
    hn::Store(e.rx_cc, d, st.v[kRxCC] + i);
  }
}

// Stage 3: the lines' loads, areas, bounds and derivative sums into the running sums' lanes from
// `off`.
template <bool AlongZ, bool Deriv>
HWY_INLINE void LineSums(const lines::Frame& f, const lines::Rule& rule, const Stage& st,
                         std::size_t i, lines::Sums& sums, lines::DerivLanes* deriv,
                         std::size_t off) {
  const D d;
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  const auto at = [&](int r) { return hn::Load(d, st.v[r] + i); };
  const V ua = at(kUa), ur = at(kUr), pa = at(kPa), pr = at(kPr), wj = at(kWj);
  const V h = at(kH), cm = at(kCm), sm = at(kSm);
  const M arc = hn::Gt(at(kArc), zero), whole = hn::Gt(at(kWhole), zero);
  const Even e{at(kCp), at(kCpC), at(kRx), Deriv ? at(kRxC) : zero, Deriv ? at(kRxCC) : zero};
  const V area = hn::IfThenElse(arc, hn::Mul(h, hn::Set(d, rule.w_sum)),
                                hn::IfThenElseZero(whole, hn::Set(d, 2 * kPi)));

  // Sums of Cp cos phi and Cp sin phi, then the loads.
  const V cpc = hn::Mul(cm, e.cp_c), cps = hn::Mul(sm, e.cp_c);
  const V x0 = hn::Set(d, f.x0);
  V load[6];
  if constexpr (AlongZ) {
    const V k = hn::Sub(hn::Mul(pr, ua), hn::Mul(pa, ur));
    load[0] = hn::Neg(hn::Mul(ur, cpc));
    load[1] = hn::Neg(hn::Mul(ur, cps));
    load[2] = hn::Neg(hn::Mul(ua, e.cp));
    load[3] = hn::Neg(hn::Mul(k, cps));
    load[4] = hn::Add(hn::Mul(k, cpc), hn::Mul(hn::Mul(x0, ua), e.cp));
    load[5] = hn::Neg(hn::Mul(hn::Mul(x0, ur), cps));
  } else {
    const V k = hn::Sub(hn::Mul(pr, ua), hn::Mul(hn::Add(x0, pa), ur));
    load[0] = hn::Neg(hn::Mul(ua, e.cp));
    load[1] = hn::Neg(hn::Mul(ur, cpc));
    load[2] = hn::Neg(hn::Mul(ur, cps));
    load[3] = zero;
    load[4] = hn::Neg(hn::Mul(k, cps));
    load[5] = hn::Mul(k, cpc);
  }
  for (int m = 0; m < 6; ++m) Add(sums.v[m] + off, load[m], wj);
  Add(sums.v[6] + off, area, wj);
  Add(sums.v[7] + off, hn::Neg(e.rx), wj);
  Add(sums.v[8] + off, e.cp, wj);
  // Every arm on the line is at most |x0| + |p| long from the nose.
  const V l0 = hn::Add(hn::Abs(x0), hn::Sqrt(hn::Add(hn::Mul(pa, pa), hn::Mul(pr, pr))));
  Add(sums.v[9] + off, hn::Mul(e.cp, l0), wj);
  // The arc's error bound h bound (3 h)^(2n).
  const V h3 = hn::Mul(hn::Set(d, 3.0), h);
  V base = hn::Mul(h3, h3), power = one;
  for (int k = rule.n; k > 0; k >>= 1) {
    if (k & 1) power = hn::Mul(power, base);
    base = hn::Mul(base, base);
  }
  const V b0 = hn::Mul(hn::Mul(h, hn::Set(d, rule.bound)), power), b1 = hn::Mul(b0, l0);
  Add(sums.v[10] + off, b0, wj);
  Add(sums.v[11] + off, b1, wj);
  Add(sums.v[12] + off, hn::Mul(b1, l0), wj);
  if constexpr (Deriv) {
    // rx times the products of 1, cos phi and sin phi: g[0] 1, g[1] cos, g[2] sin, g[3] cos^2,
    // g[4] cos sin, g[5] sin^2, from those of 1, cos t and cos^2 t (cos 2t = 2 cos^2 t - 1).
    const V half = hn::Set(d, 0.5);
    const V c2 = hn::Set(d, f.cos_phi0 * f.cos_phi0 - f.sin_phi0 * f.sin_phi0);
    const V s2 = hn::Set(d, 2 * f.cos_phi0 * f.sin_phi0);
    const V t2 = hn::Sub(hn::Add(e.rx_cc, e.rx_cc), e.rx);
    const V g0 = e.rx, g1 = hn::Mul(cm, e.rx_c), g2 = hn::Mul(sm, e.rx_c);
    const V g3 = hn::Mul(half, hn::Add(e.rx, hn::Mul(c2, t2)));
    const V g4 = hn::Mul(half, hn::Mul(s2, t2));
    const V g5 = hn::Mul(half, hn::Sub(e.rx, hn::Mul(c2, t2)));
    V n[6], p[9], qq[6];
    const V uaua = hn::Mul(ua, ua), uaur = hn::Mul(ua, ur), urur = hn::Mul(ur, ur);
    if constexpr (AlongZ) {
      // u = (ur cos, ur sin, ua), A = (k sin, -k cos - x0 ua, x0 ur sin).
      const V k = hn::Sub(hn::Mul(pr, ua), hn::Mul(pa, ur));
      const V xua = hn::Mul(x0, ua), xur = hn::Mul(x0, ur);
      n[0] = hn::Mul(urur, g3), n[1] = hn::Mul(urur, g4), n[2] = hn::Mul(uaur, g1);
      n[3] = hn::Mul(urur, g5), n[4] = hn::Mul(uaur, g2), n[5] = hn::Mul(uaua, g0);
      const V kur = hn::Mul(k, ur), kua = hn::Mul(k, ua);
      p[0] = hn::Mul(kur, g4), p[1] = hn::Mul(kur, g5), p[2] = hn::Mul(kua, g2);
      p[3] = hn::Neg(hn::Add(hn::Mul(hn::Mul(xua, ur), g1), hn::Mul(kur, g3)));
      p[4] = hn::Neg(hn::Add(hn::Mul(hn::Mul(xua, ur), g2), hn::Mul(kur, g4)));
      p[5] = hn::Neg(hn::Add(hn::Mul(hn::Mul(xua, ua), g0), hn::Mul(kua, g1)));
      p[6] = hn::Mul(hn::Mul(xur, ur), g4), p[7] = hn::Mul(hn::Mul(xur, ur), g5);
      p[8] = hn::Mul(hn::Mul(xur, ua), g2);
      const V kk = hn::Mul(k, k);
      qq[0] = hn::Mul(kk, g5);
      qq[1] = hn::Neg(hn::Add(hn::Mul(hn::Mul(k, xua), g2), hn::Mul(kk, g4)));
      qq[2] = hn::Mul(hn::Mul(k, xur), g5);
      qq[3] = hn::Add(
          hn::Add(hn::Mul(hn::Mul(xua, xua), g0), hn::Mul(hn::Mul(hn::Add(xua, xua), k), g1)),
          hn::Mul(kk, g3));
      qq[4] = hn::Neg(hn::Add(hn::Mul(hn::Mul(xua, xur), g2), hn::Mul(hn::Mul(k, xur), g4)));
      qq[5] = hn::Mul(hn::Mul(xur, xur), g5);
    } else {
      // u = (ua, ur cos, ur sin), A = (0, k sin, -k cos).
      const V k = hn::Sub(hn::Mul(pr, ua), hn::Mul(hn::Add(x0, pa), ur));
      n[0] = hn::Mul(uaua, g0), n[1] = hn::Mul(uaur, g1), n[2] = hn::Mul(uaur, g2);
      n[3] = hn::Mul(urur, g3), n[4] = hn::Mul(urur, g4), n[5] = hn::Mul(urur, g5);
      const V kua = hn::Mul(k, ua), kur = hn::Mul(k, ur);
      p[0] = p[1] = p[2] = zero;
      p[3] = hn::Mul(kua, g2), p[4] = hn::Mul(kur, g4), p[5] = hn::Mul(kur, g5);
      p[6] = hn::Neg(hn::Mul(kua, g1)), p[7] = hn::Neg(hn::Mul(kur, g3));
      p[8] = hn::Neg(hn::Mul(kur, g4));
      const V kk = hn::Mul(k, k);
      qq[0] = qq[1] = qq[2] = zero;
      qq[3] = hn::Mul(kk, g5), qq[4] = hn::Neg(hn::Mul(kk, g4)), qq[5] = hn::Mul(kk, g3);
    }
    int row = 0;
    for (const V& v : n) Add(deriv->v[row++] + off, v, wj);
    for (const V& v : p) Add(deriv->v[row++] + off, v, wj);
    for (const V& v : qq) Add(deriv->v[row++] + off, v, wj);
    // |rx| times the powers of the arm bound, for the rounding floor: rx <= 0 where visible.
    const V r0 = hn::Neg(e.rx), r1 = hn::Mul(r0, l0);
    Add(deriv->v[21] + off, r0, wj);
    Add(deriv->v[22] + off, r1, wj);
    Add(deriv->v[23] + off, hn::Mul(r1, l0), wj);
  }
}

// n lines, values(i) the values of those at i (see Visible) for i a multiple of the lanes: block
// k of kBlock lines into *sums[k] and *deriv[k]. A chunk of lines through each stage in turn.
template <bool AlongZ, bool Deriv, class Values>
HWY_INLINE void Lines(const lines::Frame& f, const lines::Rule& rule, int n, Values values,
                      lines::Sums* const* sums, lines::DerivLanes* const* deriv) {
  const D d;
  const std::size_t lanes = hn::Lanes(d), size = static_cast<std::size_t>(n);
  Stage st;
  for (std::size_t c = 0; c < size; c += kChunk) {
    const std::size_t m = std::min(kChunk, size - c);
    for (std::size_t i = 0; i < m; i += lanes) {
      V ua, ur, pa, pr, wj;
      M in;
      values(c + i, ua, ur, pa, pr, wj, in);
      Visible(f, ua, ur, pa, pr, wj, in, st, i);
    }
    for (std::size_t i = 0; i < m; i += lanes) Nodes<Deriv>(rule, st, i);
    for (std::size_t i = 0; i < m; i += lanes) {
      const std::size_t k = (c + i) / lines::kBlock;
      LineSums<AlongZ, Deriv>(f, rule, st, i, *sums[k], Deriv ? deriv[k] : nullptr,
                              (c + i) % lines::kBlock);
    }
  }
}

template <bool Deriv>
HWY_INLINE void RevolvedLines(const lines::Frame& f, const lines::Rule& rule,
                              const lines::Revolved& shape, const double* s, const double* ws,
                              int n, lines::Sums* const* sums, lines::DerivLanes* const* deriv) {
  const D d;
  const V r = hn::Set(d, shape.r), rc = hn::Set(d, shape.rc);
  const V ar = hn::Set(d, shape.r < 0 ? -shape.r : shape.r);
  const V sign = hn::Set(d, shape.r < 0 ? -1.0 : 1.0), zero = hn::Zero(d);
  const auto values = [&](std::size_t i, V& ua, V& ur, V& pa, V& pr, V& wj, M& in) {
    V sn, cs;
    vorix::HWY_NAMESPACE::SinCos<false>(d, hn::Load(d, s + i), sn, cs);
    const V w = hn::Load(d, ws + i);
    pr = hn::Add(rc, hn::Mul(r, cs));
    const V j = hn::Mul(ar, hn::Abs(pr));
    in = hn::And(hn::Gt(w, zero), hn::Gt(j, zero));
    ua = hn::Mul(sign, sn), ur = hn::Mul(sign, cs), pa = hn::Mul(r, sn), wj = hn::Mul(w, j);
  };
  Lines<false, Deriv>(f, rule, n, values, sums, deriv);
}

void AddRevolved(const lines::Frame& f, const lines::Rule& rule, const lines::Revolved& shape,
                 const double* s, const double* ws, int n, lines::Sums* const* sums,
                 lines::DerivLanes* const* deriv) {
  if (deriv) return RevolvedLines<true>(f, rule, shape, s, ws, n, sums, deriv);
  RevolvedLines<false>(f, rule, shape, s, ws, n, sums, deriv);
}

template <bool AlongZ, bool Deriv>
HWY_INLINE void GivenLines(const lines::Frame& f, const lines::Rule& rule, double ua, double ur,
                           const double* pa, const double* pr, const double* wj, int n,
                           lines::Sums* const* sums, lines::DerivLanes* const* deriv) {
  const D d;
  const V zero = hn::Zero(d);
  const auto values = [&](std::size_t i, V& vua, V& vur, V& vpa, V& vpr, V& vwj, M& in) {
    vua = hn::Set(d, ua), vur = hn::Set(d, ur);
    vpa = hn::Load(d, pa + i), vpr = hn::Load(d, pr + i), vwj = hn::Load(d, wj + i);
    in = hn::Gt(vwj, zero);
  };
  Lines<AlongZ, Deriv>(f, rule, n, values, sums, deriv);
}

void AddLines(const lines::Frame& f, const lines::Rule& rule, double ua, double ur,
              const double* pa, const double* pr, const double* wj, int n, lines::Sums* const* sums,
              lines::DerivLanes* const* deriv) {
  if (deriv) {
    if (f.along_z) return GivenLines<true, true>(f, rule, ua, ur, pa, pr, wj, n, sums, deriv);
    return GivenLines<false, true>(f, rule, ua, ur, pa, pr, wj, n, sums, deriv);
  }
  if (f.along_z) return GivenLines<true, false>(f, rule, ua, ur, pa, pr, wj, n, sums, deriv);
  GivenLines<false, false>(f, rule, ua, ur, pa, pr, wj, n, sums, deriv);
}

void SinCosN(double* x, double* c, int n) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
    V vs, vc;
    vorix::HWY_NAMESPACE::SinCos<false>(d, hn::LoadU(d, x + i), vs, vc);
    hn::StoreU(vs, d, x + i);
    hn::StoreU(vc, d, c + i);
  }
  if (i < n) {  // the last angles, through aligned copies
    HWY_ALIGN double tx[lines::kBlock], tc[lines::kBlock];
    for (int j = 0; j < lanes; ++j) tx[j] = i + j < n ? x[i + j] : 0;
    V vs, vc;
    vorix::HWY_NAMESPACE::SinCos<false>(d, hn::Load(d, tx), vs, vc);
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

HWY_EXPORT(AddRevolved);
HWY_EXPORT(AddLines);
HWY_EXPORT(SinCosN);

namespace {

// Rows of running sums added up over the lanes, pairwise in one fixed order, added to out.
void sum_rows(const double (*rows)[kBlock], int m, double* out) {
  static_assert(kBlock == 8);
  for (int i = 0; i < m; ++i) {
    const double* v = rows[i];
    out[i] += ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
  }
}

}  // namespace

void add_revolved(const Frame& f, const Rule& rule, const Revolved& shape, const double* s,
                  const double* ws, int n, Sums* const* sums, DerivLanes* const* deriv) {
  HWY_DYNAMIC_DISPATCH(AddRevolved)(f, rule, shape, s, ws, n, sums, deriv);
}

void add_lines(const Frame& f, const Rule& rule, double ua, double ur, const double* pa,
               const double* pr, const double* wj, int n, Sums* const* sums,
               DerivLanes* const* deriv) {
  HWY_DYNAMIC_DISPATCH(AddLines)(f, rule, ua, ur, pa, pr, wj, n, sums, deriv);
}

void total(const Sums& sums, double* out) { sum_rows(sums.v, Sums::kRows, out); }

void total(const DerivLanes& sums, double* out) { sum_rows(sums.v, DerivLanes::kRows, out); }

void sincos_n(double* x, double* c, int n) { HWY_DYNAMIC_DISPATCH(SinCosN)(x, c, n); }

}  // namespace quad::lines
#endif  // HWY_ONCE
