// The command lines of vorix-db and vorix-db merge: options, the deck, warnings, the run, and
// every failure as one line on standard error with its exit status.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "db/db.h"
#include "io/io.h"
#include "quadrature/quadrature.h"
#include "vtk/vtkout.h"

namespace db {

namespace {

// A file read whole; "-" is standard input. Throws UsageError-like failures as DeckError.
std::string read_whole(const std::string& path, const char* what) {
  const bool std_in = path == "-";
  const int fd = std_in ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string name = std_in ? std::string("standard input") : "'" + path + "'";
  if (fd < 0)
    throw io::DeckError(std::string("cannot open the ") + what + " " + name + ": " +
                        std::strerror(errno));
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int e = errno;
      if (!std_in) ::close(fd);
      throw io::DeckError(std::string("cannot read the ") + what + " " + name + ": " +
                          std::strerror(e));
    }
  }
  if (!std_in) ::close(fd);
  return text;
}

// A CLI11 failure as one line: its message and a pointer to the usage. Line ends within it come
// from an argument and are shown escaped.
int usage_failure(const CLI::ParseError& e, std::ostream& err) {
  std::string m = e.what();
  while (!m.empty() && (m.back() == ' ' || m.back() == '\n')) m.pop_back();
  err << "vorix-db: " << io::escaped(m) << " (vorix-db --help shows the usage)\n";
  return io::status_usage;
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

int main_db(int argc, char** argv, std::ostream& err) {
  CLI::App app{
      "vorix-db: Newtonian and modified Newtonian coefficients of the deck's body over a grid of "
      "Mach numbers, gammas and attitudes, as one CSV table on standard output.",
      "vorix-db"};
  app.set_version_flag("--version", "vorix-db " + std::string(io::version()));
  std::string mach, gamma, pitch, yaw, method = "exact", seed, trials, jobs, shard, output, deck,
                                       vtk;
  bool quiet = false;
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
  app.add_flag("--quiet", quiet, "no progress on standard error");
  app.add_option("-o", output, "write the table to FILE (default: standard output)")
      ->type_name("FILE");
  CLI::Option* o_vtk =
      app.add_option("--vtk", vtk,
                     "also write the body's surface at the case's attitude as a legacy VTK file "
                     "(one case only)")
          ->type_name("FILE.vtk");
  app.add_option("DECK", deck, "the input deck, - for standard input")
      ->type_name("FILE")
      ->required();
  app.footer(
      "A LIST is comma-separated values and ranges start:stop:step. vorix-db merge -o OUT "
      "PART... joins shard outputs.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version: standard output, status 0
  } catch (const CLI::ParseError& e) {
    return usage_failure(e, err);
  }

  return guarded(err, [&] {
    // Every flag is checked before the deck is read.
    Method m = Method::exact;
    if (method == "mc")
      m = Method::mc;
    else if (method != "exact")
      throw UsageError("--method: '" + method + "' is not exact or mc");
    Grid grid;
    std::vector<double> lists[4];
    const std::string* texts[4] = {&mach, &gamma, &pitch, &yaw};
    const CLI::Option* given[4] = {o_mach, o_gamma, o_pitch, o_yaw};
    const char* flags[4] = {"--mach", "--gamma", "--pitch", "--yaw"};
    for (int i = 0; i < 4; ++i)
      if (given[i]->count() > 0) lists[i] = parse_list(*texts[i], flags[i]);
    for (double v : lists[0])
      if (!(v > 0))
        throw UsageError("--mach: a Mach number must be above 0, not " + std::to_string(v));
    for (double v : lists[1])
      if (!(v > 1))
        throw UsageError("--gamma: a specific heat ratio must be above 1, not " +
                         std::to_string(v));
    const unsigned njobs = o_jobs->count() == 0
                               ? usable_cpus()
                               : static_cast<unsigned>(parse_count(jobs, "--jobs", 1, 4096));
    const bool sharded = o_shard->count() > 0;
    const Shard sh = sharded ? parse_shard(shard) : Shard{};
    std::optional<std::uint64_t> fixed_seed;
    if (o_seed->count() > 0)
      fixed_seed = parse_count(seed, "--seed", 0, std::numeric_limits<std::uint64_t>::max());
    std::optional<int> ntrial;
    if (o_trials->count() > 0)
      ntrial = static_cast<int>(parse_count(trials, "--trials", 1, 0x7fffffff));
    if (m == Method::mc && sharded && !fixed_seed)
      throw UsageError(
          "--shard with --method mc needs --seed S: every shard must draw from the same seed");

    const std::string text = read_whole(deck, "deck");
    const Body body = read_body(text, deck == "-" ? "standard input" : deck,
                                io::Warnings{"vorix-db", &err}, lists[0].empty());
    const vorix::Conditions& c = body.cond;
    grid.mach = lists[0].empty() ? std::vector<double>{c.mach} : lists[0];
    grid.gamma = lists[1].empty() ? std::vector<double>{c.gamma} : lists[1];
    grid.pitch = lists[2].empty() ? std::vector<double>{c.pitch_deg} : lists[2];
    grid.yaw = lists[3].empty() ? std::vector<double>{c.yaw_deg} : lists[3];
    const std::uint64_t cases = grid.size();
    if (o_vtk->count() > 0 && cases != 1)
      throw UsageError("--vtk draws one case, and the grid has " + std::to_string(cases) +
                       ": give one value to each of --mach, --gamma, --pitch and --yaw");

    const int trials_used = m == Method::mc ? ntrial.value_or(c.ntrial) : 0;
    if (m == Method::mc && trials_used < 1)
      throw io::InputError("the deck gives " + std::to_string(c.ntrial) +
                           " trials: --method mc needs at least 1 (or --trials N)");
    // A body the deterministic method cannot integrate fails on its first case, before anything
    // is written; the output is created before the long part, so that a path that cannot be
    // written fails at once.
    if (m == Method::exact && sh.rows(cases) > 0) exact_values(body, grid.at(sh.case_of(0)));
    Destination dest(output);

    if (m == Method::exact && (fixed_seed || ntrial))
      err << "vorix-db: warning: --seed and --trials apply to --method mc only; ignored\n";
    std::optional<std::uint64_t> row_seed;
    if (m == Method::mc) {
      row_seed = fixed_seed ? *fixed_seed : vorix::clock_seed();
      if (!fixed_seed)
        err << "vorix-db: seed " << *row_seed << " (--seed " << *row_seed << " repeats this run)\n";
      if (trials_used < 2)
        err << "vorix-db: warning: 1 trial gives no error estimate: the _err columns are "
               "empty (give at least 2 trials)\n";
    }
    // The deck's own Mach number is checked, with a warning, as the deck is read.
    bool subsonic = false;
    for (double v : lists[0]) subsonic = subsonic || !(v > 1);
    if (subsonic)
      err << "vorix-db: warning: --mach: cases with a Mach number not above 1 leave cp0_half and "
             "the mn_ columns empty: the normal-shock stagnation pressure needs a supersonic "
             "stream\n";
    err << std::flush;

    std::optional<MonteCarlo> mc;
    if (m == Method::mc) mc.emplace(body, trials_used, *row_seed);
    std::string part;
    if (sharded) {
      Provenance p;
      p.deck = body.digest;
      p.grid = grid.digest();
      p.cases = cases;
      p.method = m;
      p.trials = trials_used;
      p.seed = row_seed;
      p.shard = sh;
      part = p.text();
    }
    Job job;
    job.body = &body;
    job.grid = std::move(grid);
    job.shard = sh;
    job.method = m;
    job.mc = mc ? &*mc : nullptr;
    job.seed = row_seed;
    job.part = sharded ? &part : nullptr;
    job.jobs = njobs;
    job.quiet = quiet;
    dest.out().write(header(sharded));
    run_job(job, dest.out());
    if (o_vtk->count() > 0) {
      const Point p = job.grid.at(0);
      vtkout::write_surface(body.table, io::radians(p.pitch_deg), io::radians(p.yaw_deg), vtk);
    }
    dest.commit();
    return 0;
  });
}

int main_merge(int argc, char** argv, std::ostream& err) {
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
    return usage_failure(e, err);
  }
  return guarded(err, [&] {
    std::vector<std::string> texts;
    for (const std::string& p : parts) texts.push_back(read_whole(p, "part"));
    std::string merged;
    merge_parts(parts, texts, merged);
    Destination dest(output);
    dest.out().write(merged);
    dest.commit();
    return 0;
  });
}

}  // namespace db
