// The floating-point mode of a run: subnormals flushed to zero, or kept for a while inside such
// a run.
#pragma once

namespace io {

/// Subnormal results and operands flushed to zero while it lives, no exception trapped; the
/// caller's mode comes back when it ends.
class FlushToZero {
 public:
  FlushToZero();
  ~FlushToZero();
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned long long saved_ = 0;
};

/// The other way round: subnormal results and operands kept while it lives, inside a run that
/// flushes them (to write a subnormal value's digits, say); the caller's mode comes back when it
/// ends.
class KeepSubnormals {
 public:
  KeepSubnormals();
  ~KeepSubnormals();
  KeepSubnormals(const KeepSubnormals&) = delete;
  KeepSubnormals& operator=(const KeepSubnormals&) = delete;

 private:
  unsigned long long saved_ = 0;
};

}  // namespace io
