// The geometry summary: block dimensions, parameter ranges, extents with their totals, and the
// reference values in effect.
#include <limits>
#include <string_view>

#include "geometry/geoms.h"
#include "io/console.h"

namespace geoms {

namespace {

constexpr std::string_view eq14 = "==============", eq15 = "===============";
constexpr std::string_view dash12 = "------------";

// 2 blanks, a label in A8, then one label per column: 1 blank, A12, 1 blank.
void header(report::Output& out, std::string_view first,
            std::initializer_list<std::string_view> labels) {
  // With its outer blanks each column is 14 wide, the same as a column of rule() and as a value in
  // numbers(), so the tables line up only while all three keep that width.
  report::Line line(out);
  line.x(2).a(first, 8);
  for (std::string_view s : labels) line.x(1).a(s, 12).x(1);
  line.end();
}

// 2 blanks, "========" in A8, then n '=' texts in A14.
void rule(report::Output& out, int n) {
  report::Line line(out);
  line.x(2).a("========", 8);
  for (int k = 0; k < n; ++k) line.a(k % 2 ? eq15 : eq14, 14);
  line.end();
}

// 2 blanks, I4, 2 blanks, then each value as 2 blanks and F12.8.
void numbers(report::Output& out, int b, std::initializer_list<double> values) {
  report::Line line(out);
  line.x(2).i(b, 4).x(2);
  for (double v : values) line.x(2).f(v, 12, 8);
  line.end();
}

// Starts inverted, so the first take() sets both ends: (1, 3) then (-2, 2) leaves lo = -2 and hi =
// 3. A NaN bound compares false and changes nothing.
struct Span {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void take(double a, double b) {
    if (a < lo) lo = a;
    if (b > hi) hi = b;
  }
};

}  // namespace

// Reads t without changing it. Table rows go straight to con.out() and free-format lines through
// con.print(), which writes to the same output, so the order of calls is the order on the page.
void print_summary(io::Console& con, const Table& t) {
  report::Output& out = con.out();
  // The two text columns are 12 wide and the four numeric ones 14, which rule() cannot draw.
  const auto rule2 = [&] {
    report::Line(out)
        .x(2)
        .a("========", 8)
        .a("============", 12)
        .a("============", 12)
        .a(eq14, 14)
        .a(eq15, 14)
        .a(eq15, 14)
        .a(eq14, 14)
        .end();
  };

  // Dimensions.
  con.print({" "});
  rule2();
  // print() puts one blank before the text, so with its own blank the title starts in column 3,
  // under the rule.
  con.print({" SUMMARY OF GEOMETRIES"});
  rule2();
  header(out, " Block # ",
         {" Shape      ", " Position   ", " R [m]      ", " angle[deg]", " h [m]      ",
          " x0 [m]     "});
  report::Line(out)
      .x(2)
      .a(" --------", 8)
      .a(" ---------- ", 12)
      .a(" ---------- ", 12)
      .a(dash12, 14)
      .a(dash12, 14)
      .a(dash12, 14)
      .a(dash12, 14)
      .end();
  // Blocks are numbered from 1 to nblk inclusive; entry 0 is not read.
  for (int b = 1; b <= t.nblk; ++b) {
    report::Line line(out);
    line.x(2).i(b, 4).x(2);
    line.x(1).a(t.gtype[b].trimmed(), 10).x(1);
    line.x(1).a(t.ptype[b].trimmed(), 10).x(1);
    // The last value is relative to x_nose: a centre at 2.5 with x_nose 0.5 prints 2.000000.
    for (double v : {t.radius[b], t.ahalf[b], t.xlngt[b], t.xcntr[b] - t.x_nose})
      line.x(2).f(v, 12, 6);
    line.end();
  }

  // Parameter ranges.
  rule(out, 7);
  header(out, " Block # ",
         {" Param1 min ", " Param1 max ", " max - min  ", " Param2 min ", " Param2 max ",
          " max - min  ", " Area       "});
  header(out, "--------", {dash12, dash12, dash12, dash12, dash12, dash12, dash12});
  for (int b = 1; b <= t.nblk; ++b) {
    const double d1 = t.v1max[b] - t.v1min[b], d2 = t.v2max[b] - t.v2min[b];
    numbers(out, b, {t.v1min[b], t.v1max[b], d1, t.v2min[b], t.v2max[b], d2, dom_area(t, b)});
  }

  // Extents, with the whole body's (0 for a body without blocks).
  rule(out, 9);
  const auto extent_header = [&] {
    header(out, "--------",
           {dash12, dash12, dash12, dash12, dash12, dash12, dash12, dash12, dash12});
  };
  header(out, " Block # ",
         {"   x min    ", "   x max   ", "   x len   ", "   y min    ", "   y max   ",
          "   y len   ", "   z min    ", "   z max   ", "   z len   "});
  extent_header();
  Span x, y, z;
  for (int b = 1; b <= t.nblk; ++b) {
    numbers(out, b,
            {t.xmin[b], t.xmax[b], t.xmax[b] - t.xmin[b], t.ymin[b], t.ymax[b],
             t.ymax[b] - t.ymin[b], t.zmin[b], t.zmax[b], t.zmax[b] - t.zmin[b]});
    x.take(t.xmin[b], t.xmax[b]);
    y.take(t.ymin[b], t.ymax[b]);
    z.take(t.zmin[b], t.zmax[b]);
  }
  // Without blocks the spans are still infinite and inverted, so they are zeroed before the totals
  // are printed.
  if (t.nblk < 1) x = y = z = Span{0, 0};
  extent_header();
  {
    report::Line line(out);
    // Six columns replace the I4 and two blanks of numbers(), keeping the totals under their
    // columns.
    line.x(2).a(" Total   ", 6);
    // A total length is hi - lo, not the sum of block lengths: blocks over 0..2 and 1..4 give 4.
    for (double v : {x.lo, x.hi, x.hi - x.lo, y.lo, y.hi, y.hi - y.lo, z.lo, z.hi, z.hi - z.lo})
      line.x(2).f(v, 12, 8);
    line.end();
  }
  rule(out, 9);

  // Reference values after their defaults.
  con.print({" "});
  // An area of 2.5 prints as 2.50000000000000; below 0.1 or from 1e15 up, print() switches to
  // exponent form.
  con.print({"  Reference area:", t.area_ref, "[m^2]"});
  con.print({"  Reference length:", t.len_ref, "[m]"});
  report::Line(out).x(2).a("========", 8).a(eq14, 14).a(eq15, 14).end();
}

}  // namespace geoms
