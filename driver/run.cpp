// The run: floating-point mode, geometry set-up, run conditions, the computation, the result
// files and the timings. Every failure ends here with one line on standard error and its status.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "aero/conditions.h"
#include "aero/vorix.h"
#include "driver/driver.h"
#include "geometry/geoms.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/env.h"
#include "io/errors.h"
#include "io/fpmode.h"
#include "io/text.h"
#include "io/version.h"
#include "io/warnings.h"

namespace driver {

using io::Console;
using io::Deck;
using io::Env;
using vorix::Conditions;

namespace {

constexpr std::string_view rule_eq = " ================================================";
constexpr std::string_view rule_dash = " ------------------------------------------------";

// Millisecond tick count of a monotonic clock, kept to 32 bits.
std::int32_t tick_count() {
  // The steady clock cannot be set back, so a change of the system's time during a run leaves the
  // measured interval alone.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // The count wraps every 2^32 ms, about 49.7 days, so a single value means nothing by itself;
  // run_deck uses only the difference of two.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}
// Ticks per second; it must match the milliseconds that tick_count returns, because run_deck
// divides by it to get seconds.
constexpr std::int32_t tick_rate = 1000;

// CPU time of the whole process, summed over its threads, so it can exceed the real time when
// several threads work.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void print_info(Console& con, double cpu, int real, const Conditions& c) {
  con.print({""});
  con.print({rule_eq});
  con.print({"  Computation info                               "});
  con.print({rule_dash});
  con.print({"  CPU time :", cpu, "sec"});
  con.print({"  Real time:", real, "sec"});
  con.print({"  Number of trials", c.ntrial, "times"});
  con.print({"  Total number of sample points", c.nsmp_tot, "points"});
  con.print({rule_eq});
}

// Works through the deck in its fixed order, geometry first, since read_conditions needs the block
// count that set_geom_params leaves in the table. It catches nothing: an exception from any step
// skips the remaining ones and reaches run, which turns it into a status.
void run_deck(std::istream& in, Console& con, const Env& env, const io::Warnings& warn) {
  Deck deck(in);
  geoms::Table& t = geoms::table;
  geoms::set_geom_params(deck, con, t, warn);
  const Conditions c = vorix::read_conditions(deck, t.nblk, warn);
  print_conditions(con, c, t.nblk);
  con.flush();

  ResultFiles results;
  // Opened before the clocks are read, so creating the files and writing their headers stays out
  // of the timed interval. An empty directory becomes ".", since the file names are appended after
  // a slash.
  results.open_with_headers(env.dir.empty() ? "." : env.dir);

  // The timed interval: the computation with its reports and files, and the result rows.
  const std::int32_t tick0 = env.clock ? env.clock->tick0 : tick_count();
  // When env.clock is given, all four readings come from it and the reported times no longer
  // depend on the machine.
  const double cpu0 = env.clock ? env.clock->cpu0 : cpu_seconds();
  std::array<double, 13> aeroc{};
  vorix::vorix_aero(t, c, aeroc, con, env);
  con.flush();  // standard output has taken the whole report before the rows complete the files
  results.write_rows_and_close(c.mach, c.gamma, c.pitch_deg, c.yaw_deg, c.cp0_half, aeroc);
  const std::int32_t tick1 = env.clock ? env.clock->tick1 : tick_count();
  const double cpu1 = env.clock ? env.clock->cpu1 : cpu_seconds();
  // CPU time carries single precision; real time is whole seconds of the 32-bit tick count.
  const double cpu = static_cast<double>(static_cast<float>(cpu1 - cpu0));
  // Subtracting as unsigned keeps the difference right across a wrap: from 2147483647 to
  // -2147483648 gives 1 tick, where signed subtraction would overflow. An interval of 2^31 ms or
  // more, about 24.8 days, would come out negative.
  const auto ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick1) -
                                               static_cast<std::uint32_t>(tick0));
  // The cast drops the fraction: 1999 ticks give 1.999 and are reported as 1 second.
  const int real = static_cast<int>(static_cast<float>(ticks) / static_cast<float>(tick_rate));
  print_info(con, cpu, real, c);
  con.flush();
}

}  // namespace

// Needs c.nsmpb to reach index nblk: blocks count from 1, as in the geometry table, and element 0
// is not printed.
void print_conditions(Console& con, const Conditions& c, int nblk) {
  con.print({""});
  con.print({rule_eq});
  con.print({"  Free stream conditions                         "});
  con.print({rule_dash});
  con.print({"  Mach number, M:", c.mach});
  con.print({"  Specific heat ratio:", c.gamma});
  con.print({"  Maxumum pressure coef, Cp0:", c.cp0});
  con.print({"  Pitch angle:", c.pitch_deg, "[Deg]"});
  con.print({"  Yaw angle:", c.yaw_deg, "[Deg]"});
  con.print({rule_eq});
  con.print({"  Computation conditions                         "});
  con.print({rule_dash});
  con.print({"  Number of sample points:"});
  for (int b = 1; b <= nblk; ++b) con.print({"     Block #", b, ":", c.nsmpb[b], "/trial "});
  con.print({"  Number of trial test: ", c.ntrial});
  con.print({"  Interval for output:", c.interval});
  con.print({rule_eq});
}

int run(std::istream& in, report::Output& console, std::ostream& err, const Env& env) {
  // Held as a local so that it lasts for the whole run, set-up and computation included.
  const io::FlushToZero fp_mode;
  Console con(console);
  // The console so far is kept before the message, so that the two streams read in order.
  const auto fail = [&](int status, const std::string& message) {
    // The flush can fail too, for instance when the output itself was the failure. That error gets
    // its own line, and the original message and status still follow.
    try {
      console.flush();
    } catch (const report::OutputError& e) {
      err << "vorix: " << io::escaped(e.what()) << '\n';
    }
    err << "vorix: " << io::escaped(message) << '\n';
    err.flush();
    return status;
  };
  try {
    run_deck(in, con, env, io::Warnings{"vorix", &err});
    return io::status_ok;
  } catch (...) {
    // Called inside the handler because it takes no argument and works from the exception being
    // handled.
    const io::Failure f = io::current_failure();
    return fail(f.status, f.message);
  }
}

std::optional<int> arguments(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
  if (argc < 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (argc == 2 && arg == "--help") {
    out << "Usage: vorix < deck\n"
           "Estimates the Newtonian and modified Newtonian force and moment coefficients of an\n"
           "axisymmetric body in hypersonic flow by Monte Carlo integration. The deck is read on\n"
           "standard input; the report goes to standard output and five result files to the\n"
           "working directory (see README.md).\n"
           "\n"
           "  --help     print this usage and exit\n"
           "  --version  print the version and exit\n";
    // Flushed before the stream is tested, so that a failed write, as on a full disk, shows in the
    // status.
    out.flush();
    return out ? io::status_ok : io::status_output;
  }
  if (argc == 2 && arg == "--version") {
    out << "vorix " << io::version() << '\n';
    out.flush();
    return out ? io::status_ok : io::status_output;
  }
  // The first argument that is not taken: an option comes alone.
  const std::string_view bad = arg == "--help" || arg == "--version" ? argv[2] : arg;
  // With "--help x" the message names x; with "x --help" it names x as well. argv[2] exists
  // whenever it is read, since a lone option has returned above.
  err << "vorix: unexpected argument \"" << io::escaped(bad)
      << "\": the deck is read on standard input: vorix < deck (vorix --help for the usage)\n";
  err.flush();
  return io::status_usage;
}

int vorix_main(int argc, char** argv) {
  if (const auto status = arguments(argc, argv, std::cout, std::cerr)) return *status;
  report::Output console;
  // The report goes to the descriptor and not through std::cout, which only arguments writes to,
  // so the two never mix in one run.
  console.attach(STDOUT_FILENO, "standard output");
  return run(std::cin, console, std::cerr, Env{});
}

}  // namespace driver
