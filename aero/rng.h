// The uniform generator of the Monte Carlo loops: eight xoshiro256+ streams read as one sequence.
// Its seeds (one per run from the clock, one per case and trial derived from a run's seed) are in
// aero/seed.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorix {

/// Eight xoshiro256+ streams (Blackman and Vigna, "Scrambled linear pseudorandom number
/// generators", 2021) read as one sequence of 64-bit words; doubles in [0, 1) from the top 53 bits
/// of each word, times 2^-53 (never 1). Eight streams are one stream per lane of the widest
/// vector the sample loop runs with (eight doubles of AVX-512); narrower instruction sets step the
/// same eight streams in parts, so every one of them gives the same sequence.
///
/// Streams from one seed: Rng(seed) expands the 64-bit seed with splitmix64 into the 256-bit state
/// of stream 0; stream k (k = 1, ..., 7) is stream 0 advanced by k 2^128 steps with the xoshiro256
/// jump polynomial. Each stream has the period 2^256 - 1 and gives 2^128 words before it reaches
/// the next one's start, so the eight never overlap.
///
/// Order of the sequence: it runs in rounds of sixteen words; in round r, stream k gives its words
/// 2r and 2r + 1 as the words 16r + 2k and 16r + 2k + 1 of the sequence. A sample takes the next
/// two words (u1, then u2), so in a round eight samples take one step of every stream for u1 and
/// one for u2: the vector loop steps all eight streams together (fill_draws), the scalar loop
/// reads them one word at a time (next), and both see the same sequence.
///
/// Independent generators: splitmix64 is a bijection, so distinct seeds give distinct starting
/// states, at points of the period as unrelated as those of any two seeded xoshiro256+ generators.
/// A program that needs one generator per case and trial derives a seed for each with derive_seed
/// and constructs Rng(derive_seed(seed, case, trial)).
class Rng {
 public:
  static constexpr int kStreams = 8;
  static constexpr int kRound = 2 * kStreams;  //!< words per round

  explicit Rng(std::uint64_t seed);

  /// The next word of the sequence.
  std::uint64_t next_u64() {
    if (pos_ == kRound) refill();
    return round_[pos_++];
  }
  /// The next word as a double in [0, 1).
  double next() { return unit(next_u64()); }
  /// The top 53 bits of w times 2^-53: 0 to 1 - 2^-53.
  static double unit(std::uint64_t w) { return static_cast<double>(w >> 11) * 0x1p-53; }

 private:
  friend struct RngAccess;  // the vector fill (aero/rng-inl.h)
  void refill();            // the next round into round_, one stream after the other

  /// s_[w][k]: word w of the state of stream k, so that word w of the eight streams is one vector.
  alignas(64) std::uint64_t s_[4][kStreams];
  std::uint64_t round_[kRound] = {};
  int pos_ = kRound;  //!< words of round_ already taken
};

/// The next 2m draws of `rng` as m samples take them: u1[i], then u2[i], for sample i. The same
/// draws as 2m calls of rng.next(), the whole rounds filled with vector instructions (compiled
/// with the vector sample loop, aero/simd.cpp).
void fill_draws(Rng& rng, std::size_t m, double* u1, double* u2);

/// The start states of the eight streams from the state `start` of stream 0: s[w][k] is word w of
/// stream k, `start` advanced k 2^128 steps (as Rng(seed) sets them from the splitmix64 expansion
/// of its seed). One pass of 256 steps from `start`, with the polynomials of the eight advances
/// precomputed.
void stream_starts(const std::uint64_t (&start)[4], std::uint64_t (&s)[4][Rng::kStreams]);

}  // namespace vorix
