// vorix._core.plan and run: a database planned as vorix-db plans it (the same lists, checks,
// notes and seed), computed by the same pool with the interpreter's lock released, into columns
// whose NumPy arrays hold the engine's own buffers; and their CSV, written as vorix-db writes it.
// vorix._core.run_trim: the trim table of a plan of vorix-db trim, as the text it writes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "db/columns.h"
#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/program.h"
#include "python/core/core.h"
#include "report/whole_file.h"

namespace pycore {

namespace {

// How often a computing run looks for a signal (Ctrl-C) that Python has received.
constexpr std::chrono::milliseconds signal_poll{20};

using Columns = std::shared_ptr<db::Columns>;

// The grid's seven lists as the keywords give them, in the grid's order (Mach, gamma, the centre
// of gravity's x, y and z, pitch, yaw): each value as its text, nullopt for the deck's value, and
// the name that messages give it.
using Lists = std::array<std::optional<std::string>, 7>;
using Names = std::array<std::string, 7>;

// The options as vorix-db reads them from its command line, each value given as its text and
// named by its keyword in messages; nullopt takes the default (the deck's value, every CPU).
db::Options options_of(const Lists& lists, const Names& names, const std::string& method,
                       const std::optional<std::string>& seed,
                       const std::optional<std::string>& trials,
                       const std::optional<std::string>& jobs, bool derivatives,
                       const std::optional<std::string>& pitch_range) {
  db::Options o;
  std::vector<double>* grid[7] = {&o.mach, &o.gamma, &o.cg_x, &o.cg_y, &o.cg_z, &o.pitch, &o.yaw};
  for (std::size_t i = 0; i < 7; ++i)
    if (lists[i]) *grid[i] = db::parse_list(*lists[i], names[i]);
  db::check_machs(o.mach, names[0]);
  db::check_gammas(o.gamma, names[1]);
  o.method = db::parse_method(method, "method");
  if (seed) o.seed = db::parse_count(*seed, "seed", 0, std::numeric_limits<std::uint64_t>::max());
  if (trials) o.trials = static_cast<int>(db::parse_count(*trials, "trials", 1, 0x7fffffff));
  if (jobs) o.jobs = static_cast<unsigned>(db::parse_count(*jobs, "jobs", 1, 4096));
  o.derivatives = derivatives;
  if (pitch_range) o.trim = db::parse_pitch_range(*pitch_range, "pitch_range");
  o.quiet = true;
  return o;
}

// The plan of the body's table; `warnings`, the deck's warnings that were allowed, go into its
// column deck_warnings as vorix-db --allow-warnings records them.
db::Plan plan_of(const Body& body, const db::Options& o, const std::vector<std::string>& warnings) {
  db::Plan plan;
  plan.body = body.body;
  plan.deck = body.source;
  plan.deck_warnings = warnings;
  if (!warnings.empty()) plan.tail.warnings = db::warnings_field(warnings);
  db::plan_cases(o, plan);
  return plan;
}

// Runs `job` through `into` (its rows into columns or text) on a thread of its own while this one,
// without the interpreter's lock, looks every few milliseconds for a signal that Python has
// received: its handler runs (Ctrl-C raises KeyboardInterrupt), the run is stopped and the
// exception raised here.
void run_interruptibly(const db::Job& job, const std::function<void(const db::Job&)>& into) {
  std::stop_source stop;
  db::Job j = job;
  j.stop = stop.get_token();
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false, interrupted = false;
  {
    const py::gil_scoped_release unlocked;
    std::thread run([&] {
      try {
        into(j);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard lock(mutex);
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(mutex);
    while (!cv.wait_for(lock, signal_poll, [&] { return done; })) {
      lock.unlock();
      {
        const py::gil_scoped_acquire locked;
        interrupted = PyErr_CheckSignals() != 0;
      }
      lock.lock();
      if (interrupted) {
        stop.request_stop();
        cv.wait(lock, [&] { return done; });
      }
    }
    lock.unlock();
    run.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

Columns run(const db::Plan& plan) {
  if (plan.trim) throw std::logic_error("the plan of a trim table runs with run_trim");
  auto columns = std::make_shared<db::Columns>(plan.grid.size(), plan.method, plan.seed,
                                               plan.tail.warnings, plan.derivatives);
  std::optional<db::MonteCarlo> mc;
  if (plan.method == db::Method::mc)
    mc.emplace(plan.body, plan.trials, *plan.seed, plan.derivatives);
  run_interruptibly(db::job_of(plan, mc ? &*mc : nullptr),
                    [&](const db::Job& j) { db::run_job(j, *columns); });
  return columns;
}

// The trim table of the plan, header and rows, as vorix-db trim writes it.
py::bytes run_trim(const db::Plan& plan) {
  if (!plan.trim) throw std::logic_error("run_trim takes the plan of a trim table");
  std::string text = db::header(!plan.tail.warnings.empty(), false, db::TableKind::trim);
  run_interruptibly(db::job_of(plan, nullptr), [&](const db::Job& j) {
    report::Output out;
    out.capture(&text, "the trim table");
    db::run_job(j, out);
    out.close();
  });
  return py::bytes(text);
}

// A read-only array over `n` elements at `data`, kept alive by `owner`.
template <class T>
py::array view(const T* data, std::uint64_t n, const py::capsule& owner) {
  py::array a(py::dtype::of<T>(), {static_cast<py::ssize_t>(n)},
              {static_cast<py::ssize_t>(sizeof(T))}, data, owner);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// The columns by name, in the table's order (without method and seed, which are the same in
// every row): arrays over the columns' own buffers, which one capsule keeps alive.
py::dict arrays_of(const Columns& c) {
  const py::capsule owner(new Columns(c), [](void* p) { delete static_cast<Columns*>(p); });
  py::dict d;
  d["case"] = view(c->cases(), c->rows(), owner);
  for (std::size_t i = 0; i < c->count(); ++i)
    d[py::str(db::Columns::name(i))] = view(c->column(i), c->rows(), owner);
  return d;
}

void write_csv(const db::Columns& c, const std::string& path) {
  const py::gil_scoped_release unlocked;
  report::WholeFile f(report::output_target(path));
  c.write_csv(f.out());
  f.commit();
}

py::str csv_text(const db::Columns& c) {
  std::string text;
  {
    const py::gil_scoped_release unlocked;
    report::Output out;
    out.capture(&text, "the table");
    c.write_csv(out);
    out.close();
  }
  return text_of(text);
}

}  // namespace

void bind_database(py::module_& m) {
  py::class_<db::Plan>(m, "Plan", "The cases of a database and how they are computed.")
      .def_property_readonly("notes", [](const db::Plan& p) { return p.notes; })
      .def_property_readonly(
          "method",
          [](const db::Plan& p) { return p.method == db::Method::exact ? "exact" : "mc"; })
      .def_readonly("seed", &db::Plan::seed)
      .def_readonly("trials", &db::Plan::trials)
      .def_readonly("jobs", &db::Plan::jobs)
      .def_property_readonly("grid",
                             [](const db::Plan& p) {
                               const db::Grid& g = p.grid;
                               return py::make_tuple(g.mach, g.gamma, g.cg_x, g.cg_y, g.cg_z,
                                                     g.pitch, g.yaw);
                             })
      .def_property_readonly(
          "deck_warnings", [](const db::Plan& p) { return text_of(p.tail.warnings); },
          "The field deck_warnings of every row, quoted as in the CSV; empty for none.");
  m.def(
      "plan",
      [](const Body& body, const Lists& lists, const Names& names, const std::string& method,
         const std::optional<std::string>& seed, const std::optional<std::string>& trials,
         const std::optional<std::string>& jobs, const std::vector<std::string>& warnings,
         bool derivatives, const std::optional<std::string>& pitch_range) {
        return plan_of(
            body, options_of(lists, names, method, seed, trials, jobs, derivatives, pitch_range),
            warnings);
      },
      py::arg("body"), py::arg("lists"), py::arg("names"), py::arg("method"), py::arg("seed"),
      py::arg("trials"), py::arg("jobs"), py::arg("warnings"), py::arg("derivatives") = false,
      py::arg("pitch_range") = py::none(),
      "The plan of a database, every value given as its text as on vorix-db's command line: "
      "the grid's seven lists (Mach, gamma, cg x, y, z, pitch, yaw; None for the deck's value) "
      "with their names in messages, and the deck's allowed warnings for the table's column "
      "deck_warnings; with `derivatives` the rows hold them (vorix-db --derivatives), with "
      "`pitch_range` (A:B, as vorix-db trim --pitch-range) the plan is of a trim table, its "
      "pitch list then ignored.");

  py::class_<db::Columns, Columns>(m, "Columns", "The rows of a database as columns.")
      .def_property_readonly("rows", &db::Columns::rows)
      .def("arrays", &arrays_of)
      .def(
          "buffer",
          [](const db::Columns& c) {
            return py::make_tuple(reinterpret_cast<std::uintptr_t>(c.column(0)),
                                  reinterpret_cast<std::uintptr_t>(c.cases()));
          },
          "The addresses of the columns' buffers: the numbers, column after column, and the "
          "case numbers.")
      .def("write_csv", &write_csv, py::arg("path"))
      .def("csv_text", &csv_text);
  m.def("run_trim", &run_trim, py::arg("plan"),
        "The trim table of a plan with a pitch range, as the bytes of vorix-db trim's CSV, "
        "computed as run computes a database.");
  m.def("run", &run, py::arg("plan"),
        "Computes the plan's rows, the interpreter's lock released; a signal Python receives "
        "(Ctrl-C) stops the run, whose rows are then dropped.");
}

}  // namespace pycore
