// The generator's streams set up as plain jumps: stream k + 1 is stream k advanced 2^128 steps by
// xoshiro256's published jump, which steps the state once per bit of the jump polynomial and adds
// up the states of its terms. Seven jumps one after another; the reference that the tests hold
// vorix::stream_starts to and that the benchmarks measure it against (bench/simd_bench.cpp).
#pragma once

#include <cstdint>

#include "aero/rng.h"

namespace plain {

// One xoshiro256 step of the state (its output word is not needed here).
inline void xoshiro_step(std::uint64_t (&s)[4]) {
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = (s[3] << 45) | (s[3] >> 19);
}

// Advances a state by 2^128 steps: with T the xoshiro256 transition and q(x) = x^(2^128) modulo
// its characteristic polynomial (bit i the coefficient of x^i), T^(2^128) s = q(T) s.
inline void xoshiro_jump(std::uint64_t (&s)[4]) {
  static constexpr std::uint64_t jump[4] = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c,
                                            0xa9582618e03fc9aa, 0x39abdc4529b1661c};
  std::uint64_t a[4] = {0, 0, 0, 0};
  for (const std::uint64_t word : jump) {
    for (int bit = 0; bit < 64; ++bit) {
      if ((word >> bit) & 1) {
        for (int w = 0; w < 4; ++w) a[w] ^= s[w];
      }
      xoshiro_step(s);
    }
  }
  for (int w = 0; w < 4; ++w) s[w] = a[w];
}

// s[w][k]: word w of stream k, stream 0 being `start` and each next one a jump further.
inline void stream_starts_by_jumps(const std::uint64_t (&start)[4],
                                   std::uint64_t (&s)[4][vorix::Rng::kStreams]) {
  std::uint64_t x[4] = {start[0], start[1], start[2], start[3]};
  for (int k = 0; k < vorix::Rng::kStreams; ++k) {
    if (k > 0) xoshiro_jump(x);
    for (int w = 0; w < 4; ++w) s[w][k] = x[w];
  }
}

}  // namespace plain
