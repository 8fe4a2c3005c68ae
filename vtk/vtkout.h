// The body's surface for ParaView: one legacy ASCII VTK file of quadrilaterals over the parameter
// rectangle of every block, with the Newtonian pressure coefficient, the visibility and the unit
// normal at every point, at one attitude.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "geometry/geoms.h"
#include "report/report.h"

namespace vtkout {

/// Cells of a block's grid: along the azimuth and along the other surface parameter.
constexpr int n_azimuth = 128;
constexpr int n_along = 64;

/// The sampled surface of a body at one attitude, all in body axes with x from the nose.
struct Surface {
  std::vector<std::array<double, 3>> point;   //!< grid points, block after block
  std::vector<std::array<double, 3>> normal;  //!< unit outward normal; 0 where it is undefined
  std::vector<double> cp;                     //!< Newtonian Cp; 0 where hidden
  std::vector<int> visible;                   //!< 1 where the wind-axis x of the normal is < 0
  std::vector<std::array<int, 4>> quad;       //!< point indices, counter-clockwise from outside
  std::vector<int> block;                     //!< block number of each quad
  std::array<double, 3> free_stream{};        //!< unit free-stream direction, body axes
};

/// The grid of every block of `t` whose shape is known and whose parameter rectangle is not
/// empty, at pitch and yaw in radians. A block gets (n1 + 1) x (n2 + 1) points, n2 = n_azimuth
/// cells along its azimuth parameter and n1 = n_along along the other. Where the scaled normal
/// vanishes (a pole, an apex, a circle centre) the unit normal is the limit taken just inside the
/// rectangle.
Surface surface_of(const geoms::Table& t, double pitch, double yaw);

/// Writes `s` as a legacy VTK file (POLYDATA, version 3.0 ASCII) to `out`. Cell data `block`;
/// point data `Cp`, `visible` and `normal`; field data `free_stream` (body axes) and `attitude`
/// (pitch, yaw in radians).
void write_vtk(const Surface& s, double pitch, double yaw, report::Output& out);

/// Writes `s` to the file `path` through report::WholeFile, so that `path` is never half written
/// and no temporary file is left behind. Throws report::OutputError naming the file on a failure.
void write_vtk(const Surface& s, double pitch, double yaw, const std::string& path);

/// surface_of and write_vtk in one call; pitch and yaw in radians.
void write_surface(const geoms::Table& t, double pitch, double yaw, const std::string& path);

}  // namespace vtkout
