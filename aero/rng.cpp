// The generator's scalar steps: seeding, the jump between streams and the round refill.
#include "aero/rng.h"

#include "aero/seed.h"

namespace vorix {

namespace {

// One step of a xoshiro256+ state: returns the output word and advances the state.
inline std::uint64_t xoshiro_step(std::uint64_t& s0, std::uint64_t& s1, std::uint64_t& s2,
                                  std::uint64_t& s3) {
  const std::uint64_t result = s0 + s3;
  const std::uint64_t t = s1 << 17;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = (s3 << 45) | (s3 >> 19);
  return result;
}

// Advances a state by 2^128 steps. With T the xoshiro256 transition and q(x) = x^(2^128) modulo
// its characteristic polynomial (Blackman and Vigna's constants, bit i the coefficient of x^i),
// T^(2^128) s = q(T) s: the sum of T^i s over the terms of q, stepping the state once per bit.
void xoshiro_jump(std::uint64_t (&s)[4]) {
  static constexpr std::uint64_t jump[4] = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c,
                                            0xa9582618e03fc9aa, 0x39abdc4529b1661c};
  std::uint64_t a[4] = {0, 0, 0, 0};
  for (const std::uint64_t word : jump) {
    for (int bit = 0; bit < 64; ++bit) {
      if ((word >> bit) & 1) {
        for (int w = 0; w < 4; ++w) a[w] ^= s[w];
      }
      xoshiro_step(s[0], s[1], s[2], s[3]);
    }
  }
  for (int w = 0; w < 4; ++w) s[w] = a[w];
}

}  // namespace

Rng::Rng(std::uint64_t seed) {
  std::uint64_t s[4];
  for (std::uint64_t& w : s) w = splitmix64(seed);
  for (int k = 0; k < kStreams; ++k) {
    if (k > 0) xoshiro_jump(s);
    for (int w = 0; w < 4; ++w) s_[w][k] = s[w];
  }
}

void Rng::refill() {
  for (int k = 0; k < kStreams; ++k) {
    std::uint64_t s0 = s_[0][k], s1 = s_[1][k], s2 = s_[2][k], s3 = s_[3][k];
    round_[2 * k] = xoshiro_step(s0, s1, s2, s3);
    round_[2 * k + 1] = xoshiro_step(s0, s1, s2, s3);
    s_[0][k] = s0, s_[1][k] = s1, s_[2][k] = s2, s_[3][k] = s3;
  }
  pos_ = 0;
}

}  // namespace vorix
