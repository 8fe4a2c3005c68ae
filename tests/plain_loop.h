// A plain transliteration of the Monte Carlo sample loop, point by point as the road of a sample
// is laid out: the shape chosen by its word at every sample (geom_vnor), the unit normal as the
// scaled normal divided by its length, the rotation recomputing its sines and cosines at every
// sample (rot_body with the angles), the loads summed into the block's arrays, and point lines
// formatted with snprintf("%14.6E") and written with fputs. The benchmarks measure the production
// loops against it (bench/aero_bench.cpp); the tests hold the production loops' closed-form unit
// normals to it, sample by sample (tests/normals_test.cpp).
#pragma once

#include <array>
#include <cstdio>

#include "surfaces/funcs.h"

namespace plain {

struct Block {
  funcs::Word gtype;
  std::array<double, 3> param;
  double v1min, v1max, v2min, v2max;
  double xcntr;
};

struct Sums {
  double force_xyz[3] = {0, 0, 0};
  double force_body[3] = {0, 0, 0};
  double amomt_cg[3] = {0, 0, 0};
  double amomt_0[3] = {0, 0, 0};
  double area_raw = 0;
  double area_yz_raw = 0;
  int ivisible = 0;
};

struct Files {
  std::FILE* visible;
  std::FILE* hidden;
};

inline void point_line(std::FILE* f, double x, double y, double z, double cp,
                       const double cp_xyz[3]) {
  char line[7 * 14 + 2];
  std::snprintf(line, sizeof line, "%14.6E%14.6E%14.6E%14.6E%14.6E%14.6E%14.6E\n", x, y, z, cp,
                cp_xyz[0], cp_xyz[1], cp_xyz[2]);
  std::fputs(line, f);
}

// n samples of block b, each drawn with two calls of draw(); the loads of the visible ones are
// added to s, and every sample goes to a point file when files is given.
template <class Draw>
void sample_block(const Block& b, double x_nose, const std::array<double, 3>& cg, double pitch,
                  double yaw, int n, Draw& draw, Sums& s, const Files* files) {
  funcs::xyz xyz{};
  funcs::vnor vnor{};
  double unor[4];
  funcs::xyz unor_rot;
  double ca_xyz[3], cp_xyz[3], amomt_0_loc[3], amomt_cg_loc[3];
  for (int i = 1; i <= n; ++i) {
    const double u1 = draw();
    const double u2 = draw();
    const double v1 = u1 * b.v1max + (1 - u1) * b.v1min;
    const double v2 = u2 * b.v2max + (1 - u2) * b.v2min;
    funcs::geom_vnor(vnor, xyz, b.gtype, v1, v2, b.param);
    unor[0] = vnor.x / vnor.j;
    unor[1] = vnor.y / vnor.j;
    unor[2] = vnor.z / vnor.j;
    unor[3] = vnor.j;
    funcs::rot_body(unor_rot, funcs::xyz{unor[0], unor[1], unor[2]}, pitch, yaw);
    const double x = (b.xcntr - x_nose) + xyz.x, y = xyz.y, z = xyz.z;
    double cp = 0;
    if (unor_rot.x < 0) {
      cp = (2 * unor_rot.x) * unor_rot.x;
      ca_xyz[0] = -cp * unor[0];
      ca_xyz[1] = -cp * unor[1];
      ca_xyz[2] = -cp * unor[2];
      cp_xyz[0] = -cp * unor_rot.x;
      cp_xyz[1] = -cp * unor_rot.y;
      cp_xyz[2] = -cp * unor_rot.z;
      const double xg = ((b.xcntr - cg[0]) - x_nose) + xyz.x, yg = xyz.y - cg[1],
                   zg = xyz.z - cg[2];
      amomt_0_loc[0] = y * ca_xyz[2] - z * ca_xyz[1];
      amomt_0_loc[1] = z * ca_xyz[0] - x * ca_xyz[2];
      amomt_0_loc[2] = x * ca_xyz[1] - y * ca_xyz[0];
      amomt_cg_loc[0] = yg * ca_xyz[2] - zg * ca_xyz[1];
      amomt_cg_loc[1] = zg * ca_xyz[0] - xg * ca_xyz[2];
      amomt_cg_loc[2] = xg * ca_xyz[1] - yg * ca_xyz[0];
      const double j = vnor.j;
      for (int k = 0; k < 3; ++k) {
        s.force_xyz[k] += cp_xyz[k] * j;
        s.force_body[k] += ca_xyz[k] * j;
        s.amomt_cg[k] += amomt_cg_loc[k] * j;
        s.amomt_0[k] += amomt_0_loc[k] * j;
      }
      s.area_raw += j;
      s.area_yz_raw -= j * unor_rot.x;
      ++s.ivisible;
    } else {
      ca_xyz[0] = ca_xyz[1] = ca_xyz[2] = 0;
      cp_xyz[0] = cp_xyz[1] = cp_xyz[2] = 0;
    }
    if (files) point_line(unor_rot.x < 0 ? files->visible : files->hidden, x, y, z, cp, cp_xyz);
  }
}

}  // namespace plain
