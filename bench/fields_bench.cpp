// Cost of the point-file line (seven E14.6 fields), of one F12.8 field and of a convergence row
// flushed to its file. This file holds the benchmark program's main.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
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

// One convergence row (two integers and six F12.8 fields) written to a file, flushed after every
// row (state.range(0) = 1), as vorix writes convergence.dat so that a stopped run keeps its rows,
// or left in the buffer (0).
void BM_ConvergenceRowToFile(benchmark::State& state) {
  char path[] = "/tmp/vorix-bench-convergence-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a scratch file");
    return;
  }
  ::close(fd);
  report::Output file;
  file.create(path, "convergence.dat");
  const bool flush = state.range(0) != 0;
  int trial = 0;
  for (auto _ : state) {
    ++trial;
    report::Line line(file);
    line.i(trial, 12).x(2).i(130000, 12);
    for (double v : {0.41, -0.002, 0.07}) line.x(2).f(v, 12, 8);
    line.x(2).i(130000LL * trial, 12);
    for (double v : {0.40, -0.001, 0.06}) line.x(2).f(v, 12, 8);
    line.end();
    if (flush) file.flush();
  }
  file.close();
  ::unlink(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvergenceRowToFile)->ArgName("flush")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
