// The body surface for ParaView: the grid of every block, its point data, and the VTK file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/geoms.h"
#include "io/angles.h"
#include "io/deck.h"
#include "run_util.h"
#include "vtk/vtkout.h"

namespace {

using testing_util::group;

// The geometry of a deck held in a string (the geometry section and the reference values).
geoms::Table table_of(const std::string& deck_text) {
  std::istringstream in(deck_text);
  io::Deck deck(in);
  geoms::Table t = geoms::set_up_quietly(deck);
  return t;
}

// The geometry section of an example deck.
geoms::Table example(const std::string& name) {
  std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/" + name + ".deck");
  std::ostringstream s;
  s << in.rdbuf();
  return table_of(s.str());
}

const std::string refs = "# reference length and area\n-1\n-1\n";

constexpr int grid_points = (vtkout::n_along + 1) * (vtkout::n_azimuth + 1);
constexpr int grid_cells = vtkout::n_along * vtkout::n_azimuth;

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
std::array<double, 3> minus(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Every example: counts per block, unit normals, Cp and visibility consistent with the free
// stream, and quads wound counter-clockwise seen from outside.
TEST(VtkSurface, ExamplesStructureNormalsAndPointData) {
  const double pitch = io::radians(-20), yaw = io::radians(7);
  for (const char* name : {"capsule", "sphere_cone", "sharp_cone", "cylinder", "hemisphere"}) {
    SCOPED_TRACE(name);
    const geoms::Table t = example(name);
    const vtkout::Surface s = vtkout::surface_of(t, pitch, yaw);
    ASSERT_EQ(s.point.size(), static_cast<std::size_t>(t.nblk * grid_points));
    ASSERT_EQ(s.quad.size(), static_cast<std::size_t>(t.nblk * grid_cells));
    ASSERT_EQ(s.normal.size(), s.point.size());
    ASSERT_EQ(s.cp.size(), s.point.size());
    ASSERT_EQ(s.visible.size(), s.point.size());
    ASSERT_EQ(s.block.size(), s.quad.size());
    for (std::size_t q = 0; q < s.quad.size(); ++q)
      ASSERT_EQ(s.block[q], 1 + static_cast<int>(q) / grid_cells);
    EXPECT_NEAR(dot(s.free_stream, s.free_stream), 1.0, 1e-15);
    int nvis = 0;
    for (std::size_t i = 0; i < s.point.size(); ++i) {
      const double len = std::sqrt(dot(s.normal[i], s.normal[i]));
      ASSERT_NEAR(len, 1.0, 1e-12) << "point " << i;
      const double rx = dot(s.normal[i], s.free_stream);  // wind-axis x of the unit normal
      if (std::abs(rx) > 1e-12) {
        ASSERT_EQ(s.visible[i], rx < 0 ? 1 : 0) << "point " << i;
      }
      if (s.visible[i] == 0) {
        ASSERT_EQ(s.cp[i], 0.0) << "point " << i;
      } else {
        ++nvis;
        ASSERT_NEAR(s.cp[i], 2 * rx * rx, 1e-12) << "point " << i;
      }
      ASSERT_GE(s.point[i][0], -1e-12);  // x from the nose
    }
    EXPECT_GT(nvis, 0);
    EXPECT_LT(nvis, static_cast<int>(s.point.size()));
    int wound = 0;
    for (const auto& q : s.quad) {
      const auto& p = s.point;
      const auto n =
          cross(minus(p[static_cast<std::size_t>(q[2])], p[static_cast<std::size_t>(q[0])]),
                minus(p[static_cast<std::size_t>(q[3])], p[static_cast<std::size_t>(q[1])]));
      const double area2 = std::sqrt(dot(n, n));
      if (area2 < 1e-12) continue;  // collapsed at a pole or an apex
      const auto& m = s.normal[static_cast<std::size_t>(q[0])];
      ASSERT_GT(dot(n, m), 0.5 * area2) << "quad of block " << s.block[&q - s.quad.data()];
      ++wound;
    }
    EXPECT_GT(wound, static_cast<int>(s.quad.size()) * 9 / 10);
  }
}

// A nose hemisphere of radius 2: every point on the sphere about (2, 0, 0) from the nose, the
// normal radial and outward, the pole facing the flow head-on at pitch 10 degrees.
TEST(VtkSurface, HemisphereGeometryAndAttitude) {
  const double r = 2;
  const geoms::Table t = table_of("1\n" + group(1, "sphere", "nose", 0, 0, {r}) + refs);
  const double pitch = io::radians(10);
  const vtkout::Surface s = vtkout::surface_of(t, pitch, 0);
  EXPECT_NEAR(s.free_stream[0], std::cos(pitch), 1e-15);
  EXPECT_NEAR(s.free_stream[1], 0, 1e-15);
  EXPECT_NEAR(s.free_stream[2], std::sin(pitch), 1e-15);
  double cpmax = 0;
  for (std::size_t i = 0; i < s.point.size(); ++i) {
    const auto d = minus(s.point[i], {r, 0, 0});
    ASSERT_NEAR(std::sqrt(dot(d, d)), r, 1e-12);
    for (int k = 0; k < 3; ++k)
      ASSERT_NEAR(s.normal[i][static_cast<std::size_t>(k)], d[static_cast<std::size_t>(k)] / r,
                  1e-6);
    cpmax = std::max(cpmax, s.cp[i]);
  }
  // The point nearest to head-on lies within half a cell of it: Cp within that of 2.
  EXPECT_NEAR(cpmax, 2.0, 2 * std::pow(io::pi / 2 / vtkout::n_along, 2));
  // The forward pole (first row of the grid) takes the limit normal (-1, 0, 0).
  EXPECT_NEAR(s.normal[0][0], -1.0, 1e-9);
}

// A block of unknown shape and a cone with no placement word have no surface and are skipped;
// the other blocks keep their numbers.
TEST(VtkSurface, SkipsBlocksWithoutSurface) {
  const geoms::Table t = table_of(
      "3\n" + group(1, "blob", "nose", 0, 0, {}) + group(2, "cone", "sideways", 0, 0, {1.0, 20.0}) +
      group(3, "sphere", "whole", 0, 0, {0.5}) + "# reference length and area\n1\n0.785\n");
  const vtkout::Surface s = vtkout::surface_of(t, 0, 0);
  EXPECT_EQ(s.point.size(), static_cast<std::size_t>(grid_points));
  ASSERT_EQ(s.quad.size(), static_cast<std::size_t>(grid_cells));
  for (int b : s.block) ASSERT_EQ(b, 3);
}

// Sections of a legacy VTK file: the keyword lines and the values that follow each.
struct VtkFile {
  std::vector<std::string> head;
  std::map<std::string, std::vector<double>> values;  // by array name (points: "POINTS")
  std::map<std::string, std::string> decl;            // the declaring line of each section
  std::vector<std::vector<int>> cells;
};

VtkFile parse(const std::filesystem::path& p) {
  VtkFile f;
  std::ifstream in(p);
  std::string line;
  for (int i = 0; i < 4 && std::getline(in, line); ++i) f.head.push_back(line);
  long long n_points = -1, n_cells = -1;
  std::string where;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string w;
    ls >> w;
    auto read = [&](const std::string& name, long long count) {
      f.decl[name] = line;
      auto& v = f.values[name];
      for (long long k = 0; k < count; ++k) {
        double x;
        in >> x;
        v.push_back(x);
      }
      std::getline(in, line);
    };
    if (w == "FIELD") {
      int n;
      std::string dummy;
      ls >> dummy >> n;
      for (int a = 0; a < n; ++a) {
        std::string name;
        int comp;
        long long tuples;
        in >> name >> comp >> tuples >> dummy;
        line = name;
        f.decl[name] = where + " FIELD " + name + " " + std::to_string(comp) + " " + dummy;
        auto& v = f.values[name];
        for (long long k = 0; k < comp * tuples; ++k) {
          double x;
          in >> x;
          v.push_back(x);
        }
      }
      std::getline(in, line);
    } else if (w == "POINTS") {
      ls >> n_points;
      read("POINTS", 3 * n_points);
    } else if (w == "POLYGONS") {
      long long size;
      ls >> n_cells >> size;
      for (long long c = 0; c < n_cells; ++c) {
        int k;
        in >> k;
        std::vector<int> cell(static_cast<std::size_t>(k));
        for (int& x : cell) in >> x;
        f.cells.push_back(cell);
      }
      std::getline(in, line);
    } else if (w == "CELL_DATA" || w == "POINT_DATA") {
      where = w;
    } else if (w == "SCALARS") {
      std::string name;
      ls >> name;
      std::getline(in, line);  // LOOKUP_TABLE
      read(name, where == "CELL_DATA" ? n_cells : n_points);
      f.decl[name] = where + " SCALARS " + name;
    } else if (w == "NORMALS") {
      std::string name;
      ls >> name;
      read(name, 3 * n_points);
      f.decl[name] = where + " NORMALS " + name;
    }
  }
  return f;
}

// The file holds what surface_of gives, to float precision, in the sections ParaView reads.
TEST(VtkSurface, FileLayoutAndValues) {
  const geoms::Table t = example("capsule");
  const double pitch = io::radians(-20), yaw = 0;
  const vtkout::Surface s = vtkout::surface_of(t, pitch, yaw);
  const auto dir = testing_util::scratch("vtk");
  const auto path = dir / "capsule.vtk";
  vtkout::write_surface(t, pitch, yaw, path.string());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

  const VtkFile f = parse(path);
  ASSERT_EQ(f.head.size(), 4u);
  EXPECT_EQ(f.head[0], "# vtk DataFile Version 3.0");
  EXPECT_EQ(f.head[2], "ASCII");
  EXPECT_EQ(f.head[3], "DATASET POLYDATA");
  const std::size_t np = s.point.size();
  ASSERT_EQ(f.values.at("POINTS").size(), 3 * np);
  ASSERT_EQ(f.cells.size(), s.quad.size());
  for (std::size_t c = 0; c < s.quad.size(); ++c) {
    ASSERT_EQ(f.cells[c].size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(f.cells[c][k], s.quad[c][k]);
  }
  EXPECT_EQ(f.decl.at("block"), "CELL_DATA SCALARS block");
  EXPECT_EQ(f.decl.at("Cp"), "POINT_DATA SCALARS Cp");
  EXPECT_EQ(f.decl.at("normal"), "POINT_DATA NORMALS normal");
  EXPECT_EQ(f.decl.at("visible"), "POINT_DATA FIELD visible 1 int");
  EXPECT_EQ(f.decl.at("free_stream"), " FIELD free_stream 3 double");
  const auto& pts = f.values.at("POINTS");
  const auto& cp = f.values.at("Cp");
  const auto& vis = f.values.at("visible");
  const auto& nor = f.values.at("normal");
  ASSERT_EQ(cp.size(), np);
  ASSERT_EQ(vis.size(), np);
  ASSERT_EQ(nor.size(), 3 * np);
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(static_cast<float>(pts[3 * i + k]), static_cast<float>(s.point[i][k]));
      ASSERT_EQ(static_cast<float>(nor[3 * i + k]), static_cast<float>(s.normal[i][k]));
    }
    ASSERT_EQ(vis[i], s.visible[i]);
    if (vis[i] == 0) {
      ASSERT_EQ(cp[i], 0.0);
    }
    ASSERT_EQ(static_cast<float>(cp[i]), static_cast<float>(s.cp[i]));
  }
  const auto& blk = f.values.at("block");
  ASSERT_EQ(blk.size(), s.quad.size());
  for (std::size_t c = 0; c < blk.size(); ++c) ASSERT_EQ(blk[c], s.block[c]);
  const auto& fs = f.values.at("free_stream");
  ASSERT_EQ(fs.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(fs[k], s.free_stream[k]);
}

// A file that cannot be written: the error names it, no temporary is left, and what stood at the
// name before is untouched.
TEST(VtkSurface, WriteFailures) {
  const geoms::Table t = example("hemisphere");
  const auto dir = testing_util::scratch("vtk-fail");
  const auto missing = dir / "no-such-folder" / "out.vtk";
  try {
    vtkout::write_surface(t, 0, 0, missing.string());
    ADD_FAILURE() << "no error";
  } catch (const report::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  const auto taken = dir / "taken.vtk";  // a folder stands at the name: refused
  std::filesystem::create_directory(taken);
  testing_util::write_file(taken / "keep", "kept");
  EXPECT_THROW(vtkout::write_surface(t, 0, 0, taken.string()), report::OutputError);
  EXPECT_EQ(testing_util::read_file(taken / "keep"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
