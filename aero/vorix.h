// The Monte Carlo run of vorix: the trials over the blocks of the table with their console report,
// convergence history and point files, reduced into the coefficient record.
#pragma once

#include <array>

#include "aero/conditions.h"
#include "aero/trials.h"
#include "geometry/geoms.h"
#include "io/console.h"
#include "io/env.h"

namespace vorix {

/// Runs c.ntrial trials over the blocks of `t`, c.nsmpb[b] samples of block b in each, at the
/// attitude c.pitch, c.yaw (radians) about the centre of gravity c.cg: prints the iteration
/// banner, a convergence row every c.interval trials and the summary (its modified Newtonian rows
/// times c.cp0_half) on `con`, writes "convergence.dat", "visible_points.dat" and
/// "hidden_points.dat" into env.dir, and fills `aeroc` with CD, CL,y, CL,z, L/D, CA, CN,y, CN,z,
/// the moments about the centre of gravity (x, y, z) and about the nose point (x, y, z). The other
/// fields of `c` (the free stream, the angles in degrees, the total sample count) are not read.
/// The generator is seeded from env.seed when given, from the clock otherwise. When `av` is given
/// it receives the averages and totals.
void vorix_aero(const geoms::Table& t, const Conditions& c, std::array<double, 13>& aeroc,
                io::Console& con, const io::Env& env, Averages* av = nullptr);

}  // namespace vorix
