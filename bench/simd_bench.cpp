// Cost of the vector sample loop beside the scalar reference, per shape: nanoseconds per sample
// without points (every trial after the first) and with the point lines of trial 1 written to
// /dev/null; the difference of the two is the cost of one point line. The vector loop also runs
// restricted to narrower instruction sets, as on a processor without AVX-512 (AVX2), without
// AVX2 (SSE4), and with the one-lane fallback of processors without SSSE3. The label of each row
// names the instruction set that ran. The generator's draws alone are measured the same ways, and
// the vector loop that also sums the derivative integrand beside the loop without it, and the
// cost of setting up a generator (one per case and trial in vorix-db) beside seven plain jumps.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hwy/targets.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "aero/block.h"
#include "aero/points.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "aero/seed.h"
#include "bench_util.h"
#include "report/report.h"
#include "sample_cases.h"
#include "tests/plain_jump.h"

namespace {

using sample_cases::kSamples;
using sample_cases::kSeed;

using Loop = void (*)(const vorix::Block&, const vorix::Frame&, int, vorix::Rng&, vorix::Sums&,
                      const vorix::PointFiles*);

void run(benchmark::State& state, Loop loop, const vorix::Block& blk, bool points) {
  const vorix::Frame frame = sample_cases::frame();
  vorix::Rng rng(kSeed);
  bench_util::NullPoints null;
  for (auto _ : state) {
    vorix::Sums s;
    loop(blk, frame, kSamples, rng, s, points ? &null.files : nullptr);
    benchmark::DoNotOptimize(s);
  }
  bench_util::per_sample(state, kSamples);
}

// The vector loop with the best instruction set of this processor.
void BM_VectorSample(benchmark::State& state, const vorix::Block& blk, bool points) {
  state.SetLabel(vorix::sample_block_target());
  run(state, vorix::sample_block, blk, points);
}

// The vector loop that also sums the derivative integrand (vorix-db --method mc --derivatives).
void BM_VectorSampleDerivs(benchmark::State& state, const vorix::Block& blk, bool points) {
  state.SetLabel(vorix::sample_block_target());
  const vorix::Frame frame = sample_cases::frame();
  vorix::Rng rng(kSeed);
  bench_util::NullPoints null;
  for (auto _ : state) {
    vorix::Sums s;
    vorix::DerivSums ds{};
    vorix::sample_block_derivs(blk, frame, kSamples, rng, s, ds, points ? &null.files : nullptr);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(ds);
  }
  bench_util::per_sample(state, kSamples);
}

// The scalar reference.
void BM_ScalarSample(benchmark::State& state, const vorix::Block& blk, bool points) {
  run(state, vorix::sample_block_scalar, blk, points);
}

// The vector loop as dispatched on a processor that has only `targets`.
void BM_BaselineSample(benchmark::State& state, const vorix::Block& blk, std::int64_t targets) {
  hwy::SetSupportedTargetsForTest(targets);
  state.SetLabel(vorix::sample_block_target());
  run(state, vorix::sample_block, blk, false);
  hwy::SetSupportedTargetsForTest(0);
}

// The generator alone: the draws of kSamples samples in chunks of 256, as the vector loop takes
// them, with the instruction sets `targets` allows (0: all), and one word at a time as the scalar
// loop takes them.
void BM_Draws(benchmark::State& state, std::int64_t targets) {
  hwy::SetSupportedTargetsForTest(targets);
  state.SetLabel(vorix::sample_block_target());
  vorix::Rng rng(kSeed);
  alignas(64) double u1[256], u2[256];
  for (auto _ : state) {
    for (int done = 0; done < kSamples; done += 256) {
      vorix::fill_draws(rng, static_cast<std::size_t>(std::min(256, kSamples - done)), u1, u2);
      benchmark::DoNotOptimize(u1);
      benchmark::DoNotOptimize(u2);
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  bench_util::per_sample(state, kSamples);
}
BENCHMARK_CAPTURE(BM_Draws, vector, 0);
BENCHMARK_CAPTURE(BM_Draws, avx2, HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);
BENCHMARK_CAPTURE(BM_Draws, sse4, HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);
BENCHMARK_CAPTURE(BM_Draws, scalar_target, HWY_SCALAR);

void BM_DrawsOneAtATime(benchmark::State& state) {
  vorix::Rng rng(kSeed);
  alignas(64) double u1[256], u2[256];
  for (auto _ : state) {
    for (int done = 0; done < kSamples; done += 256) {
      const int m = std::min(256, kSamples - done);
      for (int i = 0; i < m; ++i) {
        u1[i] = rng.next();
        u2[i] = rng.next();
      }
      benchmark::DoNotOptimize(u1);
      benchmark::DoNotOptimize(u2);
    }
  }
  bench_util::per_sample(state, kSamples);
}
BENCHMARK(BM_DrawsOneAtATime);

// Setting up a generator from a seed, a new seed each time: the splitmix64 expansion and the eight
// streams' start states, from one pass over the precomputed polynomials (polynomials, what
// Rng(seed) does) or by seven plain jumps one after another (jumps); and Rng(seed) itself (rng).
void BM_RngConstruct(benchmark::State& state) {
  const auto method = state.range(0);
  state.SetLabel(method == 0 ? "polynomials" : method == 1 ? "jumps" : "rng");
  std::uint64_t seed = kSeed;
  for (auto _ : state) {
    if (method == 2) {
      vorix::Rng rng(seed++);
      benchmark::DoNotOptimize(rng);
      continue;
    }
    std::uint64_t x = seed++, start[4];
    for (std::uint64_t& w : start) w = vorix::splitmix64(x);
    alignas(64) std::uint64_t s[4][vorix::Rng::kStreams];
    if (method == 0)
      vorix::stream_starts(start, s);
    else
      plain::stream_starts_by_jumps(start, s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RngConstruct)->ArgName("method")->DenseRange(0, 2);

// Trials after the first.
VORIX_SAMPLE_SHAPES(BM_VectorSample, , false);
VORIX_SAMPLE_SHAPES(BM_ScalarSample, , false);
VORIX_SAMPLE_SHAPES(BM_VectorSampleDerivs, , false);
VORIX_SAMPLE_SHAPES(BM_BaselineSample, _avx2, HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);
VORIX_SAMPLE_SHAPES(BM_BaselineSample, _sse4, HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);
VORIX_SAMPLE_SHAPES(BM_BaselineSample, _scalar, HWY_SCALAR);

// Trial 1: every sample also written to its point file.
VORIX_SAMPLE_SHAPES(BM_VectorSample, _points, true);
VORIX_SAMPLE_SHAPES(BM_ScalarSample, _points, true);

}  // namespace
