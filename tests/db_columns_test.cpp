// A run's rows as columns in memory: the same numbers as the CSV rows of the same job, that CSV
// written again from them byte for byte, and a stop request ending the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "db/body.h"
#include "db/columns.h"
#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/program.h"
#include "db/row.h"
#include "db/values.h"
#include "run_util.h"

namespace {

const db::Body& capsule() {
  static const db::Body body = db::read_body(
      testing_util::read_file(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck"),
      "capsule.deck");
  return body;
}

// The fields of a CSV line.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = line.find(',', pos);
    f.push_back(line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) return f;
    pos = comma + 1;
  }
}

struct Setting {
  db::Method method;
  int trials;  // Monte Carlo only
  unsigned jobs;
  bool warned;       // a deck whose warnings were allowed: the column deck_warnings
  bool derivatives;  // the derivatives and their errors after the values
};

TEST(DbColumns, TheSameNumbersAsTheRowsAndTheSameCsv) {
  // A subsonic Mach number leaves the modified Newtonian fields empty, one trial the errors.
  db::Grid grid;
  grid.mach = {0.8, 25};
  grid.gamma = {1.2};
  grid.cg_x = {0.4, 0.7};
  grid.cg_y = {0};
  grid.cg_z = {-0.03};
  grid.pitch = db::parse_list("-20:40:15", "--pitch");
  grid.yaw = {0, 5};
  for (const Setting& run :
       {Setting{db::Method::exact, 0, 1, false, false},
        Setting{db::Method::exact, 0, 4, true, false}, Setting{db::Method::mc, 3, 3, true, false},
        Setting{db::Method::mc, 1, 2, false, false}, Setting{db::Method::exact, 0, 3, true, true},
        Setting{db::Method::mc, 3, 2, false, true}, Setting{db::Method::mc, 1, 1, false, true}}) {
    SCOPED_TRACE(std::string(run.method == db::Method::mc ? "mc, " : "exact, ") +
                 std::to_string(run.trials) + " trials, " + std::to_string(run.jobs) + " jobs" +
                 (run.warned ? ", deck warnings" : "") + (run.derivatives ? ", derivatives" : ""));
    std::optional<db::MonteCarlo> mc;
    if (run.method == db::Method::mc) mc.emplace(capsule(), run.trials, 99, run.derivatives);
    db::Job job;
    job.body = &capsule();
    job.grid = grid;
    job.method = run.method;
    job.mc = mc ? &*mc : nullptr;
    job.seed = mc ? std::optional<std::uint64_t>(99) : std::nullopt;
    job.jobs = run.jobs;
    job.quiet = true;
    job.derivatives = run.derivatives;
    db::Tail tail;
    if (run.warned) tail.warnings = db::warnings_field({"a \"quoted\" word", "line\nbreak"});
    job.tail = &tail;

    std::string csv;
    report::Output out;
    out.capture(&csv, "memory");
    out.write(db::header(run.warned, false,
                         run.derivatives ? db::TableKind::derivatives : db::TableKind::values));
    db::run_job(job, out);
    out.close();

    db::Columns columns(grid.size(), run.method, job.seed, tail.warnings, run.derivatives);
    ASSERT_EQ(columns.count(), db::RowNumbers::count + (run.derivatives ? 2 * db::deriv_count : 0));
    db::run_job(job, columns);
    std::string again;
    report::Output out2;
    out2.capture(&again, "memory");
    columns.write_csv(out2);
    out2.close();
    EXPECT_EQ(again, csv);

    // Every number is the double its text reads back as; an empty field is NaN.
    const std::vector<std::string> lines = testing_util::lines_of(csv);
    ASSERT_EQ(lines.size(), grid.size() + 1);
    const std::vector<std::string> names = fields(lines[0]);
    for (std::uint64_t r = 0; r < grid.size(); ++r) {
      const std::vector<std::string> f = fields(lines[r + 1]);
      EXPECT_EQ(std::to_string(columns.cases()[r]), f[0]);
      for (std::size_t i = 0; i < columns.count(); ++i) {
        const std::string& name = db::Columns::name(i);
        const std::size_t at =
            static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        ASSERT_LT(at, f.size()) << name;
        const double got = columns.column(i)[r];
        if (f[at].empty()) {
          EXPECT_TRUE(std::isnan(got)) << name << " row " << r;
        } else {
          double want = 0;
          std::from_chars(f[at].data(), f[at].data() + f[at].size(), want);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
              << name << " row " << r << ": " << f[at];
        }
      }
    }
  }
}

TEST(DbColumns, ACaseThatCannotBeComputedIsRefusedAsTheCsvRefusesIt) {
  // A centre of gravity so far out that the moments about it overflow.
  db::Job job;
  job.body = &capsule();
  job.grid.mach = {25};
  job.grid.gamma = {1.2};
  job.grid.cg_x = {1.7e308};
  job.grid.cg_y = {0};
  job.grid.cg_z = {-1.7e308};
  job.grid.pitch = {0, 10};
  job.grid.yaw = {5};
  job.quiet = true;
  std::string csv, from_csv, from_columns;
  report::Output out;
  out.capture(&csv, "memory");
  try {
    db::run_job(job, out);
  } catch (const db::CaseError& e) {
    from_csv = e.what();
  }
  db::Columns columns(job.grid.size(), db::Method::exact, std::nullopt);
  try {
    db::run_job(job, columns);
  } catch (const db::CaseError& e) {
    from_columns = e.what();
  }
  EXPECT_NE(from_csv.find(": Cm_y_cg is "), std::string::npos) << from_csv;
  EXPECT_EQ(from_columns, from_csv);

  // Row by row: a value that is not finite is refused where its field may not be empty, and
  // taken (as NaN) where it may.
  const db::Point p{25, 1.2, 10, 0, {0.4, 0, 0}};
  const db::RowInfo info{3, p, 1, 1, db::Method::mc, 1};
  db::Values good = db::exact_values(capsule(), p);
  good.has_err = false;
  good.err.fill(std::numeric_limits<double>::quiet_NaN());
  db::Columns one(1, db::Method::mc, 1);
  EXPECT_NO_THROW(one.put(0, info, good));
  for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{12}}) {
    db::Values bad = good;
    bad.aeroc[i] =
        i == 3 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(one.put(0, info, bad), db::CaseError) << i;
  }
  db::Values hidden = good;
  hidden.aeroc.fill(0);
  hidden.aeroc[3] = std::numeric_limits<double>::quiet_NaN();  // L/D of nothing facing the flow
  EXPECT_NO_THROW(one.put(0, info, hidden));

  // The derivatives: each must be finite, and so must their errors when the row has errors.
  db::Values with = db::exact_values(capsule(), p, true);
  with.has_err = false;
  with.err.fill(std::numeric_limits<double>::quiet_NaN());
  with.deriv_err.fill(std::numeric_limits<double>::quiet_NaN());
  db::Columns derivs(1, db::Method::mc, 1, {}, true);
  EXPECT_NO_THROW(derivs.put(0, info, with));
  EXPECT_THROW(derivs.put(0, info, good), std::logic_error);  // a row without them
  db::Values bad = with;
  bad.deriv[5] = std::numeric_limits<double>::infinity();
  try {
    derivs.put(0, info, bad);
    ADD_FAILURE() << "an infinite derivative was taken";
  } catch (const db::CaseError& e) {
    EXPECT_NE(std::string(e.what()).find(": " + db::Columns::name(db::RowNumbers::count + 5) +
                                         " is +inf"),
              std::string::npos)
        << e.what();
  }
  bad = with;
  bad.has_err = true;
  bad.err.fill(0);
  bad.deriv_err.fill(0);
  bad.deriv_err[db::deriv_count - 1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(derivs.put(0, info, bad), db::CaseError);
}

TEST(DbColumns, AStopRequestEndsTheRun) {
  db::Job job;
  job.body = &capsule();
  job.grid.mach = {25};
  job.grid.gamma = {1.2};
  job.grid.cg_x = {0.4};
  job.grid.cg_y = {0};
  job.grid.cg_z = {-0.03};
  job.grid.pitch = db::parse_list("0:30:1", "--pitch");
  job.grid.yaw = {0};
  job.jobs = 2;
  job.quiet = true;
  std::stop_source stop;
  stop.request_stop();
  job.stop = stop.get_token();
  db::Columns columns(job.grid.size(), db::Method::exact, std::nullopt);
  EXPECT_THROW(db::run_job(job, columns), db::Stopped);
  // Columns are for whole tables only.
  job.stop = {};
  job.shard = db::Shard{1, 2};
  EXPECT_THROW(db::run_job(job, columns), std::logic_error);
}

}  // namespace
