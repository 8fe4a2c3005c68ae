// vorix-db trim through the real executable: its rows against the trim search and against the
// database at the trim pitch, a combination without a trim point, the same table for any --jobs
// and shard split, merge's refusals of what does not belong, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "db/body.h"
#include "db_util.h"
#include "io/fpmode.h"
#include "quadrature/trim.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;

using namespace db_test;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::scratch;

const std::string capsule = " '" + examples + "capsule.deck'";

// Combinations in the order Mach, centre of gravity, yaw; the rows of each its trim points in
// ascending pitch, as the trim search gives them at its yaw and centre of gravity (the same for
// every Mach number: Newtonian coefficients do not depend on it); each row what vorix-db gives at
// its trim pitch with --derivatives, to the last bit: CD, CL_z, L_D, CA, CN_z, Cm_y_cg (the
// residual, at rounding level) and dCm_y_cg/dpitch and dCm_y_cg/dq^, with `stable` the sign of
// the former.
TEST(DbTrim, RowsAsTheSearchAndTheDatabaseGiveThem) {
  const fs::path dir = scratch("db-trim-rows");
  const DbRun r = db_run(dir, "trim --quiet --mach 5,25 --cg-z -0.03,0 --yaw 0,5" + capsule);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Table t = csv(r.out);
  EXPECT_EQ(lines_of(r.out)[0],
            "case,mach,gamma,yaw_deg,ref_area,ref_length,cg_x,cg_y,cg_z,trim_pitch_deg,stable,CD,"
            "CL_z,L_D,CA,CN_z,Cm_y_cg,dCm_y_cg_dpitch,dCm_y_cg_dq");
  const db::Body body = db::read_body(read_file(examples + "capsule.deck"), "capsule.deck");
  const io::FlushToZero fp_mode;
  std::size_t row = 1;
  std::vector<std::string> first_mach;  // the rows of Mach 5, without case and mach
  for (int k = 0; k < 8; ++k) {
    const double mach = k < 4 ? 5 : 25, cg_z = k % 4 < 2 ? -0.03 : 0, yaw = k % 2 == 0 ? 0 : 5;
    quad::TrimCase c;
    c.yaw_deg = yaw;
    c.cg = {0.4, 0, cg_z};
    const std::vector<quad::TrimPoint> points = quad::trim_points(body.table, c);
    ASSERT_EQ(points.size(), 4u) << "combination " << k;
    for (const quad::TrimPoint& p : points) {
      ASSERT_LT(row, t.size());
      const auto& f = t[row];
      ASSERT_EQ(f.size(), 19u);
      EXPECT_EQ(f[0], std::to_string(k));
      EXPECT_EQ(std::stod(f[1]), mach);
      EXPECT_EQ(std::stod(f[3]), yaw);
      EXPECT_EQ(std::stod(f[8]), cg_z);
      EXPECT_EQ(std::stod(f[9]), p.pitch_deg);
      EXPECT_EQ(f[10], p.stable ? "1" : "0");
      EXPECT_LE(std::fabs(std::stod(f[16])), quad::trim_tolerance);
      EXPECT_EQ(p.stable, std::stod(f[17]) < 0);
      if (mach == 5) {
        first_mach.push_back(fields(f, 2));
      } else {
        EXPECT_EQ(fields(f, 2), first_mach[row - 1 - first_mach.size()]);
      }
      ++row;
    }
  }
  EXPECT_EQ(row, t.size());

  // The database at the first combination's trim pitches.
  for (std::size_t i = 1; i <= 4; ++i) {
    const DbRun d = db_run(
        dir, "--derivatives --quiet --mach 5 --cg-z -0.03 --yaw 0 --pitch " + t[i][9] + capsule);
    ASSERT_EQ(d.status, 0) << d.err;
    const Table v = csv(d.out);
    for (const char* name :
         {"CD", "CL_z", "L_D", "CA", "CN_z", "Cm_y_cg", "dCm_y_cg_dpitch", "dCm_y_cg_dq"})
      EXPECT_EQ(v[1][column(v, name)], t[i][column(t, name)]) << name << " row " << i;
  }
}

// The capsule between -60 and -10 deg of pitch has Cm_y_cg above 0 throughout: one row, its trim
// fields empty, so that the combination does not vanish from the table.
TEST(DbTrim, ACombinationWithoutATrimPoint) {
  const fs::path dir = scratch("db-trim-none");
  const DbRun r = db_run(dir, "trim --quiet --pitch-range -60:-10 --yaw 0,3" + capsule);
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = csv(r.out);
  ASSERT_EQ(t.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    ASSERT_EQ(t[i].size(), 19u);
    EXPECT_EQ(t[i][0], std::to_string(i - 1));
    for (std::size_t j = 9; j < 19; ++j) EXPECT_EQ(t[i][j], "") << t[0][j];
  }
  EXPECT_EQ(lines_of(r.out)[1].substr(lines_of(r.out)[1].size() - 15), "-0.03,,,,,,,,,,");

  // Such rows go through shards and merge as any other.
  for (const char* shard : {"1/2", "2/2"}) {
    const DbRun part = db_run(dir, std::string("trim --quiet --pitch-range -60:-10 --yaw 0,3 ") +
                                       "--shard " + shard + " -o p" + shard[0] + ".csv" + capsule);
    ASSERT_EQ(part.status, 0) << part.err;
  }
  const DbRun merged = db_run(dir, "merge -o - p1.csv p2.csv");
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, r.out);
}

// The table is byte for byte the same for any --jobs and any shard split merged, and merge refuses
// a trim part mixed with a part of values, one of another pitch range, and a part whose case lost
// a trim point or gained one.
TEST(DbTrim, SameTableForAnyJobsAndShards) {
  const fs::path dir = scratch("db-trim-shards");
  const std::string run = "trim --quiet --mach 5,10 --cg-x 0.3,0.5 --yaw 0:10:5";
  const DbRun one = db_run(dir, run + " --jobs 1" + capsule);
  ASSERT_EQ(one.status, 0) << one.err;
  // Two trim points at every yaw with the centre of gravity at 0.3, four at 0.5.
  ASSERT_EQ(csv(one.out).size(), 1u + 2 * 3 * (2 + 4));
  for (const int jobs : {3, 15}) {
    const DbRun r = db_run(dir, run + " --jobs " + std::to_string(jobs) + capsule);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out) << jobs << " jobs";
  }
  for (const int n : {5, 13, 14, 2}) {
    std::string parts;
    for (int i = n; i >= 1; --i) {
      const std::string p = part_name(i);
      ASSERT_EQ(db_run(dir, run + " --shard " + std::to_string(i) + "/" + std::to_string(n) +
                                " -o " + p + capsule)
                    .status,
                0);
      parts += " " + p;
    }
    const DbRun m = db_run(dir, "merge -o -" + parts);
    ASSERT_EQ(m.status, 0) << n << ": " << m.err;
    EXPECT_EQ(m.out, one.out) << n << " shards";
    if (n != 2) {
      for (int i = 1; i <= n; ++i) fs::remove(dir / part_name(i));
    }
  }

  // p1.csv and p2.csv are the two shards of 2.
  const std::vector<std::string> lines = lines_of(read_file(dir / "p2.csv"));
  ASSERT_GE(lines.size(), 9u);
  const auto part = [&](const char* name, const std::vector<std::string>& l) {
    std::string text;
    for (const std::string& line : l) text += line + "\n";
    testing_util::write_file(dir / name, text);
  };
  std::vector<std::string> lost = lines, gained = lines;
  // The part holds cases 1, 3, 5, ... (two trim points at case 1, four at case 3).
  lost.erase(lost.begin() + 3);                 // the first trim point of case 3
  gained.insert(gained.begin() + 2, lines[2]);  // case 1's second twice
  part("lost.csv", lost);
  part("gained.csv", gained);
  ASSERT_EQ(db_run(dir, "--quiet --pitch 0,10 --shard 2/2 -o values.csv" + capsule).status, 0);
  ASSERT_EQ(db_run(dir, run + " --pitch-range -90:90 --shard 2/2 -o range.csv" + capsule).status,
            0);
  const struct {
    const char* parts;
    const char* err;
  } cases[] = {
      {"p1.csv lost.csv",
       "vorix-db: lost.csv: line 4, case 3: the row does not match its digest: a value was edited "
       "or damaged after vorix-db wrote it, or a row of its case was added, taken out or moved"},
      {"p1.csv gained.csv",
       "vorix-db: gained.csv: line 3, case 1: the row does not match its digest"},
      {"p1.csv values.csv",
       "vorix-db: values.csv: a table of values, and p1.csv is a trim table: parts of different "
       "tables do not make one"},
      {"p1.csv range.csv",
       "vorix-db: range.csv: a trim table over another pitch range than p1.csv (-90:90, not "
       "-180:180)"},
  };
  for (const auto& c : cases) {
    const DbRun r = db_run(dir, std::string("merge -o out.csv ") + c.parts);
    EXPECT_EQ(r.status, 2) << c.parts;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.parts;
  }
}

// Bad input: a range that is empty, not a range or outside -180..180, a list of pitch, a
// centre-of-gravity list with a bad value, the Monte Carlo method; one line, status 2, no file.
TEST(DbTrim, BadInputRefused) {
  const fs::path dir = scratch("db-trim-bad");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"--pitch-range 10:5", "vorix-db: --pitch-range: the range '10:5' is empty"},
      {"--pitch-range 5:5", "vorix-db: --pitch-range: the range '5:5' is empty"},
      {"--pitch-range -200:0", "vorix-db: --pitch-range: the range '-200:0' leaves -180..180 deg"},
      {"--pitch-range 0:180.5", "vorix-db: --pitch-range: the range '0:180.5' leaves -180..180"},
      {"--pitch-range 5", "vorix-db: --pitch-range: '5' is not a range A:B"},
      {"--pitch-range 0:10:1", "vorix-db: --pitch-range: '0:10:1' is not a range A:B"},
      {"--pitch-range a:b", "vorix-db: --pitch-range: 'a' is not a number"},
      {"--pitch 5", "vorix-db: --pitch: vorix-db trim searches the pitch"},
      {"--cg-x 0.4,abc", "vorix-db: --cg-x: 'abc' is not a number"},
      {"--cg-y 0:1:0", "vorix-db: --cg-y: the step of '0:1:0' must not be zero"},
      {"--method mc", "vorix-db: --method mc: the trim search is deterministic"},
      {"--method none", "vorix-db: --method: 'none' is not exact or mc"},
      {"--derivatives", "vorix-db: unknown option --derivatives"},
  };
  for (const auto& c : cases) {
    const DbRun r = db_run(dir, std::string("trim -o out.csv ") + c.args + capsule);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.args;
  }
}

}  // namespace
