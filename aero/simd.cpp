// The vector sample loop: the draws and formulas of the scalar loop in sample.cpp, several
// samples at a time. Compiled once per instruction set (foreach_target.h re-includes this file);
// the first call picks the best one the processor has.
//
// A block's samples go in chunks. The chunk's draws are taken from the generator first, in order
// (u1 then u2 for each sample), into a buffer, whole rounds of the four streams with vector steps
// (aero/rng-inl.h); then short passes run over the buffer: the parameters; their sines and
// cosines; the point, scaled normal, J and unit normal; rotation, visibility, body-axis forces
// and areas; moments about the nose. The sums are kept per lane and added up at the end of the
// block. Short loops keep many samples in flight; one long loop body would wait on its own chain
// of dependent operations.
//
// Two of the block's sums are not summed sample by sample but follow from the others at the end
// of the block, since both are linear in the samples' forces: the wind-axis force is the body-axis
// force turned into wind axes, and the moment about the centre of gravity is the moment about the
// nose minus (cg arm) x (body-axis force). That saves a third of the work of the last two passes.
//
// The results differ from the scalar loop's only by rounding: of the sines and cosines (within
// 1 ulp of the standard library's), of the unit normal (within 1 ulp), of the moments (the force
// is weighted by J before the cross product), the two sums above, and the order of the additions.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "aero/simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>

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
}  // namespace kern

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

// Samples per chunk: 512 draws, and the 14 arrays of 2 KiB that the passes use stay in the
// first-level cache (256 measured faster than 128 and 512). A multiple of every vector width.
constexpr std::size_t kChunk = 256;

struct Chunk {
  // Draws, then the parameters in their place; cosines and sines of the parameters.
  HWY_ALIGN double u1[kChunk], u2[kChunk];
  HWY_ALIGN double c1[kChunk], s1[kChunk], c2[kChunk], s2[kChunk];
  // The point; the unit normal, then the body-axis force times J in its place; J; 1 when visible.
  HWY_ALIGN double px[kChunk], py[kChunk], pz[kChunk];
  HWY_ALIGN double ux[kChunk], uy[kChunk], uz[kChunk], j[kChunk], vis[kChunk];
  // Point-file values: X from the nose, Cp and the wind-axis force (0 when hidden).
  HWY_ALIGN double x[kChunk], cp[kChunk], wx[kChunk], wy[kChunk], wz[kChunk];
};

HWY_INLINE double SumLanes(D d, V v) { return hn::GetLane(hn::SumOfLanes(d, v)); }

// The loop for one shape; the shape, the cylinder orientation and the recording of points are
// fixed per block.
template <Shape S, bool AlongZ, bool Record>
HWY_NOINLINE void Loop(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s,
                       const PointFiles* points) {
  if (n < 1) return;
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  const V v1a = hn::Set(d, blk.v1min), v1b = hn::Set(d, blk.v1max);
  const V v2a = hn::Set(d, blk.v2min), v2b = hn::Set(d, blk.v2max);
  const V p1 = hn::Set(d, blk.param[0]), p2 = hn::Set(d, blk.param[1]);
  const V p3 = hn::Set(d, blk.param[2]);
  const V k_cone = S == Shape::cone ? kern::cone_factor(p1, p2) : zero;
  const V x0 = hn::Set(d, blk.x0);
  const V cp = hn::Set(d, f.att.cp), sp = hn::Set(d, f.att.sp);
  const V cy = hn::Set(d, f.att.cy), sy = hn::Set(d, f.att.sy);

  V fb0 = zero, fb1 = zero, fb2 = zero, mo0 = zero, mo1 = zero, mo2 = zero;
  V area = zero, area_yz = zero, visible = zero;

  Chunk c;
  const std::size_t total = static_cast<std::size_t>(n);
  for (std::size_t done = 0; done < total; done += kChunk) {
    const std::size_t m = std::min(kChunk, total - done);
    // The whole vectors that cover the m samples; the lanes beyond m compute on zero draws and
    // are masked out of the sums and the point lines.
    const std::size_t padded = (m + lanes - 1) / lanes * lanes;

    FillDraws(rng, m, c.u1, c.u2);
    std::fill(c.u1 + m, c.u1 + padded, 0.0);
    std::fill(c.u2 + m, c.u2 + padded, 0.0);

    // Parameters inside the block's rectangle.
    for (std::size_t i = 0; i < padded; i += lanes) {
      const V u1 = hn::Load(d, c.u1 + i), u2 = hn::Load(d, c.u2 + i);
      hn::Store(u1 * v1b + (one - u1) * v1a, d, c.u1 + i);
      hn::Store(u2 * v2b + (one - u2) * v2a, d, c.u2 + i);
    }
    // Cosines and sines of the angle parameters: v1 for the sphere and the shoulder, v2 always.
    if constexpr (S == Shape::sphere || S == Shape::shoulder) {
      for (std::size_t i = 0; i < padded; i += lanes) {
        V sv, cv;
        SinCos(d, hn::Load(d, c.u1 + i), sv, cv);
        hn::Store(cv, d, c.c1 + i);
        hn::Store(sv, d, c.s1 + i);
      }
    }
    for (std::size_t i = 0; i < padded; i += lanes) {
      V sv, cv;
      SinCos(d, hn::Load(d, c.u2 + i), sv, cv);
      hn::Store(cv, d, c.c2 + i);
      hn::Store(sv, d, c.s2 + i);
    }

    // The point, its scaled normal, J and the unit normal. The unit normal is n times 1/J, within
    // an ulp of n / J: one division in place of three, on the unit that also takes the square
    // roots and bounds this pass. J = 0 gives NaN components (0 times infinity), which the
    // visibility test finds hidden.
    for (std::size_t i = 0; i < padded; i += lanes) {
      const V v1 = hn::Load(d, c.u1 + i);
      const V c2 = hn::Load(d, c.c2 + i), s2 = hn::Load(d, c.s2 + i);
      kern::Pt<V> p;
      kern::Nor<V> nv;
      if constexpr (S == Shape::sphere) {
        p = kern::sph_point(p1, hn::Load(d, c.c1 + i), hn::Load(d, c.s1 + i), c2, s2);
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
        p = kern::shldr_point(p1, p2, hn::Load(d, c.c1 + i), hn::Load(d, c.s1 + i), c2, s2);
        nv = kern::shldr_normal(p, p2);
      }
      hn::Store(p.x, d, c.px + i);
      hn::Store(p.y, d, c.py + i);
      hn::Store(p.z, d, c.pz + i);
      const V inv = one / nv.j;
      hn::Store(nv.x * inv, d, c.ux + i);
      hn::Store(nv.y * inv, d, c.uy + i);
      hn::Store(nv.z * inv, d, c.uz + i);
      hn::Store(nv.j, d, c.j + i);
    }

    // The unit normal in wind axes, visibility, and the forces and areas of the visible samples;
    // the body-axis force times J takes the place of the unit normal for the moments.
    for (std::size_t i = 0; i < padded; i += lanes) {
      const kern::Pt<V> u = {hn::Load(d, c.ux + i), hn::Load(d, c.uy + i), hn::Load(d, c.uz + i)};
      const V j = hn::Load(d, c.j + i);
      const kern::Pt<V> r = kern::turn(u, cp, sp, cy, sy);

      // Visible when the outward normal has a component against the free stream (wind-axis +x):
      // an ordered compare, false for NaN. Hidden samples and the lanes beyond m add nothing.
      const auto vis = hn::And(hn::Lt(r.x, zero), hn::FirstN(d, m - i));
      const V cpv = kern::newtonian_cp(r.x);
      // The body-axis force times J.
      const kern::Pt<V> fu = kern::pressure_force(u, cpv);
      const V fx = fu.x * j, fy = fu.y * j, fz = fu.z * j;
      fb0 = fb0 + hn::IfThenElseZero(vis, fx);
      fb1 = fb1 + hn::IfThenElseZero(vis, fy);
      fb2 = fb2 + hn::IfThenElseZero(vis, fz);
      area = area + hn::IfThenElseZero(vis, j);
      area_yz = area_yz - hn::IfThenElseZero(vis, j * r.x);
      const V vis1 = hn::IfThenElseZero(vis, one);
      visible = visible + vis1;
      hn::Store(fx, d, c.ux + i);
      hn::Store(fy, d, c.uy + i);
      hn::Store(fz, d, c.uz + i);
      hn::Store(vis1, d, c.vis + i);
      if constexpr (Record) {
        const kern::Pt<V> w = kern::pressure_force(r, cpv);  // wind axes
        hn::Store(hn::IfThenElseZero(vis, cpv), d, c.cp + i);
        hn::Store(hn::IfThenElseZero(vis, w.x), d, c.wx + i);
        hn::Store(hn::IfThenElseZero(vis, w.y), d, c.wy + i);
        hn::Store(hn::IfThenElseZero(vis, w.z), d, c.wz + i);
      }
    }

    // The moments of the visible samples about the nose point.
    for (std::size_t i = 0; i < padded; i += lanes) {
      const kern::Pt<V> fj = {hn::Load(d, c.ux + i), hn::Load(d, c.uy + i), hn::Load(d, c.uz + i)};
      const auto vis = hn::Gt(hn::Load(d, c.vis + i), zero);
      // The arm from the nose.
      const kern::Pt<V> a = {x0 + hn::Load(d, c.px + i), hn::Load(d, c.py + i),
                             hn::Load(d, c.pz + i)};
      const kern::Pt<V> mo = kern::moment(a, fj);
      mo0 = mo0 + hn::IfThenElseZero(vis, mo.x);
      mo1 = mo1 + hn::IfThenElseZero(vis, mo.y);
      mo2 = mo2 + hn::IfThenElseZero(vis, mo.z);
      if constexpr (Record) hn::Store(a.x, d, c.x + i);
    }

    if constexpr (Record) {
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
  s.ivisible += static_cast<int>(SumLanes(d, visible));  // exact: a count below 2^31
}

template <bool Record>
void Dispatch(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, const PointFiles* pf) {
  switch (blk.shape) {
    case Shape::sphere:
      return Loop<Shape::sphere, false, Record>(blk, f, n, rng, s, pf);
    case Shape::cone:
      return Loop<Shape::cone, false, Record>(blk, f, n, rng, s, pf);
    case Shape::cylinder:  // along z for a positive orientation value
      if (blk.param[2] > 0) return Loop<Shape::cylinder, true, Record>(blk, f, n, rng, s, pf);
      return Loop<Shape::cylinder, false, Record>(blk, f, n, rng, s, pf);
    case Shape::circle:
      return Loop<Shape::circle, false, Record>(blk, f, n, rng, s, pf);
    case Shape::shoulder:
      return Loop<Shape::shoulder, false, Record>(blk, f, n, rng, s, pf);
    case Shape::unknown:
      return;  // no surface: nothing drawn, nothing added
  }
}

void SampleBlock(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s,
                 const PointFiles* points) {
  if (points)
    Dispatch<true>(blk, f, n, rng, s, points);
  else
    Dispatch<false>(blk, f, n, rng, s, points);
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

void FillDrawsExport(Rng& rng, std::size_t m, double* u1, double* u2) { FillDraws(rng, m, u1, u2); }

}  // namespace HWY_NAMESPACE
}  // namespace vorix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorix {

HWY_EXPORT(SampleBlock);
HWY_EXPORT(TargetName);
HWY_EXPORT(FillDrawsExport);

void sample_block(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                  const PointFiles* points) {
  HWY_DYNAMIC_DISPATCH(SampleBlock)(blk, frame, n, rng, sums, points);
}

const char* sample_block_target() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

void fill_draws(Rng& rng, std::size_t m, double* u1, double* u2) {
  HWY_DYNAMIC_DISPATCH(FillDrawsExport)(rng, m, u1, u2);
}

}  // namespace vorix
#endif  // HWY_ONCE
