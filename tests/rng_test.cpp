// The generator's eight streams and the order in which the sequence reads them, checked against
// xoshiro256+ and a jump derived here from the generator's own output: the streams lie 2^128 steps
// apart on one period of 2^256 - 1, so none reaches the next one's start. Also the seeds derived
// for independent generators, and the streams' start states against seven plain jumps.
#include "aero/rng.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <set>
#include <vector>

#include "aero/seed.h"
#include "tests/plain_jump.h"

namespace {

// xoshiro256+ with its state expanded from a seed by splitmix64, as published.
struct Xoshiro {
  std::uint64_t s[4];
  explicit Xoshiro(std::uint64_t seed) {
    for (std::uint64_t& w : s) {
      std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      w = z ^ (z >> 31);
    }
  }
  std::uint64_t next() {
    const std::uint64_t result = s[0] + s[3], t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 45) | (s[3] >> 19);
    return result;
  }
};

constexpr int kDegree = 256;  // bits of state
using Poly = std::bitset<2 * kDegree>;

// The shortest linear recurrence of a bit sequence over GF(2) (Berlekamp-Massey), as the
// polynomial p(x) = x^L + c1 x^(L-1) + ... + cL of a(n) = c1 a(n-1) + ... + cL a(n-L).
Poly minimal_polynomial(const std::vector<int>& a, int& length) {
  const std::size_t n = a.size();
  std::vector<int> c(n + 1, 0), b(n + 1, 0);
  c[0] = b[0] = 1;
  int l = 0, m = 1;
  for (std::size_t k = 0; k < n; ++k) {
    int d = a[k];
    for (int i = 1; i <= l; ++i)
      d ^= c[static_cast<std::size_t>(i)] & a[k - static_cast<std::size_t>(i)];
    if (d == 0) {
      ++m;
    } else if (2 * l <= static_cast<int>(k)) {
      const std::vector<int> t = c;
      for (std::size_t i = 0; i + static_cast<std::size_t>(m) <= n; ++i)
        c[i + static_cast<std::size_t>(m)] ^= b[i];
      l = static_cast<int>(k) + 1 - l;
      b = t;
      m = 1;
    } else {
      for (std::size_t i = 0; i + static_cast<std::size_t>(m) <= n; ++i)
        c[i + static_cast<std::size_t>(m)] ^= b[i];
      ++m;
    }
  }
  length = l;
  Poly p;
  for (int i = 0; i <= l; ++i)
    p[static_cast<std::size_t>(l - i)] = c[static_cast<std::size_t>(i)] != 0;
  return p;
}

// a(x)^2 modulo p(x), p of degree kDegree, over GF(2).
Poly square_mod(const Poly& a, const Poly& p) {
  Poly r;
  for (std::size_t i = 0; i < kDegree; ++i) r[2 * i] = a[i];
  for (std::size_t d = 2 * kDegree - 2; d >= kDegree; --d)
    if (r[d]) r ^= p << (d - kDegree);
  return r;
}

// The state advanced by q(T) for the transition T of xoshiro256: sum of q_i T^i s.
void advance(Xoshiro& x, const Poly& q) {
  std::uint64_t a[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < kDegree; ++i) {
    if (q[i])
      for (int w = 0; w < 4; ++w) a[w] ^= x.s[w];
    x.next();
  }
  for (int w = 0; w < 4; ++w) x.s[w] = a[w];
}

// x^(2^128) modulo the minimal polynomial of the state transition, found from the low bits of
// xoshiro256+'s output, which are linear in the state (the low bit of s0 + s3 is that of
// s0 ^ s3). Its degree is 256: the polynomial of the whole state, so T^(2^128) = q(T).
Poly jump_2_128() {
  Xoshiro x(12345);
  std::vector<int> bits;
  for (int k = 0; k < 4 * kDegree; ++k) bits.push_back(static_cast<int>(x.next() & 1));
  int length = 0;
  const Poly p = minimal_polynomial(bits, length);
  EXPECT_EQ(length, kDegree);
  Poly q;
  q[1] = true;  // x
  for (int k = 0; k < 128; ++k) q = square_mod(q, p);
  return q;
}

// Word 16r + 2k + i of the sequence is word 2r + i of stream k; stream 0 is xoshiro256+ from the
// seed and stream k is stream 0 advanced k 2^128 steps.
TEST(RngStreams, EightStreams2To128ApartReadInRounds) {
  const Poly q = jump_2_128();
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xdeadbeefcafef00d}}) {
    SCOPED_TRACE(seed);
    std::vector<std::vector<std::uint64_t>> stream(vorix::Rng::kStreams);
    Xoshiro x(seed);
    for (auto& words : stream) {
      Xoshiro y = x;
      for (int k = 0; k < 200; ++k) words.push_back(y.next());
      advance(x, q);
    }
    vorix::Rng g(seed);
    int differ = 0;
    for (std::size_t r = 0; r < 100; ++r)
      for (std::size_t k = 0; k < stream.size(); ++k)
        for (std::size_t i = 0; i < 2; ++i)
          if (g.next_u64() != stream[k][2 * r + i]) ++differ;
    EXPECT_EQ(differ, 0);
  }
}

// The streams' start states from one pass over precomputed polynomials equal those of seven plain
// jumps one after another, for states of single bits at the ends of each word, all ones,
// alternating bits, the zero state (which linear maps keep at zero) and the states of several
// seeds, on every instruction set; and Rng(seed) starts its streams there.
TEST(RngStreams, StartsEqualThoseOfPlainJumps) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63, ones = ~std::uint64_t{0};
  constexpr std::uint64_t alt = 0xaaaaaaaaaaaaaaaa;
  std::vector<std::array<std::uint64_t, 4>> starts = {
      {1, 0, 0, 0},           {top, 0, 0, 0}, {0, 1, 0, 0},
      {0, top, 0, 0},         {0, 0, 1, 0},   {0, 0, top, 0},
      {0, 0, 0, 1},           {0, 0, 0, top}, {ones, ones, ones, ones},
      {alt, ~alt, alt, ~alt}, {0, 0, 0, 0}};
  for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{12345}, ones}) {
    std::array<std::uint64_t, 4> s{};
    for (std::uint64_t& w : s) w = vorix::splitmix64(seed);
    starts.push_back(s);
  }
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    for (const auto& st : starts) {
      SCOPED_TRACE(::testing::Message()
                   << std::hex << st[0] << ' ' << st[1] << ' ' << st[2] << ' ' << st[3]);
      const std::uint64_t start[4] = {st[0], st[1], st[2], st[3]};
      std::uint64_t fast[4][vorix::Rng::kStreams], plain[4][vorix::Rng::kStreams];
      vorix::stream_starts(start, fast);
      plain::stream_starts_by_jumps(start, plain);
      for (int w = 0; w < 4; ++w)
        for (int k = 0; k < vorix::Rng::kStreams; ++k)
          EXPECT_EQ(fast[w][k], plain[w][k]) << "word " << w << " stream " << k;
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  // Rng(seed) with the streams of the plain jumps: its first round is the first two words of each.
  for (std::uint64_t seed : {std::uint64_t{7}, ones}) {
    vorix::Rng g(seed);
    std::uint64_t start[4], plain[4][vorix::Rng::kStreams];
    for (std::uint64_t& w : start) w = vorix::splitmix64(seed);
    plain::stream_starts_by_jumps(start, plain);
    for (int k = 0; k < vorix::Rng::kStreams; ++k) {
      Xoshiro x(0);
      for (int w = 0; w < 4; ++w) x.s[w] = plain[w][k];
      EXPECT_EQ(g.next_u64(), x.next()) << k;
      EXPECT_EQ(g.next_u64(), x.next()) << k;
    }
  }
}

// The seeds of many generators, one per case and trial, are distinct and do not repeat the run's
// seed; a derived seed depends on the order of its indices.
TEST(RngStreams, DerivedSeedsAreDistinct) {
  std::set<std::uint64_t> seen;
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}})
    for (std::uint64_t a = 0; a < 100; ++a)
      for (std::uint64_t b = 0; b < 100; ++b) seen.insert(vorix::derive_seed(seed, a, b));
  EXPECT_EQ(seen.size(), 20000u);
  EXPECT_EQ(seen.count(0), 0u);
  EXPECT_EQ(seen.count(42), 0u);
  EXPECT_NE(vorix::derive_seed(1, 2, 3), vorix::derive_seed(1, 3, 2));
  EXPECT_EQ(vorix::derive_seed(1, 2, 3), vorix::derive_seed(1, 2, 3));
}

}  // namespace
