// The Monte Carlo run of vorix: the trials over the blocks of the table with their console report,
// convergence history and point files, reduced into the coefficient record.
#pragma once

#include <array>
#include <vector>

#include "aero/trials.h"
#include "geometry/geoms.h"
#include "io/io.h"

namespace vorix {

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
