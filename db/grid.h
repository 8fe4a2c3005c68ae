// The grid of vorix-db: the list flags, the cases of the Cartesian product of the seven lists,
// and the shards that split them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace db {

/// The values of one LIST flag: comma-separated numbers and ranges start:stop:step. A range
/// holds start + k step for k = 0, 1, ... up to stop, stop included when it falls on the grid
/// within rounding; decimal inputs are stepped in exact decimal arithmetic, so 0:1:0.1 gives
/// 0.3 and 1, not 0.30000000000000004 and 0.9999999999999999. `flag` names the flag in messages.
std::vector<double> parse_list(std::string_view text, std::string_view flag);

/// A pitch range A:B in degrees, -180 <= A < B <= 180 (UsageError naming `flag` otherwise).
std::array<double, 2> parse_pitch_range(std::string_view text, std::string_view flag);

/// Refuses a Mach number not above 0 (UsageError naming `flag`).
void check_machs(const std::vector<double>& mach, std::string_view flag);
/// Refuses a specific heat ratio not above 1 (UsageError naming `flag`).
void check_gammas(const std::vector<double>& gamma, std::string_view flag);

/// Values of one list at most; a list beyond it is almost certainly a typing error.
constexpr std::uint64_t max_list_values = 10'000'000;

/// One case of the grid: the free stream, the attitude in degrees and the centre of gravity [m]
/// (x from the nose point, y and z from the axis).
struct Point {
  double mach = 0, gamma = 0, pitch_deg = 0, yaw_deg = 0;
  std::array<double, 3> cg{};
};

/// The Cartesian product of the seven lists; case k counts from 0 with Mach outermost, then
/// gamma, the centre of gravity's x, y and z, pitch, and yaw innermost. A plain struct: fill every
/// list (one value for a dimension that does not vary).
struct Grid {
  std::vector<double> mach, gamma, cg_x, cg_y, cg_z, pitch, yaw;
  std::uint64_t size() const;
  Point at(std::uint64_t k) const;
  /// A 64-bit digest of the seven lists (their lengths and values), for merge checks.
  std::uint64_t digest() const;
  /// The lengths of the seven lists, in the order of the cases (Mach first).
  std::array<std::uint64_t, 7> sizes() const;
  /// Attitudes (pitch times yaw values) and centres of gravity (the product of the three lists).
  std::uint64_t attitudes() const { return pitch.size() * yaw.size(); }
  std::uint64_t centres() const { return cg_x.size() * cg_y.size() * cg_z.size(); }
  /// The index of case k's centre of gravity, (ix ny + iy) nz + iz, from 0.
  std::uint64_t centre_of(std::uint64_t k) const { return k / attitudes() % centres(); }
  /// The case that differs from case k only in having centre of gravity c.
  std::uint64_t with_centre(std::uint64_t k, std::uint64_t c) const {
    return k - (centre_of(k) - c) * attitudes();
  }
  /// Case k's number in the grid without the centre-of-gravity lists: the cases that differ only
  /// in the centre of gravity share it (and so their Monte Carlo streams).
  std::uint64_t stream_of(std::uint64_t k) const {
    const std::uint64_t a = attitudes();
    return k / (a * centres()) * a + k % a;
  }
};

/// Shard I of N: the cases k with k mod N == I - 1.
struct Shard {
  std::uint64_t index = 1, count = 1;
  /// Number of cases of a grid of `total` cases that fall in this shard.
  std::uint64_t rows(std::uint64_t total) const;
  /// Case number of the shard's row r.
  std::uint64_t case_of(std::uint64_t r) const { return index - 1 + r * count; }
};
Shard parse_shard(std::string_view text);

/// A whole number within [lo, hi] for flag `flag`.
std::uint64_t parse_count(std::string_view text, std::string_view flag, std::uint64_t lo,
                          std::uint64_t hi);

}  // namespace db
