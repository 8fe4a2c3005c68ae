// vorix-db's own pieces: grid lists as a table of cases, case numbering, shards, the number
// form of the table, provenance fields, the moments of the error bars and the merge of parts.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "aero/seed.h"
#include "db/body.h"
#include "db/csv.h"
#include "db/fnv.h"
#include "db/format.h"
#include "db/grid.h"
#include "db/method.h"
#include "db/moments.h"
#include "db/provenance.h"
#include "db/row.h"
#include "db/usage.h"
#include "db/values.h"
#include "io/fpmode.h"

namespace {

using db::parse_list;

TEST(DbGrid, ListsAsATableOfCases) {
  struct Case {
    const char* text;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"5", {5}},
      {"5,10,-2.5", {5, 10, -2.5}},
      {" 1 , 2 ", {1, 2}},
      {"+3,1e1", {3, 10}},
      {"0:10:5", {0, 5, 10}},                                            // stop on the grid
      {"0:11:5", {0, 5, 10}},                                            // stop off the grid
      {"10:0:-5", {10, 5, 0}},                                           // descending
      {"3:3:1", {3}},                                                    // a single value
      {"3:3:-1", {3}},                                                   // start = stop: any sign
      {"0:1:0.1", {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},  // decimal steps, exact
      {"0:0.9:0.3", {0, 0.3, 0.6, 0.9}},
      {"-20:20:12.5", {-20, -7.5, 5, 17.5}},
      {"1,0:2:1,7", {1, 0, 1, 2, 7}},  // values and ranges mixed, order kept
      // Binary inputs beyond the decimal path: stop included within rounding.
      {"0:1e-30:1e-31", {0, 1e-31, 2e-31, 3e-31, 4e-31, 5e-31, 6e-31, 7e-31, 8e-31, 9e-31, 1e-30}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = parse_list(c.text, "--pitch");
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (std::string(c.text).find("e-3") != std::string::npos)
        EXPECT_NEAR(got[i], c.want[i], 1e-45) << c.text << " value " << i;
      else
        EXPECT_EQ(got[i], c.want[i]) << c.text << " value " << i;  // exactly the decimal value
    }
  }
}

TEST(DbGrid, MalformedListsAreUsageErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "--mach: the list is empty"},
      {"  ", "--mach: the list is empty"},
      {"abc", "--mach: 'abc' is not a number"},
      {"1,,2", "--mach: an empty value in the list"},
      {"1,", "--mach: an empty value in the list"},
      {"1.5x", "--mach: '1.5x' is not a number"},
      {"nan", "--mach: 'nan' is not a number"},
      {"inf", "--mach: 'inf' is not a number"},
      {"1e999", "--mach: '1e999' is out of range"},
      {"0:10:0", "--mach: the step of '0:10:0' must not be zero"},
      {"0:10:-1", "--mach: the step of '0:10:-1' has the wrong sign"},
      {"10:0:1", "--mach: the step of '10:0:1' has the wrong sign"},
      {"0:10", "--mach: '0:10' is not a range start:stop:step"},
      {"0:1:2:3", "--mach: '0:1:2:3' is not a range start:stop:step"},
      {"a:1:1", "--mach: 'a' is not a number"},
      {"0:1e9:1e-3", "--mach: the range '0:1e9:1e-3' has more than 10000000 values"},
  };
  for (const Case& c : cases) {
    try {
      parse_list(c.text, "--mach");
      ADD_FAILURE() << "accepted: '" << c.text << "'";
    } catch (const db::UsageError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.message).size()), c.message)
          << c.text << ": " << e.what();
    }
  }
}

TEST(DbGrid, CasesCountMachOutermostYawInnermost) {
  db::Grid g;
  g.mach = {5, 10};
  g.gamma = {1.2, 1.4, 1.67};
  g.cg_x = {0.3, 0.4};
  g.cg_y = {0};
  g.cg_z = {-0.1, 0, 0.1};
  g.pitch = {0, 10};
  g.yaw = {-5, 0, 5, 7};
  ASSERT_EQ(g.size(), 288u);
  EXPECT_EQ(g.attitudes(), 8u);
  EXPECT_EQ(g.centres(), 6u);
  std::uint64_t k = 0;
  for (double m : g.mach)
    for (double ga : g.gamma)
      for (double x : g.cg_x)
        for (double z : g.cg_z)
          for (double p : g.pitch)
            for (double y : g.yaw) {
              const db::Point pt = g.at(k);
              EXPECT_EQ(pt.mach, m);
              EXPECT_EQ(pt.gamma, ga);
              EXPECT_EQ(pt.cg[0], x);
              EXPECT_EQ(pt.cg[1], 0);
              EXPECT_EQ(pt.cg[2], z);
              EXPECT_EQ(pt.pitch_deg, p);
              EXPECT_EQ(pt.yaw_deg, y);
              // The same case with another centre of gravity, and the case number without the
              // centre-of-gravity lists.
              const std::uint64_t c = g.centre_of(k);
              EXPECT_EQ(g.at(g.with_centre(k, (c + 5) % 6)).cg[2], g.cg_z[(c + 5) % 6 % 3]);
              EXPECT_EQ(g.with_centre(k, c), k);
              db::Grid flow = g;
              flow.cg_x = flow.cg_y = flow.cg_z = {0};
              const db::Point q = flow.at(g.stream_of(k));
              EXPECT_EQ(q.mach + q.gamma + q.pitch_deg + q.yaw_deg, m + ga + p + y);
              EXPECT_EQ(g.stream_of(g.with_centre(k, 0)), g.stream_of(k));
              ++k;
            }
  // The digest tells grids apart, also the same values in other lists.
  db::Grid h = g;
  EXPECT_EQ(h.digest(), g.digest());
  std::swap(h.pitch, h.yaw);
  EXPECT_NE(h.digest(), g.digest());
  h = g;
  std::swap(h.cg_x, h.cg_z);
  EXPECT_NE(h.digest(), g.digest());
}

TEST(DbGrid, ShardsAndCounts) {
  const db::Shard s = db::parse_shard("2/4");
  EXPECT_EQ(s.index, 2u);
  EXPECT_EQ(s.count, 4u);
  EXPECT_EQ(s.rows(10), 3u);  // cases 1, 5, 9
  EXPECT_EQ(s.case_of(2), 9u);
  EXPECT_EQ(db::parse_shard("4/4").rows(3), 0u);
  EXPECT_EQ(db::parse_shard("1/1").rows(7), 7u);
  for (const char* bad : {"0/4", "5/4", "x", "1/0", "/4", "1/", "-1/4", "1/4/2", "1.5/4", ""})
    EXPECT_THROW(db::parse_shard(bad), db::UsageError) << bad;
  EXPECT_EQ(db::parse_count("15", "--jobs", 1, 4096), 15u);
  for (const char* bad : {"0", "-1", "x", "1.5", "", "4097", "99999999999999999999999"})
    EXPECT_THROW(db::parse_count(bad, "--jobs", 1, 4096), db::UsageError) << bad;
}

// The rows are written under the run's flush-to-zero mode (as the workers write them); so are the
// numbers here. The texts they are held against are made outside that mode.
TEST(DbCsv, NumbersReadBackToTheSameDouble) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-20, "1e-20"},
      {-2.5, "-2.5"},
      {100, "100"},
      {0.30000000000000004, "0.30000000000000004"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},  // the least normal
      {2.225e-308, "2.225e-308"},                            // subnormals
      {-1e-310, "-1e-310"},
      {5e-324, "5e-324"},
      {2.2250738585072009e-308, "2.225073858507201e-308"},  // the largest subnormal
  };
  for (const Case& c : cases) {
    std::string s;
    {
      const io::FlushToZero mode;
      db::put_number(s, c.v);
    }
    EXPECT_EQ(s, c.want);
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), c.v) << c.want;  // strtod: subnormals too
  }
  // The same text as std::to_chars gives, over every magnitude and digit count, subnormals too.
  std::mt19937_64 gen(3);
  std::vector<double> values;
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t bits = gen();
    if (i % 3 == 0) bits &= ~((std::uint64_t{1} << (gen() % 52)) - 1);  // fewer digits
    if (i % 11 == 0) bits &= ~(std::uint64_t{0x7ff} << 52);             // subnormal
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    if (i % 5 == 0) v = std::round(v * 1e3) / 1e3;  // decimal values
    if (i % 7 == 0)
      v = static_cast<double>(gen() % 100000) * std::pow(10.0, static_cast<int>(gen() % 60) - 30);
    values.push_back(v);
  }
  std::vector<std::string> want;
  for (double v : values) {
    char buf[64];
    want.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  const io::FlushToZero mode;
  int differ = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string s;
    db::put_number(s, values[i]);
    if (s != want[i] && ++differ < 5) ADD_FAILURE() << s << " " << want[i];
  }
  EXPECT_EQ(differ, 0);
}

// A thread writes a row's leading fields (the grid values, the reference values and the centre
// of gravity) from what it kept of the last row's where they are the same: each row of a sequence
// whose fields repeat, change, change sign and come back is byte for byte the row that a thread
// writing it alone gives, and its fields read as the numbers they stand for.
TEST(DbCsv, RowsInSequenceAreTheRowsWrittenAlone) {
  db::Values v;
  for (std::size_t i = 0; i < 13; ++i) v.aeroc[i] = 1.0 / (3.0 + static_cast<double>(i));
  for (std::size_t i = 0; i < 15; ++i) v.err[i] = 1e-13 / (7.0 + static_cast<double>(i));
  v.area = 3.662981;
  v.area_yz = 2.9711788;
  struct Leading {
    double mach, gamma, pitch, yaw, ref_area, ref_length, cg_x, cg_y, cg_z;
  };
  const Leading seq[] = {
      {10, 1.4, -20, -5, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
      {10, 1.4, -20, 0, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
      {10, 1.4, -20, -0.0, 3.141592653589793, 2.2665263194138507, 0.4, -0.0, -0.03},
      {10, 1.4, -20, 5, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
      {10, 1.4, -17.5, -5, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
      {0.5, 1.4, -17.5, -5, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
      {10, 1.4, -17.5, -5, 1.7976931348623157e308, 2.2250738585072014e-308, 5e-324, 0, 1e22},
      {10, 1.4, -17.5, -5, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
      {10, 1.4, -17.5, -5, 3.141592653589793, 2.2665263194138507, 0.4, 0, -0.03},
  };
  const auto info = [](std::uint64_t k, const Leading& g) {
    return db::RowInfo{k,
                       db::Point{g.mach, g.gamma, g.pitch, g.yaw, {g.cg_x, g.cg_y, g.cg_z}},
                       g.ref_area,
                       g.ref_length,
                       db::Method::exact,
                       std::nullopt};
  };
  std::vector<std::string> rows;
  {
    const io::FlushToZero mode;  // as a run writes its rows
    for (std::uint64_t k = 0; k < std::size(seq); ++k) {
      std::string row;
      db::append_row(row, info(k, seq[k]), v, db::Tail{});
      rows.push_back(row);
    }
  }
  for (std::uint64_t k = 0; k < std::size(seq); ++k) {
    std::string alone;
    std::thread([&] {
      const io::FlushToZero mode;
      db::append_row(alone, info(k, seq[k]), v, db::Tail{});
    }).join();
    EXPECT_EQ(rows[k], alone) << "row " << k;
    std::string want = std::to_string(k);
    for (const double x : {seq[k].mach, seq[k].gamma, seq[k].pitch, seq[k].yaw, seq[k].ref_area,
                           seq[k].ref_length, seq[k].cg_x, seq[k].cg_y, seq[k].cg_z}) {
      want += ',';
      const io::FlushToZero mode;
      db::put_number(want, x);
    }
    EXPECT_EQ(rows[k].substr(0, want.size() + 7), want + ",exact,") << "row " << k;
  }
  EXPECT_NE(rows[1].find(",0,3.14"), std::string::npos);
  EXPECT_NE(rows[2].find(",-0,3.14"), std::string::npos);
}

TEST(DbCsv, HeaderColumnsInOrder) {
  const std::string h = db::header(false, false);
  EXPECT_EQ(h.find("case,mach,gamma,pitch_deg,yaw_deg,ref_area,ref_length,cg_x,cg_y,cg_z,method,"
                   "seed,CD,CL_y,CL_z,L_D,CA,CN_y,CN_z,Cm_x_cg,Cm_y_cg,Cm_z_cg,Cm_x_O,"),
            0u);
  EXPECT_NE(h.find(",Cm_z_O,area,area_yz,cp0_half,mn_CD,mn_CL_y,mn_CL_z,mn_CA,"),
            std::string::npos);
  EXPECT_NE(h.find(",mn_Cm_z_O,CD_err,"), std::string::npos);
  EXPECT_EQ(h.find("mn_L_D"), std::string::npos);  // L/D is the same under both
  EXPECT_EQ(h.substr(h.size() - 43), "Cm_y_O_err,Cm_z_O_err,area_err,area_yz_err\n");
  EXPECT_EQ(std::count(h.begin(), h.end(), ','), 54);
  EXPECT_EQ(db::header(false, true), h.substr(0, h.size() - 1) + ",part\n");
  EXPECT_EQ(db::header(true, true), h.substr(0, h.size() - 1) + ",deck_warnings,part\n");
}

TEST(DbCsv, ProvenanceReadsBack) {
  db::Provenance p;
  p.build = "1.0.0+0123456789ab.dirty";
  p.deck = 0x0123456789abcdefull;
  p.grid = 42;
  p.lists = {10, 1, 3, 1, 2, 25, 4};
  p.cases = 6000;
  p.method = db::Method::mc;
  p.trials = 20;
  p.seed = 18446744073709551615ull;
  p.shard = {3, 4};
  p.row = 0xfedcba9876543210ull;
  const std::string t = p.text();
  EXPECT_EQ(t,
            "format=4;build=1.0.0+0123456789ab.dirty;table=values;deck=0123456789abcdef;"
            "grid=000000000000002a;lists=10x1x3x1x2x25x4;cases=6000;method=mc;trials=20;"
            "seed=18446744073709551615;shard=3/4;row=fedcba9876543210");
  EXPECT_EQ(p.head(), t.substr(0, t.size() - 16));
  const auto q = db::Provenance::parse(t);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->text(), t);
  EXPECT_EQ(db::Provenance::format_of(t), db::table_format);
  const auto replaced = [&t](const std::string& from, const std::string& to) {
    std::string s = t;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Each field out of its range or form, a field missing, and the fields of the first layout.
  const std::string old = "deck=0;grid=0;cases=1;method=mc;trials=1;seed=;shard=1/1";
  for (const std::string& bad : {replaced("shard=3/4", "shard=5/4"),
                                 t.substr(1),
                                 t + ";",
                                 t + "x",
                                 replaced("cases=6000", "cases=5999"),
                                 replaced("lists=10x1x3x1x2x25x4", "lists=10x1x25x4"),
                                 replaced("lists=10x1x3x1x2x25x4", "lists=10x0x3x1x2x25x4"),
                                 replaced("format=4", "format=5"),
                                 replaced("format=4", "format=3"),
                                 replaced("build=1.0.0+0123456789ab.dirty;", ""),
                                 replaced("row=fedcba", "row=FEDCBA"),
                                 replaced("table=values;", ""),
                                 replaced("table=values", "table=value"),
                                 replaced("table=values", "table=trim"),
                                 replaced("table=values", "table=trim:1"),
                                 replaced("table=values", "table=trim:10:-10"),
                                 replaced("table=values", "table=trim:a:1"),
                                 replaced("table=values", "table=trim:-1:nan"),
                                 t.substr(0, t.size() - 1),
                                 old})
    EXPECT_FALSE(db::Provenance::parse(bad)) << bad;
  EXPECT_EQ(db::Provenance::format_of(old), 1);
  EXPECT_EQ(db::Provenance::format_of(replaced("format=4", "format=5")), 5);
  EXPECT_EQ(db::Provenance::format_of(replaced("format=4", "format=2")), 2);
  EXPECT_EQ(db::Provenance::format_of("case=1"), 0);
  // The kinds of table, a trim table's range with it, read back as they were written.
  for (const db::TableKind kind : {db::TableKind::derivatives, db::TableKind::trim}) {
    db::Provenance k = p;
    k.kind = kind;
    k.range = {-179.5, 1e-7};
    const auto back = db::Provenance::parse(k.text());
    ASSERT_TRUE(back) << k.text();
    EXPECT_EQ(back->kind, kind);
    EXPECT_EQ(back->text(), k.text());
    if (kind == db::TableKind::trim) {
      EXPECT_NE(k.text().find(";table=trim:-179.5:1e-07;"), std::string::npos) << k.text();
      EXPECT_EQ(back->range, k.range);
    }
  }
}

// The digests of a part tie it to its deck and grid across runs: the published FNV-1a values,
// and the digests of a capsule part of table format 3 (which format 4 keeps).
TEST(DbCsv, DigestsKeepTheirValues) {
  const auto fnv = [](std::string_view s) {
    db::Fnv1a h;
    h.add(s);
    return h.value();
  };
  EXPECT_EQ(fnv(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv("foobar"), 0x85944171f73967e8ull);
  db::Fnv1a bytes, word;
  bytes.add(std::string_view("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  word.add_u64(0x0102030405060708ull);
  EXPECT_EQ(word.value(), bytes.value());

  // vorix-db --mach 5,10:20:5 --pitch -10:30:5 --yaw 0,4 --shard 1/3 examples/capsule.deck
  std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(db::read_body(text.str(), "capsule.deck").digest, 0x2d4b69f7549f40bfull);
  // Its grid, about the deck's centre of gravity.
  db::Grid g;
  g.mach = db::parse_list("5,10:20:5", "--mach");
  g.gamma = {1.2};
  g.cg_x = {0.4};
  g.cg_y = {0};
  g.cg_z = {-0.03};
  g.pitch = db::parse_list("-10:30:5", "--pitch");
  g.yaw = db::parse_list("0,4", "--yaw");
  EXPECT_EQ(g.digest(), 0xa510c0a7a092db50ull);
}

// The deck digest covers what the reader takes from the deck: comments, the text after the values
// of a line and the form of a number do not change it; a value, a word or a block does.
TEST(DbCsv, DeckDigestCoversTheValuesRead) {
  std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  std::ostringstream s;
  s << in.rdbuf();
  const std::string deck = s.str();
  const auto digest = [](const std::string& text) { return db::read_body(text, "deck").digest; };
  const auto edited = [&deck](const std::string& from, const std::string& to) {
    std::string t = deck;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  const std::uint64_t d = digest(deck);
  for (const std::string& same :
       {edited("# block 2: shoulder", "# the shoulder, block 2"),
        edited("0.1      radius of the arc [m]", "0.1"), edited("2.0      radius [m]", "2.00e0"),
        edited("0.4 0 -0.03", "0.4   0.0   -3e-2   trailing words"),
        edited("# Mach number, specific heat ratio", "#"),
        edited("1.0      base radius [m], replaced by the fit to the shoulder", "1.5")})
    EXPECT_EQ(digest(same), d) << same;
  for (const std::string& other :
       {edited("2.0      radius [m]", "2.1"), edited("sph-cone", "cone-sph"),
        edited("0.4 0 -0.03", "0.4 0 -0.0301"), edited("20\n5\n# pitch", "21\n5\n# pitch"),
        edited("25\n1.2", "25\n1.3"), edited("10000\n# number", "10001\n# number")})
    EXPECT_NE(digest(other), d) << other;
}

TEST(DbStatistics, MomentsMergedInChunksMatchOnePass) {
  // Welford's update over all values, and chunks merged in order, against a two-pass sum.
  std::mt19937_64 gen(11);
  std::normal_distribution<double> normal(1.5, 0.01);
  std::vector<std::array<double, 15>> xs(1000);
  for (auto& x : xs)
    for (double& v : x) v = normal(gen);
  db::Moments all, chunked, part;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    all.add(xs[i]);
    part.add(xs[i]);
    if (i % 37 == 36) {
      chunked.merge(part);
      part = db::Moments{};
    }
  }
  chunked.merge(part);
  for (std::size_t j = 0; j < 15; ++j) {
    double mean = 0, m2 = 0;
    for (const auto& x : xs) mean += x[j];
    mean /= static_cast<double>(xs.size());
    for (const auto& x : xs) m2 += (x[j] - mean) * (x[j] - mean);
    EXPECT_NEAR(all.mean[j], mean, 1e-14);
    EXPECT_NEAR(chunked.mean[j], mean, 1e-14);
    EXPECT_NEAR(all.m2[j] / m2, 1, 1e-10);
    EXPECT_NEAR(chunked.m2[j] / m2, 1, 1e-10);
  }
  double c = 0;
  for (const auto& x : xs) c += (x[2] - all.mean[2]) * (x[0] - all.mean[0]);
  EXPECT_NEAR(chunked.c_zd, c, 1e-12 * std::fabs(all.m2[0]) + 1e-15);
  EXPECT_EQ(chunked.n, 1000);
}

TEST(DbStatistics, StreamsDifferByCaseAndTrial) {
  EXPECT_NE(vorix::derive_seed(1, 0, 1), vorix::derive_seed(1, 1, 0));
  EXPECT_NE(vorix::derive_seed(1, 0, 0), vorix::derive_seed(2, 0, 0));
  EXPECT_EQ(vorix::derive_seed(9, 5, 3), vorix::derive_seed(9, 5, 3));
}

}  // namespace
