// The two methods of a vorix-db case.
#pragma once

#include <string_view>

namespace db {

enum class Method { exact, mc };

/// "exact" or "mc"; UsageError naming `flag` for anything else.
Method parse_method(std::string_view text, std::string_view flag);

}  // namespace db
