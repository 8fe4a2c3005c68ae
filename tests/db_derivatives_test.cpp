// vorix-db --derivatives through the real executable: the columns after the values, a table
// without the flag as it was, the exact derivatives as the integrator gives them at every case
// (those of rows that take another row's integration too), the Monte Carlo ones within their error
// bars and the same whether the centres of gravity share their trials or not, shards merged, a
// single trial, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "db/body.h"
#include "db/csv.h"
#include "db/values.h"
#include "db_util.h"
#include "io/angles.h"
#include "io/fpmode.h"
#include "quadrature/quadrature.h"
#include "run_util.h"
#include "tests/quad_cases.h"

namespace {

namespace fs = std::filesystem;

using namespace db_test;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::scratch;
using testing_util::write_file;

// A grid whose rows share integrations (two Mach numbers, two centres of gravity at every
// attitude): the header is that of the values and then the 42 derivatives and their errors, the
// values are those of the run without --derivatives field for field, and every derivative and its
// error is what the integrator gives at the row's case, to the last bit (the shortest text reads
// back as the same double).
TEST(DbDerivatives, ExactColumnsAsTheIntegratorGivesThem) {
  const fs::path dir = scratch("db-deriv-exact");
  const std::string grid =
      "--quiet --mach 5,25 --cg-x 0.3,0.5 --cg-z -0.03 --pitch -10:20:15 "
      "--yaw 0,5 '" +
      examples + "capsule.deck'";
  const DbRun with = db_run(dir, "--derivatives " + grid);
  const DbRun without = db_run(dir, grid);
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_EQ(without.status, 0) << without.err;
  const Table a = csv(with.out), b = csv(without.out);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 1u + 2 * 2 * 3 * 2);
  const std::size_t n = db::column_names().size();
  ASSERT_EQ(a[0].size(), n + 2 * db::deriv_count);
  EXPECT_EQ(b[0].size(), n);
  EXPECT_EQ(fields(a[0], n, n + 3), "dCD_dpitch,dCL_y_dpitch,dCL_z_dpitch");
  EXPECT_EQ(fields(a[0], n + 12, n + 13), "dCD_dyaw");
  EXPECT_EQ(fields(a[0], n + 24, n + 30),
            "dCA_dp,dCN_y_dp,dCN_z_dp,dCm_x_cg_dp,dCm_y_cg_dp,dCm_z_cg_dp");
  EXPECT_EQ(fields(a[0], n + 36, n + 42),
            "dCA_dr,dCN_y_dr,dCN_z_dr,dCm_x_cg_dr,dCm_y_cg_dr,dCm_z_cg_dr");
  EXPECT_EQ(a[0][n + 42], "dCD_dpitch_err");
  EXPECT_EQ(a[0].back(), "dCm_z_cg_dr_err");

  const std::string text = read_file(examples + "capsule.deck");
  const db::Body body = db::read_body(text, "capsule.deck");
  const io::FlushToZero fp_mode;
  for (std::size_t i = 1; i < a.size(); ++i) {
    EXPECT_EQ(fields(a[i], 0, n), fields(b[i], 0, n)) << "row " << i;
    const double pitch = std::stod(a[i][column(a, "pitch_deg")]);
    const double yaw = std::stod(a[i][column(a, "yaw_deg")]);
    const std::array<double, 3> cg = {std::stod(a[i][column(a, "cg_x")]), 0,
                                      std::stod(a[i][column(a, "cg_z")])};
    quad::Result r;
    quad::Options o;
    o.derivatives = true;
    quad::integrate(body.table, {io::radians(pitch), io::radians(yaw), cg}, r, o);
    const auto value = db::deriv_list(r.deriv), err = db::deriv_list(r.deriv_err);
    for (std::size_t j = 0; j < db::deriv_count; ++j) {
      EXPECT_EQ(std::stod(a[i][n + j]), value[j]) << a[0][n + j] << " row " << i;
      EXPECT_EQ(std::stod(a[i][n + db::deriv_count + j]), err[j]) << a[0][n + j] << " row " << i;
    }
  }
}

// The Monte Carlo derivatives against the integrator's at ordinary and odd attitudes of a
// sphere-cone whose centre of gravity is off the axis (pitch -60..60 deg, yaw -20..20 deg, the
// flow from behind at 150 deg): over 308 cases z = (mc - exact) / err of each derivative follows
// Student's t with trials - 1 degrees of freedom, and the mean of z^2 lies within 4 standard
// deviations of nu / (nu - 2), as for the coefficients. Left out: the rolling moment about the
// nose point, zero sample by sample on a body of revolution (its arms meet the axis).
TEST(DbDerivatives, MonteCarloWithinItsErrorBars) {
  const fs::path dir = scratch("db-deriv-mc");
  const int trials = 20;
  write_file(dir / "body.deck",
             "2 blocks\n" + group(1, "sphere", "nose", 0, 2, {0.25}) +
                 group(2, "cone", "fore", 1, 0, {1.0, 20.0}) +
                 "# ref\n-1\n-1\n# cg\n1.5 0.03 0.05\n# samples\n300\n600\n# trials\n" +
                 std::to_string(trials) + "\n5\n# attitude\n0\n0\n# stream\n10\n1.4\n");
  const std::string grid = " --derivatives --quiet --pitch -60:60:4.5,150 --yaw -20:20:4 body.deck";
  const DbRun mc = db_run(dir, "--method mc --seed 31" + grid);
  const DbRun ex = db_run(dir, "--method exact" + grid);
  ASSERT_EQ(mc.status, 0) << mc.err;
  ASSERT_EQ(ex.status, 0) << ex.err;
  const Table a = csv(mc.out), b = csv(ex.out);
  ASSERT_EQ(a.size(), b.size());
  const double cases = static_cast<double>(a.size() - 1);
  ASSERT_EQ(cases, 28 * 11);
  const double nu = trials - 1;
  const double mean_z2 = nu / (nu - 2);
  const double var_z2 = 2 * nu * nu * (nu - 1) / ((nu - 2) * (nu - 2) * (nu - 4));
  const double tol = 4 * std::sqrt(var_z2 / cases);
  const std::size_t n = db::column_names().size();
  int checked = 0;
  for (std::size_t j = n; j < n + db::deriv_count; ++j) {
    const std::string& name = a[0][j];
    if (name.find("Cm_x_O") != std::string::npos) continue;
    double sum = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
      const double err = std::stod(a[i][j + db::deriv_count]);
      ASSERT_GT(err, 0) << name << " case " << i - 1;
      EXPECT_LT(std::stod(b[i][j + db::deriv_count]), 1e-6 * err) << name;
      const double z = (std::stod(a[i][j]) - std::stod(b[i][j])) / err;
      sum += z * z;
    }
    EXPECT_NEAR(sum / cases, mean_z2, tol) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 40);
}

// Rows that differ only in the centre of gravity draw from the same streams, and the trials of one
// serve the others: the derivatives of a run of two centres of gravity are, field for field, those
// of the runs of each alone, and a run that keeps every row to itself (the shard split so that no
// two of a stream's centres of gravity share a shard) gives the same again.
TEST(DbDerivatives, MonteCarloCentresAsEachAlone) {
  const fs::path dir = scratch("db-deriv-centres");
  const std::string run = "--method mc --seed 9 --trials 4 --derivatives --quiet ";
  const std::string deck = " '" + examples + "sphere_cone.deck'";
  const DbRun both = db_run(dir, run + "--pitch 0,10 --cg-x 1.2,1.6" + deck);
  ASSERT_EQ(both.status, 0) << both.err;
  const Table t = csv(both.out);
  ASSERT_EQ(t.size(), 5u);
  for (const int c : {0, 1}) {
    const DbRun alone =
        db_run(dir, run + "--pitch 0,10 " + (c == 0 ? "--cg-x 1.2" : "--cg-x 1.6") + deck);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const Table s = csv(alone.out);
    ASSERT_EQ(s.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i)
      EXPECT_EQ(fields(t[2 * c + i], 1, t[0].size()), fields(s[i], 1, s[0].size()))
          << "cg " << c << " row " << i;
  }
  // Shards of two: each stream's two centres of gravity in different parts.
  for (const char* shard : {"1/2", "2/2"}) {
    const DbRun part = db_run(dir, run + "--cg-x 1.2,1.6 --pitch 0,10,20 --shard " + shard +
                                       " -o p" + shard[0] + ".csv" + deck);
    ASSERT_EQ(part.status, 0) << part.err;
  }
  const DbRun merged = db_run(dir, "merge -o - p1.csv p2.csv");
  const DbRun whole = db_run(dir, run + "--cg-x 1.2,1.6 --pitch 0,10,20" + deck);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
}

// A table with the derivatives is byte for byte the same for any --jobs, and its shards merge into
// the single run's table, by both methods; a part with the derivatives and one without do not make
// one table. A single trial leaves the derivatives' error columns empty, as the coefficients'.
TEST(DbDerivatives, ShardsMergeAndASingleTrial) {
  const fs::path dir = scratch("db-deriv-shards");
  const std::string deck = " '" + examples + "capsule.deck'";
  for (const std::string method : {"", "--method mc --seed 3 --trials 3 "}) {
    const std::string run = method + "--derivatives --quiet --pitch -20:20:10 --yaw 0,3";
    const DbRun whole = db_run(dir, run + " --jobs 1" + deck);
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const char* jobs : {" --jobs 4", " --jobs 15"}) {
      const DbRun r = db_run(dir, run + jobs + deck);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, whole.out) << method << jobs;
    }
    std::string parts;
    for (int i = 1; i <= 3; ++i) {
      const std::string p = part_name(i);
      ASSERT_EQ(db_run(dir, run + " --shard " + std::to_string(i) + "/3 -o " + p + deck).status, 0);
      parts += " " + p;
    }
    const DbRun merged = db_run(dir, "merge -o -" + parts);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out) << method;
  }
  ASSERT_EQ(
      db_run(dir, "--quiet --pitch -20:20:10 --yaw 0,3 --shard 2/3 -o plain.csv" + deck).status, 0);
  const DbRun mixed = db_run(dir, "merge -o out.csv p1.csv plain.csv p3.csv");
  EXPECT_EQ(mixed.status, 2);
  EXPECT_EQ(mixed.err,
            "vorix-db: plain.csv: a table of values, and p1.csv is a table with the derivatives: "
            "parts of different tables do not make one\n");
  EXPECT_FALSE(fs::exists(dir / "out.csv"));

  const DbRun one = db_run(dir, "--method mc --seed 3 --trials 1 --derivatives --quiet" + deck);
  ASSERT_EQ(one.status, 0) << one.err;
  const Table t = csv(one.out);
  const std::size_t n = db::column_names().size();
  ASSERT_EQ(t[1].size(), n + 2 * db::deriv_count);
  for (std::size_t j = n; j < n + db::deriv_count; ++j) {
    EXPECT_FALSE(t[1][j].empty()) << t[0][j];
    EXPECT_TRUE(t[1][j + db::deriv_count].empty()) << t[0][j + db::deriv_count];
  }
}

// Bad input with --derivatives: an empty range, a centre-of-gravity list with a bad value; one
// line, status 2, no file.
TEST(DbDerivatives, BadInputRefused) {
  const fs::path dir = scratch("db-deriv-bad");
  const std::string deck = " '" + examples + "capsule.deck'";
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"--pitch 10:0:1", "vorix-db: --pitch: the step of '10:0:1' has the wrong sign"},
      {"--yaw ''", "vorix-db: --yaw: the list is empty"},
      {"--cg-x 0.4,abc", "vorix-db: --cg-x: 'abc' is not a number"},
      {"--cg-z 0,inf", "vorix-db: --cg-z: 'inf' is not a number"},
  };
  for (const auto& c : cases) {
    const DbRun r = db_run(dir, std::string("--derivatives -o out.csv ") + c.args + deck);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.args;
  }
}

}  // namespace
