// The blocks that the benchmarks of the sample loop run on: one of each shape of a blunted body,
// as the geometry set-up would leave them, at one attitude about one centre of gravity.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "aero/block.h"
#include "surfaces/funcs.h"

namespace sample_cases {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDeg = kPi / 180;
inline constexpr int kSamples = 100000;  // samples of one block per benchmark iteration
inline constexpr std::uint64_t kSeed = 20240611;

// A blunted body: nose at x = -3, centre of gravity 4.2 m behind it and slightly below the axis;
// pitch 10 degrees, yaw 2 degrees.
inline constexpr double kXNose = -3.0;
inline constexpr std::array<double, 3> kCg = {1.2, 0.0, -0.02};
inline constexpr double kPitch = 10 * kDeg, kYaw = 2 * kDeg;

/// One block: shape word, shape parameters, parameter rectangle and the axial position of the
/// block origin.
struct Case {
  const char* gtype;
  std::array<double, 3> param;
  double v1min, v1max, v2min, v2max;
  double xcntr;
};

// Nose hemisphere of radius 0.5.
inline const Case kSphere = {"sphere", {0.5, 0, 0}, 0, 2 * kPi, -kPi / 2, 0, -2.5};
// Fore cone of 20 degrees half angle and base radius 1, from the tangent circle of a nose sphere
// of radius 0.18; its apex lies 0.18 / sin 20deg - 0.18 ahead of the nose point.
inline const Case kCone = {
    "cone",  {1.0, 1.0 / std::tan(20 * kDeg), 1.0},       0.18 * std::cos(20 * kDeg), 1, 0,
    2 * kPi, kXNose - (0.18 / std::sin(20 * kDeg) - 0.18)};
// Cylinder of radius 1 and length 2 along the body axis ("horizon"): half of it faces the flow
// at 10 degrees pitch.
inline const Case kCylinder = {"cylinder", {1.0, 2.0, -1.0}, -0.5, 0.5, 0, 2 * kPi, 1.0};
// Flat face of radius 0.5 facing forward ("top").
inline const Case kCircle = {"circle", {0.5, 0, -1.0}, 0, 1, 0, 2 * kPi, kXNose};
// Shoulder arc of radius 0.1 on a crest circle of radius 1, from a sphere cap to a 33 degree cone.
inline const Case kShoulder = {"shoulder", {0.1, 0.9, 0}, 0, 2 * kPi, -0.5, 33 * kDeg, 0.2};

/// The block of a case, as the sample loops take it.
inline vorix::Block block_of(const Case& c) {
  vorix::Block b;
  b.shape = vorix::shape_of(funcs::Word(c.gtype));
  b.param = c.param;
  b.v1min = c.v1min;
  b.v1max = c.v1max;
  b.v2min = c.v2min;
  b.v2max = c.v2max;
  b.x0 = c.xcntr - kXNose;
  b.xg0 = (c.xcntr - kCg[0]) - kXNose;
  return b;
}

/// The attitude and centre of gravity of every case.
inline vorix::Frame frame() { return vorix::frame_of(kPitch, kYaw, kCg); }

}  // namespace sample_cases

/// Benchmark `bench` on every shape, under the name shape + suffix, with the arguments after the
/// block.
#define VORIX_SAMPLE_SHAPES(bench, suffix, ...)                                               \
  BENCHMARK_CAPTURE(bench, sphere##suffix, sample_cases::block_of(sample_cases::kSphere),     \
                    __VA_ARGS__);                                                             \
  BENCHMARK_CAPTURE(bench, cone##suffix, sample_cases::block_of(sample_cases::kCone),         \
                    __VA_ARGS__);                                                             \
  BENCHMARK_CAPTURE(bench, cylinder##suffix, sample_cases::block_of(sample_cases::kCylinder), \
                    __VA_ARGS__);                                                             \
  BENCHMARK_CAPTURE(bench, circle##suffix, sample_cases::block_of(sample_cases::kCircle),     \
                    __VA_ARGS__);                                                             \
  BENCHMARK_CAPTURE(bench, shoulder##suffix, sample_cases::block_of(sample_cases::kShoulder), \
                    __VA_ARGS__)
