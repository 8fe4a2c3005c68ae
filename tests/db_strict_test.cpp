// vorix-db is never silently wrong, through the real programs: a deck that warns is refused unless
// its warnings are allowed (and then they are in the table); an output that is an input is
// refused; merge checks every value of every part; a runaway grid is stopped before it starts;
// an interrupted run says how far it got; a body that nothing of faces the flow has no L/D; counts
// at their limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/body.h"
#include "db/csv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/pool.h"
#include "db/provenance.h"
#include "db/row.h"
#include "db/values.h"
#include "db_util.h"
#include "io/errors.h"
#include "run_util.h"

namespace {

// `s` with {format} and {later} replaced by this build's table format and the next one.
std::string with_format(std::string s) {
  for (const auto& [key, n] : {std::pair{std::string("{format}"), db::table_format},
                               std::pair{std::string("{later}"), db::table_format + 1}})
    for (std::size_t at; (at = s.find(key)) != std::string::npos;)
      s.replace(at, key.size(), std::to_string(n));
  return s;
}

namespace fs = std::filesystem;
using namespace db_test;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::scratch;
using testing_util::write_file;

// The capsule with a hundredth of its samples: every shape of it, at little cost.
std::string small_capsule() {
  std::string text = read_file(examples + "capsule.deck");
  const std::string counts = "50000\n20000\n50000\n10000\n";
  text.replace(text.find(counts), counts.size(), "500\n200\n500\n100\n");
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The warnings vorix gives for a deck: the texts of its "vorix: warning: " lines.
std::vector<std::string> vorix_warnings(const std::string& deck) {
  const auto r = testing_util::run_program(deck, scratch("db-strict-vorix"));
  EXPECT_EQ(r.status, 0) << r.err;  // vorix runs a deck that warns, as it always has
  std::vector<std::string> w;
  for (const std::string& l : lines_of(r.err)) {
    EXPECT_EQ(l.rfind("vorix: warning: ", 0), 0u) << l;
    w.push_back(l.substr(16));
  }
  return w;
}

// A table as pandas reads it: its number of columns, then the deck_warnings field of each row.
std::vector<std::string> read_by_pandas(const fs::path& table) {
  const fs::path out = table.string() + ".fields";
  const std::string cmd =
      "/usr/bin/python3 -c 'import pandas, sys\n"
      "t = pandas.read_csv(sys.argv[1])\n"
      "print(len(t.columns))\n"
      "for w in t.deck_warnings: print(w)' '" +
      table.string() + "' >'" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<std::string> l = lines_of(read_file(out));
  fs::remove(out);
  return l;
}

// ---------------------------------------------------------------------------------------------
// Decks that warn

// Every kind of deck warning: refused with the warning's text (the text vorix prints), nothing
// written; allowed, the table is written and every row holds the warnings, which pandas reads
// back; vorix itself only warns.
TEST(DbStrict, ADeckThatWarnsIsRefusedUnlessAllowed) {
  const fs::path dir = scratch("db-strict");
  const std::string capsule = small_capsule();
  struct Case {
    const char* what;
    std::string deck;
    std::string args;
  } cases[] = {
      // sed 's/^rear$/raer/' examples/capsule.deck
      {"a position word the shape does not name", replaced(capsule, "\nrear\n", "\nraer\n"),
       "--pitch 60,180"},
      {"an unknown shape word",
       replaced(replaced(capsule, "circle\nbottom", "disc\nbottom"), "0.35     radius [m]\n", ""),
       ""},
      {"axial overlaps and gaps", read_file(examples + "cylinder.deck"), "--pitch 0,10"},
      {"Mach not above 1 and a typo",
       replaced(replaced(capsule, "25\n1.2", "0.5\n1.2"), "\nrear\n", "\nRear\n"), ""},
  };
  for (const Case& c : cases) {
    write_file(dir / "deck", c.deck);
    const std::vector<std::string> w = vorix_warnings(c.deck);
    ASSERT_FALSE(w.empty()) << c.what;
    // Refused: one line per warning, the last with the advice.
    std::string refused, allowed, joined;
    for (std::size_t i = 0; i < w.size(); ++i) {
      refused += "vorix-db: " + w[i];
      if (i + 1 < w.size()) refused += "\n";
      allowed += "vorix-db: warning: " + w[i] + "\n";
      joined += (i > 0 ? " | " : "") + w[i];
    }
    refused += w.size() == 1
                   ? " (refused: vorix-db stops at a deck warning; --allow-warnings "
                     "runs the deck as it reads)\n"
                   : " (refused: vorix-db stops at deck warnings, " + std::to_string(w.size()) +
                         " here; --allow-warnings runs the deck as it reads)\n";

    const DbRun no = db_run(dir, c.args + " -o out.csv deck");
    EXPECT_EQ(no.status, 2) << c.what;
    EXPECT_EQ(no.err, refused) << c.what;
    EXPECT_EQ(no.out, "") << c.what;
    EXPECT_EQ(leftovers(dir, {"deck"}), std::vector<std::string>{}) << c.what;

    const DbRun yes = db_run(dir, "--quiet --allow-warnings " + c.args + " -o out.csv deck");
    ASSERT_EQ(yes.status, 0) << c.what << ": " << yes.err;
    EXPECT_NE(yes.err.find(allowed), std::string::npos) << c.what << ": " << yes.err;
    const std::vector<std::string> rows = lines_of(read_file(dir / "out.csv"));
    ASSERT_GE(rows.size(), 2u) << c.what;
    EXPECT_EQ(rows[0], db::header(false, false).substr(0, db::header(false, false).size() - 1) +
                           ",deck_warnings");
    const std::vector<std::string> pandas = read_by_pandas(dir / "out.csv");
    ASSERT_EQ(pandas.size(), rows.size()) << c.what;
    EXPECT_EQ(pandas[0], "56") << c.what;
    for (std::size_t i = 1; i < pandas.size(); ++i)
      EXPECT_EQ(pandas[i], joined) << c.what << " row " << i;
    fs::remove(dir / "out.csv");
  }
}

// The warnings of an allowed deck are in every part and in the merged table, which is the single
// run's table byte for byte.
TEST(DbStrict, AllowedWarningsInPartsAndTheMergedTable) {
  const fs::path dir = scratch("db-strict-merge");
  write_file(dir / "deck", replaced(small_capsule(), "\nrear\n", "\nraer\n"));
  const std::string run =
      "--quiet --allow-warnings --method mc --seed 4 --trials 3 --pitch 0:60:20 ";
  const DbRun one = db_run(dir, run + "deck");
  ASSERT_EQ(one.status, 0) << one.err;
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(db_run(dir, run + "--shard " + std::to_string(i) + "/3 -o p" + std::to_string(i) +
                              ".csv deck")
                  .status,
              0);
  EXPECT_EQ(lines_of(read_file(dir / "p1.csv"))[0],
            db::header(true, true).substr(0, db::header(true, true).size() - 1));
  const DbRun m = db_run(dir, "merge -o - p3.csv p1.csv p2.csv");
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out, one.out);
  EXPECT_NE(m.out.find("\"deck line 18: position \"\"raer\"\" of cone block 3"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Outputs that are inputs

// An output that is the deck, a part or the other output, by any name (the same name, a hard
// link, a symbolic link, a redirection of standard output or input), is refused before anything
// is written: status 2, one line, every file as it was.
TEST(DbStrict, AnOutputNeverReplacesAnInput) {
  const fs::path dir = scratch("db-same");
  fs::copy_file(examples + "sphere_cone.deck", dir / "c.deck");
  fs::create_hard_link(dir / "c.deck", dir / "hard.deck");
  fs::create_symlink("c.deck", dir / "sym.deck");
  ASSERT_EQ(db_run(dir, "--quiet --pitch 0:30:10 --shard 1/2 -o a1.csv c.deck").status, 0);
  ASSERT_EQ(db_run(dir, "--quiet --pitch 0:30:10 --shard 2/2 -o a2.csv c.deck").status, 0);
  write_file(dir / "old.csv", "an existing file\n");
  fs::create_symlink("old.csv", dir / "old-link.csv");
  fs::create_hard_link(dir / "a1.csv", dir / "a1-hard.csv");
  fs::create_symlink("a1.csv", dir / "a1-sym.csv");
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir))
    before[e.path().filename().string()] = read_file(e.path());
  const std::string never = ": an output never replaces an input (write it to another file)\n";
  const std::string apart = " are the same file: each output needs a file of its own\n";
  struct Case {
    std::string args;
    std::string err;
  } cases[] = {
      {"-o c.deck c.deck", "-o 'c.deck' is the same file as the deck 'c.deck'" + never},
      {"-o hard.deck c.deck", "-o 'hard.deck' is the same file as the deck 'c.deck'" + never},
      {"-o sym.deck c.deck", "-o 'sym.deck' is the same file as the deck 'c.deck'" + never},
      {"-o c.deck sym.deck", "-o 'c.deck' is the same file as the deck 'sym.deck'" + never},
      {"-o c.deck - <c.deck", "-o 'c.deck' is the same file as the deck on standard input" + never},
      {"c.deck >>c.deck",
       "standard output (the table) is the same file as the deck 'c.deck'" + never},
      {"--pitch 10 --vtk hard.deck c.deck",
       "--vtk 'hard.deck' is the same file as the deck 'c.deck'" + never},
      {"--pitch 10 --vtk new.csv -o new.csv c.deck", "--vtk 'new.csv' and -o 'new.csv'" + apart},
      {"--pitch 10 --vtk old.csv -o old-link.csv c.deck",
       "--vtk 'old.csv' and -o 'old-link.csv'" + apart},
      {"--pitch 10 --vtk /dev/stdout c.deck >>old.csv",
       "--vtk '/dev/stdout' and standard output (the table)" + apart},
      {"merge -o a1.csv a1.csv a2.csv",
       "-o 'a1.csv' is the same file as the part 'a1.csv'" + never},
      {"merge -o a1-hard.csv a2.csv a1.csv",
       "-o 'a1-hard.csv' is the same file as the part 'a1.csv'" + never},
      {"merge -o a1-sym.csv a1.csv a2.csv",
       "-o 'a1-sym.csv' is the same file as the part 'a1.csv'" + never},
      {"merge -o - a1.csv a2.csv >>a2.csv",
       "-o - (standard output) is the same file as the part 'a2.csv'" + never},
      {"merge -o out.csv a1.csv a1-hard.csv a2.csv",
       "a1-hard.csv: given twice (the same file as a1.csv)\n"},
  };
  for (const Case& c : cases) {
    // Standard input and output come from where the case says, or from /dev/null and to
    // stdout.txt.
    const bool out = c.args.find(">>") != std::string::npos;
    const bool in = c.args.find(" <") != std::string::npos;
    const bool merge = c.args.rfind("merge ", 0) == 0;
    const DbRun r =
        db_run(dir, (merge ? "" : "--quiet ") + c.args,
               std::string(out ? "" : ">stdout.txt ") + "2>stderr.txt" + (in ? "" : " </dev/null"));
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, "vorix-db: " + c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(dir))
      after[e.path().filename().string()] = read_file(e.path());
    EXPECT_EQ(after, before) << c.args;
  }
  // Devices are shared freely.
  const DbRun null = db_run(dir, "--quiet --pitch 10 --vtk /dev/null -o /dev/null c.deck");
  EXPECT_EQ(null.status, 0) << null.err;
}

// ---------------------------------------------------------------------------------------------
// Merges that check values

// A part's row with its provenance digest made again, as a forger would.
std::string redigested(const std::string& row) {
  const std::string head = row.substr(0, row.size() - 16);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, db::row_digest(head));
  return head + hex;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The 8 cases of pitch 0:30:10 x yaw 0,5 in two shards: every pitch is in both parts.
class DbMergeValues : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch("db-merge-values");
    fs::copy_file(examples + "sphere_cone.deck", dir / "c.deck");
    for (int i = 1; i <= 2; ++i)
      ASSERT_EQ(db_run(dir, grid + "--shard " + std::to_string(i) + "/2 -o a" + std::to_string(i) +
                                ".csv c.deck")
                    .status,
                0);
    a1 = lines_of(read_file(dir / "a1.csv"));
    a2 = lines_of(read_file(dir / "a2.csv"));
    ASSERT_EQ(a2.size(), 5u);  // cases 1, 3, 5, 7
  }
  // a2.csv with `edit` applied to its lines, written as bad.csv.
  template <class F>
  void bad(F edit) {
    std::vector<std::string> l = a2;
    edit(l);
    write_file(dir / "bad.csv", joined(l));
  }
  const std::string grid = "--quiet --pitch 0:30:10 --yaw 0,5 ";
  fs::path dir;
  std::vector<std::string> a1, a2;
};

TEST_F(DbMergeValues, EveryFaultIsRefusedWithThePartAndTheRow) {
  const std::string build = db::build_id();
  const auto field = [](const std::string& row, std::size_t j) {
    std::size_t a = 0;
    for (std::size_t i = 0; i < j; ++i) a = row.find(',', a) + 1;
    return std::pair{a, row.find(',', a) - a};
  };
  const auto set_field = [&field](std::string& row, std::size_t j, const std::string& v) {
    const auto [a, n] = field(row, j);
    row = row.substr(0, a) + v + row.substr(a + n);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> edit;
    const char* parts;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a grid value edited",
       [&](auto& l) { set_field(l[2], 3, "5"); },  // case 3: pitch 10 becomes 5
       "a1.csv bad.csv",
       "bad.csv: line 3, case 3: the row does not match its digest: a value was edited or "
       "damaged after vorix-db wrote it"},
      {"a grid value edited, its digest made again",
       [&](auto& l) {
         set_field(l[2], 3, "5");
         l[2] = redigested(l[2]);
       },
       "a1.csv bad.csv",
       "bad.csv: line 3, case 3: pitch_deg 5, where case 2 (a1.csv line 3) has 10 at the same "
       "place of the grid: one of the two was edited"},
      {"a centre of gravity edited, its digest made again",
       [&](auto& l) {
         set_field(l[1], 7, "1.6");  // case 1: cg_x 1.5 becomes 1.6
         l[1] = redigested(l[1]);
       },
       "a1.csv bad.csv",
       "bad.csv: line 2, case 1: cg_x 1.6, where case 0 (a1.csv line 2) has 1.5 at the same "
       "place of the grid: one of the two was edited"},
      {"a grid value edited in every row that has it, digests made again",
       [&](auto& l) {
         for (std::size_t i = 1; i < l.size(); ++i) {
           set_field(l[i], 4, "6");  // yaw 5 becomes 6 in cases 1, 3, 5, 7
           l[i] = redigested(l[i]);
         }
       },
       "a1.csv bad.csv",
       "the grid values of the rows are not those of the grid the parts were made from"},
      {"a coefficient edited",
       [&](auto& l) {
         const auto [a, n] = field(l[1], 12);  // CD of case 1
         l[1][a + n - 1] = l[1][a + n - 1] == '1' ? '2' : '1';
       },
       "bad.csv a1.csv", "bad.csv: line 2, case 1: the row does not match its digest"},
      {"a letter in a number, digest made again",
       [&](auto& l) {
         set_field(l[1], 14, "0.2x");  // CL_z
         l[1] = redigested(l[1]);
       },
       "a1.csv bad.csv", "bad.csv: line 2, case 1: corrupt value '0.2x' in column 15"},
      {"rows reordered", [](auto& l) { std::swap(l[2], l[3]); }, "a1.csv bad.csv",
       "bad.csv: line 3, case 5: where the part's next case is 3 (its rows are out of order, or "
       "one is missing)"},
      {"a row left out", [](auto& l) { l.erase(l.begin() + 2); }, "a1.csv bad.csv",
       "bad.csv: line 3, case 5: where the part's next case is 3"},
      {"the last row left out", [](auto& l) { l.pop_back(); }, "a1.csv bad.csv",
       "bad.csv: ends after line 4, without case 7 of its shard 2/2 (the part is cut short)"},
      {"a row too many", [](auto& l) { l.push_back(l.back()); }, "a1.csv bad.csv",
       "bad.csv: line 6: a row after the last case of shard 2/2 (the part holds more than its "
       "shard)"},
      {"another build",
       [&](auto& l) {
         for (std::size_t i = 1; i < l.size(); ++i) {
           l[i].replace(l[i].find(";build=") + 7, build.size(), "1.0.0+000000000000");
           l[i] = redigested(l[i]);
         }
       },
       "a1.csv bad.csv",
       "bad.csv: made by another build of vorix-db (1.0.0+000000000000, not " + build +
           " as a1.csv): the parts of one table come from one build"},
      {"the format before provenance had one",
       [](auto& l) {
         for (std::size_t i = 1; i < l.size(); ++i)
           l[i] = l[i].substr(0, l[i].rfind(',')) +
                  ",deck=0123456789abcdef;grid=0123456789abcdef;cases=8;method=exact;trials=0;"
                  "seed=;shard=2/2";
       },
       "a1.csv bad.csv",
       "bad.csv: a part of table format 1, written by an earlier vorix-db (this one merges "
       "format {format}): compute its shard again with this vorix-db"},
      {"a later format with other columns",
       [](auto& l) {
         l[0] = "case,mach,new_column,part";
         for (std::size_t i = 1; i < l.size(); ++i)
           l[i] = with_format("1,2,3,format={later};build=x;whatever");
       },
       "a1.csv bad.csv",
       "bad.csv: a part of table format {later}, newer than this vorix-db's {format}: merge it "
       "with the vorix-db that wrote it"},
  };
  for (const Case& c : cases) {
    bad(c.edit);
    const DbRun r = db_run(dir, std::string("merge -o out.csv ") + c.parts);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << c.what << ": " << r.err;
    const std::string want = with_format(c.err);
    EXPECT_EQ(r.err.substr(0, 10 + want.size()), "vorix-db: " + want) << c.what;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.what;
    EXPECT_EQ(leftovers(dir, {"c.deck", "a1.csv", "a2.csv", "bad.csv"}), std::vector<std::string>{})
        << c.what;
  }
}

// Parts of other runs: another shard count, another deck; a deck that differs only in what the
// reader passes over is the same deck. Something that is no table at all is refused at once.
TEST_F(DbMergeValues, PartsOfOtherRuns) {
  ASSERT_EQ(db_run(dir, grid + "--shard 2/3 -o t2.csv c.deck").status, 0);
  std::string other = read_file(dir / "c.deck");
  write_file(dir / "valued.deck", replaced(other, "1.5 0 0", "1.5 0 0.01"));
  write_file(dir / "commented.deck", replaced(replaced(other, "# block 2: the cone", "# two"),
                                              "0.25     nose radius [m]", "0.250 (a quarter)"));
  ASSERT_EQ(db_run(dir, grid + "--shard 2/2 -o valued.csv valued.deck").status, 0);
  ASSERT_EQ(db_run(dir, grid + "--shard 2/2 -o commented.csv commented.deck").status, 0);
  struct Case {
    const char* parts;
    std::string err;
  } cases[] = {
      {"a1.csv t2.csv",
       "t2.csv: shard 2/3, and a1.csv is shard 1/2: parts of different shard counts (3 and 2) do "
       "not make one table"},
      {"a1.csv valued.csv",
       "valued.csv: from a different deck than a1.csv (the values they read from it differ)"},
      {"a1.csv /dev/zero",
       "/dev/zero: line 1 runs past 1048576 bytes without a line end: not a vorix-db part"},
  };
  for (const Case& c : cases) {
    const DbRun r = db_run(dir, std::string("merge -o out.csv ") + c.parts);
    EXPECT_EQ(r.status, 2) << c.parts;
    EXPECT_EQ(r.err, "vorix-db: " + c.err + "\n") << c.parts;
    EXPECT_FALSE(fs::exists(dir / "out.csv")) << c.parts;
  }
  const DbRun single = db_run(dir, grid + "c.deck");
  const DbRun m = db_run(dir, "merge -o - commented.csv a1.csv");
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out, single.out);
}

// Merges give the single run's table byte for byte: both methods, shard counts from 1 to beyond
// the number of cases (the last shards then hold no case), the parts in any order.
TEST(DbMergeIdentity, AnyShardCountEitherMethod) {
  const fs::path dir = scratch("db-merge-identity");
  write_file(dir / "deck", small_capsule());
  for (const std::string method : {"--method exact", "--method mc --seed 5 --trials 3"}) {
    const std::string run = method + " --quiet --mach 5,20 --pitch -20:20:10 ";
    const DbRun one = db_run(dir, run + "deck");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(lines_of(one.out).size(), 11u);
    for (const int n : {1, 3, 10, 13}) {
      std::string parts;
      for (int i = n; i >= 1; --i) {
        // Built by appending: g++ 12 warns of a restrict overlap in "p" + std::to_string(i).
        std::string p = "p";
        p += std::to_string(i) + ".csv";
        ASSERT_EQ(db_run(dir, run + "--shard " + std::to_string(i) + "/" + std::to_string(n) +
                                  " -o " + p + " deck")
                      .status,
                  0);
        parts += " " + p;
      }
      const DbRun m = db_run(dir, "merge -o merged.csv" + parts);
      ASSERT_EQ(m.status, 0) << method << " " << n << ": " << m.err;
      EXPECT_EQ(m.err, "");
      EXPECT_EQ(read_file(dir / "merged.csv"), one.out) << method << " " << n;
      for (int i = 1; i <= n; ++i) fs::remove(dir / ("p" + std::to_string(i) + ".csv"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Runaway grids

const std::string runaway = "--mach 1:10000:1 --pitch 0:999.9:0.1 --yaw 0:99:1 ";

// 10^10 cases are refused before anything is computed (a CPU limit of 2 s would end a run that
// started) with their count and the size of their table; --dry-run prints the plan instead.
TEST(DbRunaway, ARunawayGridIsStoppedBeforeItStarts) {
  const fs::path dir = scratch("db-runaway");
  const std::string deck = "'" + examples + "capsule.deck'";
  const DbRun r = db_run(dir, runaway + "-o out.csv " + deck);
  // The same under a CPU limit of 2 s, which would end a run that started computing.
  DbRun limited;
  const int raw = std::system(("cd '" + dir.string() + "' && ulimit -t 2 && '" + VORIX_DB_EXE +
                               "' " + runaway + "-o out.csv " + deck + " 2>stderr.txt")
                                  .c_str());
  limited.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  limited.err = read_file(dir / "stderr.txt");
  fs::remove(dir / "stderr.txt");
  for (const DbRun* x : {&r, static_cast<const DbRun*>(&limited)}) {
    EXPECT_EQ(x->status, 2) << x->err;
    EXPECT_EQ(
        x->err.rfind("vorix-db: 10000000000 cases (10000 Mach x 1 gamma x 10000 pitch x 100 yaw) "
                     "make a table of about ",
                     0),
        0u)
        << x->err;
    EXPECT_NE(x->err.find(" TB: above the limit of 10^8 cases or 100 GB of table (--force runs "
                          "it, --shard I/N splits it, --dry-run shows the plan)\n"),
              std::string::npos)
        << x->err;
    EXPECT_EQ(lines_of(x->err).size(), 1u);
  }
  const DbRun plan = db_run(dir, "--dry-run " + runaway + "-o out.csv " + deck);
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.err, "");
  const std::vector<std::string> l = lines_of(plan.out);
  ASSERT_GE(l.size(), 8u) << plan.out;
  EXPECT_EQ(l[0], "vorix-db: the plan of the run (--dry-run: nothing computed or written)");
  EXPECT_EQ(l[2], "cases:     10000000000 cases (10000 Mach x 1 gamma x 10000 pitch x 100 yaw)");
  EXPECT_EQ(l[3], "method:    exact");
  EXPECT_EQ(l[5].rfind("table:     'out.csv', about ", 0), 0u) << l[5];
  EXPECT_EQ(l[7], "limits:    above 10^8 cases or 100 GB of table: only --force runs it");
  EXPECT_EQ(leftovers(dir, {}), std::vector<std::string>{});
}

// Before it computes, a run states its cases and the size and time it expects; the size is that of
// the table within a few percent. --quiet states nothing.
TEST(DbRunaway, ARunStatesItsSizeBeforeItStarts) {
  const fs::path dir = scratch("db-statement");
  const std::string args =
      "--mach 5,20 --pitch 0:30:5 --yaw 0:9:3 -o out.csv '" + examples + "capsule.deck'";
  const DbRun r = db_run(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pre =
      "vorix-db: 56 cases (2 Mach x 1 gamma x 7 pitch x 4 yaw), a table of about ";
  ASSERT_EQ(r.err.rfind(pre, 0), 0u) << r.err;
  const std::size_t unit = r.err.find(" kB, ", pre.size());
  ASSERT_NE(unit, std::string::npos) << r.err;
  const double estimate = std::stod(r.err.substr(pre.size(), unit - pre.size())) * 1000;
  const auto size = static_cast<double>(fs::file_size(dir / "out.csv"));
  EXPECT_NEAR(estimate / size, 1, 0.05) << r.err;
  EXPECT_NE(r.err.find(" on "), std::string::npos);
  EXPECT_EQ(db_run(dir, "--quiet " + args).err, "");
  // The shard's count and the grid's.
  const DbRun s = db_run(dir, "--shard 2/3 " + args);
  EXPECT_EQ(s.err.rfind("vorix-db: shard 2/3: 19 of 56 cases (2 Mach x 1 gamma x 7 pitch x 4 "
                        "yaw), a table of about ",
                        0),
            0u)
      << s.err;
}

// ---------------------------------------------------------------------------------------------
// Interrupts

// Waits until `dir` holds a temporary file whose name starts with `prefix`.
bool temporary_of(const fs::path& dir, const std::string& prefix) {
  for (int i = 0; i < 2000; ++i) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Ctrl-C: the run says it was interrupted and how far it got, removes its temporary file and ends
// by the signal (status 130 in a shell). The 10^10 grid with --force starts, and stops there.
TEST(DbInterrupt, CtrlCSaysHowFarTheRunGot) {
  const fs::path dir = scratch("db-interrupt"), logs = scratch("db-interrupt-logs");
  const std::string err = (logs / "err.txt").string();
  {
    RunningDb db("exec 2>'" + err + "'",
                 {"--force", "--mach", "1:10000:1", "--pitch", "0:999.9:0.1", "--yaw", "0:99:1",
                  "--jobs", "2", "-o", (dir / "out.csv").string(), examples + "capsule.deck"});
    ASSERT_TRUE(temporary_of(dir, ".out.csv."));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    db.signal(SIGINT);
    const int status = db.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
  const std::vector<std::string> l = lines_of(read_file(err));
  ASSERT_FALSE(l.empty());
  const std::string& last = l.back();
  const std::string pre = "vorix-db: interrupted by SIGINT after ";
  const std::string post =
      " of 10000000000 cases: '" + (dir / "out.csv").string() + "' not written";
  ASSERT_EQ(last.rfind(pre, 0), 0u) << last;
  ASSERT_GT(last.size(), pre.size() + post.size());
  EXPECT_EQ(last.substr(last.size() - post.size()), post);
  EXPECT_LE(std::stoull(last.substr(pre.size())), 10000000000u) << last;
  EXPECT_EQ(leftovers(dir, {}), std::vector<std::string>{});

  // The table on standard output: what went out is incomplete, and the run says so; the surface
  // is not written.
  {
    RunningDb db("exec >/dev/null 2>'" + err + "'",
                 {"--method", "mc", "--seed", "1", "--trials", "1000000", "--jobs", "2", "--quiet",
                  "--vtk", (dir / "s.vtk").string(), examples + "capsule.deck"});
    ASSERT_TRUE(temporary_of(dir, ".s.vtk."));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    db.signal(SIGINT);
    const int status = db.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
  EXPECT_EQ(read_file(err),
            "vorix-db: interrupted by SIGINT after 0 of 1 cases: the table on standard output is "
            "incomplete; '" +
                (dir / "s.vtk").string() + "' not written\n");
  EXPECT_EQ(leftovers(dir, {}), std::vector<std::string>{});
}

// A merge waiting on a part that has not come yet (a pipe) says how many cases it had merged.
TEST(DbInterrupt, AnInterruptedMergeSaysHowFarItGot) {
  const fs::path dir = scratch("db-merge-interrupt"), logs = scratch("db-merge-interrupt-logs");
  fs::copy_file(examples + "sphere_cone.deck", dir / "c.deck");
  const std::string grid = "--quiet --pitch 0:30:10 --yaw 0,5 ";
  ASSERT_EQ(db_run(dir, grid + "--shard 1/2 -o a1.csv c.deck").status, 0);
  ASSERT_EQ(db_run(dir, grid + "--shard 2/2 -o a2.csv c.deck").status, 0);
  const std::vector<std::string> a2 = lines_of(read_file(dir / "a2.csv"));
  ASSERT_EQ(mkfifo((logs / "a2.pipe").c_str(), 0600), 0);
  // Held open for writing by the test: the merge reads the header and case 1, then waits.
  const int pipe = ::open((logs / "a2.pipe").c_str(), O_RDWR);
  ASSERT_GE(pipe, 0);
  const std::string first = a2[0] + "\n" + a2[1] + "\n";
  ASSERT_EQ(write(pipe, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  const std::string err = (logs / "err.txt").string();
  {
    RunningDb db("exec 2>'" + err + "'", {"merge", "-o", (dir / "out.csv").string(),
                                          (dir / "a1.csv").string(), (logs / "a2.pipe").string()});
    ASSERT_TRUE(temporary_of(dir, ".out.csv."));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    db.signal(SIGINT);
    const int status = db.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
  ::close(pipe);
  // Cases 0 (a1.csv), 1 (the pipe) and 2 (a1.csv) merged; case 3 not come.
  EXPECT_EQ(read_file(err), "vorix-db: interrupted by SIGINT after 3 of 8 cases: '" +
                                (dir / "out.csv").string() + "' not written\n");
  EXPECT_EQ(leftovers(dir, {"c.deck", "a1.csv", "a2.csv"}), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Values without meaning and counts at their limits

// A flat circle seen from behind: nothing faces the flow, CD is 0 and L/D has no value; both
// methods leave L_D and its error empty (never NaN), and the run succeeds.
TEST(DbValues, NothingFacesTheFlowAndLDIsEmpty) {
  const fs::path dir = scratch("db-no-ratio");
  write_file(dir / "deck", one_block("circle", 100, 3));
  for (const std::string method : {"--method exact", "--method mc --seed 2"}) {
    const DbRun r = db_run(dir, method + " --quiet --pitch 0,180 deck");
    ASSERT_EQ(r.status, 0) << method << ": " << r.err;
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    const Table t = csv(r.out);
    ASSERT_EQ(t.size(), 3u);
    const std::size_t cd = column(t, "CD"), ld = column(t, "L_D"), ld_err = column(t, "L_D_err");
    EXPECT_NE(t[1][ld], "") << method;  // facing the flow: L/D is 0
    EXPECT_EQ(t[2][cd], "0") << method;
    EXPECT_EQ(t[2][ld], "") << method;
    EXPECT_EQ(t[2][ld_err], "") << method;
  }
}

// Values that cannot be computed are refused, never written: a shoulder whose crest lies beyond
// its sphere (its fit has no solution), by both methods; and any value that is not finite, as the
// row is made, with the case named.
TEST(DbValues, ACaseThatCannotBeComputedIsRefused) {
  const fs::path dir = scratch("db-not-finite");
  write_file(dir / "crest.deck",
             "3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
                 group(2, "shoulder", "sph-cone", 1, 3, {0.1, 5.0}) +
                 group(3, "cone", "rear", 2, 0, {1.0, 30.0}) +
                 "# refs\n-1\n-1\n# cg\n0 0 0\n# samples\n50\n50\n50\n# trials\n2\n1\n"
                 "# attitude\n5\n0\n# gas\n10\n1.4\n");
  for (const std::string args : {"crest.deck", "--method mc --seed 1 crest.deck"}) {
    const DbRun r = db_run(dir, "--quiet -o out.csv " + args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << args << ": " << r.err;
    EXPECT_EQ(r.err.rfind("vorix-db: ", 0), 0u) << args;
    EXPECT_EQ(leftovers(dir, {"crest.deck"}), std::vector<std::string>{}) << args;
  }
  db::Values v;
  v.aeroc.fill(0.5);
  const db::RowInfo info{7, db::Point{10, 1.4, 5, 0}, 3.1, 2.2, db::Method::exact, std::nullopt};
  std::string row;
  for (const std::size_t i : {std::size_t{0}, std::size_t{12}}) {
    db::Values bad = v;
    bad.aeroc[i] = std::nan("");
    try {
      db::append_row(row, info, bad, db::Tail{});
      ADD_FAILURE() << "a NaN written at " << i;
    } catch (const io::InputError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("case 7 (Mach 10, gamma 1.4, pitch 5, yaw 0): ") +
                    (i == 0 ? "CD" : "Cm_z_O") +
                    " is NaN: the coefficients of this case cannot be computed");
    }
  }
  db::Values inf = v;
  inf.err[4] = std::numeric_limits<double>::infinity();
  EXPECT_THROW(db::append_row(row, info, inf, db::Tail{}), io::InputError);
  EXPECT_EQ(row, "");
}

// The chunks of the largest number of trials an int holds tile it without overflowing (the
// sanitizer build checks the arithmetic), and a run of that many trials plans without a fault.
TEST(DbValues, CountsAtTheirLimits) {
  const db::Body body = db::read_body(one_block("sphere", 1, 1), "deck");
  const db::MonteCarlo mc(body, INT_MAX, 1);
  ASSERT_EQ(mc.chunks(), 4096u);
  int next = 0;
  for (unsigned c = 0; c < mc.chunks(); ++c) {
    const auto [first, last] = mc.chunk_trials(c);
    ASSERT_EQ(first, next) << c;
    ASSERT_GT(last, first) << c;
    next = last;
  }
  EXPECT_EQ(next, INT_MAX);

  const fs::path dir = scratch("db-limits");
  write_file(dir / "deck", one_block("sphere", 1, 1));
  const DbRun plan =
      db_run(dir, "--dry-run --method mc --seed 1 --trials 2147483647 --mach 2:1001:1 deck");
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.out.find("method:    mc, 2147483647 trials, seed 1\n"), std::string::npos)
      << plan.out;
  EXPECT_NE(db_run(dir, "--trials 2147483648 --method mc deck")
                .err.find("--trials: '2147483648' is not a whole number from 1 to 2147483647"),
            std::string::npos);
}

// More worker threads than the process has CPUs only make the run slower: --jobs is bounded by
// them, with a warning, unless forced; the table is the same.
TEST(DbValues, JobsBoundedByTheCpus) {
  const fs::path dir = scratch("db-jobs-bound");
  const std::string args = "--quiet --pitch 0:30:5 '" + examples + "sphere_cone.deck'";
  const DbRun one = db_run(dir, "--jobs 1 " + args);
  ASSERT_EQ(one.status, 0) << one.err;
  const unsigned cpus = db::usable_cpus();
  const DbRun many = db_run(dir, "--jobs 4096 " + args);
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(many.err, "vorix-db: warning: --jobs 4096: the process may use " +
                          std::to_string(cpus) + " CPUs, and runs " + std::to_string(cpus) +
                          " worker threads (--force runs 4096)\n");
  EXPECT_EQ(many.out, one.out);
  const DbRun forced = db_run(dir, "--force --jobs " + std::to_string(cpus + 3) + " " + args);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(forced.out, one.out);
}

}  // namespace
