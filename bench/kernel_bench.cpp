// The best kernel of the sample loop: a minimal loop that does only what a sample must do, for
// the production loop (BM_VectorSample in simd_bench.cpp) to be measured against. The eight
// streams stepped for u1 and u2 with their words turned into parameters and those into sines and
// cosines, in one pass over 256 samples; then, in a second pass, the unit normal and J in closed
// form, the turn into wind axes, visibility, and the body-axis force, its moment about the nose,
// the visible area and count summed per lane. No generator state outside registers, no partial
// rounds (the sample count is a whole number of rounds and the generator starts at one), no
// masks, no wind-axis force, no point lines. Of the layouts tried, this was the fastest: one pass
// for everything is a third slower on Zen 5 (its chain of dependent operations per vector is
// longer than the processor can look ahead), a pass of its own for the draws or for each angle's
// sine and cosine a few per cent slower.
//
// Before timing, each benchmark runs the kernel and sample_block on the same draws and refuses to
// time unless their sums and visible counts agree. Compiled once per instruction set
// (foreach_target.h re-includes this file), like the loop.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/kernel_bench.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "aero/block.h"
#include "aero/rng-inl.h"
#include "aero/rng.h"
#include "aero/sincos-inl.h"

#ifndef VORIX_BENCH_KERNEL_BENCH_ONCE_
#define VORIX_BENCH_KERNEL_BENCH_ONCE_
namespace kernel_bench {
/// What the kernel sums: the body-axis force, the moment about the nose, the visible area and
/// the visible count.
struct Result {
  double force[3] = {0, 0, 0}, moment[3] = {0, 0, 0}, area = 0, visible = 0;
};
}  // namespace kernel_bench
#endif  // VORIX_BENCH_KERNEL_BENCH_ONCE_

HWY_BEFORE_NAMESPACE();
namespace kernel_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace kern {
#include "surfaces/kernels-inl.h"
}  // namespace kern

using vorix::Shape;

template <Shape S>
HWY_NOINLINE void Best(const vorix::Block& blk, const vorix::Frame& f, int n, vorix::Rng& rng,
                       Result& out) {
  using D = vorix::HWY_NAMESPACE::DrawTag;  // one lane per stream, or a part of them
  const D d, dd;
  const hn::RebindToUnsigned<D> du;
  using V = hn::Vec<D>;
  using VU = hn::Vec<decltype(du)>;
  constexpr std::size_t kLanes = hn::MaxLanes(du);
  constexpr std::size_t kParts = vorix::Rng::kStreams / kLanes;

  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  const V v1a = hn::Set(d, blk.v1min), v1b = hn::Set(d, blk.v1max);
  const V v2a = hn::Set(d, blk.v2min), v2b = hn::Set(d, blk.v2max);
  const V p1 = hn::Set(d, blk.param[0]), p2 = hn::Set(d, blk.param[1]);
  const V p3 = hn::Set(d, blk.param[2]);
  const auto cu = funcs::cone_unit_of(blk.param[0], blk.param[1], blk.param[2]);
  const kern::ConeUnit<V> cone = {hn::Set(d, cu.a), hn::Set(d, cu.b), hn::Set(d, cu.g)};
  const V p1sq = hn::Set(d, blk.param[0] * blk.param[0]);
  const V p1p2 = hn::Set(d, blk.param[0] * blk.param[1]);
  const bool along_z = blk.param[2] > 0;
  const V x0 = hn::Set(d, blk.x0);
  const V cp = hn::Set(d, f.att.cp), sp = hn::Set(d, f.att.sp);
  const V cy = hn::Set(d, f.att.cy), sy = hn::Set(d, f.att.sy);

  auto& st = vorix::RngAccess::state(rng);
  VU s0[kParts], s1[kParts], s2[kParts], s3[kParts];
  for (std::size_t p = 0; p < kParts; ++p) {
    s0[p] = hn::LoadU(du, st[0] + p * kLanes);
    s1[p] = hn::LoadU(du, st[1] + p * kLanes);
    s2[p] = hn::LoadU(du, st[2] + p * kLanes);
    s3[p] = hn::LoadU(du, st[3] + p * kLanes);
  }
  HWY_ASSERT(n % vorix::Rng::kStreams == 0 && vorix::RngAccess::at_round_start(rng));
  V a[8];
  for (V& x : a) x = zero;
  constexpr std::size_t kChunk = 256;
  HWY_ALIGN double b1[kChunk], bc1[kChunk], bs1[kChunk], bc2[kChunk], bs2[kChunk];
  const std::size_t lanes = hn::Lanes(d);
  for (int done = 0; done < n; done += static_cast<int>(kChunk)) {
    const std::size_t m = std::min(kChunk, static_cast<std::size_t>(n - done));
    // The parameters of the chunk's samples straight from the streams, and their sines and
    // cosines.
    for (std::size_t i = 0; i < m; i += vorix::Rng::kStreams) {
      for (std::size_t p = 0; p < kParts; ++p) {
        const V u1 = vorix::HWY_NAMESPACE::UnitDouble(
            dd, vorix::HWY_NAMESPACE::XoshiroStep(s0[p], s1[p], s2[p], s3[p]));
        const V u2 = vorix::HWY_NAMESPACE::UnitDouble(
            dd, vorix::HWY_NAMESPACE::XoshiroStep(s0[p], s1[p], s2[p], s3[p]));
        const V v1 = u1 * v1b + (one - u1) * v1a;
        const V v2 = u2 * v2b + (one - u2) * v2a;
        const std::size_t at = i + p * kLanes;
        V sv, cv;
        if constexpr (S == Shape::sphere || S == Shape::shoulder) {
          vorix::HWY_NAMESPACE::SinCos(d, v1, sv, cv);
          hn::Store(cv, d, bc1 + at);
          hn::Store(sv, d, bs1 + at);
        } else {
          hn::Store(v1, d, b1 + at);
        }
        vorix::HWY_NAMESPACE::SinCos(d, v2, sv, cv);
        hn::Store(cv, d, bc2 + at);
        hn::Store(sv, d, bs2 + at);
      }
    }
    // The loads.
    for (std::size_t i = 0; i < m; i += lanes) {
      const V c2 = hn::Load(d, bc2 + i), sn2 = hn::Load(d, bs2 + i);
      V v1 = zero, c1 = zero, sn1 = zero;
      if constexpr (S == Shape::sphere || S == Shape::shoulder) {
        c1 = hn::Load(d, bc1 + i);
        sn1 = hn::Load(d, bs1 + i);
      } else {
        v1 = hn::Load(d, b1 + i);
      }
      kern::Pt<V> pt;
      kern::Unit<V> u;
      if constexpr (S == Shape::sphere) {
        u = kern::sph_unit(p1sq, c1, sn1, c2, sn2);
        pt = {p1 * u.x, p1 * u.y, p1 * u.z};
      } else if constexpr (S == Shape::cone) {
        pt = kern::cone_point(p1, p2, p3, v1, c2, sn2);
        u = kern::cone_unit(cone, v1, c2, sn2);
      } else if constexpr (S == Shape::cylinder) {
        pt = kern::cylndr_point(along_z, p1, p2, v1, c2, sn2);
        u = kern::cylndr_unit(along_z, p1p2, c2, sn2, zero);
      } else if constexpr (S == Shape::circle) {
        pt = kern::circle_point(p1, v1, c2, sn2, zero);
        u = kern::circle_unit(p1sq, p3, v1, zero);
      } else {
        pt = kern::shldr_point(p1, p2, c1, sn1, c2, sn2);
        u = kern::shldr_unit(p1, p2, c1, sn1, c2, sn2);
      }
      const kern::Pt<V> un = {u.x, u.y, u.z};
      const V rx = kern::turn(un, cp, sp, cy, sy).x;
      const auto vis = hn::And(hn::Lt(rx, zero), hn::Gt(u.j, zero));
      const V cpv = kern::newtonian_cp(rx);
      const kern::Pt<V> fu = kern::pressure_force(un, cpv);
      const kern::Pt<V> fj = {fu.x * u.j, fu.y * u.j, fu.z * u.j};
      const kern::Pt<V> mo = kern::moment(kern::Pt<V>{x0 + pt.x, pt.y, pt.z}, fj);
      a[0] = a[0] + hn::IfThenElseZero(vis, fj.x);
      a[1] = a[1] + hn::IfThenElseZero(vis, fj.y);
      a[2] = a[2] + hn::IfThenElseZero(vis, fj.z);
      a[3] = a[3] + hn::IfThenElseZero(vis, mo.x);
      a[4] = a[4] + hn::IfThenElseZero(vis, mo.y);
      a[5] = a[5] + hn::IfThenElseZero(vis, mo.z);
      a[6] = a[6] + hn::IfThenElseZero(vis, u.j);
      a[7] = a[7] + hn::IfThenElseZero(vis, one);
    }
  }
  for (std::size_t p = 0; p < kParts; ++p) {
    hn::StoreU(s0[p], du, st[0] + p * kLanes);
    hn::StoreU(s1[p], du, st[1] + p * kLanes);
    hn::StoreU(s2[p], du, st[2] + p * kLanes);
    hn::StoreU(s3[p], du, st[3] + p * kLanes);
  }
  double* const sums[8] = {&out.force[0],  &out.force[1],  &out.force[2], &out.moment[0],
                           &out.moment[1], &out.moment[2], &out.area,     &out.visible};
  for (int k = 0; k < 8; ++k) *sums[k] += hn::GetLane(hn::SumOfLanes(d, a[k]));
}

void BestKernel(const vorix::Block& blk, const vorix::Frame& f, int n, vorix::Rng& rng,
                Result& out) {
  switch (blk.shape) {
    case Shape::sphere:
      return Best<Shape::sphere>(blk, f, n, rng, out);
    case Shape::cone:
      return Best<Shape::cone>(blk, f, n, rng, out);
    case Shape::cylinder:
      return Best<Shape::cylinder>(blk, f, n, rng, out);
    case Shape::circle:
      return Best<Shape::circle>(blk, f, n, rng, out);
    case Shape::shoulder:
      return Best<Shape::shoulder>(blk, f, n, rng, out);
    case Shape::unknown:
      return;
  }
}

const char* KernelTarget() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace kernel_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "aero/sample.h"
#include "bench_util.h"
#include "sample_cases.h"

namespace kernel_bench {
HWY_EXPORT(BestKernel);
HWY_EXPORT(KernelTarget);

namespace {

// Empty when the kernel and sample_block agree on the same draws: the same visible count, the
// sums within 1e-12 of the visible area times the terms' bounds.
std::string same_sums(const vorix::Block& blk, const vorix::Frame& frame) {
  constexpr int n = 8 * 2500;
  vorix::Rng ga(sample_cases::kSeed), gb(sample_cases::kSeed);
  Result r;
  HWY_DYNAMIC_DISPATCH(BestKernel)(blk, frame, n, ga, r);
  vorix::Sums s;
  vorix::sample_block(blk, frame, n, gb, s, nullptr);
  if (r.visible != s.ivisible) return "visible counts differ";
  if (ga.next_u64() != gb.next_u64()) return "the generators end apart";
  const double arm = 1 + std::fabs(blk.x0) + std::fabs(blk.param[0]) + std::fabs(blk.param[1]);
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(r.force[k] - s.force_body[k]) > 1e-12 * 2 * s.area_raw) return "forces differ";
    if (std::fabs(r.moment[k] - s.amomt_0[k]) > 1e-12 * 2 * s.area_raw * arm)
      return "moments differ";
  }
  if (std::fabs(r.area - s.area_raw) > 1e-12 * s.area_raw) return "areas differ";
  return {};
}

// The kernel with the instruction sets `targets` allows (0: all).
void BM_BestKernel(benchmark::State& state, const vorix::Block& blk, std::int64_t targets) {
  hwy::SetSupportedTargetsForTest(targets);
  state.SetLabel(HWY_DYNAMIC_DISPATCH(KernelTarget)());
  const vorix::Frame frame = sample_cases::frame();
  if (const std::string why = same_sums(blk, frame); !why.empty()) {
    hwy::SetSupportedTargetsForTest(0);
    state.SkipWithError(("the kernel disagrees with sample_block: " + why).c_str());
    return;
  }
  vorix::Rng rng(sample_cases::kSeed);
  for (auto _ : state) {
    Result r;
    HWY_DYNAMIC_DISPATCH(BestKernel)(blk, frame, sample_cases::kSamples, rng, r);
    benchmark::DoNotOptimize(r);
  }
  hwy::SetSupportedTargetsForTest(0);
  bench_util::per_sample(state, sample_cases::kSamples);
}

VORIX_SAMPLE_SHAPES(BM_BestKernel, , 0);
VORIX_SAMPLE_SHAPES(BM_BestKernel, _avx2, HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);

}  // namespace
}  // namespace kernel_bench
#endif  // HWY_ONCE
