// Monte Carlo aerodynamics: the trials over the block surfaces, the visibility test, the
// Newtonian loads, the coefficients, the convergence history and point files, and the summary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aero/rng.h"
#include "aero/seed.h"
#include "geometry/geoms.h"
#include "io/io.h"
#include "surfaces/funcs.h"

namespace vorix {

// ---------------------------------------------------------------------------------------------
// The sample loop of one block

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

/// The point files of trial 1; null when the samples are not recorded.
struct PointFiles {
  report::Output* visible = nullptr;
  report::Output* hidden = nullptr;
};

/// Draws n samples of block `blk` (u1 then u2 for each, in order) and adds the loads of the
/// visible ones to `sums`; writes one point line per sample, in drawing order, when `points` is
/// given. A block of unknown shape draws nothing. Several samples at a time, with the widest
/// vector instructions the processor has (chosen at the first call). The wind-axis force and the
/// moment about the centre of gravity are formed once at the end of the block, from the summed
/// body-axis force and moment about the nose, which they are linear in.
void sample_block(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                  const PointFiles* points);

/// The same, one sample at a time with the standard library's sines and cosines: the reference
/// that the vector loop is tested and measured against; it sums every quantity sample by sample.
/// The two take the same draws and differ only by rounding: in the sums by about 1e-12 of the size
/// of their terms, in a visible count or a point line
/// only for a sample within rounding of the visibility edge or of a printed digit.
void sample_block_scalar(const Block& blk, const Frame& frame, int n, Rng& rng, Sums& sums,
                         const PointFiles* points);

/// The instruction set that sample_block runs with now ("AVX2", "SSE4", ...).
const char* sample_block_target();

/// Writes the point-file line of one sample: X from the nose, Y, Z, Cp and the wind-axis force,
/// seven E14.6 fields.
void point_line(report::Output& out, double x, double y, double z, double cp, double fx, double fy,
                double fz);

// ---------------------------------------------------------------------------------------------
// The computation

// ---------------------------------------------------------------------------------------------
// Reduction: raw sums into coefficients, shared by every method that integrates the blocks

/// Positions of the 13 coefficients of a block, in the order of the per-block arrays.
namespace coef {
enum : int { cd, cl, cly, clz, ca, cny, cnz, cmcgx, cmcgy, cmcgz, cm0x, cm0y, cm0z, count };
}

/// The coefficients of one block (one trial's values, or their average), or of the whole body,
/// and its visible and projected areas. c[coef::cl] is the lift magnitude.
struct BlockValues {
  std::array<double, coef::count> c{};
  double area = 0, area_yz = 0;
};

/// Block end: the raw sums over n samples of a block whose parameter rectangle has the area
/// dom_area, turned into coefficients. Each sum is multiplied by f = dom_area / n / area_ref
/// (moments then divided by len_ref); the areas are (raw / n) * dom_area. Sums that already are
/// the integrals over the rectangle take dom_area = n = 1.
BlockValues block_end(const Sums& s, double dom_area, double n, double area_ref, double len_ref);

/// Whole-body values: every coefficient and area summed over blocks 1..nblk (element b of
/// `blocks`) in block order; the lift magnitude is that of the summed lift components.
BlockValues body_totals(const std::vector<BlockValues>& blocks, int nblk);

/// The coefficient record: CD, CL,y, CL,z, L/D (signed CL,z / CD), CA, CN,y, CN,z, the moments
/// about the centre of gravity (x, y, z) and about the nose point (x, y, z).
std::array<double, 13> aeroc_of(const BlockValues& body);

/// The modified Newtonian record: every entry times cp0_half (Cp0 / 2), L/D unchanged.
std::array<double, 13> modified_newtonian(const std::array<double, 13>& aeroc, double cp0_half);

/// Per-block averages over the trials and whole-body totals, as the summary reports them.
struct Averages {
  std::vector<BlockValues> block;       //!< element b for block b (element 0 unused)
  std::vector<long long> ivisible_sum;  //!< visible samples of block b over all trials
  BlockValues body;                     //!< whole-body totals
};

/// Runs the trials over the blocks of `t`: prints the iteration banner, the convergence rows and
/// the summary on `con`, writes "convergence.dat", "visible_points.dat" and "hidden_points.dat"
/// into env.dir, and fills `aeroc` with CD, CL,y, CL,z, L/D, CA, CN,y, CN,z, the moments about the
/// centre of gravity (x, y, z) and about the nose point (x, y, z). nsmpb has element b for block b.
/// The generator is seeded from env.seed when given, from the clock otherwise. When `av` is given
/// it receives the averages and totals.
void vorix_aero(const geoms::Table& t, const std::vector<int>& nsmpb, int ntrial, int interval,
                double pitch, double yaw, const std::array<double, 3>& cg, double cp0_half,
                std::array<double, 13>& aeroc, io::Console& con, const io::Env& env,
                Averages* av = nullptr);

}  // namespace vorix
