// Deck text for tests and benchmarks: the records of one block group.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>

namespace testing_util {

/// A block group of a deck: separator, number, shape, position, neighbours, dimensions.
inline std::string group(int j, const char* shape, const char* pos, int m, int p,
                         std::initializer_list<double> dims) {
  std::ostringstream s;
  s.precision(17);
  s << "# block " << j << "\n"
    << j << "\n"
    << shape << "\n"
    << pos << "\n"
    << m << " " << p << "\n";
  for (double d : dims) s << d << "\n";
  return s.str();
}

}  // namespace testing_util
