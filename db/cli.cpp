// The command lines of vorix-db and vorix-db merge: options read and checked before the deck is
// read, the three steps of a run, and every failure as one line on standard error with its exit
// status.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/program.h"
#include "io/io.h"
#include "quadrature/quadrature.h"
#include "report/whole_file.h"

namespace db {

namespace {

// A CLI11 failure as one line: its message and a pointer to the usage. Line ends within it come
// from an argument and are shown escaped where the message is written.
UsageError usage_error(const CLI::ParseError& e, const char* program) {
  std::string m = e.what();
  while (!m.empty() && (m.back() == ' ' || m.back() == '\n')) m.pop_back();
  return UsageError(m + " (" + program + " --help shows the usage)");
}

// Runs `body` and turns every failure into its message and status.
template <class F>
int guarded(std::ostream& err, F&& body) {
  const auto fail = [&err](int status, const std::string& m) {
    err << "vorix-db: " << io::escaped(m) << '\n' << std::flush;
    return status;
  };
  try {
    return body();
  } catch (const UsageError& e) {
    return fail(io::status_usage, e.what());
  } catch (const quad::Unsupported& e) {
    // A body the deterministic method cannot integrate; the sampling can.
    return fail(io::status_deck, std::string(e.what()) + " (--method mc samples it)");
  } catch (...) {
    const io::Failure f = io::current_failure();
    return fail(f.status, f.message);
  }
}

}  // namespace

std::optional<Options> parse_db(int argc, char** argv, std::ostream& out) {
  CLI::App app{
      "vorix-db: Newtonian and modified Newtonian coefficients of the deck's body over a grid of "
      "Mach numbers, gammas and attitudes, as one CSV table on standard output.",
      "vorix-db"};
  app.set_version_flag("--version", "vorix-db " + std::string(io::version()));
  std::string mach, gamma, pitch, yaw, method = "exact", seed, trials, jobs, shard, vtk;
  Options o;
  CLI::Option* o_mach =
      app.add_option("--mach", mach, "Mach numbers (replace the deck's)")->type_name("LIST");
  CLI::Option* o_gamma =
      app.add_option("--gamma", gamma, "specific heat ratios")->type_name("LIST");
  CLI::Option* o_pitch = app.add_option("--pitch", pitch, "pitch angles [deg]")->type_name("LIST");
  CLI::Option* o_yaw = app.add_option("--yaw", yaw, "yaw angles [deg]")->type_name("LIST");
  app.add_option("--method", method, "exact (deterministic, default) or mc (Monte Carlo)")
      ->type_name("exact|mc");
  CLI::Option* o_seed =
      app.add_option("--seed", seed, "64-bit seed of the Monte Carlo streams (default: the clock)")
          ->type_name("S");
  CLI::Option* o_trials =
      app.add_option("--trials", trials, "Monte Carlo trials (default: the deck's)")
          ->type_name("N");
  CLI::Option* o_jobs =
      app.add_option("--jobs", jobs, "worker threads (default: every CPU the process may use)")
          ->type_name("N");
  CLI::Option* o_shard =
      app.add_option("--shard", shard, "compute only the cases k with k mod N = I-1")
          ->type_name("I/N");
  app.add_flag("--quiet", o.quiet, "no progress on standard error");
  app.add_option("-o", o.output, "write the table to FILE (default: standard output)")
      ->type_name("FILE");
  CLI::Option* o_vtk =
      app.add_option("--vtk", vtk,
                     "also write the body's surface at the case's attitude as a legacy VTK file "
                     "(one case only)")
          ->type_name("FILE.vtk");
  app.add_option("DECK", o.deck, "the input deck, - for standard input")
      ->type_name("FILE")
      ->required();
  app.footer(
      "A LIST is comma-separated values and ranges start:stop:step. vorix-db merge -o OUT "
      "PART... joins shard outputs.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    app.exit(e, out);  // --help, --version
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    throw usage_error(e, "vorix-db");
  }

  o.method = parse_method(method, "--method");
  const std::string* texts[4] = {&mach, &gamma, &pitch, &yaw};
  std::vector<double>* lists[4] = {&o.mach, &o.gamma, &o.pitch, &o.yaw};
  const CLI::Option* given[4] = {o_mach, o_gamma, o_pitch, o_yaw};
  const char* flags[4] = {"--mach", "--gamma", "--pitch", "--yaw"};
  for (int i = 0; i < 4; ++i)
    if (given[i]->count() > 0) *lists[i] = parse_list(*texts[i], flags[i]);
  check_machs(o.mach, "--mach");
  check_gammas(o.gamma, "--gamma");
  if (o_jobs->count() > 0) o.jobs = static_cast<unsigned>(parse_count(jobs, "--jobs", 1, 4096));
  if (o_shard->count() > 0) o.shard = parse_shard(shard);
  if (o_seed->count() > 0)
    o.seed = parse_count(seed, "--seed", 0, std::numeric_limits<std::uint64_t>::max());
  if (o_trials->count() > 0)
    o.trials = static_cast<int>(parse_count(trials, "--trials", 1, 0x7fffffff));
  if (o.method == Method::mc && o.shard && !o.seed)
    throw UsageError(
        "--shard with --method mc needs --seed S: every shard must draw from the same seed");
  if (o_vtk->count() > 0) o.vtk = vtk;
  return o;
}

int main_db(int argc, char** argv, std::ostream& err) {
  return guarded(err, [&]() -> int {
    const std::optional<Options> o = parse_db(argc, argv, std::cout);
    if (o) run_db(plan_db(*o, err), err);
    return io::status_ok;
  });
}

int main_merge(int argc, char** argv, std::ostream& err) {
  return guarded(err, [&]() -> int {
    CLI::App app{"vorix-db merge: joins the shard parts of one run into the single run's table.",
                 "vorix-db merge"};
    std::string output;
    std::vector<std::string> parts;
    app.add_option("-o", output, "the merged table")->type_name("OUT")->required();
    app.add_option("PART", parts, "shard outputs (vorix-db --shard I/N)")
        ->type_name("FILE")
        ->required();
    try {
      app.parse(argc, argv);
    } catch (const CLI::Success& e) {
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      throw usage_error(e, "vorix-db");
    }
    std::vector<std::string> texts;
    for (const std::string& p : parts) texts.push_back(read_input(p, "part"));
    std::string merged;
    merge_parts(parts, texts, merged);
    report::WholeFile dest(output_of(output));
    dest.write(merged);
    dest.commit();
    return io::status_ok;
  });
}

}  // namespace db
