// Cost of the vector sample loop beside the scalar reference, per shape: nanoseconds per sample
// without points (every trial after the first) and with the point lines of trial 1 written to
// /dev/null; the difference of the two is the cost of one point line. The vector loop also runs
// restricted to the baseline instruction sets, as on a processor without AVX2: SSE4, and the
// one-lane fallback of processors without SSSE3. The label of each row names the instruction
// set that ran. The generator's draws alone are measured the same ways.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hwy/targets.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "aero/block.h"
#include "aero/points.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "bench_util.h"
#include "report/report.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
constexpr int kSamples = 100000;  // samples of one block per benchmark iteration
constexpr std::uint64_t kSeed = 20240611;

// A blunted body: nose at x = -3, centre of gravity 4.2 m behind it and slightly below the axis;
// pitch 10 degrees, yaw 2 degrees.
constexpr double kXNose = -3.0;
constexpr std::array<double, 3> kCg = {1.2, 0.0, -0.02};
constexpr double kPitch = 10 * kDeg, kYaw = 2 * kDeg;

vorix::Block block(vorix::Shape shape, std::array<double, 3> param, double v1min, double v1max,
                   double v2min, double v2max, double xcntr) {
  vorix::Block b;
  b.shape = shape;
  b.param = param;
  b.v1min = v1min;
  b.v1max = v1max;
  b.v2min = v2min;
  b.v2max = v2max;
  b.x0 = xcntr - kXNose;
  b.xg0 = (xcntr - kCg[0]) - kXNose;
  return b;
}

// Nose hemisphere of radius 0.5.
const vorix::Block kSphere =
    block(vorix::Shape::sphere, {0.5, 0, 0}, 0, 2 * kPi, -kPi / 2, 0, -2.5);
// Fore cone of 20 degrees half angle and base radius 1 behind a nose sphere of radius 0.18.
const vorix::Block kCone =
    block(vorix::Shape::cone, {1.0, 1.0 / std::tan(20 * kDeg), 1.0}, 0.18 * std::cos(20 * kDeg), 1,
          0, 2 * kPi, kXNose - (0.18 / std::sin(20 * kDeg) - 0.18));
// Cylinder of radius 1 and length 2 along the body axis: half of it faces the flow at 10 degrees.
const vorix::Block kCylinder =
    block(vorix::Shape::cylinder, {1.0, 2.0, -1.0}, -0.5, 0.5, 0, 2 * kPi, 1.0);
// Flat face of radius 0.5 facing forward.
const vorix::Block kCircle = block(vorix::Shape::circle, {0.5, 0, -1.0}, 0, 1, 0, 2 * kPi, kXNose);
// Shoulder arc of radius 0.1 on a crest circle of radius 1, from a sphere cap to a 33 degree cone.
const vorix::Block kShoulder =
    block(vorix::Shape::shoulder, {0.1, 0.9, 0}, 0, 2 * kPi, -0.5, 33 * kDeg, 0.2);

using Loop = void (*)(const vorix::Block&, const vorix::Frame&, int, vorix::Rng&, vorix::Sums&,
                      const vorix::PointFiles*);

void run(benchmark::State& state, Loop loop, const vorix::Block& blk, bool points) {
  const vorix::Frame frame = vorix::frame_of(kPitch, kYaw, kCg);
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

// Every shape, under the name shape + suffix.
#define VORIX_SHAPES(bench, suffix, ...)                              \
  BENCHMARK_CAPTURE(bench, sphere##suffix, kSphere, __VA_ARGS__);     \
  BENCHMARK_CAPTURE(bench, cone##suffix, kCone, __VA_ARGS__);         \
  BENCHMARK_CAPTURE(bench, cylinder##suffix, kCylinder, __VA_ARGS__); \
  BENCHMARK_CAPTURE(bench, circle##suffix, kCircle, __VA_ARGS__);     \
  BENCHMARK_CAPTURE(bench, shoulder##suffix, kShoulder, __VA_ARGS__)

// Trials after the first.
VORIX_SHAPES(BM_VectorSample, , false);
VORIX_SHAPES(BM_ScalarSample, , false);
VORIX_SHAPES(BM_BaselineSample, _sse4, HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR);
VORIX_SHAPES(BM_BaselineSample, _scalar, HWY_SCALAR);

// Trial 1: every sample also written to its point file.
VORIX_SHAPES(BM_VectorSample, _points, true);
VORIX_SHAPES(BM_ScalarSample, _points, true);

}  // namespace
