// Stability and damping derivatives of the Newtonian coefficients, from the sums of the
// derivative integrand (surfaces/derivs-inl.h) over the visible surface: shared by every method
// that integrates the blocks. The sums are taken with the arms from the nose point, so that the
// derivatives about any centre of gravity follow from one set of them.
//
// Axes and signs. Body axes as everywhere: x along the body axis from the nose towards the tail,
// y and z across; moments are right-handed about these axes. The rates p, q, r are the body's
// angular velocity about x, y and z (right-handed) through the centre of gravity; the reduced
// rates are p^ = p L / (2 V), q^ = q L / (2 V), r^ = r L / (2 V), L the reference length and V
// the flight speed. A positive q turns the body so that its pitch grows, a positive r so that its
// yaw grows (at zero pitch), a positive p rolls it from +y towards +z. A surface point r of a body
// turning at w meets the air at V d - w x (r - r_cg), d the free-stream direction, so that its Cp
// is 2 ((d - w x (r - r_cg) / V).u)^2 where that is negative along the normal u.
#pragma once

#include <array>

#include "surfaces/funcs.h"

namespace vorix {

/// The sums of the derivative integrand of a block or of the whole body, about the nose point:
/// the integrals over the visible surface of rx u u^T, rx A u^T and rx A A^T (A = a x u, a the arm
/// from the nose point, u the unit outward normal, rx its wind-axis x), in body axes, not yet
/// divided by the reference values.
using DerivSums = funcs::DerivSums<double>;

/// s += f t, sum by sum.
void add_scaled(DerivSums& s, const DerivSums& t, double f);

/// The same integrals with the arms measured from g (body axes, from the nose point) instead of
/// from the nose point: n unchanged, p - G n, q - p G^T - G (p - G n)^T, G v = g x v.
DerivSums about(const DerivSums& s, const funcs::Pt<double>& g);

/// Positions in Derivs::dpitch and Derivs::dyaw: the 12 force and moment coefficients.
namespace dcoef {
enum : int { cd, cly, clz, ca, cny, cnz, cmcgx, cmcgy, cmcgz, cm0x, cm0y, cm0z, count };
}
/// Positions in Derivs::dp, dq and dr: the body-axis force and moment coefficients about the
/// centre of gravity.
namespace rcoef {
enum : int { ca, cny, cnz, cmx, cmy, cmz, count };
}

/// The derivatives of the Newtonian coefficients: with respect to pitch and yaw (per radian), of
/// CD, CL,y, CL,z, CA, CN,y, CN,z and the moments about the centre of gravity and the nose point;
/// with respect to the reduced rates p^, q^ and r^ about the centre of gravity, of CA, CN,y, CN,z
/// and the moments about the centre of gravity. The modified Newtonian derivatives are these
/// times cp0_half.
struct Derivs {
  std::array<double, dcoef::count> dpitch{}, dyaw{};
  std::array<double, rcoef::count> dp{}, dq{}, dr{};
};

/// The derivatives of a body (or a block) whose sums about the nose point are s, at the attitude
/// att, about the centre of gravity cg (x from the nose point, y and z from the axis), forces
/// divided by area_ref and moments by area_ref times len_ref; len_ref is also the L of the
/// reduced rates. Linear in s: the derivatives of a sum of bodies, or of a difference of two
/// rules, are the sum or difference of theirs.
Derivs derivatives_of(const DerivSums& s, const funcs::Attitude& att,
                      const std::array<double, 3>& cg, double area_ref, double len_ref);

}  // namespace vorix
