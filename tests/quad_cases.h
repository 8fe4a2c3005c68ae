// The bodies, example decks and attitudes on which the deterministic integrator is tested, and its
// many-point reference: shared by the integrator's tests and those of its derivatives.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "aero/conditions.h"
#include "geometry/geoms.h"
#include "io/angles.h"
#include "io/deck.h"
#include "quadrature/quadrature.h"
#include "tests/deck_text.h"
#include "tests/run_util.h"

namespace quad_cases {

constexpr double pi = 3.141592653589793;
using testing_util::group;

inline const std::string refs = "# reference length and area\n-1\n-1\n";
// For bodies whose extents give no reference values (a whole sphere and a vertical cylinder
// report lateral and axial extents of about zero).
inline const std::string own_refs = "# reference length and area\n1.6\n2.0\n";

inline std::string refs_of(double len, double area) {
  std::ostringstream o;
  o.precision(17);
  o << "# reference length and area\n" << len << "\n" << area << "\n";
  return o.str();
}

inline geoms::Table set_up(std::istream& in) {
  io::Deck deck(in);
  geoms::Table t = geoms::set_up_quietly(deck);
  return t;
}

inline geoms::Table set_up(const std::string& text) {
  std::istringstream in(text);
  return set_up(in);
}

inline quad::Case at(double pitch_deg, double yaw_deg,
                     std::array<double, 3> cg = {0.3, 0.05, -0.04}) {
  return {io::radians(pitch_deg), io::radians(yaw_deg), cg};
}

// Small bodies that between them hold every shape, placement and shoulder kind the set-up makes.
struct Body {
  const char* name;
  std::string deck;
};
inline const std::vector<Body>& bodies() {
  static const std::vector<Body> b = {
      {"whole sphere", "1\n" + group(1, "sphere", "whole", 0, 0, {0.8}) + own_refs},
      {"nose and tail hemispheres on a cylinder",
       "3\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
           group(2, "cylinder", "horizon", 1, 3, {0.5, 1.5}) +
           group(3, "sphere", "tail", 2, 0, {0.5}) + refs},
      {"stacked fore cones on a nose sphere", "3\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
                                                  group(2, "cone", "fore", 1, 3, {1.0, 30.0}) +
                                                  group(3, "cone", "fore", 2, 0, {2.0, 15.0}) +
                                                  refs},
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
      {"sph-sph shoulder", "3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
                               group(2, "shoulder", "sph-sph", 1, 3, {0.25, 0.8, 0.7}) +
                               group(3, "sphere", "tail", 2, 0, {1.5}) + refs},
      {"rear cone on a rear cone, closed by a top circle",
       "3\n" + group(1, "cone", "rear", 0, 2, {1.0, 10.0}) +
           group(2, "cone", "rear", 1, 3, {0.6, 30.0}) + group(3, "circle", "top", 2, 0, {0.3}) +
           refs},
      {"vertical cylinder with an unknown block",
       "2\n" + group(1, "cylinder", "vertical", 0, 0, {0.4, 1.2}) +
           "# block 2\n2\nwedge\nx\n0 0\n" + own_refs},
      {"bottom circle behind a fore cone", "2\n" + group(1, "cone", "fore", 0, 2, {0.6, 12.0}) +
                                               group(2, "circle", "bottom", 1, 0, {0.6}) + refs},
  };
  return b;
}

inline std::vector<std::filesystem::path> example_decks() {
  std::vector<std::filesystem::path> v;
  for (const auto& e : std::filesystem::directory_iterator(VORIX_SOURCE_DIR "/examples"))
    if (e.path().extension() == ".deck") v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

/// An example deck's geometry and run conditions.
struct Example {
  geoms::Table table;
  vorix::Conditions cond;
};
inline Example example(const std::filesystem::path& path) {
  std::istringstream in(testing_util::read_file(path));
  Example e;
  e.table = set_up(in);
  io::Deck rest(in);
  e.cond = vorix::read_conditions(rest, e.table.nblk);
  return e;
}

// Ordinary and odd attitudes: flow from behind, yaw 90 degrees, broadside, head-on from the tail.
inline const std::vector<std::array<double, 2>> attitudes = {
    {10, 4}, {-25, 0}, {150, 20}, {0, 90}, {35, -90}, {-90, 0}, {180, 0}, {97, -3}, {89.9, 1}};

// The many-point reference: 64 points per direction and segment, every node through geom_vnor
// and rot_body at the angles.
inline quad::Result reference(const geoms::Table& t, const quad::Case& c,
                              bool derivatives = false) {
  quad::Result r;
  quad::Options o;
  o.points = 64;
  o.check_points = 0;
  o.full_shape = true;
  o.derivatives = derivatives;
  quad::integrate(t, c, r, o);
  return r;
}

/// The same bits (a NaN equals the same NaN), element by element.
template <std::size_t N>
bool same_bits(const std::array<double, N>& a, const std::array<double, N>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

}  // namespace quad_cases
