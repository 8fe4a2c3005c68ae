// Body geometry: the block table, the geometry section of the deck, the joints between blocks,
// the parameter ranges, positions and extents, the reference values and the geometry reports.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/console.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/warnings.h"
#include "surfaces/funcs.h"

namespace geoms {

using funcs::Word;

/// The block table. Per-block vectors have nblk + 1 elements: element k belongs to block k and
/// element 0 is unused. Lengths in metres; ahalf in degrees, every other angle in radians.
struct Table {
  int nblk = 0;                      //!< number of blocks
  int nshld = 0;                     //!< number of shoulder blocks
  double x_nose = 0;                 //!< smallest x of the body in the construction frame
  double len_ref = 0;                //!< reference length of the moment coefficients
  double area_ref = 0;               //!< reference area of all coefficients
  std::vector<Word> gtype;           //!< shape word
  std::vector<Word> ptype;           //!< placement word
  std::vector<int> icnctm;           //!< neighbour on the minus (nose) side, 0 for none
  std::vector<int> icnctp;           //!< neighbour on the plus (tail) side, 0 for none
  std::vector<double> radius;        //!< radius; cone: base radius; shoulder: arc radius
  std::vector<double> radius1;       //!< shoulder: radius where it meets its (nose) sphere
  std::vector<double> radius2;       //!< sph-sph shoulder: radius where it meets the tail sphere
  std::vector<double> radcen;        //!< shoulder: distance of the arc centre from the axis
  std::vector<double> ahalf;         //!< cone half angle, degrees
  std::vector<double> xlngt;         //!< cylinder height; cone length from apex to base plane
  std::vector<double> xcntr;         //!< position of the block origin in the construction frame
  std::vector<double> rfac;          //!< shoulder: cosine ratio used to fit the arc
  std::vector<double> v1min, v1max;  //!< range of surface parameter 1
  std::vector<double> v2min, v2max;  //!< range of surface parameter 2
  std::vector<double> xmin, xmax;    //!< axial extent, measured from the nose
  std::vector<double> ymin, ymax;    //!< lateral extent in y
  std::vector<double> zmin, zmax;    //!< lateral extent in z
  std::vector<int> ishld;            //!< shoulder block numbers, ascending, in 1..nshld

  /// Sizes every per-block vector for n blocks (none when n < 1) and clears every number.
  void resize(int n);
};

/// The module's block table, filled once by set_geom_params and read-only afterwards.
extern Table table;

/// A joint between two blocks is not supported, or the blocks cannot be fitted to each other (a
/// shoulder whose radii give no arc, a cone whose range comes out reversed). Its report has been
/// printed on the console; the message is a one-line summary for standard error.
class Rejected : public io::Rejection {
 public:
  using io::Rejection::Rejection;
};

/// Reads the geometry section of the deck into `t`, with its prompts, echoes and block list;
/// runs the stage pass; reads and defaults the reference values; prints the geometry summary.
/// Dimensions that make no body (a radius, height or arc radius of zero or below where the sign
/// means nothing, a half angle outside 0..90 degrees) and reference values that are zero or
/// degenerate are refused with io::InputError. Words the shapes do not name and blocks that do
/// not meet along the axis are reported to `warn`.
void set_geom_params(io::Deck& deck, io::Console& con, Table& t = table,
                     const io::Warnings& warn = {});

/// The same set-up with its prompts, echoes and reports dropped, for callers that want only the
/// table (the companion program, tests, benchmarks).
Table set_up_quietly(io::Deck& deck, const io::Warnings& warn = {});

// The steps of set_geom_params, in their order.
void read_blocks(io::Deck& deck, io::Console& con, Table& t, const io::Warnings& warn = {});
void print_block_list(io::Console& con, const Table& t);
void stage_pass(io::Console& con, Table& t);
/// Warns of every pair of neighbours whose axial extents overlap or leave a gap.
void warn_placement(const Table& t, const io::Warnings& warn);
void read_reference_values(io::Deck& deck, Table& t);
void print_summary(io::Console& con, const Table& t);

/// The largest of the body's axial length and its lateral extents; 0 without blocks.
double body_size(const Table& t);
/// False for a block that draws no samples whatever its dimensions: an unknown shape word, a cone
/// placed neither "fore" nor "rear", a shoulder of no kind.
bool has_surface(const Table& t, int j);
/// The area of block j's parameter rectangle, (v1max - v1min) (v2max - v2min): what a sample drawn
/// uniformly on it stands for, times the number of samples.
double dom_area(const Table& t, int j);
/// A cone's placement sign from its word: +1 for "fore" (apex forward), -1 for "rear" (apex aft),
/// 0 for any other word, which gives the cone no direction.
double cone_sign(const Word& ptype);

/// The rejection report of an unsupported joint; throws Rejected.
[[noreturn]] void print_err(io::Console& con, const Table& t, int iblk1, int iblk2);

/// Kind of a shoulder, from its word or its neighbours' shapes.
enum class Kind { cone_cone, sph_cone, cone_sph, sph_sph, none };
Kind shoulder_kind(const Table& t, int w);
/// The position word that names a kind ("cone-cone", ...); empty for none.
std::string_view kind_word(Kind k);

}  // namespace geoms
