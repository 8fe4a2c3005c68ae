// The derivatives from the sums of the derivative integrand: the transfer of the arms to the
// centre of gravity, the attitude derivatives with the turn's own, the rate derivatives.
#include "aero/derivs.h"

namespace vorix {

namespace {

using funcs::Pt;

// A 3 x 3 matrix, row by row.
using Mat = std::array<std::array<double, 3>, 3>;

Mat sym(const double* v) { return {{{v[0], v[1], v[2]}, {v[1], v[3], v[4]}, {v[2], v[4], v[5]}}}; }

Mat full(const double* v) { return {{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}}}; }

Mat mul(const Mat& a, const Mat& b) {
  Mat c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return c;
}

Mat transpose(const Mat& a) {
  Mat t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

Pt<double> times(const Mat& a, const Pt<double>& v) {
  return {a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z,
          a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z,
          a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z};
}

// The wind-axis x of each body axis under a turn: the free-stream direction in body axes, or its
// derivative for a derivative of the turn.
template <class Turn>
Pt<double> first_row(Turn turn) {
  return {turn(Pt<double>{1, 0, 0}).x, turn(Pt<double>{0, 1, 0}).x, turn(Pt<double>{0, 0, 1}).x};
}

}  // namespace

void add_scaled(DerivSums& s, const DerivSums& t, double f) {
  for (int i = 0; i < 6; ++i) s.n[i] += f * t.n[i];
  for (int i = 0; i < 9; ++i) s.p[i] += f * t.p[i];
  for (int i = 0; i < 6; ++i) s.q[i] += f * t.q[i];
}

DerivSums about(const DerivSums& s, const Pt<double>& g) {
  const Mat gx = {{{0, -g.z, g.y}, {g.z, 0, -g.x}, {-g.y, g.x, 0}}};  // gx v = g x v
  const Mat n = sym(s.n), p = full(s.p), q = sym(s.q);
  const Mat gn = mul(gx, n);
  Mat pg{};  // p - G n
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pg[i][j] = p[i][j] - gn[i][j];
  const Mat a = mul(p, transpose(gx)), b = mul(gx, transpose(pg));
  DerivSums r = s;
  for (int i = 0, k = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j, ++k) r.p[k] = pg[i][j];
  for (int i = 0, k = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j, ++k) r.q[k] = q[i][j] - a[i][j] - b[i][j];
  return r;
}

Derivs derivatives_of(const DerivSums& s, const funcs::Attitude& att,
                      const std::array<double, 3>& cg, double area_ref, double len_ref) {
  using namespace dcoef;
  const double cp = att.cp, sp = att.sp, cy = att.cy, sy = att.sy;
  const auto turn = [&](const Pt<double>& v) { return funcs::turn(v, cp, sp, cy, sy); };
  const auto turn_dpitch = [&](const Pt<double>& v) {
    return funcs::turn_dpitch(v, cp, sp, cy, sy);
  };
  const auto turn_dyaw = [&](const Pt<double>& v) {
    return funcs::turn_dyaw(v, cp, sp, cy, sy, 0.0);
  };
  const Pt<double> g = {cg[0], cg[1], cg[2]};
  const DerivSums sg = about(s, g);
  const Mat n = sym(s.n), p0 = full(s.p), pg = full(sg.p), qg = sym(sg.q);
  const Pt<double> d = first_row(turn);
  const Pt<double> f = times(n, d);  // the body-axis force is -2 times this
  const double fa = 1 / area_ref, fm = fa / len_ref;

  // An attitude angle whose free-stream derivative is dd, dturn_f the turn's derivative applied
  // to n d: dCp = 4 rx dd.u, so the body-axis force is -4 n dd and the moments -4 p dd; in wind
  // axes d(R F) = R dF + R' F with F = -2 n d.
  Derivs r;
  const auto attitude = [&](const Pt<double>& dd, const Pt<double>& dturn_f,
                            std::array<double, count>& out) {
    const Pt<double> df = times(n, dd), dm0 = times(p0, dd), dmg = times(pg, dd);
    const Pt<double> fb = {-4 * df.x, -4 * df.y, -4 * df.z};
    const Pt<double> tw = turn(fb);
    out[cd] = (tw.x - 2 * dturn_f.x) * fa;
    out[cly] = (tw.y - 2 * dturn_f.y) * fa;
    out[clz] = (tw.z - 2 * dturn_f.z) * fa;
    out[ca] = fb.x * fa, out[cny] = fb.y * fa, out[cnz] = fb.z * fa;
    out[cmcgx] = -4 * dmg.x * fm, out[cmcgy] = -4 * dmg.y * fm, out[cmcgz] = -4 * dmg.z * fm;
    out[cm0x] = -4 * dm0.x * fm, out[cm0y] = -4 * dm0.y * fm, out[cm0z] = -4 * dm0.z * fm;
  };
  attitude(first_row(turn_dpitch), turn_dpitch(f), r.dpitch);
  attitude(first_row(turn_dyaw), turn_dyaw(f), r.dyaw);

  // Rate k (0 p, 1 q, 2 r): dCp/dk^ = -(8 / L) rx ((r - r_cg) x u)_k, so the force is (8 / L)
  // times row k of p about the cg, the moment about the cg (8 / L) times row k of q there.
  const double k8 = 8 / len_ref;
  std::array<double, rcoef::count>* rates[3] = {&r.dp, &r.dq, &r.dr};
  for (int k = 0; k < 3; ++k) {
    std::array<double, rcoef::count>& out = *rates[k];
    for (int j = 0; j < 3; ++j) {
      out[rcoef::ca + j] = k8 * pg[k][j] * fa;
      out[rcoef::cmx + j] = k8 * qg[k][j] * fm;
    }
  }
  return r;
}

}  // namespace vorix
