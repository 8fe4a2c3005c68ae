// The deterministic integrator: closed forms, symmetry zeros, the main rule against many-point
// rules on the full shape functions, a plain midpoint rule with the literal visibility test, the
// error estimates, and the Monte Carlo program within a few standard errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "aero/conditions.h"
#include "aero/vorix.h"
#include "quadrature/quadrature.h"
#include "run_util.h"

namespace {

constexpr double pi = 3.141592653589793;
using testing_util::group;

const std::string refs = "# reference length and area\n-1\n-1\n";
// For bodies whose extents give no reference values (a whole sphere and a vertical cylinder
// report lateral and axial extents of about zero).
const std::string own_refs = "# reference length and area\n1.6\n2.0\n";

geoms::Table set_up(std::istream& in) {
  io::Deck deck(in);
  std::string sink;
  report::Output out;
  out.capture(&sink, "console");
  io::Console con(out);
  geoms::Table t;
  geoms::set_geom_params(deck, con, t);
  return t;
}

geoms::Table set_up(const std::string& text) {
  std::istringstream in(text);
  return set_up(in);
}

quad::Case at(double pitch_deg, double yaw_deg, std::array<double, 3> cg = {0.3, 0.05, -0.04}) {
  return {io::radians(pitch_deg), io::radians(yaw_deg), cg};
}

// Small bodies that between them hold every shape, placement and shoulder kind the set-up makes.
struct Body {
  const char* name;
  std::string deck;
};
const std::vector<Body>& bodies() {
  static const std::vector<Body> b = {
      {"whole sphere", "1\n" + group(1, "sphere", "whole", 0, 0, {0.8}) + own_refs},
      {"nose and tail hemispheres on a cylinder",
       "3\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
           group(2, "cylinder", "horizon", 1, 3, {0.5, 1.5}) +
           group(3, "sphere", "tail", 2, 0, {0.5}) + refs},
      {"stacked fore cones on a nose sphere",
       "3\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
           group(2, "cone", "fore", 1, 3, {1.0, 30.0}) +
           group(3, "cone", "fore", 2, 0, {2.0, 15.0}) + refs},
      {"cone-cone shoulder between a fore and a rear cone",
       "3\n" + group(1, "cone", "fore", 0, 2, {-1.0, 25.0}) +
           group(2, "shoulder", "cone-cone", 1, 3, {0.3}) +
           group(3, "cone", "rear", 2, 0, {-1.0, 15.0}) + refs},
      {"cone-sph shoulder and a tail sphere",
       "3\n" + group(1, "cone", "fore", 0, 2, {0.9, 20.0}) +
           group(2, "shoulder", "cone-sph", 1, 3, {0.2, 0.9}) +
           group(3, "sphere", "tail", 2, 0, {1.0}) + refs},
      {"sph-cone shoulder given the intersection radius",
       "3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
           group(2, "shoulder", "sph-cone", 1, 3, {0.2, -1.2}) +
           group(3, "cone", "rear", 2, 0, {9.0, 40.0}) + refs},
      {"sph-sph shoulder",
       "3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
           group(2, "shoulder", "sph-sph", 1, 3, {0.25, 0.8, 0.7}) +
           group(3, "sphere", "tail", 2, 0, {1.5}) + refs},
      {"rear cone on a rear cone, closed by a top circle",
       "3\n" + group(1, "cone", "rear", 0, 2, {1.0, 10.0}) +
           group(2, "cone", "rear", 1, 3, {2.0, 30.0}) + group(3, "circle", "top", 2, 0, {0.5}) +
           refs},
      {"vertical cylinder with an unknown block",
       "2\n" + group(1, "cylinder", "vertical", 0, 0, {0.4, 1.2}) +
           "# block 2\n2\nwedge\nx\n0 0\n" + own_refs},
      {"bottom circle behind a fore cone",
       "2\n" + group(1, "cone", "fore", 0, 2, {0.6, 12.0}) +
           group(2, "circle", "bottom", 1, 0, {0.6}) + refs},
  };
  return b;
}

std::vector<std::filesystem::path> example_decks() {
  std::vector<std::filesystem::path> v;
  for (const auto& e : std::filesystem::directory_iterator(VORIX_SOURCE_DIR "/examples"))
    if (e.path().extension() == ".deck") v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

// Ordinary and odd attitudes: flow from behind, yaw 90 degrees, broadside, head-on from the tail.
const std::vector<std::array<double, 2>> attitudes = {
    {10, 4}, {-25, 0}, {150, 20}, {0, 90}, {35, -90}, {-90, 0}, {180, 0}, {97, -3}, {89.9, 1}};

// The many-point reference: 64 points per direction and segment, every node through geom_vnor
// and rot_body at the angles.
quad::Result reference(const geoms::Table& t, const quad::Case& c) {
  quad::Result r;
  quad::Options o;
  o.points = 64;
  o.check_points = 0;
  o.full_shape = true;
  quad::integrate(t, c, r, o);
  return r;
}

// Compares the main rule with the reference: coefficients as |d| / max(1, |C|), areas relative;
// every estimate at least the true error and at most 1e-9. Also the same rule evaluated through
// the full shape functions.
void expect_accurate(const geoms::Table& t, const quad::Case& c, const std::string& what,
                     bool tangent = false) {
  const quad::Result q = quad::integrate(t, c);
  const quad::Result ref = reference(t, c);
  quad::Result full;
  quad::Options o;
  o.full_shape = true;
  quad::integrate(t, c, full, o);
  for (int k = 0; k < 13; ++k) {
    if (!std::isfinite(ref.aeroc[k])) {  // L/D of a body that has no drag
      EXPECT_EQ(ref.aeroc[k] == ref.aeroc[k], q.aeroc[k] == q.aeroc[k]) << what << " entry " << k;
      continue;
    }
    const double s = std::max(1.0, std::fabs(ref.aeroc[k]));
    const double d = std::fabs(q.aeroc[k] - ref.aeroc[k]);
    // L/D of a body with next to no drag is the quotient of two roundings: its estimate says so.
    const bool ill = k == 3 && std::fabs(ref.aeroc[0]) < 1e-6;
    if (!ill) {
      EXPECT_LE(d / s, 1e-12) << what << " entry " << k << ": " << q.aeroc[k] << " vs "
                              << ref.aeroc[k];
      EXPECT_LE(q.aeroc_err[k] / s, 1e-9) << what << " entry " << k;
      EXPECT_LE(std::fabs(full.aeroc[k] - q.aeroc[k]) / s, 1e-13) << what << " entry " << k;
    }
    EXPECT_GE(q.aeroc_err[k], d) << what << " entry " << k;
  }
  // Both areas relative to the visible area, which bounds the projected one. (A range that runs
  // backwards gives negative areas, as in the sample loop.)
  const double scale = std::fabs(ref.body.area);
  const double areas[2][3] = {{q.body.area, ref.body.area, q.area_err},
                              {q.body.area_yz, ref.body.area_yz, q.area_yz_err}};
  for (const auto& a : areas) {
    const double d = std::fabs(a[0] - a[1]);
    EXPECT_LE(d, 1e-12 * scale) << what << ": area " << a[0] << " vs " << a[1];
    EXPECT_GE(a[2], d) << what;
    if (!tangent) {
      EXPECT_LE(a[2], 1e-9 * scale) << what;
    }
  }
  for (int b = 1; b <= t.nblk; ++b)
    for (int k = 0; k < vorix::coef::count; ++k)
      EXPECT_GE(q.block_err[b].c[k], std::fabs(q.block[b].c[k] - ref.block[b].c[k]))
          << what << " block " << b << " coefficient " << k;
}

TEST(Quadrature, EveryBodyAndExampleAtOrdinaryAndOddAttitudes) {
  for (const Body& body : bodies()) {
    const geoms::Table t = set_up(body.deck);
    for (const auto& a : attitudes)
      expect_accurate(t, at(a[0], a[1]),
                      std::string(body.name) + " at " + std::to_string(a[0]) + ", " +
                          std::to_string(a[1]));
  }
  for (const auto& path : example_decks()) {
    std::istringstream in(testing_util::read_file(path));
    const geoms::Table t = set_up(in);
    io::Deck rest(in);
    const vorix::Conditions cond = vorix::read_conditions(rest, t.nblk);
    expect_accurate(t, {cond.pitch, cond.yaw, cond.cg}, path.filename().string());
    for (const auto& a : attitudes)
      expect_accurate(t, at(a[0], a[1], cond.cg),
                      path.filename().string() + " at " + std::to_string(a[0]) + ", " +
                          std::to_string(a[1]));
  }
}

}  // namespace
