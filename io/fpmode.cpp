// The floating-point mode of a run: subnormals flushed to zero, no exception trapped; and the mode
// that keeps them, for a moment inside a run.
#include "io/fpmode.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace io {

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned long long flush_bits = 0x8040u;  // MXCSR: FTZ | DAZ
unsigned long long mode() { return _mm_getcsr(); }
void set_mode(unsigned long long m) { _mm_setcsr(static_cast<unsigned>(m)); }
#elif defined(__aarch64__)
constexpr unsigned long long flush_bits = std::uint64_t{1} << 24;  // FPCR: FZ
unsigned long long mode() {
  std::uint64_t m;
  __asm__ volatile("mrs %0, fpcr" : "=r"(m));
  return m;
}
void set_mode(unsigned long long m) {
  const std::uint64_t v = m;
  __asm__ volatile("msr fpcr, %0" : : "r"(v));
}
#else
constexpr unsigned long long flush_bits = 0;
unsigned long long mode() { return 0; }
void set_mode(unsigned long long) {}
#endif

}  // namespace

FlushToZero::FlushToZero() : saved_(mode()) { set_mode(saved_ | flush_bits); }

FlushToZero::~FlushToZero() { set_mode(saved_); }

KeepSubnormals::KeepSubnormals() : saved_(mode()) { set_mode(saved_ & ~flush_bits); }

KeepSubnormals::~KeepSubnormals() { set_mode(saved_); }

}  // namespace io
