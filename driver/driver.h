// The run driver of vorix: the result files, the run-condition and computation-info reports, the
// run with its exit statuses, and the program's entry routine.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>

#include "aero/conditions.h"
#include "io/console.h"
#include "io/env.h"
#include "report/report.h"

namespace driver {

/// The two result tables, "NEW_aero_coefs.dat" and "MN_aero_coefs.dat".
class ResultFiles {
 public:
  /// Creates both files and writes their four header lines.
  void open_with_headers(const std::string& dir);
  /// Writes the Newtonian and the modified Newtonian rows and closes both files.
  void write_rows_and_close(double mach, double gamma, double pitch_deg, double yaw_deg,
                            double cp0_half, const std::array<double, 13>& aeroc);

 private:
  report::Output new_, mn_;
};

/// The run-condition report.
void print_conditions(io::Console& con, const vorix::Conditions& c, int nblk);

/// One whole run: reads the deck from `in`, writes the console to `console` and the five files
/// into env.dir. Warnings and failures are reported on `err`; the result is the exit status.
int run(std::istream& in, report::Output& console, std::ostream& err, const io::Env& env);

/// The command line: with no argument, nothing (the run goes ahead); "--help" prints the usage
/// and "--version" the version on `out` (status 0); any other argument is a usage error on `err`
/// (status 2). Returns the status to end with, or nothing when the run goes ahead.
std::optional<int> arguments(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);

/// The program: its arguments, then the run on standard input, standard output, the working
/// directory and a clock seed.
int vorix_main(int argc, char** argv);

}  // namespace driver
