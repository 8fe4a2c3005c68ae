// The layout of the Monte Carlo run's report: the iteration banners and the convergence rows on
// the console and in the convergence file, the summary tables, and the point-file lines.
#include "aero/reports.h"

#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "io/console.h"

namespace vorix {

namespace {

// Both iteration banners use this run on either side of their text, so changing its length changes
// the two alike.
constexpr std::string_view stars = "****************************************";

// The title and column lines shared by the console and the convergence file.
void title_line(report::Output& out, std::string_view trial) {
  report::Line(out)
      .text("#")
      .x(1)
      .a(trial, 7)
      .x(7)
      .a("Local step values", 28)
      .x(28)
      .a("Cumulative average", 28)
      .end();
}
// The two passes give the two halves of a row: the trial's own values, then the cumulative ones.
// Each half is a visible count followed by CD, CLy and CLz, the order in which convergence_row
// writes them.
void column_line(report::Output& out, std::string_view trial) {
  report::Line line(out);
  line.text("#").x(1).a(trial, 7).x(7);
  for (int group = 0; group < 2; ++group) {
    line.a("ivisible", 12).x(2);
    for (std::string_view label : {"CD", "CLy", "CLz"}) line.x(1).a(label, 6).x(7);
  }
  line.end();
}

// Summary table pieces.
void rule(report::Output& out, char c, int n) {
  // n must not be negative, because the cast would turn it into an enormous string length.
  report::Line(out).x(2).text(std::string(static_cast<std::size_t>(n), c)).end();
}
// The two fixed fields fill 19 columns (1 + 9 + 9), as the block number and shape do in value_row
// (2 + 4 + 4 + 9). Each label then takes 2 + 8 + 4 = 14 columns, the width of one number there, so
// the widths have to change together.
void label_line(report::Output& out, std::initializer_list<std::string_view> labels) {
  report::Line line(out);
  line.x(1).a(" Block # ", 9).a("Shape ", 9);
  for (std::string_view s : labels) line.x(2).a(s, 8).x(4);
  line.end();
}
// Groups are 14 columns wide like the numbers. The extra blank before the first one makes its
// dashes end in column 33, where the first number of value_row ends (19 + 14).
void dash_line(report::Output& out, std::string_view first, int groups) {
  report::Line line(out);
  line.x(1).a(first, 9).a("----------", 9).x(1);
  for (int k = 0; k < groups; ++k) line.x(1).a("------------", 12).x(1);
  line.end();
}
void value_row(report::Output& out, int b, std::string_view shape,
               std::initializer_list<double> values) {
  report::Line line(out);
  line.x(2).i(b, 4).x(4).a(shape, 9);
  // No blank is written between numbers. Eight decimals and the point leave five columns for the
  // sign and integer part, so -9999.99999999 fills the field exactly.
  for (double v : values) line.f(v, 14, 8);
  line.end();
}
// "Total" in A5, 3 blanks and an empty A9, then the values: the numbers stand under the block rows.
void total_row(report::Output& out, std::initializer_list<double> values) {
  report::Line line(out);
  line.x(2).a("Total", 5).x(3).a("", 9);
  for (double v : values) line.f(v, 14, 8);
  line.end();
}
// A label in A17 (the same 19 columns as "Total" and its blank field), then the values.
void labelled_row(report::Output& out, std::string_view label,
                  std::initializer_list<double> values) {
  report::Line line(out);
  line.x(2).a(label, 17);
  for (double v : values) line.f(v, 14, 8);
  line.end();
}

// A count for a fixed-layout field: one beyond 64 bits is far too wide for any field and stands
// as the widest 64-bit value of its sign, which fills the field with asterisks all the same.
long long field_int(io::wide_int v) {
  // The limits are tested in the wide type, before the cast can lose anything. A count of 2^63
  // comes back as 2^63 - 1, whose 19 digits exceed the 14 columns print_summary gives it.
  constexpr long long most = std::numeric_limits<long long>::max();
  if (v > most) return most;
  if (v < -most) return -most;
  return static_cast<long long>(v);
}

}  // namespace

void print_iteration_start(io::Console& con) {
  report::Output& out = con.out();
  con.print();
  con.print();
  con.print();
  report::Line(out)
      .x(2)
      .text(stars)
      .text("********  << Iteration start >>  *******")
      .text(stars)
      .end();
  title_line(out, " Trial  ");
  report::Line(out)
      .x(2)
      .text("----------")
      .x(1)
      .text(std::string(54, '-'))
      .x(2)
      .text(std::string(54, '-'))
      .end();
  column_line(out, " number ");
  {
    report::Line line(out);
    line.x(2).text("----------");
    // Eight groups, one for each value that follows the trial number in a convergence row.
    for (int k = 0; k < 8; ++k) line.x(1).text("------------").x(1);
    line.end();
  }
}

void convergence_header(report::Output& conv) {
  title_line(conv, "iTrial  ");
  column_line(conv, "iTrial  ");
}

// The row is 124 columns wide: 12 for the trial number, then eight values of 2 + 12. The
// coefficients keep three columns for the sign and integer part.
void convergence_row(report::Output& out, int itrial, const TrialTotals& tt) {
  report::Line(out)
      .i(itrial, 12)
      .x(2)
      .i(tt.visible, 12)
      .x(2)
      .f(tt.cd, 12, 8)
      .x(2)
      .f(tt.cly, 12, 8)
      .x(2)
      .f(tt.clz, 12, 8)
      .x(2)
      .i(tt.visible_sum, 12)
      .x(2)
      .f(tt.cd_av, 12, 8)
      .x(2)
      .f(tt.cly_av, 12, 8)
      .x(2)
      .f(tt.clz_av, 12, 8)
      .end();
}

void print_iteration_end(io::Console& con) {
  report::Output& out = con.out();
  report::Line(out)
      .x(2)
      .text(stars)
      .text("*******  << End of iteration >>  *******")
      .text(stars)
      .end();
  con.print();
  con.print();
  con.print();
}

// Blocks are numbered from 1, so the gtype, block, nsmpb and ivisible_sum arrays need elements up
// to nblk. The coefficient totals are taken from a.body and not summed again here.
void print_summary(io::Console& con, const geoms::Table& t, const Averages& a,
                   const std::vector<int>& nsmpb, int ntrial, double cp0_half) {
  report::Output& out = con.out();
  const double k = cp0_half;
  const int nblk = t.nblk;
  using namespace coef;
  const auto& tot = a.body.c;
  // This ratio uses the lift magnitude, so it carries no sign of the lift, unlike the L/D of
  // aeroc_of. With CLy = 3, CLz = -4 and CD = 2 it is 5 / 2 = 2.5, where aeroc_of gives -2.
  const double ld_tot = tot[cl] / tot[cd];

  con.print();
  rule(out, '=', 114);
  con.print({" SUMMARY "});
  rule(out, '=', 114);
  con.print({" Aerodynamic coefficients of each blocks           "});
  rule(out, '-', 114);
  label_line(out, {"CD_av ", "CLy_av", "CLz_av", "L/D   ", "CA_av ", "CNy_av", "CNz_av"});
  dash_line(out, " ------- ", 7);
  for (int b = 1; b <= nblk; ++b) {
    const auto& v = a.block[b].c;
    // The tiny addend lets a block with neither drag nor lift print 0 instead of 0 / 0. It is lost
    // in rounding for a drag of ordinary size.
    value_row(out, b, t.gtype[b].trimmed(),
              {v[cd], v[cly], v[clz], v[cl] / (v[cd] + 1.0e-60), v[ca], v[cny], v[cnz]});
  }
  dash_line(out, " --------", 7);
  total_row(out, {tot[cd], tot[cly], tot[clz], ld_tot, tot[ca], tot[cny], tot[cnz]});
  // L/D is not multiplied by k, because the factor cancels between lift and drag.
  labelled_row(
      out, "Modified newtonian",
      {k * tot[cd], k * tot[cly], k * tot[clz], ld_tot, k * tot[ca], k * tot[cny], k * tot[cnz]});

  rule(out, '=', 114);
  con.print({" Moment coefficients of each blocks             "});
  rule(out, '-', 102);
  label_line(out, {"Cm,0,x ", "Cm,0,y ", "Cm,0,z ", "Cm,cg,x ", "Cm,cg,y ", "Cm,cg,z "});
  dash_line(out, " ------- ", 6);
  for (int b = 1; b <= nblk; ++b) {
    const auto& v = a.block[b].c;
    value_row(out, b, t.gtype[b].trimmed(),
              {v[cm0x], v[cm0y], v[cm0z], v[cmcgx], v[cmcgy], v[cmcgz]});
  }
  dash_line(out, " --------", 6);
  total_row(out, {tot[cm0x], tot[cm0y], tot[cm0z], tot[cmcgx], tot[cmcgy], tot[cmcgz]});
  labelled_row(out, "Modified newtonian",
               {k * tot[cm0x], k * tot[cm0y], k * tot[cm0z], k * tot[cmcgx], k * tot[cmcgy],
                k * tot[cmcgz]});
  // By loads_of the two moments differ by minus g x F, so these rows show the effect of moving the
  // reference point from the nose to the centre of gravity. They vanish when the two points
  // coincide.
  const double dx = tot[cmcgx] - tot[cm0x], dy = tot[cmcgy] - tot[cm0y],
               dz = tot[cmcgz] - tot[cm0z];
  labelled_row(out, "Cm,cg-Cm,0        ", {dx, dy, dz});
  labelled_row(out, "Cm,cg-Cm,0 (MN)   ", {k * dx, k * dy, k * dz});

  rule(out, '=', 102);
  con.print({" Visible area                                       "});
  rule(out, '-', 75);
  report::Line(out)
      .x(1)
      .a(" Block # ", 9)
      .a("Visible", 14)
      .a("Projected", 14)
      .a(" ivisible", 14)
      .a(" nsample", 14)
      .end();
  const std::string_view d10 = "----------";
  report::Line(out).x(1).a(" --------", 9).a(d10, 14).a(d10, 14).a(d10, 14).a(d10, 14).end();
  // A block's count fits in 64 bits (both factors are below 2^31); their sum may not.
  long long visible = 0;
  io::wide_int drawn = 0;
  for (int b = 1; b <= nblk; ++b) {
    // The cast comes before the product, which would otherwise be formed in int: 100000 samples in
    // 100000 trials make 10^10.
    const long long n = static_cast<long long>(nsmpb[b]) * ntrial;
    report::Line(out)
        .x(2)
        .i(b, 4)
        .x(4)
        .f(a.block[b].area, 14, 8)
        .f(a.block[b].area_yz, 14, 8)
        .i(a.ivisible_sum[b], 12)
        .x(1)
        .a("/", 1)
        .i(n, 14)
        .end();
    visible += a.ivisible_sum[b];
    drawn += n;
  }
  report::Line(out).x(1).a(" --------", 9).a("", 14).a(d10, 14).a(d10, 14).a(d10, 14).end();
  report::Line(out)
      .x(2)
      .a("Total", 5)
      .x(3)
      .f(a.body.area, 14, 8)
      .f(a.body.area_yz, 14, 8)
      .i(visible, 12)
      .x(1)
      .a("/", 1)
      .i(field_int(drawn), 14)
      .end();
  report::Line(out).x(1).a(" --------", 9).a("", 14).a(d10, 14).a("", 14).end();
  // The 2 + 5 + 17 = 24 leading columns place the reference area under the projected areas, which
  // also start after 24 columns (2 + 4 + 4 + 14).
  report::Line(out).x(2).a("Ref. ", 5).x(17).f(t.area_ref, 14, 8).end();
  rule(out, '=', 75);
}

void point_line(report::Output& out, double x, double y, double z, double cp, double fx, double fy,
                double fz) {
  // Seven fields of 14 characters and the newline make 99. A field added below needs the 7 raised
  // with it, or the line would run past the reserved space.
  char* p = out.reserve(7 * 14 + 1);
  // Each call returns the position after its field, so p has to be passed on from one to the next.
  p = report::put_e14_6(p, x);
  p = report::put_e14_6(p, y);
  p = report::put_e14_6(p, z);
  p = report::put_e14_6(p, cp);
  p = report::put_e14_6(p, fx);
  p = report::put_e14_6(p, fy);
  p = report::put_e14_6(p, fz);
  *p++ = '\n';
  // The final p tells the output where the line ends, newline included.
  out.commit(p);
}

}  // namespace vorix
