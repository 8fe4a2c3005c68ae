// The version of both programs.
#pragma once

#include <string_view>

namespace io {

/// The version of both programs.
std::string_view version();

}  // namespace io
