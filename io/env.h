// What a run needs from outside: the folder of its files, and a fixed seed and fixed clock
// readings for tests and benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace io {

/// Readings of the two clocks that time a run, at the start and at the end of the timed interval.
struct ClockReadings {
  std::int32_t tick0 = 0, tick1 = 0;  //!< the 32-bit millisecond tick count
  double cpu0 = 0, cpu1 = 0;          //!< the process CPU time [s]
};

/// What a run needs from outside: the folder its files go to and, for tests and benchmarks, a
/// fixed generator seed (the program seeds from the clock) and fixed clock readings (the program
/// reads the clocks), so that a whole console text can be compared.
struct Env {
  std::string dir = ".";
  std::optional<std::uint64_t> seed;
  std::optional<ClockReadings> clock;
};

}  // namespace io
