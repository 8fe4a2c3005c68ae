// The command lines of vorix-db and vorix-db merge: options read and checked before the deck is
// read, the three steps of a run, and every failure as one line on standard error with its exit
// status.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "db/body.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/merge.h"
#include "db/method.h"
#include "db/pool.h"
#include "db/program.h"
#include "db/usage.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/text.h"
#include "quadrature/quadrature.h"
#include "report/whole_file.h"

namespace db {

namespace {

// The first argument that looks like an option and is none of the program's, with the nearest
// of its options when one is close: "unknown option --pich (did you mean --pitch?)". Values of
// options that take one are passed over; "-", what follows "--" and negative numbers are no
// options.
std::optional<std::string> unknown_option(const CLI::App& app, int argc, char** argv) {
  std::map<std::string, bool, std::less<>> takes_value;  // "--pitch", "-o"
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& l : opt->get_lnames())
      takes_value["--" + l] = opt->get_items_expected_max() > 0;
    for (const std::string& n : opt->get_snames())
      takes_value["-" + n] = opt->get_items_expected_max() > 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-' || (a[1] >= '0' && a[1] <= '9') || a[1] == '.') continue;
    const std::string_view name = a.substr(0, a.find('='));
    if (const auto it = takes_value.find(name); it != takes_value.end()) {
      if (it->second && name.size() == a.size()) ++i;  // its value
      continue;
    }
    if (a[1] != '-' && takes_value.count(a.substr(0, 2)) > 0) continue;  // -oFILE
    std::vector<std::string_view> names;
    for (const auto& [n, v] : takes_value) names.push_back(n);
    std::string m = "unknown option " + std::string(name);
    if (const auto [best, d] = io::nearest(name, names);
        d <= 2 && 2 * static_cast<std::size_t>(d) < best.size())
      m += " (did you mean " + std::string(best) + "?)";
    return m;
  }
  return std::nullopt;
}

// A CLI11 failure as one line: an unknown option by name, or CLI11's message, and a pointer to
// the usage. Line ends within it come from an argument and are shown escaped where the message is
// written.
UsageError usage_error(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv,
                       const char* program) {
  std::string m = e.what();
  if (const auto unknown = unknown_option(app, argc, argv)) m = *unknown;
  while (!m.empty() && (m.back() == ' ' || m.back() == '\n')) m.pop_back();
  return UsageError(m + " (" + program + " --help shows the usage)");
}

// What --version prints: the version and the source revision of the build.
std::string version_text() { return "vorix-db " + build_id(); }

// Runs `body` and turns every failure into its message and status.
template <class F>
int guarded(std::ostream& err, F&& body) {
  const auto fail = [&err](int status, const std::string& m) {
    err << "vorix-db: " << io::escaped(m) << '\n' << std::flush;
    return status;
  };
  try {
    return body();
  } catch (const DeckWarned& e) {
    for (const std::string& line : e.lines()) err << "vorix-db: " << io::escaped(line) << '\n';
    err << std::flush;
    return io::status_deck;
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

namespace {

// The options that a database and a trim table share: the lists, the threads, the shard, the
// outputs and the flags of a run; added to an app and read into the Options after parsing.
struct Common {
  static constexpr const char* flags[7] = {"--mach", "--gamma", "--cg-x", "--cg-y",
                                           "--cg-z", "--pitch", "--yaw"};
  std::string texts[7], jobs, shard;
  CLI::Option* given[7] = {};
  CLI::Option *o_jobs = nullptr, *o_shard = nullptr;

  // The options, every list but pitch when `pitch` is false.
  void add(CLI::App& app, Options& o, bool pitch) {
    const char* help[7] = {"Mach numbers (replace the deck's)",
                           "specific heat ratios",
                           "centre of gravity x from the nose [m] (replace the deck's)",
                           "centre of gravity y [m]",
                           "centre of gravity z [m]",
                           "pitch angles [deg]",
                           "yaw angles [deg]"};
    for (int i = 0; i < 7; ++i)
      if (i != 5 || pitch)
        given[i] = app.add_option(flags[i], texts[i], help[i])->type_name("LIST");
    o_jobs =
        app.add_option("--jobs", jobs, "worker threads (default: every CPU the process may use)")
            ->type_name("N");
    o_shard = app.add_option("--shard", shard, "compute only the cases k with k mod N = I-1")
                  ->type_name("I/N");
    app.add_flag("--quiet", o.quiet,
                 "no progress on standard error, nor the run's size and time before it starts");
    app.add_flag("--allow-warnings", o.allow_warnings,
                 "run a deck that warns (refused by default), its warnings written into the table "
                 "(column deck_warnings)");
    app.add_flag("--force", o.force,
                 "run a grid above the limits (10^8 cases or 100 GB of table), or more --jobs "
                 "than the process has CPUs");
    app.add_flag("--dry-run", o.dry_run,
                 "print the plan (cases, size and time of the run) and stop, writing nothing");
    app.add_option("-o", o.output, "write the table to FILE (default: standard output)")
        ->type_name("FILE");
  }

  void read(Options& o) const {
    std::vector<double>* lists[7] = {&o.mach, &o.gamma, &o.cg_x, &o.cg_y,
                                     &o.cg_z, &o.pitch, &o.yaw};
    for (int i = 0; i < 7; ++i)
      if (given[i] && given[i]->count() > 0) *lists[i] = parse_list(texts[i], flags[i]);
    check_machs(o.mach, "--mach");
    check_gammas(o.gamma, "--gamma");
    if (o_jobs->count() > 0) o.jobs = static_cast<unsigned>(parse_count(jobs, "--jobs", 1, 4096));
    if (o_shard->count() > 0) o.shard = parse_shard(shard);
  }
};

void deck_operand(CLI::App& app, Options& o) {
  app.add_option("DECK", o.deck, "the input deck, - for standard input")
      ->type_name("FILE")
      ->required();
}

// Parses `app`; false when it asked for --help or --version, printed on `out`.
bool parsed(CLI::App& app, int argc, char** argv, std::ostream& out, const char* program) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    app.exit(e, out);  // --help, --version
    return false;
  } catch (const CLI::ParseError& e) {
    throw usage_error(e, app, argc, argv, program);
  }
  return true;
}

}  // namespace

std::optional<Options> parse_db(int argc, char** argv, std::ostream& out) {
  CLI::App app{
      "vorix-db: Newtonian and modified Newtonian coefficients of the deck's body over a grid of "
      "Mach numbers, gammas, centres of gravity and attitudes, as one CSV table on standard "
      "output.",
      "vorix-db"};
  app.set_version_flag("--version", version_text());
  std::string method = "exact", seed, trials, vtk;
  Options o;
  Common common;
  common.add(app, o, true);
  app.add_option("--method", method, "exact (deterministic, default) or mc (Monte Carlo)")
      ->type_name("exact|mc");
  CLI::Option* o_seed =
      app.add_option("--seed", seed, "64-bit seed of the Monte Carlo streams (default: the clock)")
          ->type_name("S");
  CLI::Option* o_trials =
      app.add_option("--trials", trials, "Monte Carlo trials (default: the deck's)")
          ->type_name("N");
  app.add_flag("--derivatives", o.derivatives,
               "also the stability and damping derivatives with respect to pitch, yaw and the "
               "reduced rates p, q, r, each with its error (columns d<NAME>_dpitch ... _err)");
  CLI::Option* o_vtk =
      app.add_option("--vtk", vtk,
                     "also write the body's surface at the case's attitude as a legacy VTK file "
                     "(one case only)")
          ->type_name("FILE.vtk");
  deck_operand(app, o);
  app.footer(
      "A LIST is comma-separated values and ranges start:stop:step. vorix-db trim DECK finds the "
      "trim points; vorix-db merge -o OUT PART... joins shard outputs.");
  if (!parsed(app, argc, argv, out, "vorix-db")) return std::nullopt;

  o.method = parse_method(method, "--method");
  common.read(o);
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

std::optional<Options> parse_trim(int argc, char** argv, std::ostream& out) {
  CLI::App app{
      "vorix-db trim: every pitch where the pitching moment about the centre of gravity is 0, with "
      "its stability, for every combination of Mach number, gamma, centre of gravity and yaw, as "
      "one CSV table on standard output.",
      "vorix-db trim"};
  app.set_version_flag("--version", version_text());
  std::string method = "exact", range = "-180:180";
  Options o;
  Common common;
  common.add(app, o, false);
  app.add_option("--pitch-range", range, "the pitch range searched [deg] (default -180:180)")
      ->type_name("A:B");
  app.add_option("--method", method, "exact (deterministic, the only method of the search)")
      ->type_name("exact");
  // The pitch is what the search finds: a list of it is refused by name.
  std::string pitch;
  CLI::Option* o_pitch = app.add_option("--pitch", pitch)->group("");
  deck_operand(app, o);
  app.footer(
      "A LIST is comma-separated values and ranges start:stop:step. One row per trim point; a "
      "combination without one gets a row with empty trim fields.");
  if (!parsed(app, argc, argv, out, "vorix-db trim")) return std::nullopt;

  if (o_pitch->count() > 0)
    throw UsageError(
        "--pitch: vorix-db trim searches the pitch; give the range it searches with "
        "--pitch-range A:B");
  if (method == "mc")
    throw UsageError(
        "--method mc: the trim search is deterministic (it refines each root with the exact "
        "derivative); trim takes --method exact only");
  o.method = parse_method(method, "--method");
  common.read(o);
  o.trim = parse_pitch_range(range, "--pitch-range");
  return o;
}

namespace {

// A run of vorix-db or of vorix-db trim from its options: the plan, printed for a dry run, or run.
int plan_and_run(const std::optional<Options>& o, std::ostream& err) {
  if (!o) return io::status_ok;
  const Plan plan = plan_db(*o, err);
  if (o->dry_run) {
    std::cout << describe(plan) << std::flush;
    if (!std::cout) throw report::OutputError("cannot write standard output");
    return io::status_ok;
  }
  run_db(plan, err);
  return io::status_ok;
}

}  // namespace

int main_db(int argc, char** argv, std::ostream& err) {
  return guarded(err, [&]() -> int {
    say_on_signal(0, "");
    return plan_and_run(parse_db(argc, argv, std::cout), err);
  });
}

int main_trim(int argc, char** argv, std::ostream& err) {
  return guarded(err, [&]() -> int {
    say_on_signal(0, "");
    return plan_and_run(parse_trim(argc, argv, std::cout), err);
  });
}

namespace {

// The parts, each open while the merge reads them in step.
class OpenParts {
 public:
  explicit OpenParts(const std::vector<std::string>& names) {
    // A merge of many shards holds many files open at once: the soft limit goes up to the hard.
    rlimit lim{};
    const rlim_t need = static_cast<rlim_t>(names.size()) + 32;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        lim.rlim_cur < need) {
      lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : std::min(need, lim.rlim_max);
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    for (const std::string& name : names) {
      const int fd = name == "-" ? dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      const std::string shown = name == "-" ? std::string("standard input") : "'" + name + "'";
      if (fd < 0) {
        const int e = errno;
        std::string m = "cannot open the part " + shown + ": " + std::strerror(e);
        if (e == EMFILE)
          m += " (a merge holds every part open: " + std::to_string(names.size()) +
               " parts; ulimit -n raises the limit)";
        throw io::DeckError(m);
      }
      files_.push_back({name == "-" ? std::string("standard input") : name, fd});
      ids_.push_back(file_id(fd));
      for (std::size_t j = 0; j + 1 < ids_.size(); ++j)
        if (same_file(ids_.back(), ids_[j]))
          throw UsageError(files_.back().name + ": given twice (the same file as " +
                           files_[j].name + ")");
    }
  }
  ~OpenParts() {
    for (const PartFile& f : files_) ::close(f.fd);
  }
  OpenParts(const OpenParts&) = delete;
  OpenParts& operator=(const OpenParts&) = delete;
  const std::vector<PartFile>& files() const { return files_; }
  const std::vector<std::optional<FileId>>& ids() const { return ids_; }

 private:
  std::vector<PartFile> files_;
  std::vector<std::optional<FileId>> ids_;
};

}  // namespace

int main_merge(int argc, char** argv, std::ostream& err) {
  return guarded(err, [&]() -> int {
    say_on_signal(0, "");
    CLI::App app{"vorix-db merge: joins the shard parts of one run into the single run's table.",
                 "vorix-db merge"};
    app.set_version_flag("--version", version_text());
    std::string output;
    std::vector<std::string> parts;
    app.add_option("-o", output, "the merged table, - for standard output")
        ->type_name("OUT")
        ->required();
    app.add_option("PART", parts, "shard outputs (vorix-db --shard I/N)")
        ->type_name("FILE")
        ->required();
    try {
      app.parse(argc, argv);
    } catch (const CLI::Success& e) {
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      throw usage_error(e, app, argc, argv, "vorix-db merge");
    }
    const OpenParts open(parts);
    // The output is never one of the parts, by what it is rather than by name.
    const std::optional<FileId> out_id = output == "-" ? file_id(STDOUT_FILENO) : output_id(output);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (same_file(out_id, open.ids()[i]))
        throw UsageError(
            (output == "-" ? std::string("-o - (standard output)") : "-o '" + output + "'") +
            " is the same file as the part '" + parts[i] +
            "': an output never replaces an input (write it to another file)");
    report::WholeFile dest(output_of(output));
    const report::Target& t = dest.target();
    const std::string outcome =
        t.kind == report::Target::Kind::file
            ? "'" + t.name + "' not written"
            : "the table on " +
                  (t.kind == report::Target::Kind::descriptor ? t.name : "'" + t.name + "'") +
                  " is incomplete";
    merge_parts(open.files(), dest.out(), outcome);
    dest.commit();
    return io::status_ok;
  });
}

int main_program(int argc, char** argv, std::ostream& err) {
  if (argc > 1 && std::strcmp(argv[1], "merge") == 0) return main_merge(argc - 1, argv + 1, err);
  if (argc > 1 && std::strcmp(argv[1], "trim") == 0) return main_trim(argc - 1, argv + 1, err);
  return main_db(argc, argv, err);
}

}  // namespace db
