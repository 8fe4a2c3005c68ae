// The computation: trials over the blocks, block-end normalisation, convergence history, point
// files, the reduction into coefficients and the summary tables.
#include "aero/vorix.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace vorix {

namespace {

constexpr std::string_view stars = "****************************************";

// Per-block values of the current trial and their running sums over the trials done.
struct Running {
  explicit Running(std::size_t size) : step(size), sum(size), ivisible(size), ivisible_sum(size) {}
  std::vector<BlockValues> step, sum;
  std::vector<int> ivisible;
  std::vector<long long> ivisible_sum;
};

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
void column_line(report::Output& out, std::string_view trial) {
  report::Line line(out);
  line.text("#").x(1).a(trial, 7).x(7);
  for (int group = 0; group < 2; ++group) {
    line.a("ivisible", 12).x(2);
    for (std::string_view label : {"CD", "CLy", "CLz"}) line.x(1).a(label, 6).x(7);
  }
  line.end();
}

struct TrialTotals {
  long long visible = 0, visible_sum = 0;
  double cd = 0, cly = 0, clz = 0, cd_av = 0, cly_av = 0, clz_av = 0;
};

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

// Summary table pieces.
void rule(report::Output& out, char c, int n) {
  report::Line(out).x(2).text(std::string(static_cast<std::size_t>(n), c)).end();
}
void label_line(report::Output& out, std::initializer_list<std::string_view> labels) {
  report::Line line(out);
  line.x(1).a(" Block # ", 9).a("Shape ", 9);
  for (std::string_view s : labels) line.x(2).a(s, 8).x(4);
  line.end();
}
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
  constexpr long long most = std::numeric_limits<long long>::max();
  if (v > most) return most;
  if (v < -most) return -most;
  return static_cast<long long>(v);
}

void print_summary(io::Console& con, const geoms::Table& t, const Averages& a,
                   const std::vector<int>& nsmpb, int ntrial, double k) {
  report::Output& out = con.out();
  const int nblk = t.nblk;
  using namespace coef;
  const auto& tot = a.body.c;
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
    value_row(out, b, t.gtype[b].trimmed(),
              {v[cd], v[cly], v[clz], v[cl] / (v[cd] + 1.0e-60), v[ca], v[cny], v[cnz]});
  }
  dash_line(out, " --------", 7);
  total_row(out, {tot[cd], tot[cly], tot[clz], ld_tot, tot[ca], tot[cny], tot[cnz]});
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
  report::Line(out).x(2).a("Ref. ", 5).x(17).f(t.area_ref, 14, 8).end();
  rule(out, '=', 75);
}

}  // namespace

void vorix_aero(const geoms::Table& t, const std::vector<int>& nsmpb, int ntrial, int interval,
                double pitch, double yaw, const std::array<double, 3>& cg, double cp0_half,
                std::array<double, 13>& aeroc, io::Console& con, const io::Env& env,
                Averages* averages) {
  const int nblk = t.nblk;
  const std::size_t size = nblk < 1 ? 1 : static_cast<std::size_t>(nblk) + 1;
  Running run(size);
  std::vector<double> dom_area(size);
  std::vector<Block> blocks(size);
  for (int b = 1; b <= nblk; ++b) {
    blocks[b] = block_of(t, b, cg);
    dom_area[b] = (t.v1max[b] - t.v1min[b]) * (t.v2max[b] - t.v2min[b]);  // parameter area
  }
  const Frame frame = frame_of(pitch, yaw, cg);

  // Open phase: banner and header lines, then the three files.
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
    for (int k = 0; k < 8; ++k) line.x(1).text("------------").x(1);
    line.end();
  }
  con.flush();
  const std::string dir = env.dir.empty() ? "." : env.dir;
  report::Output conv, vis, hid;
  conv.create(dir + "/convergence.dat", "convergence.dat");
  title_line(conv, "iTrial  ");
  column_line(conv, "iTrial  ");
  vis.create(dir + "/visible_points.dat", "visible_points.dat");
  hid.create(dir + "/hidden_points.dat", "hidden_points.dat");
  const PointFiles points{&vis, &hid};

  Rng rng(env.seed ? *env.seed : clock_seed());

  for (int itrial = 1; itrial <= ntrial; ++itrial) {
    for (int b = 1; b <= nblk; ++b) {
      Sums s;
      sample_block(blocks[b], frame, nsmpb[b], rng, s, itrial == 1 ? &points : nullptr);

      // Block end: this trial's coefficients of the block, added to its running sums.
      const BlockValues& st = run.step[b] =
          block_end(s, dom_area[b], nsmpb[b], t.area_ref, t.len_ref);
      BlockValues& sum = run.sum[b];
      for (int c = 0; c < coef::count; ++c) sum.c[c] += st.c[c];
      sum.area += st.area;
      sum.area_yz += st.area_yz;
      run.ivisible[b] = s.ivisible;
      run.ivisible_sum[b] += s.ivisible;
    }
    if (itrial == 1) {
      vis.flush();
      hid.flush();
    }

    // Per-trial totals, and a convergence row every `interval` trials.
    TrialTotals tt;
    double cd_sum = 0, cly_sum = 0, clz_sum = 0;
    for (int b = 1; b <= nblk; ++b) {
      tt.visible += run.ivisible[b];
      tt.cd += run.step[b].c[coef::cd];
      tt.cly += run.step[b].c[coef::cly];
      tt.clz += run.step[b].c[coef::clz];
      tt.visible_sum += run.ivisible_sum[b];
      cd_sum += run.sum[b].c[coef::cd];
      cly_sum += run.sum[b].c[coef::cly];
      clz_sum += run.sum[b].c[coef::clz];
    }
    const double done = itrial;
    tt.cd_av = cd_sum / done;
    tt.cly_av = cly_sum / done;
    tt.clz_av = clz_sum / done;
    // A row is due when the trial number is a multiple of the interval (of its magnitude when
    // negative); an interval of 0 writes none.
    if (interval != 0 && itrial % interval == 0) {
      convergence_row(out, itrial, tt);
      convergence_row(conv, itrial, tt);
      // The file first: a run stopped at any point has every row the console showed on disk.
      conv.flush();
      con.flush();
    }
  }

  // Close phase.
  report::Line(out)
      .x(2)
      .text(stars)
      .text("*******  << End of iteration >>  *******")
      .text(stars)
      .end();
  con.print();
  con.print();
  con.print();
  conv.close();
  vis.close();
  hid.close();

  // Reduction: averages over the trials, whole-body totals, the coefficient record.
  Averages a;
  const double trials = ntrial;
  a.block.assign(size, BlockValues{});
  for (int b = 1; b <= nblk; ++b) {
    for (int c = 0; c < coef::count; ++c) a.block[b].c[c] = run.sum[b].c[c] / trials;
    a.block[b].area = run.sum[b].area / trials;
    a.block[b].area_yz = run.sum[b].area_yz / trials;
  }
  a.ivisible_sum = run.ivisible_sum;
  a.body = body_totals(a.block, nblk);
  aeroc = aeroc_of(a.body);

  print_summary(con, t, a, nsmpb, ntrial, cp0_half);
  if (averages) *averages = std::move(a);
}

}  // namespace vorix
