// vorix-db's three steps in process: the command line read into options, a plan that decides
// everything and writes nothing, and the run that writes the plan's outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/csv.h"
#include "db/format.h"
#include "db/program.h"
#include "db/provenance.h"
#include "db/usage.h"
#include "io/deck.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;

std::optional<db::Options> parse(std::vector<std::string> args, std::ostream& out) {
  args.insert(args.begin(), "vorix-db");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return db::parse_db(static_cast<int>(argv.size()), argv.data(), out);
}

TEST(DbPlan, APlanWritesNothingAndTheRunWritesIt) {
  const fs::path dir = testing_util::scratch("db-plan");
  const std::string deck = std::string(VORIX_SOURCE_DIR) + "/examples/sphere_cone.deck";
  const std::string table = (dir / "table.csv").string(), surface = (dir / "s.vtk").string();
  std::ostringstream out, err;
  const auto o = parse({"--method", "mc", "--trials", "2", "--pitch", "7", "--mach", "0.9",
                        "--shard", "1/1", "--seed", "11", "-o", table, "--vtk", surface, deck},
                       out);
  ASSERT_TRUE(o);
  const db::Plan plan = db::plan_db(*o, err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");  // the notes are the run's to print
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(plan.grid.size(), 1u);
  EXPECT_EQ(plan.trials, 2);
  EXPECT_EQ(plan.seed, 11u);
  EXPECT_EQ(plan.table.path, fs::canonical(dir).string() + "/table.csv");
  ASSERT_TRUE(plan.vtk);
  EXPECT_EQ(plan.notes, std::vector<std::string>{
                            "warning: --mach: cases with a Mach number not above 1 leave cp0_half "
                            "and the mn_ columns empty: the normal-shock stagnation pressure "
                            "needs a supersonic stream"});
  EXPECT_EQ(plan.tail.part.substr(0, 9), "format=" + std::to_string(db::table_format) + ";");
  EXPECT_EQ(plan.tail.part.substr(plan.tail.part.size() - 4), "row=");

  db::run_db(plan, err);
  EXPECT_EQ(err.str(), "vorix-db: " + plan.notes[0] + "\nvorix-db: " + db::statement(plan) + "\n");
  EXPECT_EQ(
      db::statement(plan).rfind(
          "shard 1/1: 1 of 1 case (1 Mach x 1 gamma x 1 pitch x 1 yaw), a table of about ", 0),
      0u)
      << db::statement(plan);
  const std::vector<std::string> rows = testing_util::lines_of(testing_util::read_file(table));
  ASSERT_EQ(rows.size(), 2u);
  // The grid values, the reference values in effect (the deck's -1 and -1: the body's length
  // and pi times its radius squared) and the deck's centre of gravity, the method and seed.
  std::string refs;
  db::put_number(refs, plan.body.table.area_ref);
  refs += ',';
  db::put_number(refs, plan.body.table.len_ref);
  EXPECT_EQ(refs, "3.141592653589793,2.2665263194138507");
  const std::string want = "0,0.9,1.4,7,0," + refs + ",1.5,0,0,mc,11,";
  EXPECT_EQ(rows[1].substr(0, want.size()), want);
  // The provenance, then the digest of the row before it.
  const std::size_t digest = rows[1].size() - 16;
  EXPECT_EQ(rows[1].substr(digest - plan.tail.part.size(), plan.tail.part.size()), plan.tail.part);
  EXPECT_EQ(std::stoull(rows[1].substr(digest), nullptr, 16),
            db::row_digest(std::string_view(rows[1]).substr(0, digest)));
  EXPECT_EQ(testing_util::read_file(surface).substr(0, 26), "# vtk DataFile Version 3.0");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
}

TEST(DbPlan, HelpAndUsageErrorsBeforeTheDeck) {
  std::ostringstream out;
  EXPECT_FALSE(parse({"--help"}, out));
  EXPECT_NE(out.str().find("--shard"), std::string::npos);
  // Flags are checked before the deck is read: this one does not exist.
  EXPECT_THROW(parse({"--jobs", "0", "no-such.deck"}, out), db::UsageError);
  const auto o = parse({"no-such.deck"}, out);
  ASSERT_TRUE(o);
  std::ostringstream err;
  EXPECT_THROW(db::plan_db(*o, err), io::DeckError);
}

}  // namespace
