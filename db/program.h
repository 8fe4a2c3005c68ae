// The program vorix-db in three steps: the command line read into options (usage errors), the
// plan of the run (the body, the grid, the shard, the method, the outputs and every check that
// must come before anything is written), and the run; and vorix-db merge.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "db/body.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/row.h"
#include "report/whole_file.h"

namespace db {

/// The command line of vorix-db, read and checked: nothing of the deck yet.
struct Options {
  std::vector<double> mach, gamma, cg_x, cg_y, cg_z, pitch, yaw;  //!< empty: the deck's value
  Method method = Method::exact;
  std::optional<std::uint64_t> seed;
  std::optional<int> trials;
  unsigned jobs = 0;  //!< 0: every CPU the process may use
  std::optional<Shard> shard;
  bool quiet = false;
  bool allow_warnings = false;  //!< run a deck that warns, recording its warnings in the table
  bool force = false;           //!< run a grid above the limits, or more threads than CPUs
  bool dry_run = false;         //!< print the plan and stop
  bool derivatives = false;     //!< the stability and damping derivatives in every row
  /// vorix-db trim: the trim points over this pitch range [deg] in place of a grid of pitch.
  std::optional<std::array<double, 2>> trim;
  std::string output;  //!< the table; "-" or empty for standard output
  std::optional<std::string> vtk;
  std::string deck;  //!< "-" for standard input
};

/// Reads the command line (argv[0] is the program). nullopt when it asked for --help or
/// --version, which are printed on `out`. Throws UsageError, one line, for anything it does not
/// take.
std::optional<Options> parse_db(int argc, char** argv, std::ostream& out);

/// The same for vorix-db trim (argv[0] is "trim"): the lists but pitch, --pitch-range A:B
/// (default -180:180) and the options of a run that apply to it; --method exact only.
std::optional<Options> parse_trim(int argc, char** argv, std::ostream& out);

/// The limits of a run without --force: its cases and the estimated size of its table.
constexpr double max_cases = 1e8;
constexpr double max_table_bytes = 100e9;

/// Everything a run needs, decided and checked before anything is written.
struct Plan {
  std::string deck;  //!< the deck's name in messages
  Body body;
  Grid grid;
  std::optional<Shard> shard;
  std::uint64_t rows = 0;  //!< cases of this run: the shard's, or the whole grid's
  Method method = Method::exact;
  int trials = 0;            //!< Monte Carlo trials; 0 for the exact method
  bool derivatives = false;  //!< the rows hold the derivatives
  /// A trim table over this pitch range [deg]: the grid's pitch list then holds its lower end
  /// alone, and its cases are the combinations of the other lists.
  std::optional<std::array<double, 2>> trim;
  std::optional<std::uint64_t> seed;  //!< the Monte Carlo seed, given or from the clock
  unsigned jobs = 1;
  bool quiet = false;
  report::Target table;
  std::optional<report::Target> vtk;
  std::vector<std::string> deck_warnings;  //!< the deck's warnings, allowed
  std::vector<std::string> notes;          //!< what the run says when it starts ("warning: ...")
  Tail tail;                               //!< what follows the values on every row
  double table_bytes = 0;                  //!< estimated size of the table
  double seconds = 0;                      //!< estimated time of the run; 0 when not measured
  bool over_limit = false;                 //!< above max_cases or max_table_bytes
};

/// Reads the deck, builds the grid, the shard and the method, resolves the outputs and checks
/// what must be checked before anything is written: a deck that warns (refused with DeckWarned
/// unless allowed), outputs that are an input or each other (UsageError), the size of the run
/// (UsageError above the limits unless forced or a dry run), the trials, a body the deterministic
/// method cannot integrate, outputs that cannot be written or replaced; and estimates the size and
/// time of the run. The deck's warnings go to `err` when they are allowed, or when the deck then
/// fails to read. Throws the failure it meets.
Plan plan_db(const Options& options, std::ostream& err);

/// The part of the plan that follows from the options and the body (`plan.body`, read already,
/// and `plan.tail.warnings`, its allowed warnings): the grid (the deck's value where a list is not
/// given), the shard and its rows, the method with its trials and seed, the threads (no more than
/// the CPUs the process may use, unless forced), the notes and the provenance of a part, with the
/// checks that come before any computing: the trials, a body the deterministic method cannot
/// integrate, --vtk for more than one case; and the estimated size and time of the run, from a
/// few of its cases. The outputs are not touched, nor the limits of a run checked.
void plan_cases(const Options& options, Plan& plan);

/// The work of a plan: its body, grid, shard, method, seed, what follows the values on every row,
/// threads and quiet, with `mc` the plan's Monte Carlo set-up (for --method mc; it must outlive
/// the job).
Job job_of(const Plan& plan, const MonteCarlo* mc);

/// The plan as --dry-run prints it, lines with their line ends.
std::string describe(const Plan& plan);

/// The line a run states before it computes: its cases, the estimated size of the table and the
/// estimated time.
std::string statement(const Plan& plan);

/// Runs the plan: opens the outputs, prints its notes on `err` (and its statement unless quiet),
/// writes the surface and the table and commits them. Throws the failure it meets; the outputs
/// are then abandoned.
void run_db(const Plan& plan, std::ostream& err);

/// vorix-db: parse, plan and run, every failure as one line on `err` with its exit status.
int main_db(int argc, char** argv, std::ostream& err);

/// vorix-db trim DECK: the same for the trim table.
int main_trim(int argc, char** argv, std::ostream& err);

/// The kind of table a plan writes.
TableKind kind_of(const Plan& plan);

/// vorix-db merge -o OUT PART...: joins shard parts into the single run's table.
int main_merge(int argc, char** argv, std::ostream& err);

/// The whole of vorix-db: merge or trim when the first word names it, else a database.
int main_program(int argc, char** argv, std::ostream& err);

/// The target of an output flag: standard output for "-" or nothing, else the file
/// (report::output_target).
report::Target output_of(const std::string& path);

/// What a name stands for, to tell whether two names are one file: its device and inode.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool shared = false;  //!< a character device (a terminal, /dev/null), which any output may share
};

/// The file open on `fd`; nullopt when it is not open.
std::optional<FileId> file_id(int fd);

/// The file an output name stands for now, every symbolic link followed ("-" or empty: standard
/// output); nullopt when nothing stands there yet.
std::optional<FileId> output_id(const std::string& path);

/// True when `a` and `b` are the same file that no two names may share.
bool same_file(const std::optional<FileId>& a, const std::optional<FileId>& b);

/// A whole input file, "-" for standard input; `what` names it in messages ("deck", "part"), and
/// `id`, when given, receives what it is. Throws io::DeckError when it cannot be opened or read.
std::string read_input(const std::string& path, const char* what,
                       std::optional<FileId>* id = nullptr);

}  // namespace db
