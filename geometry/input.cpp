// Geometry section of the deck: block groups with their prompts and echoes, the block list, the
// reference values.
#include <limits>
#include <string>
#include <unordered_map>

#include "geometry/geoms.h"

namespace geoms {

Table table;

namespace {

constexpr double pi = 3.141592653589793;

// One block group as read, before the table exists (the table is sized once the deck has shown
// that every block it announces is there, so an absurd block count costs no memory).
struct Group {
  int j = 0;
  Word gtype, ptype;
  int icnctm = 0, icnctp = 0;
  double radius = 0, radius1 = 0, radius2 = 0, ahalf = 0, xlngt = 0;
};

std::string at_line(const io::Deck& deck) {
  return "deck line " + std::to_string(deck.line_number()) + ": ";
}

// Prompts for, reads and echoes one dimension.
double dimension(io::Deck& deck, io::Console& con, std::initializer_list<io::FreeItem> prompt,
                 const std::string& what) {
  con.print(prompt);
  const double v = deck.read_double(what);
  con.print({v});
  return v;
}

Word read_word(io::Deck& deck, const std::string& what) { return Word(deck.read_text(what, 10)); }

}  // namespace

void Table::resize(int n) {
  nblk = n;
  nshld = 0;
  x_nose = 0;
  len_ref = 0;
  area_ref = 0;
  const std::size_t size = n < 1 ? 1 : static_cast<std::size_t>(n) + 1;
  gtype.assign(size, Word());
  ptype.assign(size, Word());
  for (auto* v : {&icnctm, &icnctp, &ishld}) v->assign(size, 0);
  for (auto* v : {&radius, &radius1, &radius2, &radcen, &ahalf, &xlngt, &xcntr, &rfac, &v1min,
                  &v1max, &v2min, &v2max, &xmin, &xmax, &ymin, &ymax, &zmin, &zmax})
    v->assign(size, 0.0);
}

void read_blocks(io::Deck& deck, io::Console& con, Table& t) {
  con.print({"input: number of blocks"});
  const int nblk = deck.read_int("number of blocks");
  con.print({nblk});

  std::vector<Group> groups;
  std::unordered_map<int, int> named_at;  // block number -> deck line that named it
  for (int k = 1; k <= nblk; ++k) {
    const std::string group = " (block group " + std::to_string(k) + ")";
    deck.read_text("separator line before block group " + std::to_string(k), 1);

    Group g;
    con.print({"input: block numnber"});
    g.j = deck.read_int("block number" + group);
    con.print({g.j});
    if (g.j < 1 || g.j > nblk)
      throw io::InputError(at_line(deck) + "block number " + std::to_string(g.j) + group +
                           " is outside 1.." + std::to_string(nblk));
    if (auto [it, fresh] = named_at.emplace(g.j, deck.line_number()); !fresh)
      throw io::InputError(at_line(deck) + "block " + std::to_string(g.j) + group +
                           " was already named at deck line " + std::to_string(it->second));
    const std::string of = " of block " + std::to_string(g.j);

    con.print({"input: shapes of blocks"});
    g.gtype = read_word(deck, "shape" + of);
    con.print({g.gtype.trimmed()});
    con.print({"input: position of blocks"});
    g.ptype = read_word(deck, "position" + of);
    con.print({g.ptype.trimmed()});
    con.print({"input: Neighboring block numbers"});
    deck.read("neighbouring block numbers (minus, plus)" + of,
              {io::item(g.icnctm), io::item(g.icnctp)});
    con.print({g.icnctm, g.icnctp});
    for (const int nb : {g.icnctm, g.icnctp})
      if (nb < 0 || nb > nblk)
        throw io::InputError(at_line(deck) + "neighbour number " + std::to_string(nb) + of +
                             " is outside 0.." + std::to_string(nblk));

    if (g.gtype.is("sphere")) {
      g.radius = dimension(deck, con, {"input: radius of spherer, [m]"}, "sphere radius" + of);
    } else if (g.gtype.is("cone")) {
      g.radius = dimension(deck, con, {"input: base radius of cone, [m]"}, "base radius" + of);
      g.ahalf = dimension(deck, con, {"input: Half angle of cone, [deg]"}, "half angle" + of);
    } else if (g.gtype.is("shoulder")) {
      g.radius = dimension(deck, con, {"input: radius of arc, [m]"}, "arc radius" + of);
      const bool sph_sph = g.ptype.is("sph-sph");
      if (g.ptype.is("sph-cone") || sph_sph || g.ptype.is("cone-sph"))
        g.radius1 = dimension(
            deck, con, {"input: radius of circle of intercetion with", " the nose sphere, [m]"},
            "radius of the circle where the shoulder meets the nose sphere" + of);
      if (sph_sph)
        g.radius2 = dimension(
            deck, con, {"input: radius of circle of intercetion with", " the tail sphere, [m]"},
            "radius of the circle where the shoulder meets the tail sphere" + of);
    } else if (g.gtype.is("cylinder")) {
      g.radius = dimension(deck, con, {"input: base radius, [m]"}, "cylinder radius" + of);
      g.xlngt = dimension(deck, con, {"input: Height, [m]"}, "cylinder height" + of);
    } else if (g.gtype.is("circle")) {
      g.radius = dimension(deck, con, {"input: radius, [m]"}, "circle radius" + of);
    } else {
      con.print({"!! Error !! : Unknow shape type"});
    }
    groups.push_back(g);
  }

  // nblk distinct numbers in 1..nblk: every block has been named exactly once.
  t.resize(nblk);
  for (const Group& g : groups) {
    t.gtype[g.j] = g.gtype;
    t.ptype[g.j] = g.ptype;
    t.icnctm[g.j] = g.icnctm;
    t.icnctp[g.j] = g.icnctp;
    t.radius[g.j] = g.radius;
    t.radius1[g.j] = g.radius1;
    t.radius2[g.j] = g.radius2;
    t.ahalf[g.j] = g.ahalf;
    t.xlngt[g.j] = g.xlngt;
  }
}

void print_block_list(io::Console& con, const Table& t) {
  con.print({" "});
  con.print({" ========", "============", "============"});
  con.print({" Block # ", " Shape      ", " Position   "});
  con.print({" --------", " ---------- ", " ---------- "});
  for (int j = 1; j <= t.nblk; ++j)
    report::Line(con.out())
        .x(2)
        .i(j, 4)
        .x(3)
        .a(t.gtype[j].trimmed(), 10)
        .x(2)
        .a(t.ptype[j].trimmed(), 10)
        .end();
  con.print({" ========", "============", "============"});
}

void read_reference_values(io::Deck& deck, Table& t) {
  deck.skip("comment line before the reference length and area");
  t.len_ref = deck.read_double("reference length");
  t.area_ref = deck.read_double("reference area");

  // Defaults from the body's extents; a body without blocks has none and defaults to 0.
  double xmin = 0, xmax = 0, zmax = 0;
  if (t.nblk >= 1) {
    xmin = std::numeric_limits<double>::infinity();
    xmax = -xmin;
    zmax = -xmin;
    for (int i = 1; i <= t.nblk; ++i) {
      if (t.xmin[i] < xmin) xmin = t.xmin[i];
      if (t.xmax[i] > xmax) xmax = t.xmax[i];
      if (t.zmax[i] > zmax) zmax = t.zmax[i];
    }
  }
  if (t.len_ref < 0) t.len_ref = xmax - xmin;
  if (t.area_ref < 0) t.area_ref = pi * (zmax * zmax);
}

void set_geom_params(io::Deck& deck, io::Console& con, Table& t) {
  read_blocks(deck, con, t);
  print_block_list(con, t);
  stage_pass(con, t);
  read_reference_values(deck, t);
  print_summary(con, t);
}

}  // namespace geoms
