// The floating-point mode of a run: subnormals flushed to zero, no exception trapped.
#include <cstdint>

#include "io/io.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace io {

FlushToZero::FlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
  saved_ = _mm_getcsr();
  _mm_setcsr(static_cast<unsigned>(saved_) | 0x8040u);  // FTZ | DAZ
#elif defined(__aarch64__)
  std::uint64_t mode;
  __asm__ volatile("mrs %0, fpcr" : "=r"(mode));
  saved_ = mode;
  mode |= std::uint64_t{1} << 24;
  __asm__ volatile("msr fpcr, %0" : : "r"(mode));
#endif
}

FlushToZero::~FlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
  const std::uint64_t mode = saved_;
  __asm__ volatile("msr fpcr, %0" : : "r"(mode));
#endif
}

}  // namespace io
