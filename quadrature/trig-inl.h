// The arc cosine and a cosine on [0, pi] for the integrator's lines, with no fused operation, so
// that every instruction set gives the same bits. Included once per instruction set after
// foreach_target.h, like Highway's own -inl.h headers; the toggle below lets every target compile
// its own copy.
#if defined(VORIX_QUADRATURE_TRIG_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VORIX_QUADRATURE_TRIG_INL_H_
#undef VORIX_QUADRATURE_TRIG_INL_H_
#else
#define VORIX_QUADRATURE_TRIG_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace quad {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// acos x lane by lane for |x| <= 1, within 1 ulp of the standard library's; NaN for a NaN x.
///
/// The rational approximation of fdlibm's __ieee754_acos, R(z) = p(z) / q(z) for asin's odd
/// part: for |x| < 1/2, acos x = pi/2 - (x + x R(x^2)); beyond, with z = (1 - |x|) / 2 and
/// s = sqrt z, acos x = 2 (s + s R(z)) for x > 0 (s split in a high part with its low 32 bits
/// cleared and the rest, so that the sum keeps its accuracy) and pi - 2 (s + s R(z)) for x < 0.
/// All three are formed and the right one kept for each lane.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V Acos(D d, V x) {
  const V half = hn::Set(d, 0.5), one = hn::Set(d, 1.0), two = hn::Set(d, 2.0);
  const V pio2_hi = hn::Set(d, 1.57079632679489655800e+00);
  const V pio2_lo = hn::Set(d, 6.12323399573676603587e-17);
  const V pi = hn::Set(d, 3.14159265358979311600e+00);
  const V ax = hn::Abs(x);
  const auto small = hn::Lt(ax, half);
  const V zb = hn::Mul(hn::Sub(one, ax), half);
  const V z = hn::IfThenElse(small, hn::Mul(x, x), zb);
  V p = hn::Set(d, 3.47933107596021167570e-05);
  p = hn::Add(hn::Mul(p, z), hn::Set(d, 7.91534994289814532176e-04));
  p = hn::Add(hn::Mul(p, z), hn::Set(d, -4.00555345006794114027e-02));
  p = hn::Add(hn::Mul(p, z), hn::Set(d, 2.01212532134862925881e-01));
  p = hn::Add(hn::Mul(p, z), hn::Set(d, -3.25565818622400915405e-01));
  p = hn::Add(hn::Mul(p, z), hn::Set(d, 1.66666666666666657415e-01));
  p = hn::Mul(p, z);
  V q = hn::Set(d, 7.70381505559019352791e-02);
  q = hn::Add(hn::Mul(q, z), hn::Set(d, -6.88283971605453293030e-01));
  q = hn::Add(hn::Mul(q, z), hn::Set(d, 2.02094576023350569471e+00));
  q = hn::Add(hn::Mul(q, z), hn::Set(d, -2.40339491173441421878e+00));
  q = hn::Add(hn::Mul(q, z), one);
  const V r = hn::Div(p, q);
  // |x| < 1/2.
  const V a_small = hn::Sub(pio2_hi, hn::Sub(x, hn::Sub(pio2_lo, hn::Mul(x, r))));
  // |x| >= 1/2.
  const V s = hn::Sqrt(zb);
  const V a_neg = hn::Sub(pi, hn::Mul(two, hn::Add(s, hn::Sub(hn::Mul(r, s), pio2_lo))));
  const hn::RebindToUnsigned<D> du;
  const V df = hn::BitCast(d, hn::And(hn::BitCast(du, s), hn::Set(du, 0xFFFFFFFF00000000ull)));
  const V den = hn::Add(s, df);  // 0 only at x = +-1, where the numerator is 0 too
  const V c =
      hn::Div(hn::Sub(zb, hn::Mul(df, df)), hn::IfThenElse(hn::Eq(den, hn::Zero(d)), one, den));
  const V a_pos = hn::Mul(two, hn::Add(df, hn::Add(hn::Mul(r, s), c)));
  const V big = hn::IfThenElse(hn::Lt(x, hn::Zero(d)), a_neg, a_pos);
  return hn::IfThenElse(small, a_small, big);
}

/// c[i] = cos t[i] lane by lane for 0 <= t <= pi, to 2.1e-16: sin y for y = pi/2 - t (pi/2 in
/// two parts) by its Taylor series up to y^21, which leaves 1.3e-18 at |y| = pi/2. The nodes of
/// an arc of half width up to pi take it, N of them at once, each step of the polynomial for all
/// N together so that the processor has N independent operations to overlap.
template <int N, class D, class V = hn::Vec<D>>
HWY_INLINE void CosUpToPi(D d, const V (&t)[N], V (&c)[N]) {
  // (-1)^k / (2k + 1)!, k = 10 down to 1.
  constexpr double kCoef[10] = {1.9572941063391263e-20, -8.22063524662433e-18,
                                2.8114572543455206e-15, -7.647163731819816e-13,
                                1.6059043836821613e-10, -2.505210838544172e-08,
                                2.7557319223985893e-06, -0.0001984126984126984,
                                0.008333333333333333,   -0.16666666666666666};
  V y[N], z[N], p[N];
  for (int i = 0; i < N; ++i) {
    y[i] =
        hn::Add(hn::Sub(hn::Set(d, 1.5707963267948966), t[i]), hn::Set(d, 6.123233995736766e-17));
    z[i] = hn::Mul(y[i], y[i]);
    p[i] = hn::Set(d, kCoef[0]);
  }
  for (int k = 1; k < 10; ++k) {
    const V coef = hn::Set(d, kCoef[k]);
    for (int i = 0; i < N; ++i) p[i] = hn::Add(hn::Mul(p[i], z[i]), coef);
  }
  for (int i = 0; i < N; ++i) c[i] = hn::Add(y[i], hn::Mul(hn::Mul(y[i], z[i]), p[i]));
}

}  // namespace HWY_NAMESPACE
}  // namespace quad
HWY_AFTER_NAMESPACE();

#endif  // VORIX_QUADRATURE_TRIG_INL_H_
