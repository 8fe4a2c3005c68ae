// The error of a malformed vorix-db command line.
#pragma once

#include <stdexcept>

namespace db {

/// A malformed command line or flag value; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace db
