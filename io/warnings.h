// Where the warnings of a run go.
#pragma once

#include <iosfwd>
#include <string_view>

namespace io {

/// Where the warnings of a run go: one line each, "<program>: warning: <text>", on `out`. A sink
/// without a stream (the default) drops them. Warnings change no status, console text or file.
/// `program` must outlive the sink (a literal, as a rule).
struct Warnings {
  std::string_view program = "vorix";
  std::ostream* out = nullptr;
  void warn(std::string_view text) const;
};

}  // namespace io
