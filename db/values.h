// The whole-body values of one case, with the derivatives and the error estimates, and those of
// the deterministic method.
#pragma once

#include <array>
#include <cstddef>

namespace quad {
struct Result;  // quadrature/quadrature.h
}  // namespace quad

namespace vorix {
struct Derivs;  // aero/derivs.h
}  // namespace vorix

namespace db {

struct Body;   // db/body.h
struct Point;  // db/grid.h

/// The stability and damping derivatives of a case in one list: with respect to pitch and then yaw
/// (per radian) of the 12 force and moment coefficients in the order of vorix::Derivs::dpitch,
/// then with respect to p^, q^ and r^ of the 6 body-axis ones about the centre of gravity.
constexpr std::size_t deriv_count = 2 * 12 + 3 * 6;
std::array<double, deriv_count> deriv_list(const vorix::Derivs& d);

/// The whole-body values of one case: the coefficient record, the two areas and the error
/// estimate of each (13 record entries, then the visible and the projected area); and, when asked
/// for, the derivatives with an estimate of the error of each.
struct Values {
  std::array<double, 13> aeroc{};
  double area = 0, area_yz = 0;
  std::array<double, 15> err{};
  bool has_err = true;     //!< false: no error estimate (Monte Carlo with a single trial)
  bool has_deriv = false;  //!< the derivatives below were computed
  std::array<double, deriv_count> deriv{}, deriv_err{};  //!< errors as has_err says
};

/// The deterministic integration of one case, with the derivatives when asked for.
Values exact_values(const Body& body, const Point& p, bool derivatives = false);

/// The values of a deterministic integration (quad::integrate or quad::move_cg), with its
/// derivatives when it took them.
Values values_of(const quad::Result& r);

}  // namespace db
