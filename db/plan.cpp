// The plan of a vorix-db run, made and checked before anything is written, and the run itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "aero/seed.h"
#include "db/body.h"
#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/pool.h"
#include "db/program.h"
#include "db/provenance.h"
#include "db/row.h"
#include "db/usage.h"
#include "db/values.h"
#include "io/angles.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/fpmode.h"
#include "io/text.h"
#include "io/warnings.h"
#include "quadrature/trim.h"
#include "report/whole_file.h"
#include "vtk/vtkout.h"

namespace db {

std::optional<FileId> file_id(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, S_ISCHR(st.st_mode)};
}

std::optional<FileId> output_id(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, S_ISCHR(st.st_mode)};
}

bool same_file(const std::optional<FileId>& a, const std::optional<FileId>& b) {
  return a && b && a->dev == b->dev && a->ino == b->ino && !a->shared;
}

std::string read_input(const std::string& path, const char* what, std::optional<FileId>* id) {
  const bool std_in = path == "-";
  const int fd = std_in ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string name = std_in ? std::string("standard input") : "'" + path + "'";
  if (fd < 0)
    throw io::DeckError(std::string("cannot open the ") + what + " " + name + ": " +
                        std::strerror(errno));
  if (id) *id = file_id(fd);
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

report::Target output_of(const std::string& path) {
  return path.empty() || path == "-" ? report::standard_output() : report::output_target(path);
}

TableKind kind_of(const Plan& plan) {
  return plan.trim          ? TableKind::trim
         : plan.derivatives ? TableKind::derivatives
                            : TableKind::values;
}

namespace {

// The warnings a deck gave, one "vorix-db: warning: TEXT" line each, as their texts.
std::vector<std::string> warnings_of(const std::string& lines) {
  static constexpr std::string_view prefix = "vorix-db: warning: ";
  std::vector<std::string> w;
  std::istringstream in(lines);
  for (std::string l; std::getline(in, l);)
    w.push_back(l.rfind(prefix, 0) == 0 ? l.substr(prefix.size()) : l);
  return w;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// How a message names the table's output.
std::string table_name(const std::string& output) {
  return output.empty() || output == "-" ? std::string("standard output (the table)")
                                         : "-o " + quoted(output);
}

// Outputs never replace an input nor each other: the deck, the table and the surface are compared
// by what they are (device and inode, every link followed), not by name; then the targets.
void check_outputs(const Options& o, const std::string& deck_name,
                   const std::optional<FileId>& deck_id, Plan& plan) {
  const bool std_out = o.output.empty() || o.output == "-";
  const std::optional<FileId> table = std_out ? file_id(STDOUT_FILENO) : output_id(o.output);
  const std::string deck = o.deck == "-" ? "on " + deck_name : quoted(deck_name);
  const std::string never = ": an output never replaces an input (write it to another file)";
  if (same_file(table, deck_id))
    throw UsageError(table_name(o.output) + " is the same file as the deck " + deck + never);
  std::optional<FileId> surface;
  if (o.vtk) {
    surface = output_id(*o.vtk);
    if (same_file(surface, deck_id))
      throw UsageError("--vtk " + quoted(*o.vtk) + " is the same file as the deck " + deck + never);
  }
  const std::string apart = ": each output needs a file of its own";
  if (o.vtk && same_file(surface, table))
    throw UsageError("--vtk " + quoted(*o.vtk) + " and " + table_name(o.output) +
                     " are the same file" + apart);
  // Outputs that cannot be written or replaced fail here, before the long part; two names of a
  // file that does not exist yet meet at its resolved path.
  plan.table = output_of(o.output);
  if (o.vtk) {
    plan.vtk = report::output_target(*o.vtk);
    if (plan.vtk->kind == report::Target::Kind::file &&
        plan.table.kind == report::Target::Kind::file && plan.vtk->path == plan.table.path)
      throw UsageError("--vtk " + quoted(*o.vtk) + " and " + table_name(o.output) +
                       " are the same file" + apart);
  }
}

// Counts and sizes for people: 12, 950 kB, 4.8 GB.
std::string bytes_text(double b) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  int u = 0;
  while (b >= 999.5 && u < 6) {
    b /= 1000;
    ++u;
  }
  return io::show(b, b < 10 ? 2 : 3) + " " + units[u];
}

// "about 12 s", "under 0.1 s".
std::string seconds_text(double s) {
  if (s < 0.1) return "under 0.1 s";
  if (s < 60) return "about " + io::show(s, 2) + " s";
  if (s < 3600) return "about " + io::show(s / 60, 2) + " min";
  if (s < 86400 * 2) return "about " + io::show(s / 3600, 2) + " h";
  if (s < 86400 * 365) return "about " + io::show(s / 86400, 2) + " days";
  return "about " + io::show(s / (86400 * 365.25), 2) + " years";
}

std::string grid_text(const Plan& plan) {
  const Grid& g = plan.grid;
  const auto n = [](const std::vector<double>& l) { return std::to_string(l.size()); };
  // The centres of gravity only when the grid has more than one.
  const std::string cg = g.centres() > 1 ? std::to_string(g.centres()) + " cg x " : "";
  // A trim table's pitch is its range.
  const std::string pitch = plan.trim ? "" : n(g.pitch) + " pitch x ";
  return n(g.mach) + " Mach x " + n(g.gamma) + " gamma x " + cg + pitch + n(g.yaw) + " yaw";
}

std::string count_text(std::uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string cases_text(const Plan& plan) {
  const std::uint64_t all = plan.grid.size();
  const char* what = plan.trim ? "combination" : "case";
  std::string range;
  if (plan.trim) range = ", pitch " + io::show((*plan.trim)[0]) + ":" + io::show((*plan.trim)[1]);
  if (plan.shard)
    return "shard " + std::to_string(plan.shard->index) + "/" + std::to_string(plan.shard->count) +
           ": " + std::to_string(plan.rows) + " of " + count_text(all, what) + " (" +
           grid_text(plan) + range + ")";
  return count_text(all, what) + " (" + grid_text(plan) + range + ")";
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Cases of the run sampled for the size and time of the exact method, spread over it.
constexpr std::uint64_t sampled_cases = 8;

// The size of the table and the time of the run, from a few cases: the exact method integrates
// them (which also refuses a body it cannot integrate before anything is written); the Monte Carlo
// method runs one trial with at most 2048 samples per block, for its cost per sample.
void estimate_trim(Plan& plan) {
  const Shard sh = plan.shard.value_or(Shard{});
  const geoms::Table& t = plan.body.table;
  double bytes = 0, seconds = 0;
  std::uint64_t n = 0;
  std::string rows;
  // Fewer combinations than cases are sampled: a search costs some 40 integrations.
  const std::uint64_t sampled = std::min<std::uint64_t>(3, plan.rows);
  for (std::uint64_t i = 0; i < sampled; ++i) {
    const std::uint64_t r = sampled == 1 ? 0 : (plan.rows - 1) / (sampled - 1) * i;
    const std::uint64_t k = sh.case_of(r);
    const Point p = plan.grid.at(k);
    quad::TrimCase c;
    c.yaw_deg = p.yaw_deg;
    c.cg = p.cg;
    c.pitch_lo_deg = (*plan.trim)[0];
    c.pitch_hi_deg = (*plan.trim)[1];
    const auto start = std::chrono::steady_clock::now();
    const std::vector<quad::TrimPoint> points = quad::trim_points(t, c);
    seconds += since(start);
    rows.clear();
    const RowInfo info{k, p, t.area_ref, t.len_ref, Method::exact, std::nullopt};
    if (points.empty()) append_trim_row(rows, info, nullptr, plan.tail);
    for (std::size_t j = 0; j < points.size(); ++j)
      append_trim_row(rows, info, &points[j], plan.tail, j, j + 1 == points.size());
    bytes += static_cast<double>(rows.size());
    ++n;
  }
  if (n == 0) return;
  const double combinations = static_cast<double>(plan.rows);
  plan.table_bytes =
      static_cast<double>(
          header(!plan.tail.warnings.empty(), plan.shard.has_value(), TableKind::trim).size()) +
      combinations * bytes / static_cast<double>(n);
  // A search serves every Mach number and gamma of its yaw and centre of gravity.
  const double searches =
      std::min(combinations, static_cast<double>(plan.grid.centres() * plan.grid.yaw.size()));
  plan.seconds = searches * seconds / static_cast<double>(n) /
                 std::min(static_cast<double>(plan.jobs), combinations);
}

void estimate(Plan& plan) {
  if (plan.trim) return estimate_trim(plan);
  const bool mc = plan.method == Method::mc;
  const Shard sh = plan.shard.value_or(Shard{});
  const bool part = plan.shard.has_value();
  double bytes = 0, seconds = 0;
  std::uint64_t n = 0;
  std::string row;
  Values placeholder;
  // Values of full length, as a Monte Carlo run writes them.
  placeholder.aeroc.fill(-0.12345678901234568);
  placeholder.area = placeholder.area_yz = 12.345678901234567;
  placeholder.err.fill(1.2345678901234567e-05);
  placeholder.has_err = plan.trials >= 2;
  placeholder.has_deriv = plan.derivatives;
  placeholder.deriv.fill(-0.12345678901234568);
  placeholder.deriv_err.fill(1.2345678901234567e-05);
  for (std::uint64_t i = 0; i < std::min(sampled_cases, plan.rows); ++i) {
    const std::uint64_t r =
        plan.rows <= sampled_cases ? i : (plan.rows - 1) / (sampled_cases - 1) * i;
    const std::uint64_t k = sh.case_of(r);
    const Point p = plan.grid.at(k);
    Values v = placeholder;
    if (!mc) {
      const auto t = std::chrono::steady_clock::now();
      v = exact_values(plan.body, p, plan.derivatives);
      // The first call makes the thread's storage.
      if (i > 0) seconds += since(t);
    }
    row.clear();
    const geoms::Table& t = plan.body.table;
    append_row(row, RowInfo{k, p, t.area_ref, t.len_ref, plan.method, plan.seed}, v, plan.tail);
    bytes += static_cast<double>(row.size());
    ++n;
  }
  if (n == 0) return;
  const double rows = static_cast<double>(plan.rows);
  plan.table_bytes =
      static_cast<double>(header(!plan.tail.warnings.empty(), part, kind_of(plan)).size()) +
      rows * bytes / static_cast<double>(n);
  // The cases, or the Monte Carlo chunks, spread over the threads; the rows that take another
  // row's integration cost next to nothing.
  double units = rows;
  const double own = own_rows(plan.grid, sh, plan.method);
  if (!mc) {
    if (n > 1) plan.seconds = own * seconds / static_cast<double>(n - 1);
  } else {
    Body small = plan.body;
    double samples = 0, small_samples = 0;
    for (int b = 1; b <= small.table.nblk; ++b) {
      int& c = small.cond.nsmpb[static_cast<std::size_t>(b)];
      samples += c;
      c = std::min(c, 2048);
      small_samples += c;
    }
    const MonteCarlo one(small, 1, 1, plan.derivatives);
    Partial out;
    const io::FlushToZero fp_mode;
    one.run_chunk(0, plan.grid.at(sh.case_of(0)), 0, out);  // warms the storage
    const auto t = std::chrono::steady_clock::now();
    one.run_chunk(1, plan.grid.at(sh.case_of(0)), 0, out);
    const double per_sample = since(t) / std::max(small_samples, 1.0);
    plan.seconds = own * plan.trials * samples * per_sample;
    units *= MonteCarlo(plan.body, plan.trials, 1).chunks();
  }
  plan.seconds /= std::min(static_cast<double>(plan.jobs), units);
}

}  // namespace

std::string statement(const Plan& plan) {
  std::string s = cases_text(plan) + ", a table of about " + bytes_text(plan.table_bytes);
  if (plan.seconds > 0)
    s += ", " + seconds_text(plan.seconds) + " on " + std::to_string(plan.jobs) +
         (plan.jobs == 1 ? " thread" : " threads");
  return s;
}

std::string describe(const Plan& plan) {
  const auto target = [](const report::Target& t) {
    return t.kind == report::Target::Kind::descriptor && t.fd == STDOUT_FILENO ? t.name
                                                                               : quoted(t.name);
  };
  std::string s = "vorix-db: the plan of the run (--dry-run: nothing computed or written)\n";
  s += "deck:      " + plan.deck + ", " + std::to_string(plan.body.table.nblk) + " blocks\n";
  s += "cases:     " + cases_text(plan) + "\n";
  s += "method:    " + std::string(plan.method == Method::exact ? "exact" : "mc");
  if (plan.method == Method::mc)
    s += ", " + std::to_string(plan.trials) + " trials, seed " + std::to_string(*plan.seed);
  if (plan.derivatives) s += ", with the derivatives";
  if (plan.trim) s += ", the trim search";
  s += "\n";
  s += "threads:   " + std::to_string(plan.jobs) + "\n";
  s += "table:     " + target(plan.table) + ", about " + bytes_text(plan.table_bytes) + "\n";
  if (plan.vtk) s += "surface:   " + target(*plan.vtk) + "\n";
  s += "time:      " + (plan.seconds > 0 ? seconds_text(plan.seconds) : "not measured") + "\n";
  s += std::string("limits:    ") +
       (plan.over_limit ? "above 10^8 cases or 100 GB of table: only --force runs it"
                        : "within 10^8 cases and 100 GB of table") +
       "\n";
  for (const std::string& note : plan.notes) s += note + "\n";
  return s;
}

Plan plan_db(const Options& o, std::ostream& err) {
  Plan plan;
  plan.deck = o.deck == "-" ? "standard input" : o.deck;
  std::optional<FileId> deck_id;
  const std::string text = read_input(o.deck, "deck", &deck_id);
  check_outputs(o, plan.deck, deck_id, plan);
  // The deck's warnings are kept: a deck that warns is refused unless they are allowed, and
  // then they are shown and go into the table. A deck that fails shows them before its failure.
  std::ostringstream warned;
  try {
    plan.body = read_body(text, plan.deck, io::Warnings{"vorix-db", &warned}, o.mach.empty());
  } catch (...) {
    err << warned.str() << std::flush;
    throw;
  }
  plan.deck_warnings = warnings_of(warned.str());
  if (!plan.deck_warnings.empty() && !o.allow_warnings) throw DeckWarned(plan.deck_warnings);
  // Allowed, they are shown as the deck has been read, before anything else can fail.
  err << warned.str() << std::flush;
  if (!plan.deck_warnings.empty()) plan.tail.warnings = warnings_field(plan.deck_warnings);
  plan_cases(o, plan);
  plan.over_limit =
      static_cast<double>(plan.rows) > max_cases || plan.table_bytes > max_table_bytes;
  if (plan.over_limit && !o.force && !o.dry_run)
    throw UsageError(cases_text(plan) + " make a table of about " + bytes_text(plan.table_bytes) +
                     ": above the limit of 10^8 cases or 100 GB of table (--force runs it, "
                     "--shard I/N splits it, --dry-run shows the plan)");
  return plan;
}

void plan_cases(const Options& o, Plan& plan) {
  const Body& body = plan.body;
  const vorix::Conditions& c = body.cond;
  const auto or_deck = [](const std::vector<double>& l, double deck) {
    return l.empty() ? std::vector<double>{deck} : l;
  };
  plan.grid.mach = or_deck(o.mach, c.mach);
  plan.grid.gamma = or_deck(o.gamma, c.gamma);
  plan.grid.cg_x = or_deck(o.cg_x, c.cg[0]);
  plan.grid.cg_y = or_deck(o.cg_y, c.cg[1]);
  plan.grid.cg_z = or_deck(o.cg_z, c.cg[2]);
  plan.trim = o.trim;
  // A trim table searches the pitch: its grid's pitch list holds the lower end of the range.
  plan.grid.pitch = o.trim ? std::vector<double>{(*o.trim)[0]} : or_deck(o.pitch, c.pitch_deg);
  plan.grid.yaw = or_deck(o.yaw, c.yaw_deg);
  const std::uint64_t cases = plan.grid.size();
  if (o.vtk && cases != 1)
    throw UsageError("--vtk draws one case, and the grid has " + std::to_string(cases) +
                     ": give one value to each of --mach, --gamma, --cg-x, --cg-y, --cg-z, --pitch "
                     "and --yaw");
  plan.shard = o.shard;
  const Shard sh = o.shard.value_or(Shard{});
  plan.rows = sh.rows(cases);
  plan.method = o.method;
  plan.derivatives = o.derivatives;
  const bool mc = o.method == Method::mc;
  plan.trials = mc ? o.trials.value_or(c.ntrial) : 0;
  if (mc && plan.trials < 1)
    throw io::InputError("the deck gives " + std::to_string(c.ntrial) +
                         " trials: --method mc needs at least 1 (or --trials N)");
  plan.quiet = o.quiet;
  // As many threads as CPUs the process may use: more only make the run slower.
  const unsigned cpus = usable_cpus();
  plan.jobs = o.jobs > 0 ? o.jobs : cpus;
  if (o.jobs > cpus && !o.force) {
    plan.jobs = cpus;
    plan.notes.push_back("warning: --jobs " + std::to_string(o.jobs) + ": the process may use " +
                         std::to_string(cpus) + " CPUs, and runs " + std::to_string(cpus) +
                         " worker threads (--force runs " + std::to_string(o.jobs) + ")");
  }

  if (!mc && (o.seed || o.trials))
    plan.notes.push_back("warning: --seed and --trials apply to --method mc only; ignored");
  if (mc) {
    plan.seed = o.seed ? *o.seed : vorix::clock_seed();
    if (!o.seed)
      plan.notes.push_back("seed " + std::to_string(*plan.seed) + " (--seed " +
                           std::to_string(*plan.seed) + " repeats this run)");
    if (plan.trials < 2)
      plan.notes.push_back(
          "warning: 1 trial gives no error estimate: the _err columns are empty (give at least 2 "
          "trials)");
  }
  // The deck's own Mach number is checked, with a warning, as the deck is read.
  bool subsonic = false;
  for (double v : o.mach) subsonic = subsonic || !(v > 1);
  if (subsonic && !plan.trim)
    plan.notes.push_back(
        "warning: --mach: cases with a Mach number not above 1 leave cp0_half and the mn_ columns "
        "empty: the normal-shock stagnation pressure needs a supersonic stream");
  if (o.shard) {
    Provenance p;
    p.build = build_id();
    p.kind = kind_of(plan);
    if (plan.trim) p.range = *plan.trim;
    p.deck = body.digest;
    p.grid = plan.grid.digest();
    p.lists = plan.grid.sizes();
    p.cases = cases;
    p.method = plan.method;
    p.trials = plan.trials;
    p.seed = plan.seed;
    p.shard = sh;
    plan.tail.part = p.head();
  }
  // A body the deterministic method cannot integrate fails on the first case sampled, before
  // anything is written.
  estimate(plan);
}

Job job_of(const Plan& plan, const MonteCarlo* mc) {
  Job job;
  job.body = &plan.body;
  job.grid = plan.grid;
  job.shard = plan.shard.value_or(Shard{});
  job.method = plan.method;
  job.mc = mc;
  job.seed = plan.seed;
  job.tail = &plan.tail;
  job.jobs = plan.jobs;
  job.quiet = plan.quiet;
  job.derivatives = plan.derivatives;
  job.trim = plan.trim;
  return job;
}

void run_db(const Plan& plan, std::ostream& err) {
  report::WholeFile table(plan.table);
  std::optional<report::WholeFile> surface;
  if (plan.vtk) surface.emplace(*plan.vtk);
  for (const std::string& note : plan.notes) err << "vorix-db: " << note << '\n';
  if (!plan.quiet) err << "vorix-db: " << statement(plan) << '\n';
  err << std::flush;
  // What a signal that ends the run leaves: the files are not written, standard output or a
  // device holds the rows so far.
  std::string lost;
  for (const report::Target* t : {&plan.table, plan.vtk ? &*plan.vtk : nullptr})
    if (t && t->kind == report::Target::Kind::file)
      lost += (lost.empty() ? "" : " and ") + quoted(t->name);
  std::string outcome;
  if (plan.table.kind != report::Target::Kind::file)
    outcome = "the table on " +
              (plan.table.kind == report::Target::Kind::descriptor ? plan.table.name
                                                                   : quoted(plan.table.name)) +
              " is incomplete";
  if (!lost.empty()) outcome += (outcome.empty() ? "" : "; ") + lost + " not written";
  say_on_signal(plan.rows, outcome);
  if (surface) {
    // The surface first: a failure then leaves nothing on a standard output that carries the
    // table.
    const Point p = plan.grid.at(0);
    const double pitch = io::radians(p.pitch_deg), yaw = io::radians(p.yaw_deg);
    vtkout::write_vtk(vtkout::surface_of(plan.body.table, pitch, yaw), pitch, yaw, surface->out());
  }
  std::optional<MonteCarlo> mc;
  if (plan.method == Method::mc) mc.emplace(plan.body, plan.trials, *plan.seed, plan.derivatives);
  const Job job = job_of(plan, mc ? &*mc : nullptr);
  table.write(header(!plan.tail.warnings.empty(), plan.shard.has_value(), kind_of(plan)));
  run_job(job, table.out());
  table.commit();
  if (surface) surface->commit();
}

}  // namespace db
