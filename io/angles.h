// Angles: pi and degrees in radians, as both programs convert them.
#pragma once

namespace io {

constexpr double pi = 3.141592653589793;

/// An angle in degrees, in radians (divided by 180 first, then multiplied by pi).
inline double radians(double deg) { return deg / 180 * pi; }

}  // namespace io
