// The integrator's line loop against a best kernel of its own: lines of a sphere's band, each
// with a visible arc, taken by lines::add_revolved (BM_QuadLines: the line's point, normal and J
// from its meridian angle, its visible part, the azimuth rule's pairs of nodes, the loads and the
// arcs' error bounds into the lanes' running sums) and by a minimal loop that does only what the
// nodes must (BM_QuadBestKernel: the arcs' A, B and half width given, per pair of nodes one
// cosine, rx, Cp and the sums of Cp, Cp cos t and rx per lane, times the line's weight). Both
// per line, with the instruction sets this processor has and as on a processor with AVX2 at
// most. Before timing, each refuses to run unless the two give the same integral of Cp.
// Compiled once per instruction set (foreach_target.h re-includes this file), like the loop.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/quad_kernel_bench.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <cstddef>

#include "quadrature/lines.h"
#include "quadrature/trig-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quad_kernel_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<double, quad::lines::kBlock>;
using V = hn::Vec<D>;

// n lines (a multiple of the lanes) of rx = a - b cos t visible on |t| < h, weight wj: the sums
// of Cp, Cp cos t and rx over the rule's nodes, into out[0..2].
void BestKernel(const double* a, const double* b, const double* h, const double* wj, int n,
                const quad::lines::Rule& rule, double* out) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  V cp = hn::Zero(d), cpc = cp, rx = cp;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); i += lanes) {
    const V va = hn::Load(d, a + i), vb = hn::Load(d, b + i), vh = hn::Load(d, h + i);
    V s0 = hn::Zero(d), s1 = s0, s2 = s0;
    for (int j = 0; j < rule.half; j += 4) {  // 16 points: two groups of four pairs
      V t[4], c[4];
      for (int q = 0; q < 4; ++q) t[q] = hn::Mul(vh, hn::Set(d, rule.x[j + q]));
      quad::HWY_NAMESPACE::CosUpToPi(d, t, c);
      for (int q = 0; q < 4; ++q) {
        const V om = hn::Mul(vh, hn::Set(d, 2 * rule.w[j + q]));
        const V r = hn::Sub(va, hn::Mul(vb, c[q]));
        const V ocp = hn::Mul(om, hn::Mul(hn::Add(r, r), r));
        s0 = hn::Add(s0, ocp);
        s1 = hn::Add(s1, hn::Mul(ocp, c[q]));
        s2 = hn::Add(s2, hn::Mul(om, r));
      }
    }
    const V w = hn::Load(d, wj + i);
    cp = hn::Add(cp, hn::Mul(s0, w));
    cpc = hn::Add(cpc, hn::Mul(s1, w));
    rx = hn::Add(rx, hn::Mul(s2, w));
  }
  out[0] += hn::GetLane(hn::SumOfLanes(d, cp));
  out[1] += hn::GetLane(hn::SumOfLanes(d, cpc));
  out[2] += hn::GetLane(hn::SumOfLanes(d, rx));
}

const char* KernelTarget() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quad_kernel_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>

#include "io/angles.h"
#include "quadrature/gauss.h"
#include "surfaces/funcs.h"

namespace quad_kernel_bench {
HWY_EXPORT(BestKernel);
HWY_EXPORT(KernelTarget);

namespace {

constexpr int kLines = 64;

// A unit sphere at 60 degrees pitch: its lines at kLines meridian angles inside the band
// |s| < 60 degrees, each weighted 1 / kLines, and the 16-point rule on the arcs.
struct Band {
  alignas(64) double s[kLines], ws[kLines], a[kLines], b[kLines], h[kLines], wj[kLines];
  quad::lines::Frame frame{};
  quad::lines::Rule rule{};
  Band() {
    const funcs::Attitude att = funcs::attitude(io::radians(60), 0);
    const double dx = funcs::turn(funcs::Pt<double>{1, 0, 0}, att.cp, att.sp, att.cy, att.sy).x;
    const double dz = funcs::turn(funcs::Pt<double>{0, 0, 1}, att.cp, att.sp, att.cy, att.sy).x;
    frame = {0, dx, std::fabs(dz), 0, dz > 0 ? 1.0 : -1.0, 0, false};
    const double e = std::atan2(std::fabs(dz), std::fabs(dx));
    for (int i = 0; i < kLines; ++i) {
      s[i] = e * (2 * (i + 0.5) / kLines - 1);
      ws[i] = 1.0 / kLines;
      a[i] = dx * std::sin(s[i]);
      b[i] = std::fabs(dz) * std::cos(s[i]);
      h[i] = std::acos(a[i] / b[i]);
      wj[i] = ws[i] * std::cos(s[i]);  // J = cos s on a unit sphere
    }
    rule = quad::rules::arc_rule(quad::rules::gauss_legendre(16));
  }
};

const Band& band() {
  static const Band b;
  return b;
}

// The band's lines through the integrator's loop into one set of running sums.
void integrate_band(quad::lines::Sums& sums, quad::lines::DerivLanes* deriv) {
  const Band& b = band();
  constexpr int kBlocks = kLines / quad::lines::kBlock;
  quad::lines::Sums* to[kBlocks];
  quad::lines::DerivLanes* dto[kBlocks];
  for (int k = 0; k < kBlocks; ++k) to[k] = &sums, dto[k] = deriv;
  quad::lines::add_revolved(b.frame, b.rule, {1, 0}, b.s, b.ws, kLines, to, deriv ? dto : nullptr);
}

// Empty when the best kernel and add_revolved give the same integral of Cp over the band.
bool same_cp() {
  const Band& b = band();
  double best[3] = {};
  HWY_DYNAMIC_DISPATCH(BestKernel)(b.a, b.b, b.h, b.wj, kLines, b.rule, best);
  quad::lines::Sums sums = {};
  integrate_band(sums, nullptr);
  double rows[quad::lines::Sums::kRows] = {};
  quad::lines::total(sums, rows);
  return std::fabs(rows[8] - best[0]) <= 1e-13 * std::fabs(best[0]);
}

void per_line(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["t_line"] = benchmark::Counter(
      kLines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The best kernel with the instruction sets `targets` allows (0: all).
void BM_QuadBestKernel(benchmark::State& state, std::int64_t targets) {
  hwy::SetSupportedTargetsForTest(targets);
  state.SetLabel(HWY_DYNAMIC_DISPATCH(KernelTarget)());
  if (!same_cp()) {
    hwy::SetSupportedTargetsForTest(0);
    state.SkipWithError("the best kernel disagrees with add_revolved");
    return;
  }
  const Band& b = band();
  for (auto _ : state) {
    double out[3] = {};
    HWY_DYNAMIC_DISPATCH(BestKernel)(b.a, b.b, b.h, b.wj, kLines, b.rule, out);
    benchmark::DoNotOptimize(out);
  }
  hwy::SetSupportedTargetsForTest(0);
  per_line(state);
}
BENCHMARK_CAPTURE(BM_QuadBestKernel, , 0);
BENCHMARK_CAPTURE(BM_QuadBestKernel, _avx2, HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);

// The integrator's loop on the same lines.
void BM_QuadLines(benchmark::State& state, std::int64_t targets) {
  hwy::SetSupportedTargetsForTest(targets);
  state.SetLabel(HWY_DYNAMIC_DISPATCH(KernelTarget)());
  for (auto _ : state) {
    quad::lines::Sums sums = {};
    integrate_band(sums, nullptr);
    benchmark::DoNotOptimize(sums);
  }
  hwy::SetSupportedTargetsForTest(0);
  per_line(state);
}
BENCHMARK_CAPTURE(BM_QuadLines, , 0);
BENCHMARK_CAPTURE(BM_QuadLines, _avx2, HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);

// The same with the derivative integrand.
void BM_QuadLinesDerivatives(benchmark::State& state) {
  for (auto _ : state) {
    quad::lines::Sums sums = {};
    quad::lines::DerivLanes deriv = {};
    integrate_band(sums, &deriv);
    benchmark::DoNotOptimize(sums);
    benchmark::DoNotOptimize(deriv);
  }
  per_line(state);
}
BENCHMARK(BM_QuadLinesDerivatives);

}  // namespace
}  // namespace quad_kernel_bench
#endif  // HWY_ONCE
