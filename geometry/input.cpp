// Geometry section of the deck: block groups with their prompts and echoes, the block list, the
// reference values.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>

#include "geometry/geoms.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/text.h"
#include "io/warnings.h"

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
  int shape_line = 0, position_line = 0, radius_line = 0;  // deck lines of these records
};

std::string at_line(int line) { return "deck line " + std::to_string(line) + ": "; }
std::string at_line(const io::Deck& deck) { return at_line(deck.line_number()); }
std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q.append(s).push_back('"');
  return q;
}

// Prompts for, reads and echoes one dimension.
double dimension(io::Deck& deck, io::Console& con, std::initializer_list<io::FreeItem> prompt,
                 const std::string& what) {
  con.print(prompt);
  const double v = deck.read_double(what);
  con.print({v});
  return v;
}

// A dimension whose sign means nothing: a radius, height or arc radius of zero or below makes no
// body (a mirrored one, or none).
double positive_dimension(io::Deck& deck, io::Console& con,
                          std::initializer_list<io::FreeItem> prompt, const std::string& what) {
  const double v = dimension(deck, con, prompt, what);
  if (!(v > 0))
    throw io::InputError(at_line(deck) + "the " + what + " must be above 0, not " + io::show(v));
  return v;
}

Word read_word(io::Deck& deck, const std::string& what) { return Word(deck.read_text(what, 10)); }

constexpr std::string_view shape_words[] = {"sphere", "cone", "shoulder", "cylinder", "circle"};

// The position words a shape names.
std::span<const std::string_view> position_words(const Word& shape) {
  static constexpr std::string_view sphere[] = {"nose", "tail", "whole"}, cone[] = {"fore", "rear"},
                                    shoulder[] = {"sph-cone", "sph-sph", "cone-sph", "cone-cone"},
                                    cylinder[] = {"horizon", "vertical"},
                                    circle[] = {"top", "bottom"};
  if (shape.is("sphere")) return sphere;
  if (shape.is("cone")) return cone;
  if (shape.is("shoulder")) return shoulder;
  if (shape.is("cylinder")) return cylinder;
  if (shape.is("circle")) return circle;
  return {};
}

// What a shape makes of a position word it does not name.
std::string taken_as(const Table& t, int j) {
  const Word& shape = t.gtype[j];
  if (shape.is("sphere")) return "taken as a whole sphere";
  if (shape.is("cone")) return "the cone gets no sampling range and contributes nothing";
  if (shape.is("cylinder")) return "taken as \"vertical\": the axis across the body axis";
  if (shape.is("circle")) return "the circle faces neither way and contributes nothing";
  const Kind kind = shoulder_kind(t, j);
  if (kind == Kind::none)
    return "nor do its neighbours' shapes give it a kind: it has no arc and contributes nothing";
  std::string s = "taken as " + quoted(kind_word(kind)) + " from its neighbours' shapes";
  if (kind != Kind::cone_cone) s += ", with 0 for the radius of the meeting circle it did not read";
  return s;
}

// A position word the shape does not name: what it is taken as and, when it is close to a named
// word (another letter case, one or two letters off), that word.
void warn_position(const Table& t, const Group& g, const io::Warnings& warn) {
  const auto named = position_words(g.gtype);
  const std::string_view word = g.ptype.trimmed();
  if (named.size() == 0 || std::find(named.begin(), named.end(), word) != named.end()) return;
  std::string list;
  for (std::string_view n : named) list += (list.empty() ? "" : ", ") + quoted(n);
  std::string text = at_line(g.position_line) + "position " + quoted(word) + " of " +
                     std::string(g.gtype.trimmed()) + " block " + std::to_string(g.j) +
                     " is none of " + list + ": " + taken_as(t, g.j);
  // Close: the same letters in another case, or one or two letters off (one for short words).
  if (const auto [n, d] = io::nearest(word, named);
      d <= 2 && 2 * static_cast<std::size_t>(d) < n.size())
    text += "; did you mean " + quoted(n) + "?";
  warn.warn(text);
}

// A cone's base radius of zero or below is an instruction to a "cone-cone" shoulder beside it,
// and a cone behind a "sph-cone" shoulder gets its base radius from the shoulder; anywhere else
// it mirrors the cone.
bool cone_radius_has_meaning(const Table& t, int k) {
  for (int w = 1; w <= t.nblk; ++w) {
    if (!t.gtype[w].is("shoulder")) continue;
    const Kind kind = shoulder_kind(t, w);
    if (kind == Kind::cone_cone && (t.icnctm[w] == k || t.icnctp[w] == k)) return true;
    if (kind == Kind::sph_cone && t.icnctp[w] == k) return true;
  }
  return false;
}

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

void read_blocks(io::Deck& deck, io::Console& con, Table& t, const io::Warnings& warn) {
  con.print({"input: number of blocks"});
  const int nblk = deck.read_int("number of blocks");
  con.print({nblk});
  // Block lines after a count below 1 are read as the records that follow the geometry.
  if (nblk < 1)
    deck.note("the deck declared no blocks (number of blocks " + std::to_string(nblk) +
              " at deck line " + std::to_string(deck.line_number()) + ")");

  std::vector<Group> groups;
  std::unordered_map<int, int> named_at;  // block number -> deck line that named it
  bool noted_unknown = false;             // a shape word that is none of the five was seen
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
    g.shape_line = deck.line_number();
    con.print({g.gtype.trimmed()});
    if (std::find(std::begin(shape_words), std::end(shape_words), g.gtype.trimmed()) ==
        std::end(shape_words)) {
      const std::string word = quoted(g.gtype.trimmed());
      warn.warn(at_line(g.shape_line) + "shape " + word + of +
                " is none of sphere, cone, shoulder, cylinder, circle (nearest: " +
                quoted(io::nearest(g.gtype.trimmed(), shape_words).first) +
                "): the block reads no dimensions and draws no samples");
      // The first such word is where the records may have gone out of step.
      if (!noted_unknown)
        deck.note("deck line " + std::to_string(g.shape_line) + " holds the shape " + word + of +
                  ", which is none of the five shapes and reads no dimensions");
      noted_unknown = true;
    }
    con.print({"input: position of blocks"});
    g.ptype = read_word(deck, "position" + of);
    g.position_line = deck.line_number();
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
      g.radius =
          positive_dimension(deck, con, {"input: radius of spherer, [m]"}, "sphere radius" + of);
    } else if (g.gtype.is("cone")) {
      // Its sign is checked once the neighbours' shapes are known.
      g.radius = dimension(deck, con, {"input: base radius of cone, [m]"}, "base radius" + of);
      g.radius_line = deck.line_number();
      g.ahalf = dimension(deck, con, {"input: Half angle of cone, [deg]"}, "half angle" + of);
      if (!(g.ahalf > 0 && g.ahalf < 90))
        throw io::InputError(at_line(deck) + "the half angle" + of +
                             " must lie between 0 and 90 degrees, both excluded, not " +
                             io::show(g.ahalf));
    } else if (g.gtype.is("shoulder")) {
      g.radius = positive_dimension(deck, con, {"input: radius of arc, [m]"}, "arc radius" + of);
      const bool sph_cone = g.ptype.is("sph-cone"), sph_sph = g.ptype.is("sph-sph");
      const std::initializer_list<io::FreeItem> nose_prompt = {
          "input: radius of circle of intercetion with", " the nose sphere, [m]"};
      // A cone-sph shoulder's one sphere is behind it.
      const std::string meet_what = "radius of the circle where the shoulder meets the " +
                                    std::string(g.ptype.is("cone-sph") ? "tail" : "nose") +
                                    " sphere" + of;
      if (sph_cone) {
        // Positive: the radius at the arc's crest; negative: where the arc meets the sphere.
        g.radius1 = dimension(deck, con, nose_prompt, meet_what);
        if (g.radius1 == 0)
          throw io::InputError(at_line(deck) + "the " + meet_what +
                               " must not be 0 (above 0: the radius at the arc's crest; below "
                               "0: the radius where the arc meets the sphere)");
      } else if (sph_sph || g.ptype.is("cone-sph")) {
        g.radius1 = positive_dimension(deck, con, nose_prompt, meet_what);
      }
      if (sph_sph)
        g.radius2 = positive_dimension(
            deck, con, {"input: radius of circle of intercetion with", " the tail sphere, [m]"},
            "radius of the circle where the shoulder meets the tail sphere" + of);
    } else if (g.gtype.is("cylinder")) {
      g.radius = positive_dimension(deck, con, {"input: base radius, [m]"}, "cylinder radius" + of);
      g.xlngt = positive_dimension(deck, con, {"input: Height, [m]"}, "cylinder height" + of);
    } else if (g.gtype.is("circle")) {
      g.radius = positive_dimension(deck, con, {"input: radius, [m]"}, "circle radius" + of);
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

  for (const Group& g : groups) {
    if (g.gtype.is("cone") && !(g.radius > 0) && !cone_radius_has_meaning(t, g.j))
      throw io::InputError(at_line(g.radius_line) + "the base radius of block " +
                           std::to_string(g.j) + " must be above 0, not " + io::show(g.radius) +
                           " (zero or below only means something next to a cone-cone shoulder)");
  }
  for (const Group& g : groups) warn_position(t, g, warn);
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

double body_size(const Table& t) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, size = 0;
  for (int i = 1; i <= t.nblk; ++i) {
    if (std::isfinite(t.xmin[i])) lo = std::min(lo, t.xmin[i]);
    if (std::isfinite(t.xmax[i])) hi = std::max(hi, t.xmax[i]);
    for (const double v : {t.ymin[i], t.ymax[i], t.zmin[i], t.zmax[i]})
      if (std::isfinite(v)) size = std::max(size, std::fabs(v));
  }
  return lo <= hi ? std::max(size, hi - lo) : size;
}

bool has_surface(const Table& t, int j) {
  const Word& g = t.gtype[j];
  if (g.is("cone")) return t.ptype[j].is("fore") || t.ptype[j].is("rear");
  if (g.is("shoulder")) return shoulder_kind(t, j) != Kind::none;
  return g.is("sphere") || g.is("cylinder") || g.is("circle");
}

void warn_placement(const Table& t, const io::Warnings& warn) {
  if (warn.out == nullptr) return;
  // Each joint once, front block first, whichever of the two names it.
  std::vector<std::pair<int, int>> joints;
  for (int j = 1; j <= t.nblk; ++j) {
    if (t.icnctp[j] != 0) joints.emplace_back(j, t.icnctp[j]);
    if (t.icnctm[j] != 0) joints.emplace_back(t.icnctm[j], j);
  }
  std::sort(joints.begin(), joints.end());
  joints.erase(std::unique(joints.begin(), joints.end()), joints.end());
  const double tol = 1e-9 * body_size(t);
  const auto named = [&](int j) {
    return "block " + std::to_string(j) + " (" + std::string(t.gtype[j].trimmed()) + " " +
           std::string(t.ptype[j].trimmed()) + ", x " + io::show(t.xmin[j], 6) + " to " +
           io::show(t.xmax[j], 6) + ")";
  };
  for (const auto& [a, b] : joints) {
    if (a == b || !has_surface(t, a) || !has_surface(t, b)) continue;
    const double gap = t.xmin[b] - t.xmax[a];
    if (!std::isfinite(t.xmax[a]) || !std::isfinite(t.xmin[b]) || std::fabs(gap) <= tol) continue;
    warn.warn(named(a) + " and " + named(b) +
              (gap > 0 ? " leave a gap of " + io::show(gap, 6) + " m along the axis"
                       : " overlap by " + io::show(-gap, 6) + " m along the axis") +
              ": the moments refer to this placement");
  }
}

namespace {

// A reference value in effect must be finite and not degenerate against the body's size.
void check_reference(int line, std::string_view name, double v, bool defaulted, double floor,
                     std::string_view unit, std::string_view default_rule) {
  if (std::isfinite(v) && v > 0 && v >= floor) return;
  std::string need = "above 0";
  if (floor > 0)
    need += " and at least " + io::show(floor, 6) + " " + std::string(unit) +
            " (1e-9 of the body's size)";
  if (!defaulted)
    throw io::InputError(at_line(line) + "the " + std::string(name) + " must be " + need +
                         ", not " + io::show(v));
  throw io::InputError(at_line(line) + "the " + std::string(name) + " defaults to " +
                       io::show(v, 6) + " " + std::string(unit) + " (" + std::string(default_rule) +
                       "), but it must be " + need + ": give it in the deck");
}

}  // namespace

void read_reference_values(io::Deck& deck, Table& t) {
  deck.skip("comment line before the reference length and area");
  t.len_ref = deck.read_double("reference length");
  const int len_line = deck.line_number();
  t.area_ref = deck.read_double("reference area");
  const int area_line = deck.line_number();
  const bool len_default = t.len_ref < 0, area_default = t.area_ref < 0;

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
  if (len_default) t.len_ref = xmax - xmin;
  if (area_default) t.area_ref = pi * (zmax * zmax);

  const double size = body_size(t);
  check_reference(len_line, "reference length", t.len_ref, len_default, 1e-9 * size, "m",
                  "the body's axial length");
  check_reference(area_line, "reference area", t.area_ref, area_default, 1e-9 * size * size, "m^2",
                  "pi times the largest z extent squared");
}

void set_geom_params(io::Deck& deck, io::Console& con, Table& t, const io::Warnings& warn) {
  read_blocks(deck, con, t, warn);
  print_block_list(con, t);
  stage_pass(con, t);
  warn_placement(t, warn);
  read_reference_values(deck, t);
  print_summary(con, t);
}

Table set_up_quietly(io::Deck& deck, const io::Warnings& warn) {
  std::string dropped;
  report::Output sink;
  sink.capture(&dropped, "the console");
  io::Console con(sink);
  Table t;
  set_geom_params(deck, con, t, warn);
  return t;
}

std::string_view kind_word(Kind k) {
  switch (k) {
    case Kind::cone_cone:
      return "cone-cone";
    case Kind::sph_cone:
      return "sph-cone";
    case Kind::cone_sph:
      return "cone-sph";
    case Kind::sph_sph:
      return "sph-sph";
    case Kind::none:
      break;
  }
  return "";
}

}  // namespace geoms
