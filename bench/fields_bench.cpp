// Cost of the point-file line (seven E14.6 fields) and of one F12.8 field. This file holds the
// benchmark program's main.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "report/report.h"

namespace {

// Values like those of a point file: coordinates of a few metres, Cp in [0, 2], force
// coefficients, and the zeros of hidden samples.
std::vector<std::array<double, 7>> point_records(std::size_t n) {
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> pos(-5, 5), cp(0, 2), force(-1e-3, 1e-3);
  std::vector<std::array<double, 7>> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool hidden = i % 3 == 0;
    r[i] = {pos(gen),
            pos(gen),
            pos(gen),
            hidden ? 0 : cp(gen),
            hidden ? 0 : force(gen),
            hidden ? 0 : force(gen),
            hidden ? 0 : force(gen)};
  }
  return r;
}

// An Output to /dev/null, closed with the benchmark.
struct NullOutput {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  report::Output out;
  NullOutput() { out.attach(fd, "/dev/null"); }
  ~NullOutput() {
    out.close();
    ::close(fd);
  }
};

void BM_PointLineE14_6(benchmark::State& state) {
  const auto records = point_records(4096);
  NullOutput null;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& r = records[i++ & 4095];
    char* p = null.out.reserve(7 * 14 + 1);
    for (double v : r) p = report::put_e14_6(p, v);
    *p++ = '\n';
    null.out.commit(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointLineE14_6);

void BM_PointLineSnprintf(benchmark::State& state) {
  const auto records = point_records(4096);
  NullOutput null;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& r = records[i++ & 4095];
    char* p = null.out.reserve(7 * 14 + 2);
    const int n = std::snprintf(p, 7 * 14 + 2, "%14.6E%14.6E%14.6E%14.6E%14.6E%14.6E%14.6E\n", r[0],
                                r[1], r[2], r[3], r[4], r[5], r[6]);
    null.out.commit(p + n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointLineSnprintf);

void BM_FieldF12_8(benchmark::State& state) {
  std::mt19937_64 gen(2);
  std::uniform_real_distribution<double> coef(-2, 2);
  std::vector<double> values(4096);
  for (double& v : values) v = coef(gen);
  char buf[16];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(report::put_f(buf, values[i++ & 4095], 12, 8));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldF12_8);

}  // namespace

BENCHMARK_MAIN();
