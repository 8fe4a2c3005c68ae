// The body's surface as a grid of quadrilaterals per block, and its legacy VTK file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "aero/block.h"
#include "report/report.h"
#include "report/whole_file.h"
#include "surfaces/funcs.h"
#include "vtk/vtkout.h"

namespace vtkout {

namespace {

// The azimuth is the first surface parameter of spheres and shoulders, the second of the others.
bool azimuth_first(vorix::Shape s) {
  return s == vorix::Shape::sphere || s == vorix::Shape::shoulder;
}

// Point (x from the nose) and scaled normal of block `b` at (v1, v2).
void eval(const geoms::Table& t, int b, const vorix::Block& blk, double v1, double v2,
          funcs::xyz& p, funcs::vnor& n) {
  funcs::geom_vnor(n, p, t.gtype[b], v1, v2, blk.param);
  p.x = blk.x0 + p.x;
}

funcs::xyz sub(const funcs::xyz& a, const funcs::xyz& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

void add_block(Surface& s, const geoms::Table& t, int b, const funcs::Attitude& att) {
  const vorix::Block blk = vorix::block_of(t, b, {0, 0, 0});
  if (blk.shape == vorix::Shape::unknown) return;
  const double w1 = blk.v1max - blk.v1min, w2 = blk.v2max - blk.v2min;
  if (!(w1 != 0 && w2 != 0)) return;  // an empty rectangle has no surface
  const bool az1 = azimuth_first(blk.shape);
  const int n1 = az1 ? n_azimuth : n_along, n2 = az1 ? n_along : n_azimuth;
  const int base = static_cast<int>(s.point.size());
  // A point where the scaled normal vanishes takes the normal a millionth of a cell inside.
  const double e1 = 1e-6 * w1 / n1, e2 = 1e-6 * w2 / n2;
  for (int j = 0; j <= n2; ++j) {
    const double v2 = blk.v2min + w2 * j / n2;
    for (int i = 0; i <= n1; ++i) {
      const double v1 = blk.v1min + w1 * i / n1;
      funcs::xyz p{0, 0, 0};
      funcs::vnor n{0, 0, 0, 0};
      eval(t, b, blk, v1, v2, p, n);
      if (!(n.j > 0 && std::isfinite(n.j))) {
        funcs::xyz q{0, 0, 0};
        eval(t, b, blk, v1 + (2 * i < n1 ? e1 : -e1), v2 + (2 * j < n2 ? e2 : -e2), q, n);
      }
      funcs::xyz u{0, 0, 0};
      if (n.j > 0 && std::isfinite(n.j)) u = {n.x / n.j, n.y / n.j, n.z / n.j};
      funcs::xyz r;
      funcs::rot_body(r, u, att);
      const bool vis = r.x < 0;
      s.point.push_back({p.x, p.y, p.z});
      s.normal.push_back({u.x, u.y, u.z});
      s.cp.push_back(vis ? funcs::newtonian_cp(r.x) : 0.0);
      s.visible.push_back(vis ? 1 : 0);
    }
  }
  // Quads run (i, j), (i+1, j), (i+1, j+1), (i, j+1); reversed when that order winds clockwise
  // seen from outside, judged on the cell in the middle of the rectangle.
  const auto at = [&](int i, int j) { return base + j * (n1 + 1) + i; };
  const int im = n1 / 2, jm = n2 / 2;
  const auto& P = s.point;
  const funcs::xyz p0{P[at(im, jm)][0], P[at(im, jm)][1], P[at(im, jm)][2]};
  const funcs::xyz a = sub({P[at(im + 1, jm)][0], P[at(im + 1, jm)][1], P[at(im + 1, jm)][2]}, p0);
  const funcs::xyz c = sub({P[at(im, jm + 1)][0], P[at(im, jm + 1)][1], P[at(im, jm + 1)][2]}, p0);
  const auto& nm = s.normal[static_cast<std::size_t>(at(im, jm))];
  const double wind = (a.y * c.z - a.z * c.y) * nm[0] + (a.z * c.x - a.x * c.z) * nm[1] +
                      (a.x * c.y - a.y * c.x) * nm[2];
  const bool flip = wind < 0;
  for (int j = 0; j < n2; ++j)
    for (int i = 0; i < n1; ++i) {
      if (flip)
        s.quad.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
      else
        s.quad.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      s.block.push_back(b);
    }
}

// Shortest text that reads back as the same float: the file carries single precision.
char* put_float(char* out, double v) {
  const float f = static_cast<float>(v);
  if (std::isnan(f)) return std::copy_n("nan", 3, out);
  if (std::isinf(f)) return f > 0 ? std::copy_n("inf", 3, out) : std::copy_n("-inf", 4, out);
  return std::to_chars(out, out + 32, f).ptr;
}

char* put_int(char* out, long long v) { return std::to_chars(out, out + 24, v).ptr; }

char* put_double(char* out, double v) { return std::to_chars(out, out + 32, v).ptr; }

void text(report::Output& o, std::string_view s) { o.write(s); }

void floats3(report::Output& o, const std::vector<std::array<double, 3>>& v) {
  for (const auto& e : v) {
    char* p = o.reserve(3 * 32 + 3);
    p = put_float(p, e[0]);
    *p++ = ' ';
    p = put_float(p, e[1]);
    *p++ = ' ';
    p = put_float(p, e[2]);
    *p++ = '\n';
    o.commit(p);
  }
}

template <class T>
void scalars(report::Output& o, const char* head, const std::vector<T>& v) {
  text(o, head);
  for (const T& e : v) {
    char* p = o.reserve(33);
    if constexpr (std::is_same_v<T, double>)
      p = put_float(p, e);
    else
      p = put_int(p, e);
    *p++ = '\n';
    o.commit(p);
  }
}

void line(report::Output& o, std::string_view head, std::initializer_list<long long> n) {
  char* p = o.reserve(head.size() + 26 * n.size() + 1);
  p = std::copy(head.begin(), head.end(), p);
  for (long long k : n) {
    *p++ = ' ';
    p = put_int(p, k);
  }
  *p++ = '\n';
  o.commit(p);
}

void write_all(report::Output& o, const Surface& s, double pitch, double yaw) {
  const long long np = static_cast<long long>(s.point.size());
  const long long nq = static_cast<long long>(s.quad.size());
  text(o,
       "# vtk DataFile Version 3.0\nvorix body surface, Newtonian Cp, body axes, x from the nose\n"
       "ASCII\nDATASET POLYDATA\nFIELD FieldData 2\nfree_stream 3 1 double\n");
  char* p = o.reserve(4 * 32 + 40);
  for (int k = 0; k < 3; ++k) {
    p = put_double(p, s.free_stream[static_cast<std::size_t>(k)]);
    *p++ = k < 2 ? ' ' : '\n';
  }
  o.commit(p);
  text(o, "attitude 2 1 double\n");
  p = o.reserve(2 * 32 + 2);
  p = put_double(p, pitch);
  *p++ = ' ';
  p = put_double(p, yaw);
  *p++ = '\n';
  o.commit(p);
  p = o.reserve(40);
  p = std::copy_n("POINTS ", 7, p);
  p = put_int(p, np);
  p = std::copy_n(" float\n", 7, p);
  o.commit(p);
  floats3(o, s.point);
  line(o, "POLYGONS", {nq, 5 * nq});
  for (const auto& q : s.quad) {
    p = o.reserve(5 * 12 + 5);
    *p++ = '4';
    for (int k : q) {
      *p++ = ' ';
      p = put_int(p, k);
    }
    *p++ = '\n';
    o.commit(p);
  }
  line(o, "CELL_DATA", {nq});
  scalars(o, "SCALARS block int 1\nLOOKUP_TABLE default\n", s.block);
  line(o, "POINT_DATA", {np});
  scalars(o, "SCALARS Cp float 1\nLOOKUP_TABLE default\n", s.cp);
  text(o, "NORMALS normal float\n");
  floats3(o, s.normal);
  // A second SCALARS section is read only by readers told to read them all: a field array is
  // read by every reader.
  text(o, "FIELD FieldData 1\n");
  line(o, "visible 1", {np});
  scalars(o, "int\n", s.visible);
}

}  // namespace

Surface surface_of(const geoms::Table& t, double pitch, double yaw) {
  Surface s;
  const funcs::Attitude att = funcs::attitude(pitch, yaw);
  // The free stream blows along wind-axis +x: its body-axis components are the wind-axis x of
  // the three body axes.
  const funcs::xyz e[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    funcs::xyz r;
    funcs::rot_body(r, e[k], att);
    s.free_stream[static_cast<std::size_t>(k)] = r.x;
  }
  for (int b = 1; b <= t.nblk; ++b) add_block(s, t, b, att);
  return s;
}

void write_vtk(const Surface& s, double pitch, double yaw, report::Output& out) {
  write_all(out, s, pitch, yaw);
}

void write_vtk(const Surface& s, double pitch, double yaw, const std::string& path) {
  report::WholeFile f(path);
  write_all(f.out(), s, pitch, yaw);
  f.commit();
}

void write_surface(const geoms::Table& t, double pitch, double yaw, const std::string& path) {
  write_vtk(surface_of(t, pitch, yaw), pitch, yaw, path);
}

}  // namespace vtkout
