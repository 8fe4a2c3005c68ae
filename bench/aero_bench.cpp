// The plain transliteration of the Monte Carlo sample loop (tests/plain_loop.h), to compare the
// production loop with, its draws from std::mt19937_64 through uniform_real_distribution. The
// production loop's figures per shape, vector and scalar, are BM_VectorSample and BM_ScalarSample
// in simd_bench.cpp; the seven E14.6 fields of a point line alone are BM_PointLineE14_6 in
// fields_bench.cpp; the best kernel of the loop is BM_BestKernel in kernel_bench.cpp. Before
// timing, each plain benchmark runs itself and the scalar reference loop on the same draws and
// refuses to time unless their sums agree; its counter sums_rel_diff is the largest relative
// difference of the two loops' sums (the unit normals point by point here, in closed form there).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "aero/block.h"
#include "aero/conditions.h"
#include "aero/rng.h"
#include "aero/sample.h"
#include "aero/vorix.h"
#include "bench_util.h"
#include "geometry/geoms.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/env.h"
#include "report/report.h"
#include "sample_cases.h"
#include "surfaces/funcs.h"
#include "tests/plain_loop.h"

namespace {

using sample_cases::Case;
using sample_cases::kCg;
using sample_cases::kPitch;
using sample_cases::kSamples;
using sample_cases::kSeed;
using sample_cases::kXNose;
using sample_cases::kYaw;

plain::Block plain_of(const Case& c) {
  return {funcs::Word(c.gtype), c.param, c.v1min, c.v1max, c.v2min, c.v2max, c.xcntr};
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Two sums agree to 1e-12 of their size plus the size of their terms, `scale`: a sum that cancels
// to rounding noise, such as the roll moment of a cone, differs in its noise.
bool agree(double a, double b, double scale) {
  return std::fabs(a - b) <= 1e-12 * (std::fmax(std::fabs(a), std::fabs(b)) + scale);
}

// Runs the scalar reference loop and the plain one on the same draws; empty when every sum agrees
// to 1e-12 and the visible counts are equal, else what differs. The terms of a sum are at most
// 2 J (forces), 2 J times the arm (moments) or J (areas), so their size is the visible area times
// those bounds. `rel` is set to the largest difference relative to the sum itself, over the sums
// that do not cancel (at least 1e-2 of the size of their terms): the two loops sum in the same
// order and differ in the unit normals and surface elements, the scalar loop's in closed form,
// the plain one's the scaled normal divided by its length.
std::string same_physics(const Case& c, double& rel) {
  constexpr int n = 20000;
  const vorix::Frame frame = sample_cases::frame();
  vorix::Rng rng_a(kSeed), rng_b(kSeed);
  vorix::Sums a;
  vorix::sample_block_scalar(sample_cases::block_of(c), frame, n, rng_a, a, nullptr);
  plain::Sums b;
  auto draw = [&rng_b] { return rng_b.next(); };
  plain::sample_block(plain_of(c), kXNose, kCg, kPitch, kYaw, n, draw, b, nullptr);

  if (a.ivisible != b.ivisible || a.ivisible == 0)
    return "visible counts " + std::to_string(a.ivisible) + " and " + std::to_string(b.ivisible);
  const double area = a.area_raw;
  const double arm = 1 + std::fabs(c.xcntr - kXNose) + std::fabs(c.xcntr - kCg[0] - kXNose) +
                     std::fabs(kCg[1]) + std::fabs(kCg[2]) + std::fabs(c.param[0]) +
                     std::fabs(c.param[1]);
  const struct {
    const char* name;
    const double *pa, *pb;
    int len;
    double scale;
  } sums[] = {{"force_xyz", a.force_xyz, b.force_xyz, 3, 2 * area},
              {"force_body", a.force_body, b.force_body, 3, 2 * area},
              {"amomt_cg", a.amomt_cg, b.amomt_cg, 3, 2 * area * arm},
              {"amomt_0", a.amomt_0, b.amomt_0, 3, 2 * area * arm},
              {"area_raw", &a.area_raw, &b.area_raw, 1, area},
              {"area_yz_raw", &a.area_yz_raw, &b.area_yz_raw, 1, area}};
  rel = 0;
  for (const auto& s : sums)
    for (int k = 0; k < s.len; ++k) {
      if (!agree(s.pa[k], s.pb[k], s.scale))
        return std::string(s.name) + "[" + std::to_string(k) + "] " + num(s.pa[k]) + " and " +
               num(s.pb[k]);
      if (std::fabs(s.pb[k]) >= 1e-2 * s.scale)
        rel = std::fmax(rel, std::fabs(s.pa[k] - s.pb[k]) / std::fabs(s.pb[k]));
    }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

void plain_bench(benchmark::State& state, const Case& c, bool points) {
  double rel = 0;
  if (const std::string why = same_physics(c, rel); !why.empty()) {
    state.SkipWithError(("the plain loop disagrees with sample_block_scalar: " + why).c_str());
    return;
  }
  const plain::Block blk = plain_of(c);
  std::mt19937_64 gen(kSeed);
  std::uniform_real_distribution<double> uniform(0, 1);
  auto draw = [&] { return uniform(gen); };
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  const plain::Files files{null, null};
  for (auto _ : state) {
    plain::Sums s;
    plain::sample_block(blk, kXNose, kCg, kPitch, kYaw, kSamples, draw, s,
                        points ? &files : nullptr);
    benchmark::DoNotOptimize(s);
  }
  std::fclose(null);
  bench_util::per_sample(state, kSamples);
  state.counters["sums_rel_diff"] = rel;
}

void BM_PlainSample(benchmark::State& state, const Case& c) { plain_bench(state, c, false); }
BENCHMARK_CAPTURE(BM_PlainSample, sphere, sample_cases::kSphere);
BENCHMARK_CAPTURE(BM_PlainSample, cone, sample_cases::kCone);
BENCHMARK_CAPTURE(BM_PlainSample, cylinder, sample_cases::kCylinder);
BENCHMARK_CAPTURE(BM_PlainSample, circle, sample_cases::kCircle);
BENCHMARK_CAPTURE(BM_PlainSample, shoulder, sample_cases::kShoulder);

void BM_PlainSamplePoints(benchmark::State& state, const Case& c) { plain_bench(state, c, true); }
BENCHMARK_CAPTURE(BM_PlainSamplePoints, sphere, sample_cases::kSphere);
BENCHMARK_CAPTURE(BM_PlainSamplePoints, cone, sample_cases::kCone);

// The whole computation of vorix on the capsule example (130 000 samples per trial), 16 trials
// with a convergence row every `interval` trials (state.range(0)): the console to /dev/null, the
// three files to a scratch folder. Time per trial; interval 1 against 16 gives the cost of 15
// convergence rows, each flushed to the console and to convergence.dat.
void BM_CapsuleTrials(benchmark::State& state) {
  std::ifstream file(VORIX_SOURCE_DIR "/examples/capsule.deck");
  std::stringstream text;
  text << file.rdbuf();
  std::istringstream in(text.str());
  io::Deck deck(in);
  const geoms::Table t = geoms::set_up_quietly(deck);
  vorix::Conditions c = vorix::read_conditions(deck, t.nblk);
  char dir[] = "/tmp/vorix-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    state.SkipWithError("cannot create a scratch folder");
    return;
  }
  io::Env env;
  env.dir = dir;
  env.seed = kSeed;
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  report::Output out;
  out.attach(fd, "/dev/null");
  io::Console con(out);
  constexpr int trials = 16;
  c.ntrial = trials;
  c.interval = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::array<double, 13> aeroc{};
    vorix::vorix_aero(t, c, aeroc, con, env);
    benchmark::DoNotOptimize(aeroc);
  }
  out.close();
  ::close(fd);
  for (const char* f : {"convergence.dat", "visible_points.dat", "hidden_points.dat"})
    ::unlink((std::string(dir) + "/" + f).c_str());
  ::rmdir(dir);
  state.SetItemsProcessed(state.iterations() * trials);
  state.counters["t_trial"] = benchmark::Counter(
      trials, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CapsuleTrials)->ArgName("interval")->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
