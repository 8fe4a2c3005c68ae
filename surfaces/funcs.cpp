// Shape surface functions and the attitude rotation. The formulas live in the shape kernels of
// the header; these wrappers evaluate the sines and cosines once and convert between the
// public aggregates and the kernel types.
#include "surfaces/funcs.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace funcs {

Word::Word(std::string_view s) {
  c.fill(' ');
  std::copy_n(s.begin(), std::min(s.size(), c.size()), c.begin());
}

std::string_view Word::trimmed() const {
  std::size_t n = c.size();
  while (n > 0 && c[n - 1] == ' ') --n;
  return std::string_view(c.data(), n);
}

namespace {

Pt<double> pt(const xyz& p) { return {p.x, p.y, p.z}; }

void put(xyz& p, const Pt<double>& q) { p = {q.x, q.y, q.z}; }

void put(vnor& n, const Nor<double>& q) { n = {q.x, q.y, q.z, q.j}; }

// The shapes known to the dispatch, in the order they are tried.
enum class Shape { sphere, cone, cylinder, circle, shoulder, unknown };

// Selects by the first 8 characters of the blank-padded word, exactly and case-sensitively.
Shape shape_of(const Word& w) {
  const std::string_view head(w.c.data(), 8);
  if (head == "sphere  ") return Shape::sphere;
  if (head == "cone    ") return Shape::cone;
  if (head == "cylinder") return Shape::cylinder;
  if (head == "circle  ") return Shape::circle;
  if (head == "shoulder") return Shape::shoulder;
  return Shape::unknown;
}

// The cylinder lies along z only for a positive orientation value.
bool along_z(double f) { return f > 0.0; }

}  // namespace

void sph_xyz(xyz& p, double v1, double v2, double r) {
  put(p, sph_point(r, std::cos(v1), std::sin(v1), std::cos(v2), std::sin(v2)));
}

void cone_xyz(xyz& p, double v1, double v2, double r, double l, double sigma) {
  put(p, cone_point(r, l, sigma, v1, std::cos(v2), std::sin(v2)));
}

void cylndr_xyz(xyz& p, double v1, double v2, double r, double l, double f) {
  put(p, cylndr_point(along_z(f), r, l, v1, std::cos(v2), std::sin(v2)));
}

void circle_xyz(xyz& p, double v1, double v2, double r) {
  put(p, circle_point(r, v1, std::cos(v2), std::sin(v2), 0.0));
}

void shldr_xyz(xyz& p, double v1, double v2, double r, double rc) {
  put(p, shldr_point(r, rc, std::cos(v1), std::sin(v1), std::cos(v2), std::sin(v2)));
}

void sph_normal_xyz(vnor& n, const xyz& p) { put(n, sph_normal(pt(p))); }

void cone_normal_xyz(vnor& n, const xyz& p, double r, double l) {
  put(n, cone_normal(pt(p), r, l));
}

void cylndr_normal_xyz(vnor& n, const xyz& p, double /*r*/, double l, double f) {
  put(n, cylndr_normal(along_z(f), pt(p), l, 0.0));
}

void circle_normal_xyz(vnor& n, const xyz& p, double r, double s) {
  put(n, circle_normal(pt(p), r, s, 0.0));
}

void shldr_normal_xyz(vnor& n, const xyz& p, double rc) { put(n, shldr_normal(pt(p), rc)); }

void geom_xyz(xyz& p, const Word& shape, double v1, double v2, const std::array<double, 3>& param) {
  switch (shape_of(shape)) {
    case Shape::sphere:
      sph_xyz(p, v1, v2, param[0]);
      break;
    case Shape::cone:
      cone_xyz(p, v1, v2, param[0], param[1], param[2]);
      break;
    case Shape::cylinder:
      cylndr_xyz(p, v1, v2, param[0], param[1], param[2]);
      break;
    case Shape::circle:
      circle_xyz(p, v1, v2, param[0]);
      break;
    case Shape::shoulder:
      shldr_xyz(p, v1, v2, param[0], param[1]);
      break;
    case Shape::unknown:
      break;
  }
}

void geom_vnor(vnor& n, xyz& p, const Word& shape, double v1, double v2,
               const std::array<double, 3>& param) {
  // The point is evaluated once and the normal derived from it, so both outputs agree exactly
  // with the point and normal functions called one after the other.
  Pt<double> q;
  switch (shape_of(shape)) {
    case Shape::sphere:
      q = sph_point(param[0], std::cos(v1), std::sin(v1), std::cos(v2), std::sin(v2));
      put(n, sph_normal(q));
      break;
    case Shape::cone:
      q = cone_point(param[0], param[1], param[2], v1, std::cos(v2), std::sin(v2));
      put(n, cone_normal(q, param[0], param[1]));
      break;
    case Shape::cylinder: {
      const bool z = along_z(param[2]);
      q = cylndr_point(z, param[0], param[1], v1, std::cos(v2), std::sin(v2));
      put(n, cylndr_normal(z, q, param[1], 0.0));
      break;
    }
    case Shape::circle:
      q = circle_point(param[0], v1, std::cos(v2), std::sin(v2), 0.0);
      put(n, circle_normal(q, param[0], param[2], 0.0));
      break;
    case Shape::shoulder:
      q = shldr_point(param[0], param[1], std::cos(v1), std::sin(v1), std::cos(v2), std::sin(v2));
      put(n, shldr_normal(q, param[1]));
      break;
    case Shape::unknown:
      return;
  }
  put(p, q);
}

void rot_body(xyz& r, const xyz& v, double pitch, double yaw) {
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cy = std::cos(yaw), sy = std::sin(yaw);

  // Pitch turn about the y axis.
  const double rot_pitch[3][3] = {{cp, 0.0, sp}, {0.0, 1.0, 0.0}, {-sp, 0.0, cp}};
  const double temp[3] = {rot_pitch[0][0] * v.x + rot_pitch[0][2] * v.z, v.y,
                          rot_pitch[2][0] * v.x + rot_pitch[2][2] * v.z};

  // Yaw turn about the z axis. temp holds all of v, so r may alias it.
  const double rot_yaw[3][3] = {{cy, -sy, 0.0}, {sy, cy, 0.0}, {0.0, 0.0, 1.0}};
  r.x = rot_yaw[0][0] * temp[0] + rot_yaw[0][1] * temp[1];
  r.y = rot_yaw[1][0] * temp[0] + rot_yaw[1][1] * temp[1];
  r.z = temp[2];
}

Attitude attitude(double pitch, double yaw) {
  return {std::cos(pitch), std::sin(pitch), std::cos(yaw), std::sin(yaw)};
}

}  // namespace funcs
