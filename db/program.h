// The program vorix-db in three steps: the command line read into options (usage errors), the
// plan of the run (the body, the grid, the shard, the method, the outputs and every check that
// must come before anything is written), and the run; and vorix-db merge.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "db/db.h"
#include "report/whole_file.h"

namespace db {

/// The command line of vorix-db, read and checked: nothing of the deck yet.
struct Options {
  std::vector<double> mach, gamma, pitch, yaw;  //!< empty: the deck's value
  Method method = Method::exact;
  std::optional<std::uint64_t> seed;
  std::optional<int> trials;
  unsigned jobs = 0;  //!< 0: every CPU the process may use
  std::optional<Shard> shard;
  bool quiet = false;
  std::string output;  //!< the table; "-" or empty for standard output
  std::optional<std::string> vtk;
  std::string deck;  //!< "-" for standard input
};

/// Reads the command line (argv[0] is the program). nullopt when it asked for --help or
/// --version, which are printed on `out`. Throws UsageError, one line, for anything it does not
/// take.
std::optional<Options> parse_db(int argc, char** argv, std::ostream& out);

/// Everything a run needs, decided and checked before anything is written.
struct Plan {
  Body body;
  Grid grid;
  std::optional<Shard> shard;
  Method method = Method::exact;
  int trials = 0;                     //!< Monte Carlo trials; 0 for the exact method
  std::optional<std::uint64_t> seed;  //!< the Monte Carlo seed, given or from the clock
  unsigned jobs = 1;
  bool quiet = false;
  report::Target table;
  std::optional<report::Target> vtk;
  std::vector<std::string> notes;  //!< what the run says when it starts ("warning: ...")
  std::string part;                //!< provenance field of a shard part; empty for a whole table
};

/// Reads the deck (its warnings go to `err`), builds the grid, the shard and the method, resolves
/// the outputs and checks what must be checked before anything is written: the trials, a body
/// the deterministic method cannot integrate, outputs that cannot be written or replaced. Throws
/// the failure it meets.
Plan plan_db(const Options& options, std::ostream& err);

/// The part of the plan that follows from the options and the body (`plan.body`, read already):
/// the grid (the deck's value where a list is not given), the shard, the method with its trials
/// and seed, the threads, the notes and the provenance of a part, with the checks that come
/// before any computing: the trials, a body the deterministic method cannot integrate, --vtk for
/// more than one case. The outputs are not touched.
void plan_cases(const Options& options, Plan& plan);

/// The work of a plan: its body, grid, shard, method, seed, provenance, threads and quiet, with
/// `mc` the plan's Monte Carlo set-up (for --method mc; it must outlive the job).
Job job_of(const Plan& plan, const MonteCarlo* mc);

/// Runs the plan: opens the outputs, prints its notes on `err`, writes the surface and the table
/// and commits them. Throws the failure it meets; the outputs are then abandoned.
void run_db(const Plan& plan, std::ostream& err);

/// vorix-db: parse, plan and run, every failure as one line on `err` with its exit status.
int main_db(int argc, char** argv, std::ostream& err);

/// vorix-db merge -o OUT PART...: joins shard parts into the single run's table.
int main_merge(int argc, char** argv, std::ostream& err);

/// The target of an output flag: standard output for "-" or nothing, else the file
/// (report::output_target).
report::Target output_of(const std::string& path);

/// A whole input file, "-" for standard input; `what` names it in messages ("deck", "part").
/// Throws io::DeckError when it cannot be opened or read.
std::string read_input(const std::string& path, const char* what);

}  // namespace db
