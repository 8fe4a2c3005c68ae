// The Monte Carlo run: the trials on one stream, their per-trial totals and running averages, the
// three files of the run and the reduction into the coefficient record; the layout of its report
// is in reports.cpp.
#include "aero/vorix.h"

#include <string>

#include "aero/block.h"
#include "aero/points.h"
#include "aero/reduce.h"
#include "aero/reports.h"
#include "aero/rng.h"
#include "aero/seed.h"
#include "aero/trials.h"
#include "io/console.h"
#include "io/env.h"
#include "report/report.h"

namespace vorix {

void vorix_aero(const geoms::Table& t, const Conditions& c, std::array<double, 13>& aeroc,
                io::Console& con, const io::Env& env, Averages* averages) {
  const int nblk = t.nblk, ntrial = c.ntrial, interval = c.interval;
  const BlockSet set(t, c.cg, c.nsmpb);
  PerBlock step, sum;  // this trial's values and their running sums over the trials done
  sum.reset(set.size());
  const Frame frame = frame_of(c.pitch, c.yaw, c.cg);

  // Open phase: banner and header lines, then the three files.
  print_iteration_start(con);
  con.flush();
  const std::string dir = env.dir.empty() ? "." : env.dir;
  report::Output conv, vis, hid;
  conv.create(dir + "/convergence.dat", "convergence.dat");
  convergence_header(conv);
  vis.create(dir + "/visible_points.dat", "visible_points.dat");
  hid.create(dir + "/hidden_points.dat", "hidden_points.dat");
  const PointFiles points{&vis, &hid};

  Rng rng(env.seed ? *env.seed : clock_seed());

  for (int itrial = 1; itrial <= ntrial; ++itrial) {
    run_trial(set, frame, rng, step, itrial == 1 ? &points : nullptr);
    add_to(sum, step);
    if (itrial == 1) {
      vis.flush();
      hid.flush();
    }

    // Per-trial totals, and a convergence row every `interval` trials.
    TrialTotals tt;
    double cd_sum = 0, cly_sum = 0, clz_sum = 0;
    for (int b = 1; b <= nblk; ++b) {
      tt.visible += step.ivisible[b];
      tt.cd += step.value[b].c[coef::cd];
      tt.cly += step.value[b].c[coef::cly];
      tt.clz += step.value[b].c[coef::clz];
      tt.visible_sum += sum.ivisible[b];
      cd_sum += sum.value[b].c[coef::cd];
      cly_sum += sum.value[b].c[coef::cly];
      clz_sum += sum.value[b].c[coef::clz];
    }
    const double done = itrial;
    tt.cd_av = cd_sum / done;
    tt.cly_av = cly_sum / done;
    tt.clz_av = clz_sum / done;
    // A row is due when the trial number is a multiple of the interval (of its magnitude when
    // negative); an interval of 0 writes none.
    if (interval != 0 && itrial % interval == 0) {
      convergence_row(con.out(), itrial, tt);
      convergence_row(conv, itrial, tt);
      // The file first: a run stopped at any point has every row the console showed on disk.
      conv.flush();
      con.flush();
    }
  }

  // Close phase.
  print_iteration_end(con);
  conv.close();
  vis.close();
  hid.close();

  // Reduction: averages over the trials, whole-body totals, the coefficient record.
  Averages a = average(sum, ntrial);
  aeroc = aeroc_of(a.body);

  print_summary(con, t, a, c.nsmpb, ntrial, c.cp0_half);
  if (averages) *averages = std::move(a);
}

}  // namespace vorix
