// The generator's set-up and scalar steps: seeding, the streams' start states and the round refill.
//
// The streams' start states are linear in the state of stream 0: stream k starts at
// T^(k 2^128) s for the xoshiro256 transition T, and T^n = r(T) for r(x) = x^n modulo the
// characteristic polynomial of T (degree 256). The polynomials r_k for k 2^128 (k = 0, ..., 7) are
// computed here at compile time, as powers of the published jump polynomial x^(2^128) modulo the
// characteristic polynomial; one pass of 256 steps from s then adds T^i s into every stream whose
// r_k has the term x^i, so the eight start states cost 256 steps, not the 7 x 256 of seven jumps
// one after another.
// The sums go into the eight streams' words at once, one stream per vector lane: the file is
// compiled once per instruction set (foreach_target.h re-includes it) and the first call picks the
// best one the processor has. Every target adds the same words, so the streams do not depend on it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "aero/rng.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// highway.h must come after foreach_target.h.
#include <hwy/highway.h>

#include <array>
#include <cstddef>

#include "aero/rng-inl.h"
#include "aero/rng.h"
#include "aero/seed.h"

#ifndef VORIX_AERO_RNG_TERMS_
#define VORIX_AERO_RNG_TERMS_

namespace vorix {

namespace {

// One step of a xoshiro256+ state: returns the output word and advances the state.
constexpr std::uint64_t xoshiro_step(std::uint64_t& s0, std::uint64_t& s1, std::uint64_t& s2,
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

constexpr int kDegree = 256;  // bits of state, the degree of the characteristic polynomial

// A polynomial over GF(2) of degree below 256: bit i % 64 of word i / 64 is the coefficient of x^i.
using Poly = std::array<std::uint64_t, 4>;

constexpr bool coefficient(const Poly& p, int i) { return (p[i / 64] >> (i % 64)) & 1; }
constexpr void set_coefficient(Poly& p, int i) { p[i / 64] |= std::uint64_t{1} << (i % 64); }

// The characteristic polynomial of T is x^256 plus the terms below x^256 held here. It was found
// as the shortest linear recurrence (Berlekamp-Massey) of the low bit of xoshiro256+'s output,
// which is linear in the state (the low bit of s0 + s3 is that of s0 ^ s3); the test of the
// streams finds it again that way.
constexpr Poly kCharacteristicLow = {0x9d116f2bb0f0f001, 0x0280002bcefd1a5e, 0x04b4edcf26259f85,
                                     0x0003c03c3f3ecb19};

// True when p(T) s = 0 for a nonzero state s. T has the period 2^256 - 1, so its characteristic
// polynomial is primitive and is the minimal polynomial of every nonzero state: the one monic
// polynomial of degree 256 that takes s to 0.
constexpr bool annihilates_a_state() {
  std::uint64_t s0 = 0x0123456789abcdef, s1 = 0xfedcba9876543210, s2 = 0x0f1e2d3c4b5a6978,
                s3 = 0x8796a5b4c3d2e1f0;
  std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  for (int i = 0; i < kDegree; ++i) {
    if (coefficient(kCharacteristicLow, i)) {
      a0 ^= s0;
      a1 ^= s1;
      a2 ^= s2;
      a3 ^= s3;
    }
    xoshiro_step(s0, s1, s2, s3);
  }
  return (a0 ^ s0) == 0 && (a1 ^ s1) == 0 && (a2 ^ s2) == 0 && (a3 ^ s3) == 0;  // + x^256
}
static_assert(annihilates_a_state(), "the polynomial must be xoshiro256's characteristic one");

// p x modulo the characteristic polynomial, p of degree below 256.
constexpr Poly times_x(const Poly& p) {
  const std::uint64_t top = p[3] >> 63;
  Poly r = {p[0] << 1, (p[1] << 1) | (p[0] >> 63), (p[2] << 1) | (p[1] >> 63),
            (p[3] << 1) | (p[2] >> 63)};
  for (int w = 0; w < 4; ++w) r[w] ^= kCharacteristicLow[w] & (0 - top);
  return r;
}

// a b modulo the characteristic polynomial, in Horner's form over the terms of a.
constexpr Poly multiply_mod(const Poly& a, const Poly& b) {
  Poly r{};
  for (int i = kDegree - 1; i >= 0; --i) {
    r = times_x(r);
    if (coefficient(a, i))
      for (int w = 0; w < 4; ++w) r[w] ^= b[w];
  }
  return r;
}

// x^(2^128) modulo the characteristic polynomial, as Blackman and Vigna publish it (the test of the
// streams computes it again from the polynomial).
constexpr Poly kJump = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c, 0xa9582618e03fc9aa,
                        0x39abdc4529b1661c};

// Word i holds the coefficient of x^i of r_k = x^(k 2^128) modulo the characteristic polynomial
// as its bit k, for the eight streams (a whole word, so that a vector loads it straight into every
// lane).
constexpr std::array<std::uint64_t, kDegree> stream_terms() {
  std::array<std::uint64_t, kDegree> terms{};
  Poly r{};
  set_coefficient(r, 0);  // r_0 = 1
  for (int k = 0; k < Rng::kStreams; ++k) {
    if (k > 0) r = multiply_mod(r, kJump);
    for (int i = 0; i < kDegree; ++i)
      if (coefficient(r, i)) terms[i] |= std::uint64_t{1} << k;
  }
  return terms;
}

constexpr std::array<std::uint64_t, kDegree> kStreamTerms = stream_terms();

}  // namespace

}  // namespace vorix

#endif  // VORIX_AERO_RNG_TERMS_

HWY_BEFORE_NAMESPACE();
namespace vorix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// stream_starts: stream 0 stepped 256 times, each T^i s added into the lanes of the streams
/// whose polynomial has the term x^i (lane k of a vector tests bit k of the term's byte). Eight
/// lanes in one vector on AVX-512, in parts of the eight on narrower targets. Stream 0's state is
/// stepped in vectors whose lanes all hold it, so that no word moves between integer and vector
/// registers in the loop.
void StreamStarts(const std::uint64_t (&start)[4], std::uint64_t (&s)[4][Rng::kStreams]) {
  const hn::CappedTag<std::uint64_t, Rng::kStreams> du;
  using VU = hn::Vec<decltype(du)>;
  constexpr std::size_t kLanes = hn::MaxLanes(du);
  constexpr std::size_t kParts = Rng::kStreams / kLanes;
  static_assert(kParts * kLanes == Rng::kStreams, "the streams fill whole vectors");
  HWY_ALIGN std::uint64_t lane_bit[Rng::kStreams];
  for (std::size_t k = 0; k < Rng::kStreams; ++k) lane_bit[k] = std::uint64_t{1} << k;
  VU bit[kParts], a0[kParts], a1[kParts], a2[kParts], a3[kParts];
  for (std::size_t p = 0; p < kParts; ++p) {
    bit[p] = hn::Load(du, lane_bit + p * kLanes);
    a0[p] = a1[p] = a2[p] = a3[p] = hn::Zero(du);
  }
  VU s0 = hn::Set(du, start[0]), s1 = hn::Set(du, start[1]), s2 = hn::Set(du, start[2]),
     s3 = hn::Set(du, start[3]);
  for (const std::uint64_t term : kStreamTerms) {
    const VU terms = hn::Set(du, term);
    for (std::size_t p = 0; p < kParts; ++p) {
      const auto has = hn::TestBit(terms, bit[p]);
      a0[p] = hn::IfThenElse(has, hn::Xor(a0[p], s0), a0[p]);
      a1[p] = hn::IfThenElse(has, hn::Xor(a1[p], s1), a1[p]);
      a2[p] = hn::IfThenElse(has, hn::Xor(a2[p], s2), a2[p]);
      a3[p] = hn::IfThenElse(has, hn::Xor(a3[p], s3), a3[p]);
    }
    XoshiroStep(s0, s1, s2, s3);  // the output word is not needed: only the state
  }
  for (std::size_t p = 0; p < kParts; ++p) {
    hn::StoreU(a0[p], du, s[0] + p * kLanes);
    hn::StoreU(a1[p], du, s[1] + p * kLanes);
    hn::StoreU(a2[p], du, s[2] + p * kLanes);
    hn::StoreU(a3[p], du, s[3] + p * kLanes);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vorix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorix {

HWY_EXPORT(StreamStarts);

void stream_starts(const std::uint64_t (&start)[4], std::uint64_t (&s)[4][Rng::kStreams]) {
  HWY_DYNAMIC_DISPATCH(StreamStarts)(start, s);
}

Rng::Rng(std::uint64_t seed) {
  std::uint64_t s[4];
  for (std::uint64_t& w : s) w = splitmix64(seed);
  stream_starts(s, s_);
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
#endif  // HWY_ONCE
