// vorix-db through the real executable: case order, --jobs invariance, shards merged into the
// single run's table, merge faults, bad input, outputs written whole (links and descriptors,
// refused files, closed standard descriptors, signals, a killed run's leftovers), and the Monte
// Carlo error bars.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/format.h"
#include "db_util.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using namespace db_test;
using testing_util::group;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::scratch;
using testing_util::write_file;

// The capsule with a hundredth of its samples, its centre of gravity on the line `cg`.
std::string small_capsule(const std::string& cg = "0.4 0 -0.03") {
  std::string text = read_file(examples + "capsule.deck");
  const std::string counts = "50000\n20000\n50000\n10000\n";
  EXPECT_NE(text.find(counts), std::string::npos);
  text.replace(text.find(counts), counts.size(), "500\n200\n500\n100\n");
  const std::string deck_cg = "0.4 0 -0.03\n";
  EXPECT_NE(text.find(deck_cg), std::string::npos);
  text.replace(text.find(deck_cg), deck_cg.size(), cg + "\n");
  return text;
}

// Cases in the order Mach, gamma, centre of gravity x, y, z, pitch, yaw; every row with its grid
// values and the reference values in effect (the sphere-cone's deck gives -1 and -1: pi times
// its base radius squared and its length).
TEST(DbProgram, RowsInCaseOrderWithTheGridValues) {
  const fs::path dir = scratch("db-order");
  const DbRun r = db_run(dir,
                         "--method mc --seed 5 --trials 2 --jobs 3 --quiet --mach 5,10 "
                         "--gamma 1.2,1.4 --cg-x 1.4,1.6 --cg-z 0,-0.1 --pitch 0:10:10 "
                         "--yaw -5,0,5 '" +
                             examples + "sphere_cone.deck'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Table t = csv(r.out);
  ASSERT_EQ(t.size(), 1u + 2 * 2 * 2 * 2 * 2 * 3);
  ASSERT_EQ(t[0].size(), 55u);
  EXPECT_EQ(t[0][5] + " " + t[0][6] + " " + t[0][7] + " " + t[0][8] + " " + t[0][9],
            "ref_area ref_length cg_x cg_y cg_z");
  int k = 0;
  for (const char* m : {"5", "10"})
    for (const char* g : {"1.2", "1.4"})
      for (const char* x : {"1.4", "1.6"})
        for (const char* z : {"0", "-0.1"})
          for (const char* p : {"0", "10"})
            for (const char* y : {"-5", "0", "5"}) {
              const auto& row = t[static_cast<std::size_t>(k) + 1];
              ASSERT_EQ(row.size(), 55u);
              EXPECT_EQ(row[0], std::to_string(k));
              EXPECT_EQ(row[1] + " " + row[2] + " " + row[3] + " " + row[4],
                        std::string(m) + " " + g + " " + p + " " + y);
              EXPECT_EQ(row[5] + " " + row[6], "3.141592653589793 2.2665263194138507");
              EXPECT_EQ(row[7] + " " + row[8] + " " + row[9], std::string(x) + " 0 " + z);
              EXPECT_EQ(row[10] + " " + row[11], "mc 5");
              ++k;
            }
}

// The workers flush subnormals to zero as vorix does; the grid values in the table are still the
// values asked for, so that they read back to the same doubles.
TEST(DbProgram, SubnormalGridValuesReadBack) {
  const fs::path dir = scratch("db-subnormal");
  for (const char* method : {"exact", "mc --seed 2 --trials 2"}) {
    const DbRun r = db_run(dir, std::string("--quiet --method ") + method +
                                    " --pitch 5e-324,-2.225e-308 --yaw 1e-310 '" + examples +
                                    "sphere_cone.deck'");
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = csv(r.out);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1][3] + " " + t[1][4], "5e-324 1e-310") << method;
    EXPECT_EQ(t[2][3] + " " + t[2][4], "-2.225e-308 1e-310") << method;
  }
}

TEST(DbProgram, DeckValuesWhenNoFlagsAndSubsonicCasesLeaveModifiedNewtonianEmpty) {
  const fs::path dir = scratch("db-deck");
  const DbRun r = db_run(
      dir, "--method mc --seed 1 --trials 3 --quiet --mach 0.8,2 '" + examples + "capsule.deck'");
  ASSERT_EQ(r.status, 0) << r.err;
  // One warning line for the subsonic case.
  ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("vorix-db: warning: "), std::string::npos);
  const Table t = csv(r.out);
  ASSERT_EQ(t.size(), 3u);
  const std::size_t cp0 = column(t, "cp0_half");
  EXPECT_EQ(t[1][1] + "," + t[1][2] + "," + t[1][3] + "," + t[1][4], "0.8,1.2,-20,0");
  for (std::size_t j = cp0; j < cp0 + 13; ++j) EXPECT_EQ(t[1][j], "") << t[0][j];
  for (std::size_t j = cp0; j < cp0 + 13; ++j) EXPECT_NE(t[2][j], "") << t[0][j];
  // The modified Newtonian values are the Newtonian ones times cp0_half.
  const double k = std::stod(t[2][cp0]);
  EXPECT_EQ(std::stod(t[2][column(t, "mn_CD")]), k * std::stod(t[2][column(t, "CD")]));
  EXPECT_EQ(std::stod(t[2][column(t, "mn_Cm_z_O")]), k * std::stod(t[2][column(t, "Cm_z_O")]));

  // A subsonic deck: its Mach number is a deck warning only when it is used, and a deck that
  // warns is refused.
  std::string sub = read_file(examples + "capsule.deck");
  sub.replace(sub.rfind("25\n1.2"), 7, "0.5\n1.2");
  write_file(dir / "sub.deck", sub);
  const DbRun used = db_run(dir, "--quiet sub.deck");
  EXPECT_EQ(used.status, 2);
  EXPECT_NE(used.err.find("vorix-db: deck line 45: Mach number 0.5 is not above 1"),
            std::string::npos)
      << used.err;
  EXPECT_EQ(used.out, "");
  const DbRun replaced = db_run(dir, "--quiet --mach 10 sub.deck");
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, "");
}

TEST(DbProgram, OneTrialHasNoErrorBarAndSaysSo) {
  const fs::path dir = scratch("db-one");
  const DbRun r =
      db_run(dir, "--method mc --seed 1 --trials 1 --quiet '" + examples + "sphere_cone.deck'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("vorix-db: warning: 1 trial"), std::string::npos) << r.err;
  const Table t = csv(r.out);
  for (std::size_t j = column(t, "CD_err"); j < t[0].size(); ++j) EXPECT_EQ(t[1][j], "");
  EXPECT_NE(t[1][column(t, "CD")], "");
}

TEST(DbProgram, ClockSeedIsReportedAndInTheTable) {
  const fs::path dir = scratch("db-seed");
  const std::string deck = "'" + examples + "sphere_cone.deck'";
  const DbRun r = db_run(dir, "--method mc --trials 2 --quiet " + deck);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pre = "vorix-db: seed ";
  ASSERT_EQ(r.err.substr(0, pre.size()), pre) << r.err;
  const std::string seed = r.err.substr(pre.size(), r.err.find(' ', pre.size()) - pre.size());
  const Table t = csv(r.out);
  EXPECT_EQ(t[1][column(t, "seed")], seed);
  // The seed repeats the run.
  const DbRun again = db_run(dir, "--method mc --trials 2 --quiet --seed " + seed + " " + deck);
  EXPECT_EQ(again.out, r.out);
}

TEST(DbProgram, SameTableForAnyJobsAndForMergedShards) {
  const fs::path dir = scratch("db-jobs");
  // The capsule with a hundredth of its samples: every shape of it, at little cost.
  write_file(dir / "capsule.deck", small_capsule());
  const std::string deck = " capsule.deck";
  for (const std::string method : {"--method mc --seed 99 --trials 3", "--method exact"}) {
    // Two centres of gravity: the rows that share an integration fall in different shards.
    const std::string grid = " --quiet --mach 5,20 --cg-x 0.4,0.55 --pitch -30:30:7.5 --yaw 0,4 ";
    const DbRun one = db_run(dir, method + grid + "--jobs 1" + deck);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(lines_of(one.out).size(), 1u + 2 * 2 * 9 * 2);
    for (const char* jobs : {"--jobs 2", "--jobs 15", ""}) {
      const DbRun r = db_run(dir, method + grid + jobs + deck);
      EXPECT_EQ(r.out, one.out) << method << " " << jobs;
    }
    // Four shards, each to its own file, merged.
    std::string parts;
    for (int i = 1; i <= 4; ++i) {
      const std::string part = "part" + std::to_string(i) + ".csv";
      const DbRun r = db_run(dir, method + grid + "--jobs " + std::to_string(i) + " --shard " +
                                      std::to_string(i) + "/4 -o " + part + deck);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      parts += " " + part;
    }
    const DbRun m = db_run(dir, "merge -o merged.csv" + parts);
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(read_file(dir / "merged.csv"), one.out) << method;
  }
  // One case of many trials: its chunks of trials spread over the threads and give the rows of
  // one thread.
  const DbRun a = db_run(dir, "--method mc --seed 3 --trials 2000 --jobs 1 --quiet" + deck);
  const DbRun b = db_run(dir, "--method mc --seed 3 --trials 2000 --jobs 15 --quiet" + deck);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find(",mc,3,"), std::string::npos);
}

// Moments about another centre of gravity follow from those about the nose: moving it along x by
// d changes Cm_y_cg by d CN_z / L and Cm_z_cg by -d CN_y / L (L the reference length) and leaves
// Cm_x_cg; the forces, the areas, the moments about the nose and the estimates of all of them
// are the same to the bit, by both methods (the Monte Carlo rows of one attitude draw the same
// samples whatever their centre of gravity).
TEST(DbProgram, AnotherCentreOfGravityMovesOnlyItsMoments) {
  const fs::path dir = scratch("db-cg-move");
  write_file(dir / "capsule.deck", small_capsule());
  for (const std::string method : {"--method exact", "--method mc --seed 4 --trials 3"}) {
    const DbRun r = db_run(dir, method +
                                    " --quiet --mach 8 --cg-x 0.1,0.4,1.3 --cg-z 0.05 --pitch "
                                    "-25:35:15 --yaw -6,0,9 capsule.deck");
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = csv(r.out);
    const std::size_t attitudes = 5 * 3;
    ASSERT_EQ(t.size(), 1 + 3 * attitudes);
    const double len = std::stod(t[1][column(t, "ref_length")]);
    for (std::size_t a = 0; a < attitudes; ++a) {
      const auto& base = t[1 + a];
      for (std::size_t c = 1; c < 3; ++c) {
        const auto& row = t[1 + c * attitudes + a];
        const std::string what = method + " case " + row[0];
        ASSERT_EQ(row[3] + " " + row[4], base[3] + " " + base[4]) << what;
        for (std::size_t j = column(t, "CD"); j < row.size(); ++j) {
          const std::string& n = t[0][j];
          if (n.find("_cg") != std::string::npos) continue;
          EXPECT_EQ(row[j], base[j]) << what << " " << n;
        }
        const double d = std::stod(row[column(t, "cg_x")]) - std::stod(base[column(t, "cg_x")]);
        const auto value = [&t](const std::vector<std::string>& of, const char* n) {
          return std::stod(of[column(t, n)]);
        };
        const double cny = value(base, "CN_y"), cnz = value(base, "CN_z");
        const double scale = 1e-14 * (1 + std::fabs(d) * (std::fabs(cny) + std::fabs(cnz)) / len);
        EXPECT_NEAR(value(row, "Cm_x_cg"), value(base, "Cm_x_cg"), scale) << what;
        EXPECT_NEAR(value(row, "Cm_y_cg") - value(base, "Cm_y_cg"), d * cnz / len, scale) << what;
        EXPECT_NEAR(value(row, "Cm_z_cg") - value(base, "Cm_z_cg"), -d * cny / len, scale) << what;
        EXPECT_NE(row[column(t, "Cm_y_cg")], base[column(t, "Cm_y_cg")]) << what;
      }
    }
  }
}

// A row of a grid of centres of gravity is the row of a run whose deck gives that centre of
// gravity, field for field but the case number, by both methods (a Monte Carlo case draws the
// streams of its number in the grid without the centre-of-gravity lists, as that run numbers it).
TEST(DbProgram, CentreOfGravityListsAgreeWithEditedDecks) {
  const fs::path dir = scratch("db-cg-decks");
  write_file(dir / "capsule.deck", small_capsule());
  const std::string grid = " --quiet --mach 6,12 --pitch -20,5 --yaw 0,3 ";
  for (const std::string method : {"--method exact", "--method mc --seed 21 --trials 4"}) {
    const DbRun all = db_run(
        dir, method + grid + "--cg-x 0.2,0.6 --cg-y 0,0.01 --cg-z -0.03 --jobs 4 capsule.deck");
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> rows = lines_of(all.out);
    ASSERT_EQ(rows.size(), 1u + 2 * 4 * 4);
    for (const char* cg : {"0.2 0 -0.03", "0.2 0.01 -0.03", "0.6 0 -0.03", "0.6 0.01 -0.03"}) {
      write_file(dir / "edited.deck", small_capsule(cg));
      const DbRun one = db_run(dir, method + grid + "edited.deck");
      ASSERT_EQ(one.status, 0) << one.err;
      const std::vector<std::string> want = lines_of(one.out);
      ASSERT_EQ(want.size(), 1u + 2 * 4);
      std::string cg_fields = cg;
      std::replace(cg_fields.begin(), cg_fields.end(), ' ', ',');
      std::size_t found = 0;
      for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].find("," + cg_fields + ",") == std::string::npos) continue;
        ++found;
        const std::size_t w = 1 + (found - 1);
        ASSERT_LT(w, want.size());
        EXPECT_EQ(rows[i].substr(rows[i].find(',')), want[w].substr(want[w].find(',')))
            << method << " cg " << cg << " row " << i;
      }
      EXPECT_EQ(found, 8u) << method << " cg " << cg;
    }
  }
}

class DbMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch("db-merge");
    write_file(dir / "other.deck", one_block("sphere", 1000, 3));
    // Two good parts of a Monte Carlo run, and parts of runs that differ in one thing each.
    make("a1.csv", "--shard 1/2");
    make("a2.csv", "--shard 2/2");
    make("deck.csv", "--shard 2/2", "other.deck");
    make("grid.csv", "--shard 2/2", nullptr, "0:20:5");
    make("seed.csv", "--shard 2/2", nullptr, "0:30:5", "8");
    make("trials.csv", "--shard 2/2", nullptr, "0:30:5", "7", "4");
    make("plain.csv", "");
    ASSERT_EQ(db_run(dir, "--method exact --quiet --pitch 0:30:5 --shard 2/2 -o exact.csv '" +
                              examples + "sphere_cone.deck'")
                  .status,
              0);
    const std::string a2 = read_file(dir / "a2.csv");
    write_file(dir / "truncated.csv", a2.substr(0, a2.size() - 30));
    std::string fewer = a2;
    fewer.erase(fewer.find(',', fewer.find('\n') + 3), 1);  // two fields of a row become one
    write_file(dir / "fewer.csv", fewer);
    std::string letter = a2;
    letter[letter.find(",mc,") - 3] = 'x';  // a letter inside a number
    write_file(dir / "letter.csv", letter);
    // A part as vorix-db wrote it before the tables carried their reference values and centre of
    // gravity (table format 2): the same part without those five columns, of format 2.
    std::string older;
    for (std::string line : lines_of(a2)) {
      std::size_t a = 0;
      for (int n = 0; n < 5; ++n) a = line.find(',', a) + 1;
      std::size_t b = a;
      for (int n = 0; n < 5; ++n) b = line.find(',', b) + 1;
      line = line.substr(0, a) + line.substr(b);
      const std::string now = ",format=" + std::to_string(db::table_format) + ";";
      if (const std::size_t f = line.find(now); f != std::string::npos)
        line.replace(f, now.size(), ",format=2;");
      older += line + "\n";
    }
    write_file(dir / "older.csv", older);
    // Parts of a grid of centres of gravity.
    for (const char* shard : {"1/3", "2/3", "3/3"})
      make((std::string("cg") + shard[0] + ".csv").c_str(),
           std::string("--cg-x 1.2,1.6 --cg-z 0,0.1 --shard ") + shard);
    make("cg.csv", "--cg-x 1.2,1.6 --cg-z 0,0.1");
    write_file(dir / "empty.csv", "");
  }
  void make(const char* name, const std::string& shard, const char* deck = nullptr,
            const char* pitch = "0:30:5", const char* seed = "7", const char* trials = "3") {
    const std::string d = deck ? std::string(deck) : "'" + examples + "sphere_cone.deck'";
    const DbRun r =
        db_run(dir, "--method mc --quiet --seed " + std::string(seed) + " --trials " + trials +
                        " --pitch " + pitch + " " + shard + " -o " + name + " " + d);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  }
  fs::path dir;
};

TEST_F(DbMerge, RefusesPartsThatDoNotBelongTogether) {
  struct Case {
    const char* parts;
    std::string message;
  };
  const Case cases[] = {
      {"a1.csv deck.csv",
       "vorix-db: deck.csv: from a different deck than a1.csv (the values they read from it "
       "differ)"},
      {"a1.csv grid.csv", "vorix-db: grid.csv: from a different grid than a1.csv"},
      {"a1.csv exact.csv",
       "vorix-db: exact.csv: from a different method (exact, not mc as in a1.csv)"},
      {"a1.csv seed.csv", "vorix-db: seed.csv: from a different seed (8, not 7 as in a1.csv)"},
      {"a1.csv trials.csv",
       "vorix-db: trials.csv: from a different number of trials than a1.csv (4, not 3)"},
      {"a1.csv a2.csv a1.csv", "vorix-db: a1.csv: given twice (the same file as a1.csv)"},
      {"a1.csv",
       "vorix-db: shard 2/2 is missing: the one part given does not hold it (its first case is "
       "1)"},
      {"a2.csv", "vorix-db: shard 1/2 is missing"},
      {"a1.csv truncated.csv",
       "vorix-db: truncated.csv: line 4: truncated (the row has no line end)"},
      {"a1.csv fewer.csv", "vorix-db: fewer.csv: line 2, case 1: corrupt row (55 fields, not 56)"},
      {"a1.csv letter.csv",
       "vorix-db: letter.csv: line 2, case 1: the row does not match its digest"},
      {"a1.csv plain.csv", "vorix-db: plain.csv: a table without provenance"},
      {"older.csv a1.csv",
       "vorix-db: older.csv: a part of table format 2, written by an earlier vorix-db (this one "
       "merges format " +
           std::to_string(db::table_format) + "): compute its shard again with this vorix-db"},
      {"a1.csv cg2.csv", "vorix-db: cg2.csv: from a different grid than a1.csv"},
      {"cg1.csv cg3.csv", "vorix-db: shard 2/3 is missing"},
      {"a1.csv empty.csv", "vorix-db: empty.csv: empty file"},
      {"a1.csv nothere.csv", "vorix-db: cannot open the part 'nothere.csv': No such file"},
      {"a1.csv .", "vorix-db: cannot read the part '.': Is a directory"},
  };
  for (const Case& c : cases) {
    const DbRun r = db_run(dir, std::string("merge -o out.csv ") + c.parts);
    EXPECT_NE(r.status, 0) << c.parts;
    EXPECT_EQ(r.out, "") << c.parts;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << c.parts << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.parts;
  }
  const DbRun ok = db_run(dir, "merge -o out.csv a2.csv a1.csv");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(read_file(dir / "out.csv"), read_file(dir / "plain.csv"));
  const DbRun cg = db_run(dir, "merge -o out.csv cg3.csv cg1.csv cg2.csv");
  EXPECT_EQ(cg.status, 0) << cg.err;
  EXPECT_EQ(read_file(dir / "out.csv"), read_file(dir / "cg.csv"));
  EXPECT_EQ(lines_of(read_file(dir / "cg.csv")).size(), 1u + 4 * 7);
  // Only the inputs and the one output are left: no temporary files.
  EXPECT_EQ(leftovers(dir, {"other.deck", "a1.csv", "a2.csv", "deck.csv", "grid.csv", "seed.csv",
                            "trials.csv", "plain.csv", "exact.csv", "truncated.csv", "fewer.csv",
                            "letter.csv", "empty.csv", "older.csv", "cg1.csv", "cg2.csv", "cg3.csv",
                            "cg.csv", "out.csv"}),
            std::vector<std::string>{});
}

TEST(DbProgram, BadInputIsOneLineAndNoOutput) {
  const fs::path dir = scratch("db-bad");
  const std::string deck = examples + "capsule.deck";
  write_file(dir / "empty.deck", "");
  const std::string text = read_file(deck);
  write_file(dir / "truncated.deck", text.substr(0, text.size() / 2));
  // A shoulder that takes its kind (sph-sph) from its neighbours reads no meeting radii: its arc
  // runs from pole to pole, touching the body axis, which the sampling takes and the integrator
  // cannot.
  write_file(dir / "axis.deck", "3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
                                    group(2, "shoulder", "x", 1, 3, {0.5}) +
                                    group(3, "sphere", "tail", 2, 0, {1.0}) +
                                    "# refs\n-1\n-1\n# cg\n0 0 0\n# samples\n100\n100\n100\n"
                                    "# trials\n2\n1\n# attitude\n0\n0\n# gas\n10\n1.4\n");
  fs::create_directory(dir / "folder");
  write_file(dir / "locked.deck", text);
  fs::permissions(dir / "locked.deck", fs::perms::none);
  const bool root = geteuid() == 0;  // root reads a file whatever its permissions
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const std::string d = " '" + deck + "'";
  const std::vector<Case> cases = {
      {"nothere.deck", 2, "vorix-db: cannot open the deck 'nothere.deck': No such file"},
      {"folder", 2, "vorix-db: cannot read the deck 'folder': Is a directory"},
      {"empty.deck", 2, "vorix-db: end of file on empty.deck after line 0"},
      {"truncated.deck", 2, "vorix-db: end of file on truncated.deck after line"},
      {"--mach abc" + d, 2, "vorix-db: --mach: 'abc' is not a number"},
      {"--mach ''" + d, 2, "vorix-db: --mach: the list is empty"},
      {"--pitch 0:10:0" + d, 2, "vorix-db: --pitch: the step of '0:10:0' must not be zero"},
      {"--mach 0" + d, 2, "vorix-db: --mach: a Mach number must be above 0"},
      {"--gamma 1" + d, 2, "vorix-db: --gamma: a specific heat ratio must be above 1"},
      {"--cg-x 0.4,abc" + d, 2, "vorix-db: --cg-x: 'abc' is not a number"},
      {"--cg-y inf" + d, 2, "vorix-db: --cg-y: 'inf' is not a number"},
      {"--cg-z nan" + d, 2, "vorix-db: --cg-z: 'nan' is not a number"},
      {"--cg-x 1e999" + d, 2, "vorix-db: --cg-x: '1e999' is out of range"},
      {"--cg-z ''" + d, 2, "vorix-db: --cg-z: the list is empty"},
      {"--cg-y 0:1:0" + d, 2, "vorix-db: --cg-y: the step of '0:1:0' must not be zero"},
      {"--jobs 0" + d, 2, "vorix-db: --jobs: '0' is not a whole number from 1 to 4096"},
      {"--jobs x" + d, 2, "vorix-db: --jobs: 'x' is not a whole number"},
      {"--method quad" + d, 2, "vorix-db: --method: 'quad' is not exact or mc"},
      {"--shard 0/4" + d, 2, "vorix-db: --shard: '0/4' is not I/N"},
      {"--shard 5/4" + d, 2, "vorix-db: --shard: '5/4' names shard I beyond N"},
      {"--shard x" + d, 2, "vorix-db: --shard: 'x' is not I/N"},
      {"--method mc --shard 1/2" + d, 2, "vorix-db: --shard with --method mc needs --seed S"},
      {"--trials 0 --method mc" + d, 2, "vorix-db: --trials: '0' is not a whole number"},
      {"--seed -1 --method mc" + d, 2, "vorix-db: --seed: '-1' is not a whole number"},
      {"--frobnicate" + d, 2, "vorix-db: unknown option --frobnicate (vorix-db --help shows"},
      {"--pich 60" + d, 2, "vorix-db: unknown option --pich (did you mean --pitch?)"},
      {"--pitch=5 --jbos 2" + d, 2, "vorix-db: unknown option --jbos (did you mean --jobs?)"},
      {"--yaw -5 --alow-warnings" + d, 2,
       "vorix-db: unknown option --alow-warnings (did you mean --allow-warnings?)"},
      {"a.deck b.deck", 2, "vorix-db: The following argument was not expected: b.deck"},
      {"", 2, "vorix-db: DECK is required"},
      {"--vtk s.vtk --pitch 0,5" + d, 2, "vorix-db: --vtk draws one case, and the grid has 2"},
      {"--vtk s.vtk --cg-x 0.3,0.4" + d, 2, "vorix-db: --vtk draws one case, and the grid has 2"},
  };
  for (const Case& c : cases) {
    const DbRun r = db_run(dir, c.args + " -o out.csv");
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message) << c.args;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.args;
  }
  {
    // The deck warns of its shoulder's word: refused for that, and with the warning allowed, for
    // the arc that the integrator cannot take.
    const DbRun strict = db_run(dir, "axis.deck -o out.csv");
    EXPECT_EQ(strict.status, 2) << strict.err;
    EXPECT_EQ(lines_of(strict.err).size(), 1u) << strict.err;
    EXPECT_EQ(strict.err.substr(0, 48), "vorix-db: deck line 11: position \"x\" of shoulder");
    const DbRun r = db_run(dir, "--allow-warnings axis.deck -o out.csv");
    EXPECT_EQ(r.status, 2) << r.err;
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;  // the position word's warning, then the refusal
    EXPECT_EQ(err[0].substr(0, 57), "vorix-db: warning: deck line 11: position \"x\" of shoulder");
    EXPECT_EQ(err[1].substr(0, 64),
              "vorix-db: block 2: the arc of the shoulder reaches the body axis");
    EXPECT_EQ(err[1].substr(err[1].size() - 24), "(--method mc samples it)");
    EXPECT_FALSE(fs::exists(dir / "out.csv"));
    EXPECT_EQ(db_run(dir, "--allow-warnings --method mc --seed 1 axis.deck -o out.csv").status, 0);
    fs::remove(dir / "out.csv");
  }
  if (!root) {
    const DbRun r = db_run(dir, "locked.deck -o out.csv");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, 46), "vorix-db: cannot open the deck 'locked.deck': ");
  }
  // Outputs that cannot be written: status 4, nothing left behind.
  for (const std::string out : {"nowhere/out.csv", "folder"}) {
    const DbRun r = db_run(dir, "-o " + out + d);
    EXPECT_EQ(r.status, 4) << out << ": " << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.substr(0, 30), "vorix-db: cannot create the ou") << r.err;
  }
  const DbRun full = db_run(dir, "--quiet -o /dev/full" + d);
  EXPECT_NE(full.status, 0);
  EXPECT_EQ(db_run(dir, "axis.deck").out, "");  // nothing on standard output either
  EXPECT_EQ(leftovers(dir, {"empty.deck", "truncated.deck", "axis.deck", "folder", "locked.deck"}),
            std::vector<std::string>{});
  // A rejected joint ends as vorix ends: status 3, its one-line summary.
  write_file(dir / "rejected.deck", "2\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
                                        group(2, "circle", "top", 1, 0, {1.0}));
  const DbRun rej = db_run(dir, "rejected.deck -o out.csv");
  EXPECT_EQ(rej.status, 3) << rej.err;
  EXPECT_EQ(lines_of(rej.err).size(), 1u) << rej.err;
  EXPECT_EQ(rej.err.substr(0, 10), "vorix-db: ");
  EXPECT_EQ(rej.out, "");
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

// --vtk writes the body's surface beside the one-row table; a surface that cannot be written
// leaves neither file.
TEST(DbProgram, SurfaceOfOneCaseForParaView) {
  const fs::path dir = scratch("db-vtk");
  const std::string deck = " '" + examples + "capsule.deck'";
  const DbRun r = db_run(dir, "--quiet --pitch 5 --vtk body.vtk -o out.csv" + deck);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(read_file(dir / "out.csv")).size(), 2u);
  const std::vector<std::string> vtk = lines_of(read_file(dir / "body.vtk"));
  ASSERT_GT(vtk.size(), 4u);
  EXPECT_EQ(vtk[0], "# vtk DataFile Version 3.0");
  // Four blocks of 64 x 128 quadrilaterals, on 65 x 129 points each.
  bool points = false;
  for (const std::string& l : vtk)
    if (l.rfind("POINTS ", 0) == 0) points = l.rfind("POINTS 33540 ", 0) == 0;
  EXPECT_TRUE(points);

  fs::remove(dir / "out.csv");
  const DbRun bad = db_run(dir, "--quiet --vtk nowhere/body.vtk -o out.csv" + deck);
  EXPECT_EQ(bad.status, 4) << bad.err;
  EXPECT_EQ(lines_of(bad.err).size(), 1u) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

TEST(DbProgram, HelpAndVersion) {
  const fs::path dir = scratch("db-help");
  const DbRun h = db_run(dir, "--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--shard"), std::string::npos);
  EXPECT_EQ(h.err, "");
  const DbRun v = db_run(dir, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.substr(0, 9), "vorix-db ");
  const DbRun m = db_run(dir, "merge --help");
  EXPECT_EQ(m.status, 0);
  EXPECT_NE(m.out.find("PART"), std::string::npos);
  // The version names the build, as every part's provenance does; merge says the same.
  EXPECT_EQ(v.out, "vorix-db " + db::build_id() + "\n");
  const DbRun mv = db_run(dir, "merge --version");
  EXPECT_EQ(mv.status, 0);
  EXPECT_EQ(mv.out, v.out);
  const DbRun mu = db_run(dir, "merge --out x.csv a.csv");
  EXPECT_EQ(mu.status, 2);
  EXPECT_EQ(mu.err, "vorix-db: unknown option --out (vorix-db merge --help shows the usage)\n");
}

// ---------------------------------------------------------------------------------------------
// Outputs that appear whole

// The table, the merge and the surface through symbolic links and onto descriptors: the file a
// link names is written and the link kept; a link to /proc/self/fd/1 (as /dev/stdout is one),
// /dev/fd/1 and /proc/self/fd/1 are standard output itself, never renamed over. (The test makes
// its own link in place of /dev/stdout: a writer that renamed over it would break the machine.)
TEST(DbOutputs, LinksAndDescriptorsWrittenAsTheyAre) {
  const fs::path dir = scratch("db-targets");
  const std::string deck = " --quiet --pitch 0:20:10 '" + examples + "sphere_cone.deck'";
  ASSERT_EQ(db_run(dir, "-o table.csv" + deck).status, 0);
  ASSERT_EQ(db_run(dir, "--shard 1/2 -o p1.csv" + deck).status, 0);
  ASSERT_EQ(db_run(dir, "--shard 2/2 -o p2.csv" + deck).status, 0);
  const std::string one = " --quiet --pitch 10 '" + examples + "sphere_cone.deck'";
  ASSERT_EQ(db_run(dir, "--vtk surface.vtk -o one.csv" + one).status, 0);
  const std::string table = read_file(dir / "table.csv");
  const std::string surface = read_file(dir / "surface.vtk");
  fs::create_directory(dir / "sub");
  fs::create_symlink("/proc/self/fd/1", dir / "stdout");
  struct Case {
    std::string args;
    std::string out;     // standard output
    const char* file;    // the file a link names, or nullptr
    std::string wanted;  // what it holds
  } cases[] = {
      {"-o stdout" + deck, table, nullptr, ""},
      {"-o /dev/fd/1" + deck, table, nullptr, ""},
      {"-o /proc/self/fd/1" + deck, table, nullptr, ""},
      {"--vtk stdout -o one.csv" + one, surface, nullptr, ""},
      {"merge -o stdout p1.csv p2.csv", table, nullptr, ""},
      {"-o link" + deck, "", "sub/real.csv", table},
      {"merge -o link p2.csv p1.csv", "", "sub/real.csv", table},
      {"--vtk link -o one.csv" + one, "", "sub/real.csv", surface},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "link");
    fs::remove(dir / "sub" / "real.csv");
    write_file(dir / "sub" / "real.csv", "old\n");  // an existing file, replaced through the link
    fs::create_symlink("sub/real.csv", dir / "link");
    const DbRun r = db_run(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_TRUE(fs::is_symlink(dir / "stdout")) << c.args;
    EXPECT_TRUE(fs::is_symlink(dir / "link")) << c.args;
    EXPECT_EQ(read_file(dir / "sub" / "real.csv"), c.file ? c.wanted : "old\n") << c.args;
    EXPECT_EQ(leftovers(dir / "sub", {"real.csv"}), std::vector<std::string>{}) << c.args;
  }
  EXPECT_EQ(leftovers(dir, {"table.csv", "p1.csv", "p2.csv", "surface.vtk", "one.csv", "sub",
                            "link", "stdout"}),
            std::vector<std::string>{});
}

// A read-only or hard-linked target is refused before anything is computed, by every output,
// also as root: status 4, one line, the file as it was.
TEST(DbOutputs, FilesItMayNotReplaceAreRefused) {
  const fs::path dir = scratch("db-refuse");
  const std::string deck = " --quiet '" + examples + "sphere_cone.deck'";
  ASSERT_EQ(db_run(dir, "--shard 1/1 -o part.csv" + deck).status, 0);
  write_file(dir / "locked.csv", "keep\n");
  fs::permissions(dir / "locked.csv", fs::perms::owner_read | fs::perms::others_read);
  write_file(dir / "linked.csv", "keep\n");
  fs::create_hard_link(dir / "linked.csv", dir / "second-name.csv");
  const std::string read_only = ": it is read-only (make it writable or remove it first)";
  const std::string linked =
      ": it has 2 hard links, and a new file would part it from the others (remove it first, or "
      "write to another name)";
  for (const char* target : {"locked.csv", "linked.csv"}) {
    const std::string why = std::string(target) == "locked.csv" ? read_only : linked;
    for (const std::string& args :
         {"-o " + std::string(target) + deck, "--vtk " + std::string(target) + " -o t.csv" + deck,
          "merge -o " + std::string(target) + " part.csv"}) {
      const DbRun r = db_run(dir, args);
      EXPECT_EQ(r.status, 4) << args;
      EXPECT_EQ(r.err,
                "vorix-db: cannot replace the output '" + std::string(target) + "'" + why + "\n")
          << args;
      EXPECT_EQ(r.out, "") << args;
      EXPECT_EQ(read_file(dir / target), "keep\n") << args;
    }
  }
  EXPECT_EQ(leftovers(dir, {"part.csv", "locked.csv", "linked.csv", "second-name.csv"}),
            std::vector<std::string>{});
}

// Closed standard descriptors at the start: no output takes descriptor 2, so the messages never
// land in the table; a table sent to a closed standard output is still a failure.
TEST(DbOutputs, ClosedStandardDescriptors) {
  const fs::path dir = scratch("db-closed");
  const std::string deck = " '" + examples + "sphere_cone.deck'";
  ASSERT_EQ(db_run(dir, "--quiet -o table.csv" + deck).status, 0);
  // --seed with the exact method warns; the shard part's merge has nothing to say.
  const DbRun w = db_run(dir, "--seed 5 -o out.csv" + deck, ">stdout.txt 2>&- </dev/null");
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(read_file(dir / "out.csv"), read_file(dir / "table.csv"));
  const DbRun c = db_run(dir, "--quiet" + deck, ">&- 2>stderr.txt </dev/null");
  EXPECT_EQ(c.status, 4);
  EXPECT_EQ(c.err, "vorix-db: cannot write standard output: Bad file descriptor\n");
  const DbRun in = db_run(dir, "-o in.csv -", ">stdout.txt 2>stderr.txt <&-");
  EXPECT_EQ(in.status, 2);
  EXPECT_EQ(in.err, "vorix-db: cannot read the deck standard input: Bad file descriptor\n");
  EXPECT_EQ(leftovers(dir, {"table.csv", "out.csv"}), std::vector<std::string>{});
}

// Waits until `dir` holds a temporary file of out.csv.
bool temporary_appears(const fs::path& dir) {
  for (int i = 0; i < 2000; ++i) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".out.csv.", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A long Monte Carlo run into out.csv.
std::vector<std::string> long_run(const fs::path& dir) {
  return {"--method",
          "mc",
          "--seed",
          "1",
          "--trials",
          "1000000",
          "--jobs",
          "2",
          "--quiet",
          "-o",
          (dir / "out.csv").string(),
          examples + "capsule.deck"};
}

TEST(DbOutputs, FatalSignalsRemoveTheTemporaryFile) {
  const fs::path dir = scratch("db-kill"), logs = scratch("db-kill-logs");
  const std::string err = (logs / "err.txt").string();
  // Each signal that comes from outside says so, with how far the run got; a broken pipe says
  // nothing.
  const std::map<int, std::string> names = {{SIGINT, "SIGINT"},
                                            {SIGTERM, "SIGTERM"},
                                            {SIGHUP, "SIGHUP"},
                                            {SIGQUIT, "SIGQUIT"},
                                            {SIGXCPU, "SIGXCPU (the CPU time limit)"},
                                            {SIGXFSZ, "SIGXFSZ (the file size limit)"},
                                            {SIGUSR1, "SIGUSR1"},
                                            {SIGUSR2, "SIGUSR2"},
                                            {SIGALRM, "SIGALRM"},
                                            {SIGPIPE, ""},
                                            {SIGVTALRM, "SIGVTALRM"},
                                            {SIGPROF, "SIGPROF"}};
  for (const auto& [sig, name] : names) {
    // No core file from the signals that dump one.
    RunningDb db("ulimit -c 0; exec 2>'" + err + "'", long_run(dir));
    ASSERT_TRUE(temporary_appears(dir)) << "signal " << sig;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    db.signal(sig);
    const int status = db.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
    EXPECT_EQ(leftovers(dir, {}), std::vector<std::string>{}) << "signal " << sig;
    EXPECT_EQ(read_file(err), name.empty()
                                  ? std::string()
                                  : "vorix-db: interrupted by " + name + " after 0 of 1 cases: '" +
                                        (dir / "out.csv").string() + "' not written\n")
        << "signal " << sig;
  }
}

// Under nohup (SIGHUP inherited as ignored) a hang-up does not end the run.
TEST(DbOutputs, AnInheritedIgnoredSignalStaysIgnored) {
  const fs::path dir = scratch("db-nohup");
  RunningDb db("trap '' HUP", long_run(dir));
  ASSERT_TRUE(temporary_appears(dir));
  db.signal(SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(db.running()) << "ended by the hang-up";
  db.signal(SIGTERM);
  const int status = db.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(leftovers(dir, {}), std::vector<std::string>{});
}

// SIGKILL cannot be caught and leaves the temporary file: the next run into the same output
// removes it, and not those of runs still alive.
TEST(DbOutputs, ARerunRemovesWhatAKilledRunLeft) {
  const fs::path dir = scratch("db-sigkill");
  RunningDb db("true", long_run(dir));
  const pid_t pid = db.pid();
  ASSERT_TRUE(temporary_appears(dir));
  db.signal(SIGKILL);
  db.wait();
  const std::vector<std::string> left = leftovers(dir, {});
  ASSERT_EQ(left.size(), 1u);
  // A temporary name of the same output from a process that is alive: this test.
  const std::string pid_part = "." + std::to_string(pid) + ".";
  std::string alive = left[0];
  ASSERT_NE(alive.find(pid_part), std::string::npos) << alive;
  alive.replace(alive.find(pid_part), pid_part.size(), "." + std::to_string(getpid()) + ".");
  write_file(dir / alive, "a run still going");
  const DbRun r = db_run(dir, "--quiet -o out.csv '" + examples + "sphere_cone.deck'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(leftovers(dir, {"out.csv"}), std::vector<std::string>{alive});
  EXPECT_EQ(lines_of(read_file(dir / "out.csv")).size(), 2u);
}

// Monte Carlo error bars at zero attitude, where the coefficients have closed forms: across a few
// hundred cases (the Mach list only renumbers the cases; Newtonian values do not depend on it),
// z = (mc - exact) / err follows Student's t with trials - 1 degrees of freedom, whose square
// has mean nu / (nu - 2) and variance 2 nu^2 (nu - 1) / ((nu - 2)^2 (nu - 4)). The mean of z^2
// over the cases must lie within 4 of its standard deviations of that mean; an error bar off by
// a factor 1.3 either way moves it by more than that.
TEST(DbProgram, MonteCarloErrorBarsAreHonest) {
  const fs::path dir = scratch("db-stat");
  const int trials = 20, cases = 400;
  const double nu = trials - 1;
  const double mean_z2 = nu / (nu - 2);
  const double var_z2 = 2 * nu * nu * (nu - 1) / ((nu - 2) * (nu - 2) * (nu - 4));
  const double tol = 4 * std::sqrt(var_z2 / cases);
  const double pi = 3.141592653589793;
  const double s15 = std::sin(15 * pi / 180);
  struct Expect {
    const char* shape;
    std::map<std::string, double> exact;
  };
  // Hemisphere of radius 1 on pi R^2: CD 1, visible area 2 pi, projected area pi; sharp cone of
  // half angle 15 deg on its base: CD 2 sin^2(15 deg), projected area pi r^2; flat circle facing
  // the flow: CD 2 (the same pressure everywhere; the estimate varies with the visible area).
  // Lift, side force and L/D are 0 for the first two.
  const Expect bodies[] = {
      {"sphere",
       {{"CD", 1},
        {"CA", 1},
        {"area", 2 * pi},
        {"area_yz", pi},
        {"CL_z", 0},
        {"CN_y", 0},
        {"L_D", 0},
        {"Cm_y_O", 0}}},
      {"cone",
       {{"CD", 2 * s15 * s15},
        {"area_yz", pi * 0.25},
        {"area", pi * 0.5 * 0.5 / s15},
        {"CL_y", 0},
        {"L_D", 0},
        {"Cm_z_cg", 0}}},
      {"circle", {{"CD", 2}, {"area", pi * 0.49}, {"area_yz", pi * 0.49}}},
  };
  for (const Expect& b : bodies) {
    write_file(dir / "body.deck", one_block(b.shape, 500, trials));
    const DbRun r =
        db_run(dir, "--method mc --seed 2024 --quiet --mach 2:" + std::to_string(cases + 1) +
                        ":1 body.deck");
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = csv(r.out);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(cases) + 1);
    for (const auto& [name, exact] : b.exact) {
      const std::size_t v = column(t, name), e = column(t, name + "_err");
      double sum = 0;
      for (std::size_t i = 1; i < t.size(); ++i) {
        const double err = std::stod(t[i][e]);
        ASSERT_GT(err, 0) << b.shape << " " << name;
        const double z = (std::stod(t[i][v]) - exact) / err;
        sum += z * z;
      }
      EXPECT_NEAR(sum / cases, mean_z2, tol) << b.shape << " " << name;
    }
  }
}

// The same calibration against the deterministic integrator at ordinary and odd attitudes of a
// sphere-cone (pitch -60..60 deg, yaw -20..20 deg, flow from behind at 150 deg): 300 cases, each
// coefficient's mean z^2 within 4 standard deviations of its mean for t with 19 degrees of
// freedom. The roll moments are left out: on an axisymmetric body with the centre of gravity on
// the axis every sample's roll moment is zero but for rounding.
TEST(DbProgram, MonteCarloAgreesWithTheIntegratorWithinItsErrorBars) {
  const fs::path dir = scratch("db-stat-exact");
  const int trials = 20;
  write_file(dir / "body.deck",
             "2 blocks\n" + group(1, "sphere", "nose", 0, 2, {0.25}) +
                 group(2, "cone", "fore", 1, 0, {1.0, 20.0}) +
                 "# ref\n-1\n-1\n# cg\n1.5 0 0.05\n# samples\n300\n600\n# trials\n" +
                 std::to_string(trials) + "\n5\n# attitude\n0\n0\n# stream\n10\n1.4\n");
  const std::string grid = " --quiet --pitch -60:60:4.5,150 --yaw -20:20:4 body.deck";
  const DbRun mc = db_run(dir, "--method mc --seed 77" + grid);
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
  for (const char* name : {"CD", "CL_y", "CL_z", "L_D", "CA", "CN_y", "CN_z", "Cm_y_cg", "Cm_z_cg",
                           "Cm_y_O", "Cm_z_O", "area", "area_yz"}) {
    const std::size_t v = column(a, name), e = column(a, std::string(name) + "_err");
    double sum = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
      ASSERT_EQ(a[i][3] + " " + a[i][4], b[i][3] + " " + b[i][4]);
      const double err = std::stod(a[i][e]);
      ASSERT_GT(err, 0) << name << " case " << i - 1;
      // The integrator's own error estimate is far under the Monte Carlo error bars.
      EXPECT_LT(std::stod(b[i][e]), 1e-6 * err) << name;
      const double z = (std::stod(a[i][v]) - std::stod(b[i][v])) / err;
      sum += z * z;
    }
    EXPECT_NEAR(sum / cases, mean_z2, tol) << name;
  }
}

}  // namespace
