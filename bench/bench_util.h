// Pieces shared by the benchmarks of the sample loop.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "aero/points.h"
#include "report/report.h"

namespace bench_util {

/// Both point files on one /dev/null descriptor, closed with the benchmark.
struct NullPoints {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  report::Output visible, hidden;
  vorix::PointFiles files{&visible, &hidden};
  NullPoints() {
    visible.attach(fd, "/dev/null");
    hidden.attach(fd, "/dev/null");
  }
  ~NullPoints() {
    visible.close();
    hidden.close();
    ::close(fd);
  }
  NullPoints(const NullPoints&) = delete;
  NullPoints& operator=(const NullPoints&) = delete;
};

/// Reports items per second and the time of one sample, `samples` samples per iteration.
inline void per_sample(benchmark::State& state, int samples) {
  state.SetItemsProcessed(state.iterations() * samples);
  // Seconds per sample, shown with its SI prefix (8.5n = 8.5 ns).
  state.counters["t_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace bench_util
