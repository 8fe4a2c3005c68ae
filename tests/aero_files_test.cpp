// Whole runs: the iteration phase on the console, the convergence rows, the point files, the
// result tables and the summary, their layouts and the rows that are due.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "aero/block.h"
#include "aero/points.h"
#include "aero/rng.h"
#include "geometry/geoms.h"
#include "io/deck.h"
#include "report/report.h"
#include "run_util.h"
#include "surfaces/funcs.h"

namespace {

using testing_util::group;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::run_in_process;
using testing_util::scratch;

// Builds a whole input deck in the order the program reads it: geometry, reference length and
// area, centre of gravity, samples per block, trials and print interval, pitch and yaw, then the
// gas lines. The texts passed in must end their own lines, so two blocks need "300\n700\n". A
// reference of -1 leaves the value to be derived from the geometry.
std::string deck(const std::string& geometry, const std::string& nsmpb, int ntrial, int interval,
                 const std::string& angles = "0\n0\n", const std::string& refs = "-1\n-1\n") {
  return geometry + "# refs\n" + refs + "# cg\n0.5 0 0\n# samples\n" + nsmpb + "# trials\n" +
         std::to_string(ntrial) + "\n" + std::to_string(interval) + "\n# angles\n" + angles +
         "# gas\n10\n1.4\n";
}

const std::string sphere = "1\n" + group(1, "sphere", "x", 0, 0, {1.0});
// A nose sphere of radius 0.5 followed by a 30 degree cone that widens to radius 1. Later checks
// depend on these sizes: the base area is pi, and the two surfaces meet at x = 0.5 * (1 - sin 30)
// = 0.25.
const std::string sphere_cone =
    "2\n" + group(1, "sphere", "nose", 0, 2, {0.5}) + group(2, "cone", "fore", 1, 0, {1.0, 30.0});

const std::string banner_start =
    "  ************************************************  << Iteration start >>  "
    "***********************************************";
// Compared character for character with the console, so the blanks inside and at the ends of these
// strings are part of the expected layout.
const std::string phase_head[] = {
    "#  Trial                   Local step values                                      Cumulative "
    "average",
    "  ---------- ------------------------------------------------------  "
    "------------------------------------------------------",
    "#  number           ivisible       CD           CLy           CLz           ivisible       CD "
    "          CLy           CLz",
    "  ---------- ------------  ------------  ------------  ------------  ------------  "
    "------------  ------------  ------------",
};
const std::string banner_end =
    "  ***********************************************  << End of iteration >>  "
    "***********************************************";

// The console lines of the iteration phase: from the three empty lines before the banner to the
// three after the end banner.
std::vector<std::string> phase(const std::string& console) {
  const auto lines = lines_of(console);
  // If the start banner is missing, a stops at lines.size(), b starts there too, and the guard
  // below returns an empty list.
  std::size_t a = 0;
  while (a < lines.size() && lines[a].find("<< Iteration start >>") == std::string::npos) ++a;
  std::size_t b = a;
  while (b < lines.size() && lines[b].find("<< End of iteration >>") == std::string::npos) ++b;
  // Both slices need three lines beyond the banners. The second test also covers a missing end
  // banner, where b equals lines.size().
  if (a < 3 || b + 3 >= lines.size()) return {};
  // The end iterator is exclusive, so b + 4 takes in the three lines after the end banner. With no
  // trials b is a + 5, which gives 3 + 1 + 4 + 1 + 3 = 12 lines.
  return {lines.begin() + static_cast<long>(a - 3), lines.begin() + static_cast<long>(b + 4)};
}

TEST(AeroFiles, NoTrials) {
  const auto dir = scratch("notrials");
  const auto r =
      run_in_process(deck(sphere, "100\n", 0, 1, "0\n0\n", "2\n3.141592653589793\n"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto p = phase(r.out);
  // Must be an ASSERT: the checks below index p directly, and phase returns an empty list when a
  // banner is missing.
  ASSERT_EQ(p.size(), 12u);
  for (int k : {0, 1, 2, 9, 10, 11}) EXPECT_EQ(p[static_cast<std::size_t>(k)], "") << k;
  EXPECT_EQ(p[3], banner_start);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p[static_cast<std::size_t>(4 + k)], phase_head[k]);
  EXPECT_EQ(p[8], banner_end);
  EXPECT_EQ(read_file(dir / "convergence.dat"),
            "# iTrial                   Local step values                                      "
            "Cumulative average\n"
            "# iTrial            ivisible       CD           CLy           CLz           ivisible  "
            "     CD           CLy           CLz\n");
  EXPECT_EQ(read_file(dir / "visible_points.dat"), "");
  EXPECT_EQ(read_file(dir / "hidden_points.dat"), "");
  // No trial to average: the record holds 0/0, written as NaN within its field.
  const auto row = lines_of(read_file(dir / "NEW_aero_coefs.dat"))[4];
  // Four input fields take 37 characters and thirteen results take 13 each: 37 + 13 * 13 = 206. A
  // NaN must not change that width.
  EXPECT_EQ(row.size(), 206u);
  EXPECT_EQ(row.substr(37, 13), "          NaN");
  EXPECT_NE(r.out.find("   Total number of sample points           0 points"), std::string::npos);
}

// Parses the convergence rows of a console or file text.
struct Row {
  int itrial;
  // visible_sum is a running total, although it is printed under the average heading; only the
  // three coefficients after it are averaged.
  long long visible, visible_sum;
  double cd, cly, clz, cd_av, cly_av, clz_av;
};
std::vector<Row> rows(const std::string& text) {
  std::vector<Row> v;
  for (const std::string& l : lines_of(text)) {
    // A data row is one field of 12 characters and eight more of two blanks plus 12: 12 + 8 * 14 =
    // 124. The dashed rule under the console heading has 123 characters, so the length test drops
    // it, and the '#' test drops heading lines.
    if (l.size() != 124 || l[0] == '#') continue;
    Row r;
    r.itrial = std::stoi(l.substr(0, 12));
    // Field k starts at column 14 * k and is 12 wide. The number parsers skip the leading blanks
    // of right-aligned values.
    r.visible = std::stoll(l.substr(14, 12));
    r.cd = std::stod(l.substr(28, 12));
    r.cly = std::stod(l.substr(42, 12));
    r.clz = std::stod(l.substr(56, 12));
    r.visible_sum = std::stoll(l.substr(70, 12));
    r.cd_av = std::stod(l.substr(84, 12));
    r.cly_av = std::stod(l.substr(98, 12));
    r.clz_av = std::stod(l.substr(112, 12));
    v.push_back(r);
  }
  return v;
}

TEST(AeroFiles, ConvergenceRowsThatAreDue) {
  const std::string geo = sphere_cone;
  const std::string angles = "20\n5\n";
  // Every trial, for reference: the same seed draws the same trials.
  const auto dir1 = scratch("every1");
  ASSERT_EQ(run_in_process(deck(geo, "300\n700\n", 5, 1, angles), dir1).status, 0);
  const auto ref = rows(read_file(dir1 / "convergence.dat"));
  // The cases below index ref by trial number, up to trial 5.
  ASSERT_EQ(ref.size(), 5u);
  EXPECT_EQ(ref[0].cd, ref[0].cd_av);  // trial 1: averages equal the trial values
  EXPECT_EQ(ref[0].visible, ref[0].visible_sum);

  // Each case pairs an interval with the trials that should get a row. The sign of the interval
  // does not matter, the last trial gets no row of its own (interval 2 stops at 4 of 5), and an
  // interval longer than the run gives none.
  struct Case {
    int interval;
    std::vector<int> due;
  } cases[] = {{2, {2, 4}}, {-2, {2, 4}}, {6, {}}, {1, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    const auto dir = scratch("due");
    const auto r = run_in_process(deck(geo, "300\n700\n", 5, c.interval, angles), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto file = rows(read_file(dir / "convergence.dat"));
    const auto console = rows(r.out);
    ASSERT_EQ(file.size(), c.due.size()) << "interval " << c.interval;
    ASSERT_EQ(console.size(), c.due.size());
    for (std::size_t k = 0; k < c.due.size(); ++k) {
      // Trial numbers start at 1 and ref at 0: with interval 2 the second row is trial 4, held in
      // ref[3].
      const Row &f = file[k], &want = ref[static_cast<std::size_t>(c.due[k] - 1)];
      EXPECT_EQ(f.itrial, c.due[k]);
      EXPECT_EQ(console[k].cd_av, f.cd_av);
      // Printing fewer rows must not disturb the draws or the running sums, so the row must match
      // the same trial of the reference run exactly.
      EXPECT_EQ(f.cd, want.cd);
      EXPECT_EQ(f.visible_sum, want.visible_sum);
      // The averages divide by the trial number of the row.
      double cd = 0;
      long long vis = 0;
      for (int i = 0; i < c.due[k]; ++i) {
        cd += ref[static_cast<std::size_t>(i)].cd;
        vis += ref[static_cast<std::size_t>(i)].visible;
      }
      // The reference values are read back from rounded text, so the recomputed average is only
      // close. The tolerance grows with the trial number, for example 4e-8 at trial 4. The visible
      // counts are integers and must match exactly.
      EXPECT_NEAR(f.cd_av, cd / c.due[k], 1e-8 * c.due[k]);
      EXPECT_EQ(f.visible_sum, vis);
    }
  }
}

TEST(AeroFiles, PointFilesHoldTrialOneInDrawingOrder) {
  const auto dir = scratch("points");
  const auto r = run_in_process(deck(sphere_cone, "300\n700\n", 3, 1, "30\n10\n"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto vis = lines_of(read_file(dir / "visible_points.dat"));
  const auto hid = lines_of(read_file(dir / "hidden_points.dat"));
  // One trial draws 300 + 700 samples. The run has three trials, so a total of 1000 shows that the
  // later ones write no points.
  EXPECT_EQ(vis.size() + hid.size(), 1000u);
  EXPECT_GT(vis.size(), 300u);
  EXPECT_GT(hid.size(), 50u);
  // A point line is seven fields of 14 characters, 98 in all, starting with x, y and z.
  const auto field = [](const std::string& l, int k) {
    return std::stod(l.substr(static_cast<std::size_t>(14 * k), 14));
  };
  for (const std::string& l : vis) {
    ASSERT_EQ(l.size(), 98u);
    EXPECT_GT(field(l, 3), 0.0);    // Cp
    EXPECT_GT(field(l, 4), 0.0);    // drag
    EXPECT_GE(field(l, 0), -1e-6);  // measured from the nose
    // Newtonian Cp is 2 at most, reached where the surface faces the flow squarely.
    EXPECT_LE(field(l, 3), 2.0);
  }
  for (const std::string& l : hid) {
    ASSERT_EQ(l.size(), 98u);
    // Column 42 is where the fourth field starts. A hidden point keeps its coordinates, but its
    // pressure and force fields are zero.
    EXPECT_EQ(l.substr(42), "  0.000000E+00  0.000000E+00  0.000000E+00  0.000000E+00");
  }
  // The sphere's samples come first: its points lie within 0.5 of its centre, which lies on the
  // axis; the cone's reach out to radius 1.
  const auto radius = [&](const std::string& l) { return std::hypot(field(l, 1), field(l, 2)); };
  // Counts the leading lines that could belong to the sphere. The cone starts at radius 0.5 * cos
  // 30, about 0.433, so a few of its first points may be counted too; that only shortens the range
  // checked next. The 1e-6 allows for rounding in the printed fields.
  std::size_t first_cone = 0;
  while (first_cone < vis.size() && radius(vis[first_cone]) <= 0.5 + 1e-6) ++first_cone;
  // From the first point outside radius 0.5 on, x must be at least 0.25, where the cone begins. A
  // sphere sample nearer the nose turning up here would mean the blocks were mixed.
  for (std::size_t k = first_cone; k < vis.size(); ++k)
    EXPECT_GE(field(vis[k], 0), 0.5 * (1 - std::sin(30.0 / 180 * 3.141592653589793)) - 1e-6);
}

// Trial 1's samples in drawing order: the two point files, read together, hold the points that
// the seeded generator's draws give, one after the other (u1 then u2 per sample, the sphere's
// samples before the cone's), each line in the file of its own kind.
TEST(AeroFiles, PointFilesFollowTheDraws) {
  const std::uint64_t seed = 2024;
  const std::string geo = sphere_cone;
  const auto dir = scratch("draws");
  const auto r = run_in_process(deck(geo, "300\n700\n", 2, 1, "30\n10\n"), dir, seed);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto vis = lines_of(read_file(dir / "visible_points.dat"));
  const auto hid = lines_of(read_file(dir / "hidden_points.dat"));

  // The block table of the same geometry, and the X, Y, Z fields of each drawn sample.
  std::istringstream in(geo + "# refs\n-1\n-1\n");
  // The geometry set-up also reads the reference lines, so they are appended after the geometry
  // text.
  io::Deck d(in);
  geoms::Table t = geoms::set_up_quietly(d);
  // Seeded like the run and used for nothing else before the loop, so its first draw is the run's
  // first draw.
  vorix::Rng g(seed);
  std::string heads;
  report::Output head;
  // Expected points go through the same point_line writer into a string, so the comparison is made
  // on text and needs no tolerance.
  head.capture(&heads, "heads");
  // Blocks are numbered from 1, so entry 0 is a placeholder.
  const int nsmpb[] = {0, 300, 700};
  for (int b = 1; b <= t.nblk; ++b) {
    const vorix::Block blk = vorix::block_of(t, b, {0.5, 0, 0});
    for (int i = 0; i < nsmpb[b]; ++i) {
      // Separate declarators are evaluated left to right, which fixes u1 before u2. Two g.next()
      // calls as arguments of one function call would have no guaranteed order.
      const double u1 = g.next(), u2 = g.next();
      funcs::xyz p;
      // Maps each draw linearly onto the block's parameter range: u = 0 gives the minimum, and u =
      // 0.25 on a range from 0 to 2 gives 0.5.
      funcs::geom_xyz(p, t.gtype[b], u1 * blk.v1max + (1 - u1) * blk.v1min,
                      u2 * blk.v2max + (1 - u2) * blk.v2min, blk.param);
      // The shape's x is local to the block, so x0 moves it to body axes. The four zeros fill
      // fields that the comparison does not look at.
      vorix::point_line(head, blk.x0 + p.x, p.y, p.z, 0, 0, 0, 0);
    }
  }
  head.close();

  // iv and ih are the next unread lines of the two files. Each expected point must match one of
  // them, so the walk checks the order within both files as well as their content.
  std::size_t iv = 0, ih = 0, drawn = 0, out_of_order = 0;
  for (const std::string& want : lines_of(heads)) {
    ++drawn;
    // The first three fields, 3 * 14 = 42 characters, are x, y and z.
    const std::string xyz = want.substr(0, 42);
    if (iv < vis.size() && vis[iv].substr(0, 42) == xyz)
      ++iv;
    else if (ih < hid.size() && hid[ih].substr(0, 42) == xyz)
      ++ih;
    else
      ++out_of_order;
  }
  EXPECT_EQ(drawn, 1000u);
  EXPECT_EQ(out_of_order, 0u);
  // Both files must be used up; a line left over would be a point that was never drawn.
  EXPECT_EQ(iv, vis.size());
  EXPECT_EQ(ih, hid.size());
  EXPECT_GT(vis.size(), 300u);
  EXPECT_GT(hid.size(), 50u);
}

TEST(AeroFiles, ResultTablesAndModifiedRows) {
  const auto dir = scratch("results");
  // Rerunning in the same folder rewrites the files.
  ASSERT_EQ(run_in_process(deck(sphere_cone, "300\n700\n", 4, 2, "10\n-5\n"), dir).status, 0);
  // Uses another seed in the same folder. The five lines expected below show that the tables were
  // replaced rather than appended to.
  const auto r = run_in_process(deck(sphere_cone, "300\n700\n", 4, 2, "10\n-5\n"), dir, 99);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto news = lines_of(read_file(dir / "NEW_aero_coefs.dat"));
  const auto mns = lines_of(read_file(dir / "MN_aero_coefs.dat"));
  ASSERT_EQ(news.size(), 5u);
  ASSERT_EQ(mns.size(), 5u);
  const std::string rule = "#" + std::string(75, '=');
  EXPECT_EQ(news[0], rule);
  EXPECT_EQ(news[1], "#  Aerodynamic coefs by Newtoninan theory          ");
  EXPECT_EQ(mns[1], "#  Aerodynamic coefs by Modified Newtoninan theory ");
  EXPECT_EQ(news[2], rule);
  const std::string header =
      "# Mach    Gamma   Alpha   Beta    CD           CL,y         CL,z         L/D          CA    "
      "  "
      "     CN,y         CN,z         Cm,x cg      Cm,y cg      Cm,z cg      Cm,x O       Cm,y O   "
      "    Cm,z O ";
  EXPECT_EQ(news[3], header);
  EXPECT_EQ(mns[3], header);
  ASSERT_EQ(news[4].size(), 206u);
  ASSERT_EQ(mns[4].size(), 206u);
  EXPECT_EQ(news[4].substr(0, 37), "     10.00     1.40    10.00    -5.00");
  EXPECT_EQ(mns[4].substr(0, 37), news[4].substr(0, 37));
  // Column 5 starts after the 37 characters of inputs and the others follow every 13, so column 17
  // covers characters 193 to 205.
  const auto col = [](const std::string& l, int k) {  // value k, 1-based, of k >= 5
    return std::stod(l.substr(static_cast<std::size_t>(37 + 13 * (k - 5)), 13));
  };
  // The modified theory scales pressure by one factor that depends on Mach number and gamma. This
  // value belongs to the deck's 10 and 1.4 and must change if either does.
  const double k_mn = 0.9158354886937683;
  for (int c = 5; c <= 17; ++c) {
    // L/D is a ratio of two scaled coefficients, so the factor cancels; it is checked for equality
    // below.
    if (c == 8) continue;
    EXPECT_NEAR(col(mns[4], c), k_mn * col(news[4], c), 1e-8) << "column " << c;
  }
  EXPECT_EQ(col(mns[4], 8), col(news[4], 8));  // L/D is not scaled
  // The lift in L/D is CL,z alone, even with the yaw of -5 used here. The tolerance covers the
  // rounding of the printed values.
  EXPECT_NEAR(col(news[4], 8), col(news[4], 7) / col(news[4], 5), 1e-6);
}

TEST(AeroFiles, SummaryLayout) {
  const auto dir = scratch("summary");
  const auto r = run_in_process(deck(sphere_cone, "300\n700\n", 2, 1, "10\n0\n"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  std::size_t s = 0;
  while (s < lines.size() && lines[s] != "  SUMMARY ") ++s;
  // Guards the indexing below, which reaches first + 36, or s + 34.
  ASSERT_LT(s + 40, lines.size());
  const std::size_t first = s - 2;  // the empty line before the summary
  EXPECT_EQ(lines[first], "");
  // Line lengths of the three tables (two blocks, so two rows in each).
  const std::size_t want[] = {0,   116, 10,  116, 52,  116, 113, 117, 117, 117, 117, 117, 117,
                              116, 49,  104, 99,  103, 103, 103, 103, 103, 103, 61,  61,  104,
                              53,  77,  66,  66,  66,  66,  66,  66,  52,  38,  77};
  // The message counts lines from 1, while k and the offsets used below count from 0.
  for (std::size_t k = 0; k < std::size(want); ++k)
    EXPECT_EQ(lines[first + k].size(), want[k]) << "summary line " << k + 1;
  EXPECT_EQ(
      lines[first + 6],
      "  Block #    Shape     CD_av         CLy_av        CLz_av        L/D           CA_av   "
      "      CNy_av        CNz_av");
  EXPECT_EQ(lines[first + 7],
            "  ------- ---------  ------------  ------------  ------------  ------------  "
            "------------  ------------  ------------");
  EXPECT_EQ(lines[first + 8].substr(0, 19), "     1       sphere");
  EXPECT_EQ(lines[first + 11].substr(0, 19), "  Total            ");
  EXPECT_EQ(lines[first + 12].substr(0, 19), "  Modified newtonia");
  EXPECT_EQ(lines[first + 23].substr(0, 19), "  Cm,cg-Cm,0       ");
  EXPECT_EQ(lines[first + 24].substr(0, 19), "  Cm,cg-Cm,0 (MN)  ");
  EXPECT_EQ(lines[first + 28],
            "  Block #        Visible     Projected      ivisible       nsample");
  EXPECT_EQ(lines[first + 29],
            "  --------    ----------    ----------    ----------    ----------");
  EXPECT_EQ(lines[first + 30].substr(0, 10), "     1    ");
  // The sample total covers the whole run: 300 samples in block 1 times 2 trials.
  EXPECT_EQ(lines[first + 30].substr(50), " /           600");
  EXPECT_EQ(lines[first + 32],
            "  --------                  ----------    ----------    ----------");
  EXPECT_EQ(lines[first + 34], "  --------                  ----------              ");
  // With -1 in the deck the reference area comes from the body: pi * 1^2 for the cone's base
  // radius of 1.
  EXPECT_EQ(lines[first + 35], "  Ref.                      3.14159265");
}

TEST(AeroFiles, SampleTotalsDoNotWrap) {
  // A block of unknown shape draws nothing, so its sample count can be as large as a count gets.
  const std::string geo =
      "2\n" + group(1, "circle", "top", 0, 0, {1.0}) + group(2, "wedge", "x", 0, 0, {});
  const auto dir = scratch("totals");
  // Each count fits a 32-bit int, but 3 * (10 + 2000000000) = 6000000030 does not, so the totals
  // need a wider type. The reference length is given because a flat circle has no axial length to
  // derive one from.
  const auto r = run_in_process(deck(geo, "10\n2000000000\n", 3, 3, "0\n0\n", "1\n-1\n"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   Total number of sample points  6000000030 points"), std::string::npos);
  // Block 2 reports its requested samples, 3 * 2000000000, although none were drawn and none are
  // visible.
  EXPECT_NE(r.out.find("     2        0.00000000    0.00000000           0 /    6000000000"),
            std::string::npos);
  // The circle faces the flow at zero angles, so its 10 samples are visible in each of the 3
  // trials, giving 30.
  EXPECT_NE(r.out.find("          30 /    6000000030\n"), std::string::npos);
}

}  // namespace
