// Seeds: splitmix64, derived seeds and the clock seed.
#include "aero/seed.h"

#include <time.h>
#include <unistd.h>

namespace vorix {

namespace {

std::uint64_t nanoseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // The seconds are converted to 64 bits before the multiplication, so it is done in 64 bits even
  // where time_t is narrower: 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = seed;
  std::uint64_t h = splitmix64(x);
  // Overwrites the state that splitmix64 advanced, so only the mixed value carries on. Mixing
  // before each xor makes the order of a and b matter.
  x = h ^ a;
  h = splitmix64(x);
  x = h ^ b;
  return splitmix64(x);
}

std::uint64_t clock_seed() {
  std::uint64_t x = nanoseconds(CLOCK_REALTIME);
  std::uint64_t h = splitmix64(x);
  x = h ^ nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  h = splitmix64(x);
  x = h ^ static_cast<std::uint64_t>(getpid());
  return splitmix64(x);
}

}  // namespace vorix
