// The vector sample loop: the draws and formulas of the scalar loop in sample.cpp, several
// samples at a time. Compiled once per instruction set (foreach_target.h re-includes this file);
// the first call picks the best one the processor has.
//
// A block's samples go in chunks, in two passes. The first takes the chunk's draws in order (u1
// then u2 for each sample), whole rounds of the eight streams with vector steps (aero/rng-inl.h),
// and turns them straight into the parameters inside the block's rectangle and the sines and
// cosines of its angles, into a buffer. The second makes each sample's point, unit normal and
// surface element J, in closed form (surfaces/kernels-inl.h) where the block allows it, turns the
// normal into wind axes, tests visibility and adds the body-axis force, its moment about the nose
// and the areas of the visible samples to sums kept per lane, added up at the end of the block.
// Two passes keep many samples in flight: one long loop body waits on its own chain of dependent
// operations, while the generator's integer steps and the sines' multiplications fill each
// other's gaps. With the derivatives, the second pass also keeps each sample's unit normal, arm
// and weighted wind-axis x (zeros for a hidden one), and a third sums the derivative integrand
// from them (surfaces/derivs-inl.h), so that its 21 sums per lane stay in registers; the loop
// without them is compiled apart and does nothing more than before.
//
// Two of the block's sums are not summed sample by sample but follow from the others at the end
// of the block, since both are linear in the samples' forces: the wind-axis force is the body-axis
// force turned into wind axes, and the moment about the centre of gravity is the moment about the
// nose minus (cg arm) x (body-axis force). That saves a third of the work of the second pass.
//
// The results differ from the scalar loop's only by rounding: of the sines and cosines (within
// 1 ulp of the standard library's), of the unit normal where it is not in closed form (n times
// 1/J, within 1 ulp of n / J), of the moments (the force is weighted by J before the cross
// product), the two sums above, and the order of the additions.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "aero/simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "aero/block.h"
#include "aero/points.h"
#include "aero/rng-inl.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "aero/sincos-inl.h"
#include "report/report.h"

HWY_BEFORE_NAMESPACE();
namespace vorix {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The shape kernels and the attitude turn, compiled for this instruction set.
namespace kern {
#include "surfaces/kernels-inl.h"
// After the kernels, whose Pt and moment it uses.
#include "surfaces/derivs-inl.h"
}  // namespace kern

// One lane per stream of the generator, or a part of them (aero/rng-inl.h).
using D = DrawTag;
using V = hn::Vec<D>;

// Samples per chunk: the arrays of 2 KiB that the passes use stay in the first-level cache (128,
// 512 and 1024 measured no faster). A multiple of every vector width.
constexpr std::size_t kChunk = 256;

struct Chunk {
  // The length parameter v1 (cones, cylinders, circles) or the cosine and sine of the angle v1
  // (spheres, shoulders); the cosine and sine of the angle v2. Room for the lanes that the draws
  // of a partial round write past the chunk's samples.
  HWY_ALIGN double v1[kChunk + Rng::kStreams];
  HWY_ALIGN double c1[kChunk + Rng::kStreams], s1[kChunk + Rng::kStreams];
  HWY_ALIGN double c2[kChunk + Rng::kStreams], s2[kChunk + Rng::kStreams];
  // Point-file values: X from the nose, Y, Z, 1 when visible, Cp and the wind-axis force (0 when
  // hidden).
  HWY_ALIGN double x[kChunk], py[kChunk], pz[kChunk], vis[kChunk];
  HWY_ALIGN double cp[kChunk], wx[kChunk], wy[kChunk], wz[kChunk];
};

// With the derivatives: each sample's unit normal, arm from the nose point and wind-axis x of the
// normal times J, all 0 for a hidden sample or a lane beyond the chunk's samples, for the pass
// that sums the derivative integrand.
struct DerivChunk {
  HWY_ALIGN double ux[kChunk], uy[kChunk], uz[kChunk];
  HWY_ALIGN double ax[kChunk], ay[kChunk], az[kChunk];
  HWY_ALIGN double rxw[kChunk];
};
struct NoDerivChunk {};

HWY_INLINE double SumLanes(D d, V v) { return hn::GetLane(hn::SumOfLanes(d, v)); }

// f(lane sums, sum) for every sum of the derivative integrand, lanes and their block's total.
template <class F>
HWY_INLINE void ForEachSum(kern::DerivSums<V>& lanes, F f, DerivSums& out) {
  for (int k = 0; k < 6; ++k) f(lanes.n[k], out.n[k]);
  for (int k = 0; k < 9; ++k) f(lanes.p[k], out.p[k]);
  for (int k = 0; k < 6; ++k) f(lanes.q[k], out.q[k]);
}

// The loop for one shape; the shape, the cylinder orientation, the form of the unit normal and
// the derivative integrand (into *ds when Deriv) are fixed per block. Points are recorded when
// `points` is given.
template <Shape S, bool AlongZ, bool Closed, bool Deriv>
HWY_NOINLINE void Loop(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s,
                       const PointFiles* points, DerivSums* ds) {
  if (n < 1) return;
  const bool record = points != nullptr;
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  const V v1a = hn::Set(d, blk.v1min), v1b = hn::Set(d, blk.v1max);
  const V v2a = hn::Set(d, blk.v2min), v2b = hn::Set(d, blk.v2max);
  const V p1 = hn::Set(d, blk.param[0]), p2 = hn::Set(d, blk.param[1]);
  const V p3 = hn::Set(d, blk.param[2]);
  // Fixed per block, computed as the scalar loop computes them.
  const V k_cone =
      hn::Set(d, S == Shape::cone ? funcs::cone_factor(blk.param[0], blk.param[1]) : 0);
  const funcs::ConeUnit<double> cu =
      S == Shape::cone && Closed ? funcs::cone_unit_of(blk.param[0], blk.param[1], blk.param[2])
                                 : funcs::ConeUnit<double>{};
  const kern::ConeUnit<V> cone = {hn::Set(d, cu.a), hn::Set(d, cu.b), hn::Set(d, cu.g)};
  const V p1sq = hn::Set(d, blk.param[0] * blk.param[0]);
  const V p1p2 = hn::Set(d, blk.param[0] * blk.param[1]);
  const V x0 = hn::Set(d, blk.x0);
  const V cp = hn::Set(d, f.att.cp), sp = hn::Set(d, f.att.sp);
  const V cy = hn::Set(d, f.att.cy), sy = hn::Set(d, f.att.sy);

  V fb0 = zero, fb1 = zero, fb2 = zero, mo0 = zero, mo1 = zero, mo2 = zero;
  V area = zero, area_yz = zero;
  std::size_t visible = 0;
  kern::DerivSums<V> dl;  // the derivative integrand's sums per lane
  if constexpr (Deriv)
    ForEachSum(
        dl, [&](V& v, double&) { v = zero; }, *ds);

  Chunk c;
  std::conditional_t<Deriv, DerivChunk, NoDerivChunk> dc;
  const std::size_t total = static_cast<std::size_t>(n);
  for (std::size_t done = 0; done < total; done += kChunk) {
    const std::size_t m = std::min(kChunk, total - done);
    // The whole vectors that cover the m samples; the lanes beyond m are masked out of the sums
    // and the point lines.
    const std::size_t padded = (m + lanes - 1) / lanes * lanes;

    // The draws, straight into the parameters inside the block's rectangle and the cosines and
    // sines of the angle parameters: v1 for the sphere and the shoulder, v2 always.
    ForDraws(rng, m, [&](std::size_t i, V u1, V u2, std::size_t) {
      const V v1 = u1 * v1b + (one - u1) * v1a;
      const V v2 = u2 * v2b + (one - u2) * v2a;
      V sv, cv;
      if constexpr (S == Shape::sphere || S == Shape::shoulder) {
        SinCos(d, v1, sv, cv);
        hn::StoreU(cv, d, c.c1 + i);
        hn::StoreU(sv, d, c.s1 + i);
      } else {
        hn::StoreU(v1, d, c.v1 + i);
      }
      SinCos(d, v2, sv, cv);
      hn::StoreU(cv, d, c.c2 + i);
      hn::StoreU(sv, d, c.s2 + i);
    });
    // The lanes past m, masked out below, computed on zeros.
    for (double* a : {c.v1, c.c1, c.s1, c.c2, c.s2}) std::fill(a + m, a + padded, 0.0);

    // Per sample: the point, the unit normal u and J, u in wind axes, visibility, and the loads
    // of the visible samples: the body-axis force times J and its moment about the nose.
    for (std::size_t i = 0; i < padded; i += lanes) {
      const V c2 = hn::Load(d, c.c2 + i), s2 = hn::Load(d, c.s2 + i);
      V v1 = zero, c1 = zero, s1 = zero;
      if constexpr (S == Shape::sphere || S == Shape::shoulder) {
        c1 = hn::Load(d, c.c1 + i);
        s1 = hn::Load(d, c.s1 + i);
      } else {
        v1 = hn::Load(d, c.v1 + i);
      }
      kern::Pt<V> p;
      kern::Unit<V> u;
      if constexpr (Closed) {
        if constexpr (S == Shape::sphere) {
          u = kern::sph_unit(p1sq, c1, s1, c2, s2);
          p = {p1 * u.x, p1 * u.y, p1 * u.z};
        } else if constexpr (S == Shape::cone) {
          p = kern::cone_point(p1, p2, p3, v1, c2, s2);
          u = kern::cone_unit(cone, v1, c2, s2);
        } else if constexpr (S == Shape::cylinder) {
          p = kern::cylndr_point(AlongZ, p1, p2, v1, c2, s2);
          u = kern::cylndr_unit(AlongZ, p1p2, c2, s2, zero);
        } else if constexpr (S == Shape::circle) {
          p = kern::circle_point(p1, v1, c2, s2, zero);
          u = kern::circle_unit(p1sq, p3, v1, zero);
        } else {
          p = kern::shldr_point(p1, p2, c1, s1, c2, s2);
          u = kern::shldr_unit(p1, p2, c1, s1, c2, s2);
        }
      } else {
        // The scaled normal over its length, as n times 1/J (within an ulp of n / J); J = 0 gives
        // NaN components (0 times infinity), which the visibility test finds hidden.
        kern::Nor<V> nv;
        if constexpr (S == Shape::sphere) {
          p = kern::sph_point(p1, c1, s1, c2, s2);
          nv = kern::sph_normal(p);
        } else if constexpr (S == Shape::cone) {
          p = kern::cone_point(p1, p2, p3, v1, c2, s2);
          nv = kern::cone_normal_block(p, k_cone, p2);
        } else if constexpr (S == Shape::cylinder) {
          p = kern::cylndr_point(AlongZ, p1, p2, v1, c2, s2);
          nv = kern::cylndr_normal(AlongZ, p, p2, zero);
        } else if constexpr (S == Shape::circle) {
          p = kern::circle_point(p1, v1, c2, s2, zero);
          nv = kern::circle_normal(p, p1, p3, zero);
        } else {
          p = kern::shldr_point(p1, p2, c1, s1, c2, s2);
          nv = kern::shldr_normal(p, p2);
        }
        const V inv = one / nv.j;
        u = {nv.x * inv, nv.y * inv, nv.z * inv, nv.j};
      }
      const V j = u.j;
      const kern::Pt<V> un = {u.x, u.y, u.z};
      const kern::Pt<V> r = kern::turn(un, cp, sp, cy, sy);

      // Visible when the outward normal has a component against the free stream (wind-axis +x)
      // and the surface element is not empty: ordered compares, false for NaN. Hidden samples and
      // the lanes beyond m add nothing.
      const auto vis = hn::And(hn::And(hn::Lt(r.x, zero), hn::Gt(j, zero)), hn::FirstN(d, m - i));
      const V cpv = kern::newtonian_cp(r.x);
      // The body-axis force times J, and its moment about the nose.
      const kern::Pt<V> fu = kern::pressure_force(un, cpv);
      const kern::Pt<V> fj = {fu.x * j, fu.y * j, fu.z * j};
      const kern::Pt<V> a = {x0 + p.x, p.y, p.z};  // the arm from the nose
      const kern::Pt<V> mo = kern::moment(a, fj);
      fb0 = fb0 + hn::IfThenElseZero(vis, fj.x);
      fb1 = fb1 + hn::IfThenElseZero(vis, fj.y);
      fb2 = fb2 + hn::IfThenElseZero(vis, fj.z);
      mo0 = mo0 + hn::IfThenElseZero(vis, mo.x);
      mo1 = mo1 + hn::IfThenElseZero(vis, mo.y);
      mo2 = mo2 + hn::IfThenElseZero(vis, mo.z);
      area = area + hn::IfThenElseZero(vis, j);
      area_yz = area_yz - hn::IfThenElseZero(vis, j * r.x);
      visible += hn::CountTrue(d, vis);
      if constexpr (Deriv) {
        // Hidden samples as zeros: their normal may be NaN, and 0 times NaN is NaN.
        hn::Store(hn::IfThenElseZero(vis, un.x), d, dc.ux + i);
        hn::Store(hn::IfThenElseZero(vis, un.y), d, dc.uy + i);
        hn::Store(hn::IfThenElseZero(vis, un.z), d, dc.uz + i);
        hn::Store(hn::IfThenElseZero(vis, a.x), d, dc.ax + i);
        hn::Store(hn::IfThenElseZero(vis, a.y), d, dc.ay + i);
        hn::Store(hn::IfThenElseZero(vis, a.z), d, dc.az + i);
        hn::Store(hn::IfThenElseZero(vis, r.x * j), d, dc.rxw + i);
      }
      if (record) {
        const kern::Pt<V> w = kern::pressure_force(r, cpv);  // wind axes
        hn::Store(a.x, d, c.x + i);
        hn::Store(p.y, d, c.py + i);
        hn::Store(p.z, d, c.pz + i);
        hn::Store(hn::IfThenElseZero(vis, one), d, c.vis + i);
        hn::Store(hn::IfThenElseZero(vis, cpv), d, c.cp + i);
        hn::Store(hn::IfThenElseZero(vis, w.x), d, c.wx + i);
        hn::Store(hn::IfThenElseZero(vis, w.y), d, c.wy + i);
        hn::Store(hn::IfThenElseZero(vis, w.z), d, c.wz + i);
      }
    }

    // The derivative integrand in a pass of its own, so that its 21 sums stay in registers.
    if constexpr (Deriv) {
      for (std::size_t i = 0; i < padded; i += lanes) {
        const kern::Pt<V> u = {hn::Load(d, dc.ux + i), hn::Load(d, dc.uy + i),
                               hn::Load(d, dc.uz + i)};
        const kern::Pt<V> a = {hn::Load(d, dc.ax + i), hn::Load(d, dc.ay + i),
                               hn::Load(d, dc.az + i)};
        kern::add_deriv_terms(dl, u, a, hn::Load(d, dc.rxw + i));
      }
    }

    if (record) {
      for (std::size_t i = 0; i < m; ++i)
        point_line(c.vis[i] != 0 ? *points->visible : *points->hidden, c.x[i], c.py[i], c.pz[i],
                   c.cp[i], c.wx[i], c.wy[i], c.wz[i]);
    }
  }

  // The block's body-axis force and moment about the nose, completed into its four load sums:
  // both other sums are linear in the samples' forces, so the sums of the scalar loop's
  // per-sample values equal these up to rounding.
  const Sums l = loads_of(blk, f, {SumLanes(d, fb0), SumLanes(d, fb1), SumLanes(d, fb2)},
                          {SumLanes(d, mo0), SumLanes(d, mo1), SumLanes(d, mo2)});
  for (int k = 0; k < 3; ++k) {
    s.force_xyz[k] += l.force_xyz[k];
    s.force_body[k] += l.force_body[k];
    s.amomt_cg[k] += l.amomt_cg[k];
    s.amomt_0[k] += l.amomt_0[k];
  }
  s.area_raw += SumLanes(d, area);
  s.area_yz_raw += SumLanes(d, area_yz);
  s.ivisible += static_cast<int>(visible);
  if constexpr (Deriv)
    ForEachSum(
        dl, [&](V& v, double& out) { out += SumLanes(d, v); }, *ds);
}

template <Shape S, bool AlongZ, bool Deriv>
void Shaped(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, const PointFiles* pf,
            DerivSums* ds) {
  if (unit_closed_form(blk)) return Loop<S, AlongZ, true, Deriv>(blk, f, n, rng, s, pf, ds);
  Loop<S, AlongZ, false, Deriv>(blk, f, n, rng, s, pf, ds);
}

template <bool Deriv>
void Dispatch(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, const PointFiles* points,
              DerivSums* ds) {
  switch (blk.shape) {
    case Shape::sphere:
      return Shaped<Shape::sphere, false, Deriv>(blk, f, n, rng, s, points, ds);
    case Shape::cone:
      return Shaped<Shape::cone, false, Deriv>(blk, f, n, rng, s, points, ds);
    case Shape::cylinder:  // along z for a positive orientation value
      if (blk.param[2] > 0)
        return Shaped<Shape::cylinder, true, Deriv>(blk, f, n, rng, s, points, ds);
      return Shaped<Shape::cylinder, false, Deriv>(blk, f, n, rng, s, points, ds);
    case Shape::circle:
      return Shaped<Shape::circle, false, Deriv>(blk, f, n, rng, s, points, ds);
    case Shape::shoulder:
      return Shaped<Shape::shoulder, false, Deriv>(blk, f, n, rng, s, points, ds);
    case Shape::unknown:
      return;  // no surface: nothing drawn, nothing added
  }
}

void SampleBlock(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s,
                 const PointFiles* points) {
  Dispatch<false>(blk, f, n, rng, s, points, nullptr);
}

void SampleBlockDerivs(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, DerivSums& ds,
                       const PointFiles* points) {
  Dispatch<true>(blk, f, n, rng, s, points, &ds);
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

void FillDrawsExport(Rng& rng, std::size_t m, double* u1, double* u2) { FillDraws(rng, m, u1, u2); }

}  // namespace HWY_NAMESPACE
}  // namespace vorix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorix {

HWY_EXPORT(SampleBlock);
HWY_EXPORT(SampleBlockDerivs);
HWY_EXPORT(TargetName);
HWY_EXPORT(FillDrawsExport);

void sample_block(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                  const PointFiles* points) {
  HWY_DYNAMIC_DISPATCH(SampleBlock)(blk, frame, n, rng, sums, points);
}

void sample_block_derivs(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                         DerivSums& deriv, const PointFiles* points) {
  HWY_DYNAMIC_DISPATCH(SampleBlockDerivs)(blk, frame, n, rng, sums, deriv, points);
}

const char* sample_block_target() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

void fill_draws(Rng& rng, std::size_t m, double* u1, double* u2) {
  HWY_DYNAMIC_DISPATCH(FillDrawsExport)(rng, m, u1, u2);
}

}  // namespace vorix
#endif  // HWY_ONCE
