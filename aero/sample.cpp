// The scalar sample loop of one block (the reference of the vector loop in simd.cpp): draws,
// surface point and scaled normal, unit normal in wind axes, visibility, the Newtonian loads and,
// when asked, the derivative integrand.
#include "aero/sample.h"

#include <cmath>

#include "io/angles.h"

namespace vorix {

namespace {

// The loop for one shape; the shape, the form of the unit normal, the recording of points and
// the derivative integrand (into *ds when Deriv) are fixed per block.
template <Shape S, bool Closed, bool Record, bool Deriv>
void sample_loop(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s,
                 const PointFiles* points, DerivSums* ds) {
  using funcs::Pt;
  const double v1a = blk.v1min, v1b = blk.v1max, v2a = blk.v2min, v2b = blk.v2max;
  const double p1 = blk.param[0], p2 = blk.param[1], p3 = blk.param[2];
  const bool along_z = p3 > 0;  // cylinder orientation
  const double k_cone = S == Shape::cone ? funcs::cone_factor(p1, p2) : 0.0;
  const funcs::ConeUnit<double> cone =
      S == Shape::cone && Closed ? funcs::cone_unit_of(p1, p2, p3) : funcs::ConeUnit<double>{};
  const double p1sq = p1 * p1, p1p2 = p1 * p2;
  const double x0 = blk.x0, xg0 = blk.xg0, cg_y = f.cg_y, cg_z = f.cg_z;

  double fw0 = s.force_xyz[0], fw1 = s.force_xyz[1], fw2 = s.force_xyz[2];
  double fb0 = s.force_body[0], fb1 = s.force_body[1], fb2 = s.force_body[2];
  double mg0 = s.amomt_cg[0], mg1 = s.amomt_cg[1], mg2 = s.amomt_cg[2];
  double mo0 = s.amomt_0[0], mo1 = s.amomt_0[1], mo2 = s.amomt_0[2];
  double area = s.area_raw, area_yz = s.area_yz_raw;
  int visible = s.ivisible;
  DerivSums d{};
  if constexpr (Deriv) d = *ds;

  for (int i = 0; i < n; ++i) {
    const double u1 = rng.next();
    const double u2 = rng.next();
    const double v1 = u1 * v1b + (1 - u1) * v1a;
    const double v2 = u2 * v2b + (1 - u2) * v2a;
    const double c2 = std::cos(v2), s2 = std::sin(v2);
    double c1 = 0, s1 = 0;
    if constexpr (S == Shape::sphere || S == Shape::shoulder) c1 = std::cos(v1), s1 = std::sin(v1);

    // The point, and the unit outward normal u with the surface element J: in closed form, or as
    // the scaled normal over its length, where J = 0 gives NaN components, found hidden below.
    Pt<double> p;
    funcs::Unit<double> u;
    if constexpr (Closed) {
      if constexpr (S == Shape::sphere) {
        u = funcs::sph_unit(p1sq, c1, s1, c2, s2);
        p = {p1 * u.x, p1 * u.y, p1 * u.z};
      } else if constexpr (S == Shape::cone) {
        p = funcs::cone_point(p1, p2, p3, v1, c2, s2);
        u = funcs::cone_unit(cone, v1, c2, s2);
      } else if constexpr (S == Shape::cylinder) {
        p = funcs::cylndr_point(along_z, p1, p2, v1, c2, s2);
        u = funcs::cylndr_unit(along_z, p1p2, c2, s2, 0.0);
      } else if constexpr (S == Shape::circle) {
        p = funcs::circle_point(p1, v1, c2, s2, 0.0);
        u = funcs::circle_unit(p1sq, p3, v1, 0.0);
      } else {
        p = funcs::shldr_point(p1, p2, c1, s1, c2, s2);
        u = funcs::shldr_unit(p1, p2, c1, s1, c2, s2);
      }
    } else {
      funcs::Nor<double> nv;
      if constexpr (S == Shape::sphere) {
        p = funcs::sph_point(p1, c1, s1, c2, s2);
        nv = funcs::sph_normal(p);
      } else if constexpr (S == Shape::cone) {
        p = funcs::cone_point(p1, p2, p3, v1, c2, s2);
        nv = funcs::cone_normal_block(p, k_cone, p2);
      } else if constexpr (S == Shape::cylinder) {
        p = funcs::cylndr_point(along_z, p1, p2, v1, c2, s2);
        nv = funcs::cylndr_normal(along_z, p, p2, 0.0);
      } else if constexpr (S == Shape::circle) {
        p = funcs::circle_point(p1, v1, c2, s2, 0.0);
        nv = funcs::circle_normal(p, p1, p3, 0.0);
      } else {
        p = funcs::shldr_point(p1, p2, c1, s1, c2, s2);
        nv = funcs::shldr_normal(p, p2);
      }
      u = {nv.x / nv.j, nv.y / nv.j, nv.z / nv.j, nv.j};
    }

    // The unit normal turned into wind axes: pitch about y, then yaw about z.
    const double j = u.j;
    funcs::xyz r;
    funcs::rot_body(r, funcs::xyz{u.x, u.y, u.z}, f.att);
    const double rx = r.x;

    // Visible when the outward normal has a component against the free stream (wind-axis +x) and
    // the surface element is not empty.
    if (rx < 0 && j > 0) {
      const double cp = funcs::newtonian_cp(rx);
      const Pt<double> fb = funcs::pressure_force(Pt<double>{u.x, u.y, u.z}, cp);  // body axes
      const Pt<double> fw = funcs::pressure_force(Pt<double>{rx, r.y, r.z}, cp);   // wind axes
      const Pt<double> a = {x0 + p.x, p.y, p.z};                 // arm from the nose
      const Pt<double> g = {xg0 + p.x, p.y - cg_y, p.z - cg_z};  // arm from the cg
      const Pt<double> mg = funcs::moment(g, fb), mo = funcs::moment(a, fb);
      fw0 += fw.x * j, fw1 += fw.y * j, fw2 += fw.z * j;
      fb0 += fb.x * j, fb1 += fb.y * j, fb2 += fb.z * j;
      mg0 += mg.x * j, mg1 += mg.y * j, mg2 += mg.z * j;
      mo0 += mo.x * j, mo1 += mo.y * j, mo2 += mo.z * j;
      area += j;
      area_yz -= j * rx;
      ++visible;
      if constexpr (Deriv) funcs::add_deriv_terms(d, Pt<double>{u.x, u.y, u.z}, a, rx * j);
      if constexpr (Record) point_line(*points->visible, a.x, a.y, a.z, cp, fw.x, fw.y, fw.z);
    } else if constexpr (Record) {
      point_line(*points->hidden, x0 + p.x, p.y, p.z, 0, 0, 0, 0);
    }
  }

  s.force_xyz[0] = fw0, s.force_xyz[1] = fw1, s.force_xyz[2] = fw2;
  s.force_body[0] = fb0, s.force_body[1] = fb1, s.force_body[2] = fb2;
  s.amomt_cg[0] = mg0, s.amomt_cg[1] = mg1, s.amomt_cg[2] = mg2;
  s.amomt_0[0] = mo0, s.amomt_0[1] = mo1, s.amomt_0[2] = mo2;
  s.area_raw = area;
  s.area_yz_raw = area_yz;
  s.ivisible = visible;
  if constexpr (Deriv) *ds = d;
}

template <Shape S, bool Record, bool Deriv>
void sample_shape(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, const PointFiles* pf,
                  DerivSums* ds) {
  if (unit_closed_form(blk)) return sample_loop<S, true, Record, Deriv>(blk, f, n, rng, s, pf, ds);
  sample_loop<S, false, Record, Deriv>(blk, f, n, rng, s, pf, ds);
}

template <bool Record, bool Deriv>
void dispatch(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, const PointFiles* pf,
              DerivSums* ds) {
  switch (blk.shape) {
    case Shape::sphere:
      return sample_shape<Shape::sphere, Record, Deriv>(blk, f, n, rng, s, pf, ds);
    case Shape::cone:
      return sample_shape<Shape::cone, Record, Deriv>(blk, f, n, rng, s, pf, ds);
    case Shape::cylinder:
      return sample_shape<Shape::cylinder, Record, Deriv>(blk, f, n, rng, s, pf, ds);
    case Shape::circle:
      return sample_shape<Shape::circle, Record, Deriv>(blk, f, n, rng, s, pf, ds);
    case Shape::shoulder:
      return sample_shape<Shape::shoulder, Record, Deriv>(blk, f, n, rng, s, pf, ds);
    case Shape::unknown:
      return;  // no surface: nothing drawn, nothing added
  }
}

}  // namespace

bool unit_closed_form(const Block& blk) {
  const double r = blk.param[0], p2 = blk.param[1], p3 = blk.param[2];
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!(r > 0) || !finite(r)) return false;
  switch (blk.shape) {
    case Shape::sphere:
      return finite(r * r);
    case Shape::cone: {
      if (!(p2 != 0) || !finite(p2) || !finite(p3) || !(blk.v1min >= 0 && blk.v1max >= 0))
        return false;
      const funcs::ConeUnit<double> k = funcs::cone_unit_of(r, p2, p3);
      return finite(k.a) && finite(k.b) && finite(k.g);
    }
    case Shape::cylinder:
      return p2 > 0 && finite(r * p2);
    case Shape::circle:
      return (p3 == 1 || p3 == -1) && blk.v1min >= 0 && blk.v1max >= 0 && finite(r * r);
    case Shape::shoulder: {
      // The least cosine of the arc angle on the block's range: at an end of a range inside
      // [-pi, pi], else -1 (an odd multiple of pi may lie inside).
      const double lo = std::fmin(blk.v2min, blk.v2max), hi = std::fmax(blk.v2min, blk.v2max);
      const double c = lo >= -io::pi && hi <= io::pi ? std::fmin(std::cos(lo), std::cos(hi)) : -1.0;
      return p2 + r * c >= 0 && finite(r * (std::fabs(p2) + r));
    }
    case Shape::unknown:
      break;
  }
  return false;
}

void sample_block_scalar(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                         const PointFiles* points) {
  if (points)
    dispatch<true, false>(blk, frame, n, rng, sums, points, nullptr);
  else
    dispatch<false, false>(blk, frame, n, rng, sums, points, nullptr);
}

void sample_block_scalar_derivs(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                                DerivSums& deriv, const PointFiles* points) {
  if (points)
    dispatch<true, true>(blk, frame, n, rng, sums, points, &deriv);
  else
    dispatch<false, true>(blk, frame, n, rng, sums, points, &deriv);
}

}  // namespace vorix
