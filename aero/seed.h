// Seeds of the generator: splitmix64, the seed of one of many independent generators derived from
// a run's seed, and a seed from the clock. What a program needs to choose its streams without
// holding a generator itself.
#pragma once

#include <cstdint>

namespace vorix {

/// One step of splitmix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number
/// generators", 2014): advances x by the golden-ratio increment and returns its mixed value; the
/// value is a bijection of the x it starts from.
std::uint64_t splitmix64(std::uint64_t& x);

/// A seed for one of many independent generators, from a run's seed and two indices (a case and a
/// trial, say): splitmix64 applied in a chain over seed, a and b.
std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t a, std::uint64_t b);

/// A seed from the clock: the time of day in nanoseconds, the processor time used and the
/// process id, mixed, so that runs started in the same instant draw different sequences.
std::uint64_t clock_seed();

}  // namespace vorix
