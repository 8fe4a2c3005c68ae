// FNV-1a, the 64-bit hash of the digests that tie a shard part to its deck and its grid.
#pragma once

#include <cstdint>
#include <string_view>

namespace db {

/// 64-bit FNV-1a over the bytes fed to it, in order. Parts written by earlier runs carry its
/// values, so its constants and the order of the bytes never change.
class Fnv1a {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) step(static_cast<unsigned char>(c));
  }
  /// The eight bytes of `v`, least significant first.
  void add_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) step(static_cast<unsigned char>(v >> (8 * i)));
  }
  std::uint64_t value() const { return h_; }

 private:
  void step(unsigned char c) {
    h_ ^= c;
    h_ *= 0x100000001b3ull;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace db
