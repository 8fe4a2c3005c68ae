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

// The 13 coefficients of a block, in the order of their arrays.
enum { cd, cl, cly, clz, ca, cny, cnz, cmcgx, cmcgy, cmcgz, cm0x, cm0y, cm0z };

// Per-block values of the current trial and their running sums over the trials done.
struct Running {
  explicit Running(std::size_t size)
      : step(13, std::vector<double>(size)),
        sum(13, std::vector<double>(size)),
        area_sum(size),
        area_yz_sum(size),
        ivisible(size),
        ivisible_sum(size) {}
  std::vector<std::vector<double>> step, sum;
  std::vector<double> area_sum, area_yz_sum;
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
  const double ld_tot = a.cl_tot / a.cd_tot;

  con.print();
  rule(out, '=', 114);
  con.print({" SUMMARY "});
  rule(out, '=', 114);
  con.print({" Aerodynamic coefficients of each blocks           "});
  rule(out, '-', 114);
  label_line(out, {"CD_av ", "CLy_av", "CLz_av", "L/D   ", "CA_av ", "CNy_av", "CNz_av"});
  dash_line(out, " ------- ", 7);
  for (int b = 1; b <= nblk; ++b)
    value_row(
        out, b, t.gtype[b].trimmed(),
        {a.cd[b], a.cly[b], a.clz[b], a.cl[b] / (a.cd[b] + 1.0e-60), a.ca[b], a.cny[b], a.cnz[b]});
  dash_line(out, " --------", 7);
  total_row(out, {a.cd_tot, a.cly_tot, a.clz_tot, ld_tot, a.ca_tot, a.cny_tot, a.cnz_tot});
  labelled_row(out, "Modified newtonian",
               {k * a.cd_tot, k * a.cly_tot, k * a.clz_tot, ld_tot, k * a.ca_tot, k * a.cny_tot,
                k * a.cnz_tot});

  rule(out, '=', 114);
  con.print({" Moment coefficients of each blocks             "});
  rule(out, '-', 102);
  label_line(out, {"Cm,0,x ", "Cm,0,y ", "Cm,0,z ", "Cm,cg,x ", "Cm,cg,y ", "Cm,cg,z "});
  dash_line(out, " ------- ", 6);
  for (int b = 1; b <= nblk; ++b)
    value_row(out, b, t.gtype[b].trimmed(),
              {a.cm0x[b], a.cm0y[b], a.cm0z[b], a.cmcgx[b], a.cmcgy[b], a.cmcgz[b]});
  dash_line(out, " --------", 6);
  total_row(out, {a.cm0x_tot, a.cm0y_tot, a.cm0z_tot, a.cmcgx_tot, a.cmcgy_tot, a.cmcgz_tot});
  labelled_row(out, "Modified newtonian",
               {k * a.cm0x_tot, k * a.cm0y_tot, k * a.cm0z_tot, k * a.cmcgx_tot, k * a.cmcgy_tot,
                k * a.cmcgz_tot});
  const double dx = a.cmcgx_tot - a.cm0x_tot, dy = a.cmcgy_tot - a.cm0y_tot,
               dz = a.cmcgz_tot - a.cm0z_tot;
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
        .f(a.area[b], 14, 8)
        .f(a.area_yz[b], 14, 8)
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
      .f(a.area_tot, 14, 8)
      .f(a.area_yz_tot, 14, 8)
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

      // Block end: the parameter area per sample and the reference values turn the sums into
      // this trial's coefficients of the block.
      const double n = nsmpb[b], d = dom_area[b];
      const double f = d / n / t.area_ref;
      auto& st = run.step;
      st[cd][b] = s.force_xyz[0] * f;
      st[cly][b] = s.force_xyz[1] * f;
      st[clz][b] = s.force_xyz[2] * f;
      st[cl][b] = std::sqrt(s.force_xyz[1] * s.force_xyz[1] + s.force_xyz[2] * s.force_xyz[2]) * f;
      st[ca][b] = s.force_body[0] * f;
      st[cny][b] = s.force_body[1] * f;
      st[cnz][b] = s.force_body[2] * f;
      st[cm0x][b] = (s.amomt_0[0] * f) / t.len_ref;
      st[cm0y][b] = (s.amomt_0[1] * f) / t.len_ref;
      st[cm0z][b] = (s.amomt_0[2] * f) / t.len_ref;
      st[cmcgx][b] = (s.amomt_cg[0] * f) / t.len_ref;
      st[cmcgy][b] = (s.amomt_cg[1] * f) / t.len_ref;
      st[cmcgz][b] = (s.amomt_cg[2] * f) / t.len_ref;
      for (int c = 0; c < 13; ++c) run.sum[c][b] += st[c][b];
      run.area_sum[b] += (s.area_raw / n) * d;
      run.area_yz_sum[b] += (s.area_yz_raw / n) * d;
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
      tt.cd += run.step[cd][b];
      tt.cly += run.step[cly][b];
      tt.clz += run.step[clz][b];
      tt.visible_sum += run.ivisible_sum[b];
      cd_sum += run.sum[cd][b];
      cly_sum += run.sum[cly][b];
      clz_sum += run.sum[clz][b];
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
  std::vector<double>* av[13] = {&a.cd,    &a.cl,    &a.cly,   &a.clz,  &a.ca,   &a.cny, &a.cnz,
                                 &a.cmcgx, &a.cmcgy, &a.cmcgz, &a.cm0x, &a.cm0y, &a.cm0z};
  for (int c = 0; c < 13; ++c) {
    av[c]->assign(size, 0.0);
    for (int b = 1; b <= nblk; ++b) (*av[c])[b] = run.sum[c][b] / trials;
  }
  a.area.assign(size, 0.0);
  a.area_yz.assign(size, 0.0);
  a.ivisible_sum = run.ivisible_sum;
  for (int b = 1; b <= nblk; ++b) {
    a.area[b] = run.area_sum[b] / trials;
    a.area_yz[b] = run.area_yz_sum[b] / trials;
    a.cd_tot += a.cd[b];
    a.cly_tot += a.cly[b];
    a.clz_tot += a.clz[b];
    a.ca_tot += a.ca[b];
    a.cny_tot += a.cny[b];
    a.cnz_tot += a.cnz[b];
    a.cm0x_tot += a.cm0x[b];
    a.cm0y_tot += a.cm0y[b];
    a.cm0z_tot += a.cm0z[b];
    a.cmcgx_tot += a.cmcgx[b];
    a.cmcgy_tot += a.cmcgy[b];
    a.cmcgz_tot += a.cmcgz[b];
    a.area_tot += a.area[b];
    a.area_yz_tot += a.area_yz[b];
  }
  // The lift magnitude of the body, not the sum of the blocks' magnitudes.
  a.cl_tot = std::sqrt(a.cly_tot * a.cly_tot + a.clz_tot * a.clz_tot);
  aeroc = {a.cd_tot,   a.cly_tot,  a.clz_tot,   a.clz_tot / a.cd_tot, a.ca_tot,
           a.cny_tot,  a.cnz_tot,  a.cmcgx_tot, a.cmcgy_tot,          a.cmcgz_tot,
           a.cm0x_tot, a.cm0y_tot, a.cm0z_tot};

  print_summary(con, t, a, nsmpb, ntrial, cp0_half);
  if (averages) *averages = std::move(a);
}

}  // namespace vorix
