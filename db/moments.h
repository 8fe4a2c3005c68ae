// Running moments of the Monte Carlo trials' values and derivatives.
#pragma once

#include <array>

#include "db/values.h"

namespace db {

/// Running moments of the per-trial whole-body values (Welford's update, merged by Chan's rule),
/// with the co-moment of CL,z and CD for the error of L/D.
struct Moments {
  double n = 0;
  std::array<double, 15> mean{}, m2{};
  double c_zd = 0;
  void add(const std::array<double, 15>& x);
  void merge(const Moments& o);
};

/// Running moments of the per-trial derivatives (Welford's update, merged by Chan's rule).
struct DerivMoments {
  double n = 0;
  std::array<double, deriv_count> mean{}, m2{};
  void add(const std::array<double, deriv_count>& x);
  void merge(const DerivMoments& o);
};

}  // namespace db
