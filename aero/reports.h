// The layout of the Monte Carlo run's report: the iteration banners and the convergence rows on
// the console and in the convergence file, the point-file lines (aero/points.h) and the summary
// tables.
#pragma once

#include <vector>

#include "aero/points.h"
#include "aero/trials.h"
#include "geometry/geoms.h"
#include "io/console.h"
#include "report/report.h"

namespace vorix {

/// What a convergence row shows of one trial: the visible samples of the trial and of all trials
/// so far, the trial's whole-body CD, CL,y and CL,z, and their averages over the trials so far.
struct TrialTotals {
  long long visible = 0, visible_sum = 0;
  double cd = 0, cly = 0, clz = 0, cd_av = 0, cly_av = 0, clz_av = 0;
};

/// Three blank lines, the iteration banner and the column heads of the convergence rows.
void print_iteration_start(io::Console& con);

/// The two header lines of the convergence file.
void convergence_header(report::Output& conv);

/// The convergence row of trial `itrial`, on the console or in the convergence file.
void convergence_row(report::Output& out, int itrial, const TrialTotals& tt);

/// The end banner and three blank lines.
void print_iteration_end(io::Console& con);

/// The summary tables: the coefficients of every block and of the whole body with their modified
/// Newtonian values (times cp0_half), the moments, and the visible and projected areas with the
/// visible and drawn samples (nsmpb[b] per trial of block b, ntrial trials).
void print_summary(io::Console& con, const geoms::Table& t, const Averages& a,
                   const std::vector<int>& nsmpb, int ntrial, double cp0_half);

}  // namespace vorix
