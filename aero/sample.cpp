// The scalar sample loop of one block (the reference of the vector loop in simd.cpp): draws,
// surface point and scaled normal, unit normal in wind axes, visibility and the Newtonian loads.
#include "aero/sample.h"

#include <cmath>

namespace vorix {

namespace {

// The loop for one shape; the shape and the recording of points are fixed per block.
template <Shape S, bool Record>
void sample_loop(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s,
                 const PointFiles* points) {
  using funcs::Nor;
  using funcs::Pt;
  const double v1a = blk.v1min, v1b = blk.v1max, v2a = blk.v2min, v2b = blk.v2max;
  const double p1 = blk.param[0], p2 = blk.param[1], p3 = blk.param[2];
  const bool along_z = p3 > 0;  // cylinder orientation
  const double k_cone = S == Shape::cone ? funcs::cone_factor(p1, p2) : 0.0;
  const double x0 = blk.x0, xg0 = blk.xg0, cg_y = f.cg_y, cg_z = f.cg_z;

  double fw0 = s.force_xyz[0], fw1 = s.force_xyz[1], fw2 = s.force_xyz[2];
  double fb0 = s.force_body[0], fb1 = s.force_body[1], fb2 = s.force_body[2];
  double mg0 = s.amomt_cg[0], mg1 = s.amomt_cg[1], mg2 = s.amomt_cg[2];
  double mo0 = s.amomt_0[0], mo1 = s.amomt_0[1], mo2 = s.amomt_0[2];
  double area = s.area_raw, area_yz = s.area_yz_raw;
  int visible = s.ivisible;

  for (int i = 0; i < n; ++i) {
    const double u1 = rng.next();
    const double u2 = rng.next();
    const double v1 = u1 * v1b + (1 - u1) * v1a;
    const double v2 = u2 * v2b + (1 - u2) * v2a;

    Pt<double> p;
    Nor<double> nv;
    if constexpr (S == Shape::sphere) {
      p = funcs::sph_point(p1, std::cos(v1), std::sin(v1), std::cos(v2), std::sin(v2));
      nv = funcs::sph_normal(p);
    } else if constexpr (S == Shape::cone) {
      p = funcs::cone_point(p1, p2, p3, v1, std::cos(v2), std::sin(v2));
      nv = funcs::cone_normal_block(p, k_cone, p2);
    } else if constexpr (S == Shape::cylinder) {
      p = funcs::cylndr_point(along_z, p1, p2, v1, std::cos(v2), std::sin(v2));
      nv = funcs::cylndr_normal(along_z, p, p2, 0.0);
    } else if constexpr (S == Shape::circle) {
      p = funcs::circle_point(p1, v1, std::cos(v2), std::sin(v2), 0.0);
      nv = funcs::circle_normal(p, p1, p3, 0.0);
    } else {
      p = funcs::shldr_point(p1, p2, std::cos(v1), std::sin(v1), std::cos(v2), std::sin(v2));
      nv = funcs::shldr_normal(p, p2);
    }

    // Unit outward normal, turned into wind axes: pitch about y, then yaw about z. J = 0 gives
    // NaN components, which the visibility test finds hidden.
    const double j = nv.j;
    const funcs::xyz u = {nv.x / j, nv.y / j, nv.z / j};
    funcs::xyz r;
    funcs::rot_body(r, u, f.att);
    const double rx = r.x;

    // Visible when the outward normal has a component against the free stream (wind-axis +x).
    if (rx < 0) {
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
}

template <bool Record>
void dispatch(const Block& blk, const Frame& f, int n, Rng& rng, Sums& s, const PointFiles* pf) {
  switch (blk.shape) {
    case Shape::sphere:
      return sample_loop<Shape::sphere, Record>(blk, f, n, rng, s, pf);
    case Shape::cone:
      return sample_loop<Shape::cone, Record>(blk, f, n, rng, s, pf);
    case Shape::cylinder:
      return sample_loop<Shape::cylinder, Record>(blk, f, n, rng, s, pf);
    case Shape::circle:
      return sample_loop<Shape::circle, Record>(blk, f, n, rng, s, pf);
    case Shape::shoulder:
      return sample_loop<Shape::shoulder, Record>(blk, f, n, rng, s, pf);
    case Shape::unknown:
      return;  // no surface: nothing drawn, nothing added
  }
}

}  // namespace

void sample_block_scalar(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                         const PointFiles* points) {
  if (points)
    dispatch<true>(blk, frame, n, rng, sums, points);
  else
    dispatch<false>(blk, frame, n, rng, sums, points);
}

}  // namespace vorix
