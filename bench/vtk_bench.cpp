// The body surface for ParaView: the capsule's grid and its VTK file, the cost that writing the
// file adds to a run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "geometry/geoms.h"
#include "io/angles.h"
#include "io/deck.h"
#include "vtk/vtkout.h"

namespace {

geoms::Table capsule() {
  std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  io::Deck deck(in);
  geoms::Table t = geoms::set_up_quietly(deck);
  return t;
}

void BM_SurfaceGrid(benchmark::State& state) {
  const geoms::Table t = capsule();
  for (auto _ : state) {
    vtkout::Surface s = vtkout::surface_of(t, io::radians(-20), 0);
    benchmark::DoNotOptimize(s.point.data());
  }
}
BENCHMARK(BM_SurfaceGrid)->Unit(benchmark::kMillisecond);

// The whole call: grid, text, temporary file and rename, into the system's temporary folder.
void BM_WriteSurface(benchmark::State& state) {
  const geoms::Table t = capsule();
  const std::string path = "/tmp/vorix-bench-" + std::to_string(getpid()) + ".vtk";
  for (auto _ : state) vtkout::write_surface(t, io::radians(-20), 0, path);
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteSurface)->Unit(benchmark::kMillisecond);

}  // namespace
