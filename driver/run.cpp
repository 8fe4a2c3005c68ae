// The run: floating-point mode, geometry set-up, run conditions, the computation, the result
// files and the timings. Every failure ends here with one line on standard error and its status.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "aero/vorix.h"
#include "driver/driver.h"
#include "geometry/geoms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace driver {

namespace {

constexpr double pi = 3.141592653589793;

constexpr std::string_view rule_eq = " ================================================";
constexpr std::string_view rule_dash = " ------------------------------------------------";

// Subnormal results and operands are flushed to zero for the whole run; no exception is trapped.
// The caller's mode comes back when the run ends.
class FlushToZero {
 public:
  FlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // FTZ | DAZ
#elif defined(__aarch64__)
    __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
    const std::uint64_t fz = saved_ | (std::uint64_t{1} << 24);
    __asm__ volatile("msr fpcr, %0" : : "r"(fz));
#endif
  }
  ~FlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(saved_);
#elif defined(__aarch64__)
    __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
#endif
  }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
#if defined(__aarch64__)
  std::uint64_t saved_ = 0;
#else
  unsigned saved_ = 0;
#endif
};

// Millisecond tick count of a monotonic clock, kept to 32 bits.
std::int32_t tick_count() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}
constexpr std::int32_t tick_rate = 1000;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string at_line(const Deck& deck) {
  return "deck line " + std::to_string(deck.line_number()) + ": ";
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

void run_deck(std::istream& in, Console& con, const Env& env) {
  Deck deck(in);
  geoms::Table& t = geoms::table;
  geoms::set_geom_params(deck, con, t);
  const Conditions c = read_conditions(deck, t.nblk);
  print_conditions(con, c, t.nblk);
  con.flush();

  ResultFiles results;
  results.open_with_headers(env.dir.empty() ? "." : env.dir);

  // The timed interval: the computation with its reports and files, and the result rows.
  const std::int32_t tick0 = tick_count();
  const double cpu0 = cpu_seconds();
  std::array<double, 13> aeroc{};
  vorix::vorix_aero(t, c.nsmpb, c.ntrial, c.interval, c.pitch, c.yaw, c.cg, c.cp0_half, aeroc, con,
                    env);
  con.flush();  // standard output has taken the whole report before the rows complete the files
  results.write_rows_and_close(c.mach, c.gamma, c.pitch_deg, c.yaw_deg, c.cp0_half, aeroc);
  const std::int32_t tick1 = tick_count();
  const double cpu1 = cpu_seconds();
  // CPU time carries single precision; real time is whole seconds of the 32-bit tick count.
  const double cpu = static_cast<double>(static_cast<float>(cpu1 - cpu0));
  const auto ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick1) -
                                               static_cast<std::uint32_t>(tick0));
  const int real = static_cast<int>(static_cast<float>(ticks) / static_cast<float>(tick_rate));
  print_info(con, cpu, real, c);
  con.flush();
}

}  // namespace

Conditions read_conditions(Deck& deck, int nblk) {
  Conditions c;
  deck.skip("comment line before the centre of gravity");
  deck.read("centre of gravity (x, y, z)", {item(c.cg[0]), item(c.cg[1]), item(c.cg[2])});
  deck.skip("comment line before the numbers of sample points");
  c.nsmpb.assign(nblk < 1 ? 1 : static_cast<std::size_t>(nblk) + 1, 0);
  // Exact in 128 bits: blocks, samples and trials are each below 2^31.
  wide_int per_trial = 0;
  for (int b = 1; b <= nblk; ++b) {
    c.nsmpb[b] = deck.read_int("number of sample points of block " + std::to_string(b));
    // Each block's samples stand for its area: a block without samples has no estimate.
    if (c.nsmpb[b] < 1)
      throw InputError(at_line(deck) + "the number of sample points of block " + std::to_string(b) +
                       " must be at least 1, not " + std::to_string(c.nsmpb[b]));
    per_trial += c.nsmpb[b];
  }
  deck.skip("comment line before the number of trials");
  c.ntrial = deck.read_int("number of trials");
  c.interval = deck.read_int("output interval");
  if (c.interval == 0)
    throw InputError(at_line(deck) +
                     "the output interval must not be 0 (a row is written every interval trials)");
  deck.skip("comment line before the attitude");
  c.pitch_deg = deck.read_double("pitch angle [deg]");
  c.yaw_deg = deck.read_double("yaw angle [deg]");
  deck.skip("comment line before the free stream conditions");
  c.mach = deck.read_double("Mach number");
  c.gamma = deck.read_double("specific heat ratio");

  c.nsmp_tot = per_trial * c.ntrial;
  c.pitch = radians(c.pitch_deg);
  c.yaw = radians(c.yaw_deg);
  c.cp0_half = cp0_half_of(c.mach, c.gamma);
  c.cp0 = c.cp0_half + c.cp0_half;
  return c;
}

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

double radians(double deg) { return deg / 180 * pi; }

double cp0_half_of(double mach, double gamma) {
  // Rayleigh pitot formula: stagnation pressure behind a normal shock over the static pressure.
  const double m2 = mach * mach;
  const double gm1 = gamma - 1, gp1 = gamma + 1, gm2 = gamma * m2;
  const double den = 4 * gm2 - gm1 - gm1;
  const double base = gp1 * gp1 * m2 / den;
  const double p = std::pow(base, gamma / gm1);
  const double ratio = p * ((gm2 - gm1) + gm2) / gp1;
  return (ratio - 1) / gm2;
}

int run(std::istream& in, report::Output& console, std::ostream& err, const Env& env) {
  const FlushToZero fp_mode;
  Console con(console);
  // The console so far is kept before the message, so that the two streams read in order.
  const auto fail = [&](int status, const std::string& message) {
    try {
      console.flush();
    } catch (const report::OutputError& e) {
      err << "vorix: " << e.what() << '\n';
    }
    err << "vorix: " << message << '\n';
    err.flush();
    return status;
  };
  try {
    run_deck(in, con, env);
    return status_ok;
  } catch (const geoms::Rejected& e) {
    return fail(status_rejected, e.what());
  } catch (const DeckError& e) {
    return fail(status_deck, e.what());
  } catch (const InputError& e) {
    return fail(status_deck, e.what());
  } catch (const report::OutputError& e) {
    return fail(status_output, e.what());
  } catch (const std::bad_alloc&) {
    return fail(status_memory, "out of memory");
  }
}

int vorix_main() {
  report::Output console;
  console.attach(STDOUT_FILENO, "standard output");
  return run(std::cin, console, std::cerr, Env{});
}

}  // namespace driver
