// Sine and cosine of the same vector of angles at once, for the vector sample loop. Included once
// per instruction set after foreach_target.h, like Highway's own -inl.h headers; the toggle below
// lets every target compile its own copy.
//
// Why not Highway's Sin and Cos: each of them reduces its argument and evaluates a degree-19
// polynomial on its own, so a sine and a cosine of one angle cost twice the reduction and two
// long polynomials; here the two share one reduction and evaluate two short polynomials. That is
// about twice as fast, and within 1 ulp of std::sin and std::cos where Highway's are within 3
// (tests/simd_test.cpp measures both).
#if defined(VORIX_AERO_SINCOS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VORIX_AERO_SINCOS_INL_H_
#undef VORIX_AERO_SINCOS_INL_H_
#else
#define VORIX_AERO_SINCOS_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vorix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// a b + c, rounded once where kFused and the target has fused operations, otherwise the product
/// and the sum each rounded: the same bits on every instruction set.
template <bool kFused, class V>
HWY_INLINE V MulAddOf(V a, V b, V c) {
  if constexpr (kFused) {
    return hn::MulAdd(a, b, c);
  } else {
    return hn::Add(hn::Mul(a, b), c);
  }
}

/// s = sin x and c = cos x, lane by lane, for |x| up to 1e5; NaN for a NaN or infinite x. With
/// kFused false no operation is fused, so every instruction set gives the same bits (Highway's
/// MulAdd is fused where the target has FMA, two roundings where it has not); the integrator
/// takes that form.
///
/// x = q π/2 + r with q the integer nearest to x 2/π, so |r| ≤ π/4 (up to rounding). r is formed
/// in extended precision: π/2 is split into four parts whose products with q are exact, so r
/// keeps its relative accuracy even next to a multiple of π/2. sin r and cos r come from the
/// minimax polynomials of fdlibm's __kernel_sin and __kernel_cos on [-π/4, π/4]; q mod 4 then
/// says which of them is the sine and which signs to flip.
template <bool kFused = true, class D, class V = hn::Vec<D>>
HWY_INLINE void SinCos(D d, V x, V& s, V& c) {
  const auto madd = [](V a, V b, V k) { return MulAddOf<kFused>(a, b, k); };
  // q rounded to an integer in the low bits of the mantissa of 1.5 2^52 + q.
  const V shifter = hn::Set(d, 0x1.8p52);
  const V qs = madd(x, hn::Set(d, 0.63661977236758134308), shifter);
  const V q = hn::Sub(qs, shifter);

  // r = x - q π/2 with -π/2 = p0 + p1 + p2 + p3.
  V r = madd(q, hn::Set(d, -0.5 * 3.1415926218032836914), x);
  r = madd(q, hn::Set(d, -0.5 * 3.1786509424591713469e-8), r);
  r = madd(q, hn::Set(d, -0.5 * 1.2246467864107188502e-16), r);
  r = madd(q, hn::Set(d, -0.5 * 1.2736634327021899816e-24), r);
  const V z = hn::Mul(r, r);

  // sin r = r + r^3 (S1 + z (S2 + ... + z S6)).
  V ps = madd(z, hn::Set(d, 1.58969099521155010221e-10), hn::Set(d, -2.50507602534068634195e-8));
  ps = madd(ps, z, hn::Set(d, 2.75573137070700676789e-6));
  ps = madd(ps, z, hn::Set(d, -1.98412698298579493134e-4));
  ps = madd(ps, z, hn::Set(d, 8.33333333332248946124e-3));
  ps = madd(ps, z, hn::Set(d, -1.66666666666666324348e-1));
  const V sin_r = madd(ps, hn::Mul(z, r), r);

  // cos r = 1 - z/2 + z^2 (C1 + z (C2 + ... + z C6)), with 1 - z/2 summed in two parts so that
  // its rounding error is recovered.
  V pc = madd(z, hn::Set(d, -1.13596475577881948265e-11), hn::Set(d, 2.08757232129817482790e-9));
  pc = madd(pc, z, hn::Set(d, -2.75573143513906633035e-7));
  pc = madd(pc, z, hn::Set(d, 2.48015872894767294178e-5));
  pc = madd(pc, z, hn::Set(d, -1.38888888888741095749e-3));
  pc = madd(pc, z, hn::Set(d, 4.16666666666666019037e-2));
  const V one = hn::Set(d, 1.0);
  const V hz = hn::Mul(hn::Set(d, 0.5), z);
  const V w = hn::Sub(one, hz);
  const V cos_r = hn::Add(w, hn::Add(hn::Sub(hn::Sub(one, w), hz), hn::Mul(hn::Mul(z, z), pc)));

  // Quadrant q mod 4: 0 (sin r, cos r), 1 (cos r, -sin r), 2 (-sin r, -cos r), 3 (-cos r, sin r).
  const hn::RebindToUnsigned<D> du;
  const auto qbits = hn::BitCast(du, qs);
  const auto bit0 = hn::Set(du, 1), bit1 = hn::Set(du, 2);
  const auto odd = hn::RebindMask(d, hn::Eq(hn::And(qbits, bit0), bit0));
  const V sin_sign = hn::BitCast(d, hn::ShiftLeft<62>(hn::And(qbits, bit1)));
  const V cos_sign = hn::BitCast(d, hn::ShiftLeft<62>(hn::And(hn::Add(qbits, bit0), bit1)));
  s = hn::Xor(hn::IfThenElse(odd, cos_r, sin_r), sin_sign);
  c = hn::Xor(hn::IfThenElse(odd, sin_r, cos_r), cos_sign);
}

}  // namespace HWY_NAMESPACE
}  // namespace vorix
HWY_AFTER_NAMESPACE();

#endif  // VORIX_AERO_SINCOS_INL_H_
