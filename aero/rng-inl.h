// The generator's vector form: the four xoshiro256+ streams of vorix::Rng stepped together and
// their words turned into doubles, for the chunk fill of the vector sample loop. Included once per
// instruction set after foreach_target.h, like Highway's own -inl.h headers; the toggle below lets
// every target compile its own copy.
//
// The streams are one vector of four 64-bit lanes where the target has one (AVX2, AVX-512 on its
// lower half), two vectors of two lanes (SSE4, SSSE3, EMU128), or four single lanes (scalar). Each
// lane runs the scalar generator's integer operations, so every target gives the same words.

#ifndef VORIX_AERO_RNG_ACCESS_
#define VORIX_AERO_RNG_ACCESS_

#include <cstddef>
#include <cstdint>

#include "aero/rng.h"

namespace vorix {

/// What the vector fill needs of the generator's private state.
struct RngAccess {
  /// s[w][k]: word w of the state of stream k.
  static std::uint64_t (&state(Rng& g))[4][Rng::kStreams] { return g.s_; }
  /// True when no word of the current round is left, so the next draw begins a round.
  static bool at_round_start(const Rng& g) { return g.pos_ == Rng::kRound; }
};

}  // namespace vorix

#endif  // VORIX_AERO_RNG_ACCESS_

#if defined(VORIX_AERO_RNG_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VORIX_AERO_RNG_INL_H_
#undef VORIX_AERO_RNG_INL_H_
#else
#define VORIX_AERO_RNG_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vorix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// One xoshiro256+ step of every lane: returns the output words and advances the state.
template <class VU>
HWY_INLINE VU XoshiroStep(VU& s0, VU& s1, VU& s2, VU& s3) {
  const VU result = hn::Add(s0, s3);
  const VU t = hn::ShiftLeft<17>(s1);
  s2 = hn::Xor(s2, s0);
  s3 = hn::Xor(s3, s1);
  s1 = hn::Xor(s1, s2);
  s0 = hn::Xor(s0, s3);
  s2 = hn::Xor(s2, t);
  s3 = hn::Or(hn::ShiftLeft<45>(s3), hn::ShiftRight<19>(s3));
  return result;
}

/// The top 53 bits of each word times 2^-53, exactly as Rng::unit, without a conversion
/// instruction (AVX2 and SSE4 have none for 64-bit integers) and without a division. The top 21
/// bits a go into the low mantissa of 2^31, whose unit in the last place is 2^-21; the next 32
/// bits b into the low mantissa of 1/2, whose unit is 2^-53. Then
/// ((2^31 + a 2^-21) - (2^31 + 1/2)) + (1/2 + b 2^-53) = a 2^-21 + b 2^-53:
/// the subtraction is exact (its operands are within a factor 2) and so is the addition (the sum
/// is a 53-bit integer times 2^-53). The result is below 1 and never subnormal.
template <class DD, class VU>
HWY_INLINE hn::Vec<DD> UnitDouble(DD dd, VU w) {
  const hn::RebindToUnsigned<DD> du;
  const VU hi = hn::Or(hn::ShiftRight<43>(w), hn::Set(du, 0x41E0000000000000ull));  // 2^31
  const VU lo = hn::Or(hn::And(hn::ShiftRight<11>(w), hn::Set(du, 0xFFFFFFFFull)),
                       hn::Set(du, 0x3FE0000000000000ull));  // 1/2
  const hn::Vec<DD> hi_less = hn::Sub(hn::BitCast(dd, hi), hn::Set(dd, 0x1.00000001p31));
  return hn::Add(hi_less, hn::BitCast(dd, lo));
}

/// The next 2m draws of g into u1[0, m) and u2[0, m), as fill_draws. Draws left in the current
/// round and the samples of a last partial round are read one word at a time; every whole round
/// in between is one step of each stream for u1 and one for u2, lanes in stream order.
HWY_INLINE void FillDraws(Rng& g, std::size_t m, double* HWY_RESTRICT u1, double* HWY_RESTRICT u2) {
  std::size_t i = 0;
  while (i < m && !RngAccess::at_round_start(g)) {
    u1[i] = g.next();
    u2[i] = g.next();
    ++i;
  }
  constexpr std::size_t kStreams = Rng::kStreams;
  const std::size_t whole = i + (m - i) / kStreams * kStreams;
  if (i < whole) {
    const hn::CappedTag<std::uint64_t, kStreams> du;
    const hn::Rebind<double, decltype(du)> dd;
    using VU = hn::Vec<decltype(du)>;
    constexpr std::size_t kLanes = hn::MaxLanes(du);
    constexpr std::size_t kParts = kStreams / kLanes;  // vectors that hold the four streams
    static_assert(kParts * kLanes == kStreams, "the streams fill whole vectors");
    auto& s = RngAccess::state(g);
    VU s0[kParts], s1[kParts], s2[kParts], s3[kParts];
    for (std::size_t p = 0; p < kParts; ++p) {
      s0[p] = hn::LoadU(du, s[0] + p * kLanes);
      s1[p] = hn::LoadU(du, s[1] + p * kLanes);
      s2[p] = hn::LoadU(du, s[2] + p * kLanes);
      s3[p] = hn::LoadU(du, s[3] + p * kLanes);
    }
    for (; i < whole; i += kStreams) {
      for (std::size_t p = 0; p < kParts; ++p) {
        const VU a = XoshiroStep(s0[p], s1[p], s2[p], s3[p]);
        const VU b = XoshiroStep(s0[p], s1[p], s2[p], s3[p]);
        hn::StoreU(UnitDouble(dd, a), dd, u1 + i + p * kLanes);
        hn::StoreU(UnitDouble(dd, b), dd, u2 + i + p * kLanes);
      }
    }
    for (std::size_t p = 0; p < kParts; ++p) {
      hn::StoreU(s0[p], du, s[0] + p * kLanes);
      hn::StoreU(s1[p], du, s[1] + p * kLanes);
      hn::StoreU(s2[p], du, s[2] + p * kLanes);
      hn::StoreU(s3[p], du, s[3] + p * kLanes);
    }
  }
  for (; i < m; ++i) {
    u1[i] = g.next();
    u2[i] = g.next();
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vorix
HWY_AFTER_NAMESPACE();

#endif  // VORIX_AERO_RNG_INL_H_
