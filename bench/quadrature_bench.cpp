// The deterministic integrator: the capsule example per case, with and without the derivatives,
// every block kind on its own at full accuracy (with the error estimate, as integrate always
// makes it), a block that is never visible, what the check rule of the error estimate costs, and a
// trim search of the capsule; the capsule and a sphere near broadside also as on a processor with
// AVX2 at most.
// Tables come from the real geometry set-up; the result's storage is reused, as a caller sweeping
// cases would.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/geoms.h"
#include "io/angles.h"
#include "io/deck.h"
#include "io/fpmode.h"
#include "quadrature/quadrature.h"
#include "quadrature/trim.h"
#include "tests/deck_text.h"

namespace {

geoms::Table set_up(const std::string& text) {
  std::istringstream in(text);
  io::Deck deck(in);
  geoms::Table t = geoms::set_up_quietly(deck);
  return t;
}

using testing_util::group;

const std::string refs = "# reference length and area\n-1\n-1\n";
// For bodies whose extents give no reference values (a whole sphere, a vertical cylinder).
const std::string own_refs = "# reference length and area\n1.6\n2.0\n";

// The capsule example's geometry (examples/capsule.deck): nose sphere, sph-cone shoulder, rear
// cone, bottom circle; centre of gravity (0.4, 0, -0.03).
const std::string capsule = "4\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
                            group(2, "shoulder", "sph-cone", 1, 3, {0.1, 1.0}) +
                            group(3, "cone", "rear", 2, 4, {1.0, 33.0}) +
                            group(4, "circle", "bottom", 3, 0, {0.35}) + refs;

quad::Case at(double pitch_deg, double yaw_deg) {
  return {io::radians(pitch_deg), io::radians(yaw_deg), {0.4, 0, -0.03}};
}

void run(benchmark::State& state, const geoms::Table& t, const quad::Case& c,
         const quad::Options& opt = {}) {
  io::FlushToZero ftz;
  quad::Result r;
  quad::integrate(t, c, r, opt);  // sizes the storage
  for (auto _ : state) {
    quad::integrate(t, c, r, opt);
    benchmark::DoNotOptimize(r.aeroc);
  }
}

// The capsule per case: the deck's attitude, and two more (high incidence; flow from behind).
void BM_QuadCapsule(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  run(state, t, at(static_cast<double>(state.range(0)), static_cast<double>(state.range(1))));
}
BENCHMARK(BM_QuadCapsule)
    ->ArgNames({"pitch", "yaw"})
    ->Args({-20, 0})
    ->Args({60, 10})
    ->Args({160, 0});

// The same cases with the stability and damping derivatives and their estimates: at most twice
// the time of BM_QuadCapsule.
void BM_QuadCapsuleDerivatives(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  quad::Options o;
  o.derivatives = true;
  run(state, t, at(static_cast<double>(state.range(0)), static_cast<double>(state.range(1))), o);
}
BENCHMARK(BM_QuadCapsuleDerivatives)
    ->ArgNames({"pitch", "yaw"})
    ->Args({-20, 0})
    ->Args({60, 10})
    ->Args({160, 0});

// The capsule's cases and the sphere near broadside with the instruction sets of a processor
// that has AVX2 at most.
constexpr std::int64_t kAvx2 = HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR;

void BM_QuadCapsuleAvx2(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  hwy::SetSupportedTargetsForTest(kAvx2);
  run(state, t, at(static_cast<double>(state.range(0)), static_cast<double>(state.range(1))));
  hwy::SetSupportedTargetsForTest(0);
}
BENCHMARK(BM_QuadCapsuleAvx2)
    ->ArgNames({"pitch", "yaw"})
    ->Args({-20, 0})
    ->Args({60, 10})
    ->Args({160, 0});

// Block b of a table alone: every other block's shape word made unknown, so it adds nothing
// (and costs only its skip).
geoms::Table alone(const std::string& deck, int b) {
  geoms::Table t = set_up(deck);
  for (int i = 1; i <= t.nblk; ++i)
    if (i != b) t.gtype[i] = funcs::Word("none");
  return t;
}

struct Kind {
  const char* name;
  std::string deck;
  int block;
  double pitch, yaw;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"nose_cap", capsule, 1, -20, 0},
      {"whole_sphere_band", "1\n" + group(1, "sphere", "whole", 0, 0, {1.0}) + own_refs, 1, 30, 10},
      {"sphere_near_broadside", "1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + refs, 1, 89, 0},
      {"tail_sphere",
       "2\n" + group(1, "cone", "fore", 0, 2, {1.0, 20.0}) +
           group(2, "sphere", "tail", 1, 0, {1.2}) + refs,
       2, 30, 5},
      {"fore_cone",
       "2\n" + group(1, "sphere", "nose", 0, 2, {0.25}) +
           group(2, "cone", "fore", 1, 0, {1.0, 20.0}) + refs,
       2, 10, 0},
      {"rear_cone", capsule, 3, -20, 0},
      {"cylinder_crossflow", "1\n" + group(1, "cylinder", "horizon", 0, 0, {0.5, 2.0}) + refs, 1,
       90, 0},
      {"vertical_cylinder", "1\n" + group(1, "cylinder", "vertical", 0, 0, {0.5, 1.0}) + own_refs,
       1, 10, 20},
      {"circle", capsule, 4, 160, 0},
      {"shoulder_sph_cone", capsule, 2, -20, 0},
      {"shoulder_cone_cone",
       "3\n" + group(1, "cone", "fore", 0, 2, {-1.0, 25.0}) +
           group(2, "shoulder", "cone-cone", 1, 3, {0.3}) +
           group(3, "cone", "rear", 2, 0, {-1.0, 15.0}) + refs,
       2, 20, 5},
      {"shoulder_sph_sph",
       "3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
           group(2, "shoulder", "sph-sph", 1, 3, {0.25, 0.8, 0.7}) +
           group(3, "sphere", "tail", 2, 0, {1.5}) + refs,
       2, 40, 0},
      // A nose hemisphere with the flow from behind.
      {"never_visible", "1\n" + group(1, "sphere", "nose", 0, 0, {1.0}) + refs, 1, 180, 0},
  };
  return k;
}

// The capsule moved to another centre of gravity (quad::move_cg into a result of its own, as
// vorix-db's rows that share an attitude's integration do), against integrating it there.
void BM_QuadCapsuleMoveCg(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  io::FlushToZero ftz;
  const quad::Result from = quad::integrate(t, at(-20, 5));
  quad::Result r = from;
  for (auto _ : state) {
    quad::move_cg(t, from, {0.7, 0.01, -0.02}, r);
    benchmark::DoNotOptimize(r.aeroc);
  }
}
BENCHMARK(BM_QuadCapsuleMoveCg);

void BM_QuadBlock(benchmark::State& state) {
  const Kind& k = kinds()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(k.name);
  const geoms::Table t = alone(k.deck, k.block);
  run(state, t, at(k.pitch, k.yaw));
}
BENCHMARK(BM_QuadBlock)->DenseRange(0, 12);

void BM_QuadSphereNearBroadsideAvx2(benchmark::State& state) {
  const Kind& k = kinds()[2];
  const geoms::Table t = alone(k.deck, k.block);
  hwy::SetSupportedTargetsForTest(kAvx2);
  run(state, t, at(k.pitch, k.yaw));
  hwy::SetSupportedTargetsForTest(0);
}
BENCHMARK(BM_QuadSphereNearBroadsideAvx2);

// Never-visible blocks: eight nose hemispheres with the flow from behind, the time per block
// (t_block) including an eighth of the case's fixed cost; and that fixed cost alone, a table
// without blocks.
void BM_QuadNeverVisiblePerBlock(benchmark::State& state) {
  std::string deck = "8\n";
  for (int b = 1; b <= 8; ++b) deck += group(b, "sphere", "nose", 0, 0, {1.0});
  static const geoms::Table t = set_up(deck + refs);
  run(state, t, at(180, 0));
  state.counters["t_block"] = benchmark::Counter(
      8, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuadNeverVisiblePerBlock);

void BM_QuadNoBlocks(benchmark::State& state) {
  static const geoms::Table t = set_up("0\n# reference length and area\n1\n1\n");
  run(state, t, at(180, 0));
}
BENCHMARK(BM_QuadNoBlocks);

// The error estimate: the capsule with the main rule only, against both rules (BM_QuadCapsule).
void BM_QuadCapsuleMainRuleOnly(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  quad::Options o;
  o.check_points = 0;
  run(state, t, at(-20, 0), o);
}
BENCHMARK(BM_QuadCapsuleMainRuleOnly);

// One trim search of the capsule over the whole turn of pitch at its centre of gravity (four trim
// points): the bound, the scan and the refinement; at most 1 ms. The integrations it took are
// the counter evaluations.
void BM_TrimCapsule(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  io::FlushToZero ftz;
  quad::TrimCase c;
  c.yaw_deg = static_cast<double>(state.range(0));
  c.cg = {0.4, 0, -0.03};
  quad::TrimStats stats;
  for (auto _ : state) {
    const std::vector<quad::TrimPoint> p = quad::trim_points(t, c, &stats);
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["evaluations"] = stats.evaluations;
}
BENCHMARK(BM_TrimCapsule)->ArgName("yaw")->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

// The bound of the curvature of Cm_y_cg alone, which every search computes first.
void BM_TrimBoundCapsule(benchmark::State& state) {
  static const geoms::Table t = set_up(capsule);
  for (auto _ : state) benchmark::DoNotOptimize(quad::trim_bound(t, {0.4, 0, -0.03}));
}
BENCHMARK(BM_TrimBoundCapsule)->Unit(benchmark::kMicrosecond);

}  // namespace
