// The generator's vector form: the eight xoshiro256+ streams of vorix::Rng stepped together and
// their words turned into doubles, for the chunk fill of the vector sample loop. Included once per
// instruction set after foreach_target.h, like Highway's own -inl.h headers; the toggle below lets
// every target compile its own copy.
//
// The streams are one vector of eight 64-bit lanes on AVX-512, two vectors of four lanes on AVX2,
// four vectors of two lanes (SSE4, SSSE3, EMU128), or eight single lanes (scalar). Each lane runs
// the scalar generator's integer operations, so every target gives the same words.

#ifndef VORIX_AERO_RNG_ACCESS_
#define VORIX_AERO_RNG_ACCESS_

#include <algorithm>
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
  s3 = hn::RotateRight<19>(s3);  // rotl 45
  return result;
}

/// The top 53 bits of each word times 2^-53, exactly as Rng::unit, without a division. AVX-512
/// converts 64-bit integers to doubles in one instruction; the 53-bit integer converts exactly and
/// the product by 2^-53 is exact. AVX2 and SSE4 have no such conversion, so there the top 21 bits
/// a go into the low mantissa of 2^31, whose unit in the last place is 2^-21, and the next 32
/// bits b into the low mantissa of 1/2, whose unit is 2^-53. Then
/// ((2^31 + a 2^-21) - (2^31 + 1/2)) + (1/2 + b 2^-53) = a 2^-21 + b 2^-53:
/// the subtraction is exact (its operands are within a factor 2) and so is the addition (the sum
/// is a 53-bit integer times 2^-53). Either way the result is below 1 and never subnormal.
template <class DD, class VU>
HWY_INLINE hn::Vec<DD> UnitDouble(DD dd, VU w) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  const hn::RebindToSigned<DD> di;
  return hn::Mul(hn::ConvertTo(dd, hn::BitCast(di, hn::ShiftRight<11>(w))), hn::Set(dd, 0x1p-53));
#else
  const hn::RebindToUnsigned<DD> du;
  const VU hi = hn::Or(hn::ShiftRight<43>(w), hn::Set(du, 0x41E0000000000000ull));  // 2^31
  const VU lo = hn::Or(hn::And(hn::ShiftRight<11>(w), hn::Set(du, 0xFFFFFFFFull)),
                       hn::Set(du, 0x3FE0000000000000ull));  // 1/2
  const hn::Vec<DD> hi_less = hn::Sub(hn::BitCast(dd, hi), hn::Set(dd, 0x1.00000001p31));
  return hn::Add(hi_less, hn::BitCast(dd, lo));
#endif
}

/// The tag of the streams' vectors of doubles: one lane per stream where the target has room, in
/// parts of the eight otherwise.
using DrawTag = hn::Rebind<double, hn::CappedTag<std::uint64_t, Rng::kStreams>>;

/// ForDraws' draws of samples i to end - 1 taken one word at a time, or only up to the start of a
/// round when `to_round`; i is advanced past them. Not inlined, so that the put of the loops is
/// compiled once for both of its calls.
template <class Put>
HWY_NOINLINE void SingleDraws(Rng& g, std::size_t& i, std::size_t end, bool to_round,
                              const Put& put) {
  const DrawTag dd;
  constexpr std::size_t kLanes = hn::MaxLanes(dd);
  HWY_ALIGN double t1[kLanes], t2[kLanes];
  const auto more = [&](std::size_t k) {
    return i + k < end && !(to_round && RngAccess::at_round_start(g));
  };
  while (more(0)) {
    std::size_t k = 0;
    for (; k < kLanes && more(k); ++k) {
      t1[k] = g.next();
      t2[k] = g.next();
    }
    for (std::size_t j = k; j < kLanes; ++j) t1[j] = t2[j] = 0;
    put(i, hn::Load(dd, t1), hn::Load(dd, t2), k);
    i += k;
  }
}

/// The draws of the next m samples of g, as fill_draws takes them, handed on a vector of L lanes
/// at a time (L = Lanes(DrawTag)): put(i, u1, u2, k) receives the u1 and u2 of samples i to
/// i + k - 1 in its first k lanes (k <= L), in increasing i. Every whole round is one step of each
/// stream for u1 and one for u2, lanes in stream order, handed on in parts of L with k = L. The
/// draws left in the current round and those of a last partial round are read one word at a time
/// and handed on in vectors whose lanes from k on are 0; their i need not be a multiple of L, so a
/// put that stores all its lanes must let the next call's stores overwrite the lanes past k.
template <class Put>
HWY_INLINE void ForDraws(Rng& g, std::size_t m, const Put& put) {
  const DrawTag dd;
  const hn::RebindToUnsigned<DrawTag> du;
  using VU = hn::Vec<decltype(du)>;
  constexpr std::size_t kStreams = Rng::kStreams;
  constexpr std::size_t kLanes = hn::MaxLanes(du);
  constexpr std::size_t kParts = kStreams / kLanes;  // vectors that hold the eight streams
  static_assert(kParts * kLanes == kStreams, "the streams fill whole vectors");

  std::size_t i = 0;
  SingleDraws(g, i, m, true, put);
  const std::size_t whole = i + (m - i) / kStreams * kStreams;
  if (i < whole) {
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
        put(i + p * kLanes, UnitDouble(dd, a), UnitDouble(dd, b), kLanes);
      }
    }
    for (std::size_t p = 0; p < kParts; ++p) {
      hn::StoreU(s0[p], du, s[0] + p * kLanes);
      hn::StoreU(s1[p], du, s[1] + p * kLanes);
      hn::StoreU(s2[p], du, s[2] + p * kLanes);
      hn::StoreU(s3[p], du, s[3] + p * kLanes);
    }
  }
  SingleDraws(g, i, m, false, put);
}

/// The next 2m draws of g into u1[0, m) and u2[0, m), as fill_draws.
HWY_INLINE void FillDraws(Rng& g, std::size_t m, double* HWY_RESTRICT u1, double* HWY_RESTRICT u2) {
  const DrawTag dd;
  using VD = hn::Vec<DrawTag>;
  ForDraws(g, m, [&](std::size_t i, VD a, VD b, std::size_t k) {
    if (k == hn::MaxLanes(dd)) {
      hn::StoreU(a, dd, u1 + i);
      hn::StoreU(b, dd, u2 + i);
      return;
    }
    HWY_ALIGN double ta[hn::MaxLanes(dd)], tb[hn::MaxLanes(dd)];
    hn::Store(a, dd, ta);
    hn::Store(b, dd, tb);
    std::copy(ta, ta + k, u1 + i);
    std::copy(tb, tb + k, u2 + i);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace vorix
HWY_AFTER_NAMESPACE();

#endif  // VORIX_AERO_RNG_INL_H_
