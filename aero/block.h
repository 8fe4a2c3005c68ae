// The block model of the integrations: a block's shape, shape parameters, parameter rectangle and
// axial offsets (the rectangle's area is geoms::dom_area); the attitude frame; the load sums of a
// block and their completion from its body-axis force and moment about the nose.
#pragma once

#include <array>

#include "geometry/geoms.h"
#include "surfaces/funcs.h"

namespace vorix {

/// Shape of a block, from its word, chosen once per block.
enum class Shape { sphere, cone, cylinder, circle, shoulder, unknown };
Shape shape_of(const funcs::Word& gtype);

/// What the sample loop needs of one block: its shape and dimensions, its parameter rectangle
/// and the axial offsets of its origin from the nose and from the centre of gravity.
struct Block {
  Shape shape = Shape::unknown;
  std::array<double, 3> param{};  //!< shape parameters, as geom_vnor takes them
  double v1min = 0, v1max = 0, v2min = 0, v2max = 0;
  double x0 = 0;   //!< xcntr - x_nose
  double xg0 = 0;  //!< (xcntr - cg_x) - x_nose
};

/// Block b of the table, with the placement sign that its own word implies.
Block block_of(const geoms::Table& t, int b, const std::array<double, 3>& cg);

/// The attitude and the lateral centre of gravity, fixed for the whole computation.
struct Frame {
  funcs::Attitude att;
  double cg_y = 0, cg_z = 0;
};
Frame frame_of(double pitch, double yaw, const std::array<double, 3>& cg);

/// Raw sums over the visible samples of one block in one trial, each weighted by J.
struct Sums {
  double force_xyz[3] = {0, 0, 0};   //!< force, wind axes
  double force_body[3] = {0, 0, 0};  //!< force, body axes
  double amomt_cg[3] = {0, 0, 0};    //!< moment about the centre of gravity
  double amomt_0[3] = {0, 0, 0};     //!< moment about the nose point
  double area_raw = 0;               //!< J
  double area_yz_raw = 0;            //!< J times minus the wind-axis x of the unit normal
  int ivisible = 0;                  //!< visible samples
};

/// The four load sums of a block from its body-axis force F and moment about the nose M0, the
/// sums of the samples' (or nodes') values: force_body F, amomt_0 M0, force_xyz F turned into
/// wind axes at the frame's attitude, and amomt_cg M0 - g x F with g the arm from the nose to the
/// centre of gravity (x0 - xg0, cg_y, cg_z). The areas and the count are left 0.
Sums loads_of(const Block& blk, const Frame& frame, const funcs::Pt<double>& force_body,
              const funcs::Pt<double>& amomt_0);

}  // namespace vorix
