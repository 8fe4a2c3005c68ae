// Geometry input, block list, stage pass, joint rules and geometry summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/geoms.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/errors.h"
#include "run_util.h"

namespace {

constexpr double pi = 3.141592653589793;

struct Outcome {
  // After a rejection this holds whatever had been filled in up to that point.
  geoms::Table t;
  std::string console;
  std::string rejected;  // summary of a rejection, empty when the geometry was accepted
};

// Runs the whole geometry set-up on a deck held in a string.
Outcome set_up(const std::string& deck_text) {
  Outcome o;
  std::istringstream in(deck_text);
  io::Deck deck(in);
  report::Output out;
  // Console text goes to the string in o, so the tests can compare it character by character.
  out.capture(&o.console, "console");
  io::Console con(out);
  // Catches a rejected joint only. Any other exception leaves set_up, which is why the tests of
  // refused input run the reader themselves.
  try {
    geoms::set_geom_params(deck, con, o.t);
  } catch (const geoms::Rejected& e) {
    o.rejected = e.what();
  }
  // Flushed before the return so that text still buffered reaches o.console.
  out.flush();
  return o;
}

using testing_util::group;
using testing_util::lines_of;

// A -1 asks for the value computed from the body: for the sphere and cone below, the body length
// 2.4641 and the area of the base circle, pi * 2^2 = 12.566.
const std::string refs_default = "# reference length and area\n-1\n-1\n";

// The worked example: a nose sphere of radius 1 tangent to a fore cone of base radius 2 and half
// angle 30 degrees.
const std::string sphere_cone = "2\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
                                group(2, "cone", "fore", 1, 0, {2.0, 30.0}) + refs_default;

std::string eq(int n) { return std::string(static_cast<std::size_t>(n), '='); }

TEST(GeometryInput, PromptsEchoesAndBlockList) {
  // The prompts come in the order the records are read, each followed by an echo of its value;
  // reals show 15 significant digits, so 1 and 30 have different numbers of decimals.
  const Outcome o = set_up(sphere_cone);
  ASSERT_EQ(o.rejected, "");
  const std::vector<std::string> want = {
      " input: number of blocks",
      "            2",
      " input: block numnber",
      "            1",
      " input: shapes of blocks",
      " sphere",
      " input: position of blocks",
      " nose",
      " input: Neighboring block numbers",
      "            0           2",
      " input: radius of spherer, [m]",
      "    1.00000000000000     ",
      " input: block numnber",
      "            2",
      " input: shapes of blocks",
      " cone",
      " input: position of blocks",
      " fore",
      " input: Neighboring block numbers",
      "            1           0",
      " input: base radius of cone, [m]",
      "    2.00000000000000     ",
      " input: Half angle of cone, [deg]",
      "    30.0000000000000     ",
      "  ",
      "  ================================",
      "  Block #  Shape       Position   ",
      "  -------- ----------  ---------- ",
      "     1       sphere        nose",
      "     2         cone        fore",
      "  ================================",
  };
  const std::vector<std::string> got = lines_of(o.console);
  // Only the beginning is compared, since the geometry summary follows. The size is asserted first
  // because the loop indexes got by the length of want.
  ASSERT_GE(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
}

TEST(GeometryInput, GroupsInAnyOrderUnknownShapesAndShoulderReads) {
  // Block 3 comes first; block 2 has an unknown shape and consumes only its five records; the
  // shoulder word decides how many radii are read (sph-sph: three, cone-cone: one).
  const std::string deck = "4\n" + group(3, "Sphere", "nose", 0, 0, {}) +
                           group(2, "shoulderxyz", "x", 0, 0, {}) +
                           group(4, "shoulder", "sph-sph", 0, 0, {0.1, 0.5, 0.4}) +
                           group(1, "shoulder", "cone-cone", 0, 0, {0.2});
  // Calls the reading and listing steps directly, so the joint rules never see this deck, which
  // has unknown shapes and shoulders without neighbours.
  std::istringstream in(deck);
  io::Deck reader(in);
  std::string c;
  report::Output out;
  out.capture(&c, "console");
  io::Console con(out);
  geoms::Table t;
  geoms::read_blocks(reader, con, t);
  geoms::print_block_list(con, t);
  out.flush();
  // One line for the count, five for each unknown shape, 5 + 3 for the sph-sph shoulder and 5 + 1
  // for the cone-cone one: 1 + 10 + 8 + 6 = 25. A dimension read too many or too few would shift
  // this.
  EXPECT_EQ(reader.line_number(), 25);  // nothing read beyond the last group
  EXPECT_NE(c.find(" Sphere\n"), std::string::npos);
  EXPECT_NE(c.find(" shoulderxy\n"), std::string::npos);  // cut to 10 characters
  // Each message holds four exclamation marks. The two unknown shapes are "Sphere", whose capital
  // counts, and "shoulderxy", which is longer than the known word.
  EXPECT_EQ(std::count(c.begin(), c.end(), '!'), 8);      // two "!! Error !!" lines
  // The next prompt asks for a block number at once, so no dimension was read for the unknown
  // shape.
  EXPECT_NE(c.find(" !! Error !! : Unknow shape type\n input: block numnber\n"), std::string::npos);
  EXPECT_NE(c.find(" input: radius of circle of intercetion with the tail sphere, [m]\n"),
            std::string::npos);
  // The list runs by block number, not in the order of the deck.
  EXPECT_NE(c.find("     1     shoulder   cone-cone\n"
                   "     2   shoulderxy           x\n"
                   "     3       Sphere        nose\n"
                   "     4     shoulder     sph-sph\n"),
            std::string::npos);
  // The three radii go to radius, radius1 and radius2 in the order read.
  EXPECT_EQ(t.radius[4], 0.1);
  EXPECT_EQ(t.radius1[4], 0.5);
  EXPECT_EQ(t.radius2[4], 0.4);
  EXPECT_EQ(t.radius[1], 0.2);
  // A radius that the shoulder's word does not call for stays 0.
  EXPECT_EQ(t.radius1[1], 0.0);
}

TEST(GeometryInput, NoBlocks) {
  // A body without blocks has no size: its reference values come from the deck.
  const Outcome o = set_up("0\n# reference length and area\n0.5\n0.25\n");
  ASSERT_EQ(o.rejected, "");
  const std::vector<std::string> got = lines_of(o.console);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[2], "  ");
  EXPECT_EQ(got[3], "  ================================");
  EXPECT_EQ(got[6], "  ================================");
  EXPECT_EQ(got[7], "  ");  // the summary begins straight after
  // The largest double: with no block there is no surface to bring the nose position down from it.
  EXPECT_EQ(o.t.x_nose, 1.7976931348623157e308);
  EXPECT_EQ(o.t.len_ref, 0.5);
  EXPECT_EQ(o.t.area_ref, 0.25);
}

TEST(GeometryInput, BlockNumberingIsChecked) {
  struct Case {
    const char* what;
    std::string deck;
    const char* message;
  } cases[] = {
      {"out of range",
       "2\n" + group(1, "circle", "top", 0, 0, {1}) + group(3, "circle", "top", 0, 0, {1}),
       "deck line 9: block number 3 (block group 2) is outside 1..2"},
      {"named twice",
       "2\n" + group(2, "circle", "top", 0, 0, {1}) + group(2, "circle", "top", 0, 0, {1}),
       "deck line 9: block 2 (block group 2) was already named at deck line 3"},
      {"neighbour out of range", "2\n" + group(1, "circle", "top", 0, 3, {1}),
       "deck line 6: neighbour number 3 of block 1 is outside 0..2"},
      {"negative neighbour", "1\n" + group(1, "circle", "top", -1, 0, {1}),
       "deck line 6: neighbour number -1 of block 1 is outside 0..1"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.deck);
    io::Deck deck(in);
    std::string text;
    report::Output out;
    out.capture(&text, "console");
    io::Console con(out);
    geoms::Table t;
    try {
      geoms::set_geom_params(deck, con, t);
      // Reaching this means the deck was accepted; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const io::InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
}

TEST(GeometryStages, WorkedSphereCone) {
  const Outcome o = set_up(sphere_cone);
  ASSERT_EQ(o.rejected, "");
  const geoms::Table& t = o.t;
  // Length of the full cone from apex to base: R / tan(30 deg) = 3.4641.
  EXPECT_NEAR(t.xlngt[2], 2 / std::tan(pi / 6), 1e-14);
  // The cone's reference point is its apex, placed at minus its length so that the base lies at x
  // = 0.
  EXPECT_NEAR(t.xcntr[2], -3.4641016151377544, 1e-14);
  // The tangent circle has radius r * cos(30 deg) = 0.8660. Divided by the base radius 2 it gives
  // 0.4330, the fraction from the apex at which the cone's exposed part starts.
  EXPECT_NEAR(t.v1min[2], 0.5 * std::cos(pi / 6), 1e-15);
  EXPECT_EQ(t.v1max[2], 1.0);
  EXPECT_EQ(t.v2min[1], -pi / 2);
  // The sphere runs from its forward pole to latitude -30 degrees, where its normal equals the
  // cone's.
  EXPECT_NEAR(t.v2max[1], -pi / 6, 1e-15);
  EXPECT_NEAR(t.xcntr[1], -1.4641016151377544, 1e-14);
  EXPECT_NEAR(t.xcntr[1] - t.xcntr[2], 2.0, 1e-14);  // centre 1/sin 30 behind the apex
  // Sphere centre minus its radius: -1.4641 - 1.
  EXPECT_NEAR(t.x_nose, -2.4641016151377544, 1e-14);
  // The bounds are measured from the nose, unlike xcntr. The sphere ends at -1.4641 - 0.5 + 2.4641
  // = 0.5, which is also where the cone starts.
  EXPECT_NEAR(t.xmin[1], 0, 1e-15);
  EXPECT_NEAR(t.xmax[1], 0.5, 1e-15);
  EXPECT_NEAR(t.xmin[2], 0.5, 1e-14);
  EXPECT_NEAR(t.xmax[2], 2.4641016151377544, 1e-14);

  // Sphere and cone meet on the circle of radius cos 30 degrees, at x = 0.5 from the nose.
  funcs::xyz s, c;
  // The joint is checked again through the surface functions. Their x is local to the shape, so
  // each block's xcntr is added before the two are compared. Azimuth is the first parameter of the
  // sphere but the second of the cone.
  funcs::sph_xyz(s, 0, t.v2max[1], t.radius[1]);
  funcs::cone_xyz(c, t.v1min[2], 0, t.radius[2], t.xlngt[2], 1);
  EXPECT_NEAR(s.y, std::cos(pi / 6), 1e-15);
  EXPECT_NEAR(c.y, s.y, 1e-14);
  EXPECT_NEAR(s.x + t.xcntr[1], c.x + t.xcntr[2], 1e-14);

  EXPECT_DOUBLE_EQ(t.len_ref, 2.4641016151377544);
  EXPECT_EQ(t.area_ref, 12.566370614359172);
}

TEST(GeometrySummary, WorkedSphereConeCharacterByCharacter) {
  const Outcome o = set_up(sphere_cone);
  ASSERT_EQ(o.rejected, "");
  const std::vector<std::string> got = lines_of(o.console);
  // Adjacent literals without a comma between them form one line of the summary, so a comma added
  // or lost shifts every later comparison. The x0 column is measured from the nose: the cone's
  // apex is at -3.4641 + 2.4641 = -1. The Area column is the product of the two parameter ranges,
  // not the surface area: for the sphere 6.28318531 * 1.04719755 = 6.57973627.
  const std::vector<std::string> want = {
      "  ",
      "  " + eq(88),
      "  SUMMARY OF GEOMETRIES",
      "  " + eq(88),
      "   Block #  Shape         Position      R [m]          angle[deg]   h [m]         x0 [m]    "
      " ",
      "   ------- ----------  ----------   ------------  ------------  ------------  ------------",
      "     1       sphere        nose       1.000000      0.000000      0.000000      1.000000",
      "     2         cone        fore       2.000000     30.000000      3.464102     -1.000000",
      "  " + eq(106),
      "   Block #  Param1 min    Param1 max    max - min     Param2 min    Param2 max    max - min "
      " "
      "   Area       ",
      "  -------- ------------  ------------  ------------  ------------  ------------  "
      "------------  "
      "------------",
      "     1      0.00000000    6.28318531    6.28318531   -1.57079633   -0.52359878    1.04719755"
      "    6.57973627",
      "     2      0.43301270    1.00000000    0.56698730    0.00000000    6.28318531    6.28318531"
      "    3.56248626",
      "  " + eq(134),
      "   Block #    x min          x max         x len        y min          y max         y len  "
      "   "
      "   z min          z max         z len   ",
      "  -------- ------------  ------------  ------------  ------------  ------------  "
      "------------  "
      "------------  ------------  ------------",
      "     1      0.00000000    0.50000000    0.50000000   -0.86602540    0.86602540    1.73205081"
      "   -0.86602540    0.86602540    1.73205081",
      "     2      0.50000000    2.46410162    1.96410162   -2.00000000    2.00000000    4.00000000"
      "   -2.00000000    2.00000000    4.00000000",
      "  -------- ------------  ------------  ------------  ------------  ------------  "
      "------------  "
      "------------  ------------  ------------",
      "   Total    0.00000000    2.46410162    2.46410162   -2.00000000    2.00000000    4.00000000"
      "   -2.00000000    2.00000000    4.00000000",
      "  " + eq(134),
      "  ",
      "   Reference area:   12.5663706143592      [m^2]",
      "   Reference length:   2.46410161513775      [m]",
      "  " + eq(36),
  };
  ASSERT_GE(got.size(), want.size());
  // The summary is the last thing printed, so it is located by counting back from the end; the
  // length of the prompts before it does not matter.
  const std::size_t first = got.size() - want.size();
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_EQ(got[first + k], want[k]) << "summary line " << k + 1;
  // The lengths the layout fixes.
  EXPECT_EQ(got[first + 1].size(), 90u);
  // Two leading blanks and a rule of 106 characters.
  EXPECT_EQ(got[first + 8].size(), 108u);
  EXPECT_EQ(got[first + 13].size(), 136u);
  EXPECT_EQ(got[first + 24].size(), 38u);
}

TEST(GeometryInput, ReferenceValuesDefaultEachOnItsOwn) {
  // A cylinder of radius 0.5 and height 2 along the body axis.
  const std::string body = "1\n" + group(1, "cylinder", "horizon", 0, 0, {0.5, 2.0});
  // Each of the two values is replaced by its default independently. The cylinder gives its height
  // 2 as length and pi * 0.5^2 = 0.7854 as area.
  struct Case {
    const char* refs;
    double len, area;
  } cases[] = {
      {"-1\n-1\n", 2.0, 0.7853981633974483},
      {"2.5\n-1\n", 2.5, 0.7853981633974483},
      {"-1\n3\n", 2.0, 3.0},
      {"0.5\n4\n", 0.5, 4.0},
  };
  for (const Case& c : cases) {
    const Outcome o = set_up(body + "# refs\n" + c.refs);
    EXPECT_EQ(o.t.len_ref, c.len) << c.refs;
    EXPECT_EQ(o.t.area_ref, c.area) << c.refs;
  }
}

// Rejections: the report of an unsupported joint, which rule fires first, and the block number
// fields.
TEST(GeometryJoints, RejectionReportCharacterByCharacter) {
  // The failing pair comes first in the deck but carries numbers 7 and 8. The six circles are
  // fillers without neighbours, which raise no rejection of their own.
  const std::string deck =
      "8\n" + group(7, "sphere", "nose", 0, 8, {1.0}) + group(8, "circle", "top", 7, 0, {1.0}) +
      group(1, "circle", "top", 0, 0, {1}) + group(2, "circle", "top", 0, 0, {1}) +
      group(3, "circle", "top", 0, 0, {1}) + group(4, "circle", "top", 0, 0, {1}) +
      group(5, "circle", "top", 0, 0, {1}) + group(6, "circle", "top", 0, 0, {1}) + refs_default;
  const Outcome o = set_up(deck);
  EXPECT_EQ(o.rejected, "unsupported joint between block 7 (sphere nose) and block 8 (circle top)");
  // Starts with the closing rule of the block list, which shows that nothing is printed between
  // the list and the report. The number sits in a field two characters wide.
  const std::string want =
      "  ================================\n"
      "  \n"
      " Sorry! \n"
      " Connection between \n"
      "   Block # 7 sphere nose\n"
      " and \n"
      "   Block # 8 circle top\n"
      " is not supported.\n";
  // The subtraction below is unsigned, so shorter console text would wrap round to a huge offset.
  ASSERT_GE(o.console.size(), want.size());
  EXPECT_EQ(o.console.substr(o.console.size() - want.size()), want);
}

TEST(GeometryJoints, WideBlockNumbersPrintAsAsterisks) {
  std::string deck = "123\n";
  // Unconnected cylinders fill the numbers below 122, so that the failing pair needs three digits.
  for (int j = 1; j <= 121; ++j) deck += group(j, "cylinder", "horizon", 0, 0, {1, 1});
  deck += group(122, "circle", "bottom", 0, 123, {1}) + group(123, "cylinder", "x", 0, 0, {1, 1});
  const Outcome o = set_up(deck + refs_default);
  // A number too wide for its two-character field prints as asterisks, while the text carried by
  // the exception gives it in full.
  EXPECT_NE(o.console.find("   Block #** circle bottom\n and \n   Block #** cylinder x\n"),
            std::string::npos);
  EXPECT_EQ(o.rejected,
            "unsupported joint between block 122 (circle bottom) and block 123 (cylinder x)");
}

// Several decks break or approach more than one rule, so the expected text also fixes which rule
// fires first. In the deck for the stage order, cones 1 and 2 have half angles of 20 and 30
// degrees, which is a rejection by itself, yet the report names sphere 3 and circle 4.
TEST(GeometryJoints, RulesAndTheirOrder) {
  // The decks with std::nextafter differ from a permitted one by a single bit: equal half angles
  // pass and the next double above 30 is refused, so these comparisons have no tolerance.
  struct Case {
    const char* what;
    // Neighbouring cones must also be numbered from front to back. The last two decks connect them
    // correctly but give the cone in front the larger number, and are refused for that.
    std::string deck;
    std::string expect;  // start of the rejection summary; empty when accepted
  } cases[] = {
      {"nose sphere before a cylinder is a forward hemisphere",
       "2\n" + group(1, "sphere", "nose", 0, 2, {1}) +
           group(2, "cylinder", "horizon", 1, 0, {1, 2}),
       ""},
      {"tail sphere after a circle",
       "2\n" + group(1, "circle", "x", 0, 2, {1}) + group(2, "sphere", "tail", 1, 0, {1}),
       "unsupported joint between block 2 (sphere tail) and block 1 (circle x)"},
      {"the sphere stage runs before the cone stage, whatever the numbers",
       "4\n" + group(1, "cone", "fore", 0, 2, {1, 20}) + group(2, "cone", "fore", 1, 0, {2, 30}) +
           group(3, "sphere", "nose", 0, 4, {1}) + group(4, "circle", "x", 3, 0, {1}),
       "unsupported joint between block 3 (sphere nose) and block 4 (circle x)"},
      {"fore cone behind a fore cone of equal half angle",
       "2\n" + group(1, "cone", "fore", 0, 2, {1, 30}) + group(2, "cone", "fore", 1, 0, {2, 30}),
       ""},
      {"fore cone with a larger half angle than the cone in front: message B",
       "2\n" + group(1, "cone", "fore", 0, 2, {1, 30}) +
           group(2, "cone", "fore", 1, 0, {2, std::nextafter(30.0, 31.0)}),
       "unsupported joint: cone block 2 has a larger half angle than the cone block 1"},
      {"fore cone behind a rear cone of another base radius: message A",
       "2\n" + group(1, "cone", "rear", 0, 0, {1, 30}) +
           group(2, "cone", "fore", 1, 0, {std::nextafter(1.0, 2.0), 30}),
       "unsupported joint: fore cone block 2 and rear cone block 1 have different base radii"},
      {"rear cone followed by a fore cone: rejected before any half-angle test",
       "2\n" + group(1, "cone", "rear", 0, 2, {1, 10}) + group(2, "cone", "fore", 1, 0, {2, 30}),
       "unsupported joint between block 1 (cone rear) and block 2 (cone fore)"},
      {"rear cone followed by a cone of smaller half angle",
       "2\n" + group(1, "cone", "rear", 0, 2, {1, 30}) + group(2, "cone", "rear", 1, 0, {0.5, 20}),
       "unsupported joint: cone block 2 has a smaller half angle than the rear cone block 1"},
      {"fore cone behind a shoulder",
       "2\n" + group(1, "shoulder", "x", 0, 2, {0.1}) + group(2, "cone", "fore", 1, 0, {1, 30}),
       "unsupported joint between block 2 (cone fore) and block 1 (shoulder x)"},
      {"top circle behind a cylinder",
       "2\n" + group(1, "cylinder", "horizon", 0, 2, {1, 1}) + group(2, "circle", "top", 1, 0, {1}),
       "unsupported joint between block 2 (circle top) and block 1 (cylinder horizon)"},
      {"bottom circle in front of a cylinder",
       "2\n" + group(1, "circle", "bottom", 0, 2, {1}) +
           group(2, "cylinder", "horizon", 1, 0, {1, 1}),
       "unsupported joint between block 1 (circle bottom) and block 2 (cylinder horizon)"},
      {"shoulder between a cone and a cylinder, unknown word: no kind, accepted",
       "3\n" + group(1, "cone", "fore", 0, 2, {1, 20}) + group(2, "shoulder", "x", 1, 3, {0.1}) +
           group(3, "cylinder", "horizon", 2, 0, {1, 1}),
       ""},
      {"shoulder kind from its word with a neighbour of another shape",
       "3\n" + group(1, "sphere", "nose", 0, 2, {1}) +
           group(2, "shoulder", "cone-cone", 1, 3, {0.1}) + group(3, "cone", "rear", 2, 0, {1, 20}),
       "unsupported joint: shoulder block 2 of kind cone-cone needs a cone before it"},
      {"shoulder kind from its word with no neighbour",
       "1\n" + group(1, "shoulder", "sph-cone", 0, 0, {0.1, 0.5}),
       "unsupported joint: shoulder block 1 of kind sph-cone needs a sphere before it"},
      {"fore cone whose cone in front carries the larger number",
       "2\n" + group(1, "cone", "fore", 2, 0, {2, 20}) + group(2, "cone", "fore", 0, 1, {1, 30}),
       "unsupported joint: cone block 2 lies in front of cone block 1"},
      {"rear cone whose cone behind carries the smaller number",
       "2\n" + group(1, "cone", "rear", 2, 0, {1, 30}) + group(2, "cone", "rear", 0, 1, {2, 20}),
       "unsupported joint: cone block 2 lies in front of cone block 1"},
  };
  for (const Case& c : cases) {
    const Outcome o = set_up(c.deck + refs_default);
    EXPECT_EQ(o.rejected.substr(0, c.expect.size()), c.expect) << c.what;
    // With an empty expectation the prefix comparison above holds for any text, so acceptance
    // needs its own check.
    if (c.expect.empty()) {
      EXPECT_EQ(o.rejected, "") << c.what;
    }
  }
}

TEST(GeometryJoints, ConeMessagesWrapAt80Columns) {
  const Outcome b = set_up("2\n" + group(1, "cone", "fore", 0, 2, {1, 20}) +
                           group(2, "cone", "fore", 1, 0, {2, 30}) + refs_default);
  // The first record fills exactly 80 columns with its last number included, so the number stays
  // on that line.
  const std::string want_b =
      " The cone block            2 can be connected to the fore cone block           1\n"
      "  only when the half angle of block           2  is smaller then that of \n"
      "            1\n";
  EXPECT_EQ(b.console.substr(b.console.size() - want_b.size()), want_b);
  // Block 1 names no block behind it, so the rule is reached from the fore cone's side. Had block
  // 1 named block 2, the general rejection of a rear cone followed by a fore cone would come
  // first.
  const Outcome a = set_up("2\n" + group(1, "cone", "rear", 0, 0, {1, 20}) +
                           group(2, "cone", "fore", 1, 0, {2, 30}) + refs_default);
  // The text before the second number takes 74 columns; its 12-character field would reach 86, so
  // it moves to the next line.
  const std::string want_a =
      " The fore cone block            2  can be connected to the rear cone block\n"
      "            1  only when they have the same base rasius.\n";
  EXPECT_EQ(a.console.substr(a.console.size() - want_a.size()), want_a);
}

TEST(GeometryStages, ShoulderKindComesFromTheWordFirst) {
  geoms::Table t;
  // Blocks are numbered from 1, so the entries used are 1 to 3.
  t.resize(3);
  t.gtype[1] = funcs::Word("sphere");
  t.gtype[2] = funcs::Word("shoulder");
  t.gtype[3] = funcs::Word("cone");
  // The shoulder sits between block 1 in front and block 3 behind.
  t.icnctm[2] = 1;
  t.icnctp[2] = 3;
  // The word wins over the neighbours here: block 1 is a sphere, yet the kind is cone_cone. The
  // joint rules then refuse such a shoulder, as one of the decks above shows.
  t.ptype[2] = funcs::Word("cone-cone");
  EXPECT_EQ(geoms::shoulder_kind(t, 2), geoms::Kind::cone_cone);
  // A word that names no kind leaves the choice to the neighbours, a sphere followed by a cone.
  t.ptype[2] = funcs::Word("anything");
  EXPECT_EQ(geoms::shoulder_kind(t, 2), geoms::Kind::sph_cone);
  t.gtype[1] = funcs::Word("cone");
  // Unlike cone-cone, the word sph-sph does not settle the kind: between two cones the result is
  // cone_cone.
  t.ptype[2] = funcs::Word("sph-sph");
  EXPECT_EQ(geoms::shoulder_kind(t, 2), geoms::Kind::cone_cone);
  // A cone followed by a cylinder matches no kind, and neither does the word.
  t.gtype[3] = funcs::Word("cylinder");
  t.ptype[2] = funcs::Word("x");
  EXPECT_EQ(geoms::shoulder_kind(t, 2), geoms::Kind::none);
}

// Absolute position (axial from the nose, radial) and unit normal of a block's surface at a
// parameter point, in the (x, rho) half-plane of azimuth 0.
struct Meridian {
  double x, rho, nx, nrho;
};
// The parameters keep each shape's own order: for a sphere or shoulder v1 is the azimuth, for a
// cone v2 is. Callers pass 0 for it so that the point lies in the half-plane where y is the
// distance from the axis.
Meridian at(const geoms::Table& t, int b, double v1, double v2) {
  funcs::xyz p;
  funcs::vnor n;
  // The radius alone is enough for spheres and circles; cones and shoulders fill the further slots
  // below. A cylinder would keep length 0 here, so this helper is not for that shape.
  std::array<double, 3> param{t.radius[b], 0, 0};
  const funcs::Word& g = t.gtype[b];
  if (g.is("cone")) param = {t.radius[b], t.xlngt[b], geoms::cone_sign(t.ptype[b])};
  if (g.is("shoulder")) param = {t.radius[b], t.radcen[b], 0};
  funcs::geom_vnor(n, p, g, v1, v2, param);
  // Adding xcntr and taking off x_nose puts different blocks in one frame. Dividing by J requires
  // a point where it is not zero, so not a pole, an apex or a circle centre.
  return {p.x + t.xcntr[b] - t.x_nose, p.y, n.x / n.j, n.y / n.j};
}
// Equal positions mean that the surfaces meet, and equal outward normals that they meet without an
// edge. Both are needed, since two surfaces may touch at an angle.
void expect_joined(const Meridian& a, const Meridian& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-12) << what;
  EXPECT_NEAR(a.rho, b.rho, 1e-12) << what;
  EXPECT_NEAR(a.nx, b.nx, 1e-12) << what << " (tangent)";
  EXPECT_NEAR(a.nrho, b.nrho, 1e-12) << what << " (tangent)";
}

TEST(GeometryStages, ShouldersAreTangentToBothNeighbours) {
  {  // Capsule: nose sphere R 2, sph-cone shoulder r 0.2 with crest radius 1.5, rear cone 40 deg.
    const Outcome o = set_up("3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
                             group(2, "shoulder", "sph-cone", 1, 3, {0.2, 1.5}) +
                             group(3, "cone", "rear", 2, 0, {9.0, 40.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    // The arc centre lies at 1.5 - 0.2 = 1.3 from the axis, because a positive second radius gives
    // the crest.
    EXPECT_NEAR(t.radcen[2] + t.radius[2], 1.5, 1e-15);  // the crest radius
    // Both angles measure the direction of the same normal, so tangency makes them equal. The
    // cosine is 1.3 / (2 - 0.2) = 0.722, which puts the joint at radius 1.444.
    EXPECT_NEAR(t.v2max[1], t.v2min[2], 1e-15);
    expect_joined(at(t, 1, 0, t.v2max[1]), at(t, 2, 0, t.v2min[2]), "sphere to shoulder");
    // On a rear cone the front end is the larger one, hence v1max rather than v1min.
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, t.v1max[3], 0), "shoulder to rear cone");
  }
  {  // The same with the meeting radius given (negative radius1).
    const Outcome o = set_up("3\n" + group(1, "sphere", "nose", 0, 2, {2.0}) +
                             group(2, "shoulder", "sph-cone", 1, 3, {0.2, -1.2}) +
                             group(3, "cone", "rear", 2, 0, {9.0, 40.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    // The table keeps the sign as read, so code that uses radius1 must take it as a choice between
    // crest and meeting radius, not as a length.
    EXPECT_EQ(t.radius1[2], -1.2);
    // The sphere ends at radius 1.2, where the cosine of the latitude is 1.2 / 2 = 0.6. The arc
    // centre is then at 1.2 - 0.2 * 0.6 = 1.08.
    EXPECT_NEAR(at(t, 1, 0, t.v2max[1]).rho, 1.2, 1e-14);
    expect_joined(at(t, 1, 0, t.v2max[1]), at(t, 2, 0, t.v2min[2]), "sphere to shoulder");
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, t.v1max[3], 0), "shoulder to rear cone");
  }
  {  // An arc flatter than the nose sphere (r 3 above R 1): its centre lies across the axis and
     // its crest radius between R and r; it is tangent all the same.
    const Outcome o = set_up("3\n" + group(1, "sphere", "nose", 0, 2, {1.0}) +
                             group(2, "shoulder", "sph-cone", 1, 3, {3.0, 2.0}) +
                             group(3, "cone", "rear", 2, 0, {9.0, 40.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    // The centre is at 2 - 3 = -1. The cosine at the joint is -1 / (1 - 3) = 0.5, and sphere and
    // arc agree on its radius: 1 * 0.5 = -1 + 3 * 0.5 = 0.5.
    EXPECT_LT(t.radcen[2], 0);
    EXPECT_NEAR(t.radcen[2] + t.radius[2], 2.0, 1e-15);
    expect_joined(at(t, 1, 0, t.v2max[1]), at(t, 2, 0, t.v2min[2]), "sphere to flat shoulder");
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, t.v1max[3], 0), "flat shoulder to rear cone");
  }
  {  // Biconic: fore cone 25 deg, cone-cone shoulder r 0.3, rear cone 15 deg, radii by the crest.
    const Outcome o = set_up("3\n" + group(1, "cone", "fore", 0, 2, {-1.0, 25.0}) +
                             group(2, "shoulder", "cone-cone", 1, 3, {0.3}) +
                             group(3, "cone", "rear", 2, 0, {-1.0, 15.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    // The -1 in the deck stands for a crest radius of 1, not a base radius. Both cones receive the
    // same positive radius in its place.
    EXPECT_EQ(t.radius[1], t.radius[3]);
    EXPECT_GT(t.radius[1], 0);
    // The arc centre is at 1 - 0.3 = 0.7, so the body's largest radius is the 1 that was asked
    // for.
    EXPECT_NEAR(t.radcen[2] + t.radius[2], 1.0, 1e-15);
    expect_joined(at(t, 1, t.v1max[1], 0), at(t, 2, 0, t.v2min[2]), "fore cone to shoulder");
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, t.v1max[3], 0), "shoulder to rear cone");
  }
  {  // Biconic with the meeting radius given on both cones.
    const Outcome o = set_up("3\n" + group(1, "cone", "fore", 0, 2, {1.0, 25.0}) +
                             group(2, "shoulder", "cone-cone", 1, 3, {0.3}) +
                             group(3, "cone", "rear", 2, 0, {1.0, 15.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    expect_joined(at(t, 1, t.v1max[1], 0), at(t, 2, 0, t.v2min[2]), "fore cone to shoulder");
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, t.v1max[3], 0), "shoulder to rear cone");
  }
  {  // Fore cone, cone-sph shoulder, tail sphere; the cone's base radius chosen to fit.
    const double r = 0.2, r1 = 0.9, big_r = 1.0, a = 20.0 / 180 * pi;
    // Latitude at which the tail sphere has the meeting radius: acos(0.9) = 25.8 degrees.
    const double theta = std::acos(r1 / big_r);
    // The bracket is the arc centre's distance from the axis, 0.9 - 0.2 * 0.9 = 0.72. In the plane
    // of that centre a line tangent to the arc at half angle a lies r / cos(a) = 0.2128 further
    // out, so the cone's base radius must be 0.9328. Another value would leave cone and arc apart.
    const double cone_r = (r1 - r * std::cos(theta)) + r / std::cos(a);
    const Outcome o = set_up("3\n" + group(1, "cone", "fore", 0, 2, {cone_r, 20.0}) +
                             group(2, "shoulder", "cone-sph", 1, 3, {r, r1}) +
                             group(3, "sphere", "tail", 2, 0, {big_r}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    expect_joined(at(t, 1, t.v1max[1], 0), at(t, 2, 0, t.v2min[2]), "fore cone to shoulder");
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, 0, t.v2min[3]), "shoulder to tail sphere");
  }
  {  // Two spheres joined by a sph-sph shoulder; radius2 chosen so the arc closes.
    const double r = 0.25, r1 = 0.8, ra = 1.0, rb = 1.5;
    const double theta1 = std::acos(r1 / ra);
    // Arc centre as fixed by the nose sphere: 0.8 - 0.25 * 0.8 = 0.6.
    const double rc = r1 - r * std::cos(theta1);
    // radius2 = rc + r cos(theta2) with cos(theta2) = radius2 / rb.
    const double r2 = rc / (1 - r / rb);
    const Outcome o = set_up("3\n" + group(1, "sphere", "nose", 0, 2, {ra}) +
                             group(2, "shoulder", "sph-sph", 1, 3, {r, r1, r2}) +
                             group(3, "sphere", "tail", 2, 0, {rb}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    const geoms::Table& t = o.t;
    expect_joined(at(t, 1, 0, t.v2max[1]), at(t, 2, 0, t.v2min[2]), "nose sphere to shoulder");
    expect_joined(at(t, 2, 0, t.v2max[2]), at(t, 3, 0, t.v2min[3]), "shoulder to tail sphere");
  }
}

TEST(GeometryStages, ConesStackAndCirclesSit) {
  {  // Nose sphere and two fore cones: cone 3 moves blocks 1 and 2 together.
    const Outcome two = set_up("2\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
                               group(2, "cone", "fore", 1, 0, {1.0, 30.0}) + refs_default);
    const Outcome three = set_up("3\n" + group(1, "sphere", "nose", 0, 2, {0.5}) +
                                 group(2, "cone", "fore", 1, 3, {1.0, 30.0}) +
                                 group(3, "cone", "fore", 2, 0, {2.0, 15.0}) + refs_default);
    ASSERT_EQ(three.rejected, "");
    // The distance from sphere to cone 2 must not depend on a further cone behind them; moving
    // only one of the two would open their joint.
    EXPECT_NEAR(three.t.xcntr[1] - three.t.xcntr[2], two.t.xcntr[1] - two.t.xcntr[2], 1e-14);
    expect_joined(at(three.t, 1, 0, three.t.v2max[1]), at(three.t, 2, three.t.v1min[2], 0),
                  "sphere to cone 2");
    // Cone 2's base circle lies on cone 3.
    const Meridian base2 = at(three.t, 2, 1, 0), start3 = at(three.t, 3, three.t.v1min[3], 0);
    // Only the positions are compared: the half angle changes from 30 to 15 degrees here, so the
    // surfaces meet at an edge and their normals differ.
    EXPECT_NEAR(base2.x, start3.x, 1e-12);
    EXPECT_NEAR(base2.rho, start3.rho, 1e-12);
  }
  {  // Cylinder closed by a top circle in front and a bottom circle behind; vertical cylinder.
    const Outcome o = set_up("3\n" + group(1, "circle", "top", 0, 2, {1.0}) +
                             group(2, "cylinder", "vertical", 1, 3, {1.0, 2.0}) +
                             group(3, "circle", "bottom", 2, 0, {1.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    // The circles take their places from their words and the cylinder's height: the top one at 0,
    // the bottom one at 2.
    EXPECT_EQ(o.t.xcntr[1], 0.0);
    EXPECT_EQ(o.t.xcntr[3], 2.0);
    // xmin counts from the nose, so x_nose is added back to obtain the position in the frame of
    // xcntr.
    EXPECT_NEAR(o.t.xmin[2] + o.t.x_nose, 1.0, 1e-15);  // a vertical cylinder: x = R at v2 = 0
    EXPECT_NEAR(o.t.zmax[2], 2.0, 1e-15);
  }
  {  // A circle on a rear cone sits where the cone's radius equals its own.
    // The rear cone has its base at x = 0 and narrows backwards over 2 / tan(45 deg) = 2.
    const Outcome o = set_up("2\n" + group(1, "cone", "rear", 0, 2, {2.0, 45.0}) +
                             group(2, "circle", "bottom", 1, 0, {1.0}) + refs_default);
    ASSERT_EQ(o.rejected, "");
    EXPECT_NEAR(o.t.xcntr[2], 1.0, 1e-14);  // apex at x = 2, radius 1 at x = 1
  }
}

}  // namespace
