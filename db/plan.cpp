// The plan of a vorix-db run, made and checked before anything is written, and the run itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "aero/seed.h"
#include "db/db.h"
#include "db/program.h"
#include "io/io.h"
#include "report/whole_file.h"
#include "vtk/vtkout.h"

namespace db {

std::string read_input(const std::string& path, const char* what) {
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

report::Target output_of(const std::string& path) {
  return path.empty() || path == "-" ? report::standard_output() : report::output_target(path);
}

Plan plan_db(const Options& o, std::ostream& err) {
  Plan plan;
  const std::string text = read_input(o.deck, "deck");
  plan.body = read_body(text, o.deck == "-" ? "standard input" : o.deck,
                        io::Warnings{"vorix-db", &err}, o.mach.empty());
  plan_cases(o, plan);
  // Outputs that cannot be written or replaced fail here, before the long part.
  plan.table = output_of(o.output);
  if (o.vtk) plan.vtk = report::output_target(*o.vtk);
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
  plan.grid.pitch = or_deck(o.pitch, c.pitch_deg);
  plan.grid.yaw = or_deck(o.yaw, c.yaw_deg);
  const std::uint64_t cases = plan.grid.size();
  if (o.vtk && cases != 1)
    throw UsageError("--vtk draws one case, and the grid has " + std::to_string(cases) +
                     ": give one value to each of --mach, --gamma, --pitch and --yaw");
  plan.shard = o.shard;
  const Shard sh = o.shard.value_or(Shard{});
  plan.method = o.method;
  const bool mc = o.method == Method::mc;
  plan.trials = mc ? o.trials.value_or(c.ntrial) : 0;
  if (mc && plan.trials < 1)
    throw io::InputError("the deck gives " + std::to_string(c.ntrial) +
                         " trials: --method mc needs at least 1 (or --trials N)");
  // A body the deterministic method cannot integrate fails on its first case, before anything
  // is written.
  if (!mc && sh.rows(cases) > 0) exact_values(body, plan.grid.at(sh.case_of(0)));
  plan.jobs = o.jobs > 0 ? o.jobs : usable_cpus();
  plan.quiet = o.quiet;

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
  if (subsonic)
    plan.notes.push_back(
        "warning: --mach: cases with a Mach number not above 1 leave cp0_half and the mn_ columns "
        "empty: the normal-shock stagnation pressure needs a supersonic stream");
  if (o.shard) {
    Provenance p;
    p.deck = body.digest;
    p.grid = plan.grid.digest();
    p.cases = cases;
    p.method = plan.method;
    p.trials = plan.trials;
    p.seed = plan.seed;
    p.shard = sh;
    plan.part = p.text();
  }
}

Job job_of(const Plan& plan, const MonteCarlo* mc) {
  Job job;
  job.body = &plan.body;
  job.grid = plan.grid;
  job.shard = plan.shard.value_or(Shard{});
  job.method = plan.method;
  job.mc = mc;
  job.seed = plan.seed;
  job.part = plan.shard ? &plan.part : nullptr;
  job.jobs = plan.jobs;
  job.quiet = plan.quiet;
  return job;
}

void run_db(const Plan& plan, std::ostream& err) {
  report::WholeFile table(plan.table);
  std::optional<report::WholeFile> surface;
  if (plan.vtk) surface.emplace(*plan.vtk);
  for (const std::string& note : plan.notes) err << "vorix-db: " << note << '\n';
  err << std::flush;
  if (surface) {
    // The surface first: a failure then leaves nothing on a standard output that carries the
    // table.
    const Point p = plan.grid.at(0);
    const double pitch = io::radians(p.pitch_deg), yaw = io::radians(p.yaw_deg);
    vtkout::write_vtk(vtkout::surface_of(plan.body.table, pitch, yaw), pitch, yaw, surface->out());
  }
  std::optional<MonteCarlo> mc;
  if (plan.method == Method::mc) mc.emplace(plan.body, plan.trials, *plan.seed);
  const Job job = job_of(plan, mc ? &*mc : nullptr);
  table.write(header(plan.shard.has_value()));
  run_job(job, table.out());
  table.commit();
  if (surface) surface->commit();
}

}  // namespace db
