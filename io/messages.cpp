// Warnings, values shown in messages, and the version of both programs.
#include <charconv>
#include <ostream>
#include <string>

#include "io/io.h"

#ifndef VORIX_VERSION
#error "VORIX_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace io {

void Warnings::warn(std::string_view text) const {
  if (out == nullptr) return;
  *out << program << ": warning: " << text << '\n';
  out->flush();
}

std::string show(double v, int digits) {
  char buf[64];
  const auto r = digits > 0
                     ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits)
                     : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string_view version() { return VORIX_VERSION; }

}  // namespace io
