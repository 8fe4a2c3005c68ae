// The trim search: the bound of the curvature of Cm_y_cg, the scan that places its nodes by what
// the bound lets each node vouch for, and the refinement of every sign change (see trim.h).
#include "quadrature/trim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "aero/block.h"
#include "io/angles.h"
#include "quadrature/quadrature.h"
#include "surfaces/funcs.h"

namespace quad {

namespace {

constexpr double kDeg = io::pi / 180;  // radians per degree
constexpr double kInf = std::numeric_limits<double>::infinity();

// Meridian nodes per block of the bound's composite midpoint rule, and the margin for that rule's
// error on an integrand with a kink where |.| turns (relative error of order 1e-3 there).
constexpr int kBoundNodes = 64;
constexpr double kBoundMargin = 1.25;

// The spacing of the nodes inside a stretch where Cm_y_cg is zero to rounding, degrees.
constexpr double kZeroStretch = 1;

// Integrations at most per search: far above what any body needs (a few dozen), a guard against
// a curve that rounding makes look rough.
constexpr int kMaxEvaluations = 100000;

// The integral of |sin| over [lo, hi], lo <= hi.
double abs_sin_integral(double lo, double hi) {
  // G(x) = integral of |sin| over [0, x] for x >= 0: 2 per half turn and 1 - cos of the rest.
  const auto g = [](double x) {
    const double k = std::floor(x / io::pi);
    return 2 * k + (1 - std::cos(x - k * io::pi));
  };
  // Shift both ends by whole turns so that lo is in [0, 2 pi).
  const double shift = std::floor(lo / (2 * io::pi)) * 2 * io::pi;
  return g(hi - shift) - g(lo - shift);
}

// The y moment of the unit normal about the centre of gravity, ((r - r_cg) x u)_y, at (v1, v2) of
// block b, and J there.
struct ArmMoment {
  double my, j;
};
ArmMoment arm_moment(const geoms::Table& t, int b, const vorix::Block& blk,
                     const std::array<double, 3>& cg, double v1, double v2) {
  funcs::vnor n{};
  funcs::xyz p{};
  funcs::geom_vnor(n, p, t.gtype[b], v1, v2, blk.param);
  if (!(n.j > 0)) return {0, 0};
  const double ux = n.x / n.j, uz = n.z / n.j;
  const double ax = blk.xg0 + p.x, az = p.z - cg[2];
  return {az * ux - ax * uz, n.j};
}

// The integral of |m_y| dS over block b. On a block turned about the body axis at azimuth phi, the
// point is (X, R cos phi, R sin phi) and the normal (ua, ur cos phi, ur sin phi), so m_y =
// P sin phi - c with P = R ua - X ur and c = cg_z ua along each line of constant meridian
// parameter, and the azimuth integral of |P sin phi - c| is at most |P| times that of |sin phi|
// plus |c| times the range: P and c come from the azimuths pi/2 and 0. A vertical cylinder takes
// the same rule in both parameters.
double block_bound(const geoms::Table& t, int b, const std::array<double, 3>& cg) {
  const vorix::Block blk = vorix::block_of(t, b, cg);
  if (blk.shape == vorix::Shape::unknown) return 0;
  const bool az_is_v1 = blk.shape == vorix::Shape::sphere || blk.shape == vorix::Shape::shoulder;
  const bool vertical = blk.shape == vorix::Shape::cylinder && blk.param[2] > 0;
  const double m0 = az_is_v1 ? blk.v2min : blk.v1min, m1 = az_is_v1 ? blk.v2max : blk.v1max;
  const double a0 = az_is_v1 ? blk.v1min : blk.v2min, a1 = az_is_v1 ? blk.v1max : blk.v2max;
  const double hm = (m1 - m0) / kBoundNodes;
  const double az_lo = std::min(a0, a1), az_hi = std::max(a0, a1);
  const double az_len = az_hi - az_lo;
  const auto at = [&](double m, double az) {
    return az_is_v1 ? arm_moment(t, b, blk, cg, az, m) : arm_moment(t, b, blk, cg, m, az);
  };
  double sum = 0;
  if (vertical) {
    // m_y = (l v1 - cg_z) cos v2 times J = r l: no azimuth of its own; the full rule in both.
    const double ha = az_len / kBoundNodes;
    for (int i = 0; i < kBoundNodes; ++i)
      for (int k = 0; k < kBoundNodes; ++k) {
        const ArmMoment a = at(m0 + (i + 0.5) * hm, az_lo + (k + 0.5) * ha);
        sum += std::fabs(a.my) * a.j;
      }
    return sum * std::fabs(hm) * ha;
  }
  const double s = abs_sin_integral(az_lo, az_hi);
  for (int i = 0; i < kBoundNodes; ++i) {
    const double m = m0 + (i + 0.5) * hm;
    const ArmMoment zero = at(m, 0), quarter = at(m, io::pi / 2);
    const double c = -zero.my, p = quarter.my + c;
    sum += (std::fabs(p) * s + std::fabs(c) * az_len) * std::fmax(zero.j, quarter.j);
  }
  return sum * std::fabs(hm);
}

// The curve at one pitch.
struct Node {
  double p = 0;          // pitch, degrees
  double f = 0, df = 0;  // value and slope per degree
  int call = 0;          // the call of the curve that gave it
  bool root = false;     // the end of a refinement whose bracket shrank to adjacent doubles
};

// The root in (a, b) of the cubic with the values and slopes of a and b, whose values have
// opposite signs: bisection of its bracket with Newton's steps, no call of the curve.
double hermite_root(const Node& a, const Node& b) {
  const double h = b.p - a.p;
  const auto cubic = [&](double s, double& slope) {
    const double s2 = s * s, s3 = s2 * s;
    slope = (a.f * (6 * s2 - 6 * s) + h * a.df * (3 * s2 - 4 * s + 1) + b.f * (6 * s - 6 * s2) +
             h * b.df * (3 * s2 - 2 * s));
    return a.f * (2 * s3 - 3 * s2 + 1) + h * a.df * (s3 - 2 * s2 + s) + b.f * (3 * s2 - 2 * s3) +
           h * b.df * (s3 - s2);
  };
  double lo = 0, hi = 1, s = a.f / (a.f - b.f);
  for (int i = 0; i < 60 && hi - lo > 1e-15; ++i) {
    double slope = 0;
    const double v = cubic(s, slope);
    if (v == 0) break;
    ((v > 0) == (a.f > 0) ? lo : hi) = s;
    const double next = s - v / slope;
    s = next > lo && next < hi ? next : (lo + hi) / 2;
  }
  return a.p + h * s;
}

// How far from a node its value and slope vouch for one sign: the positive part of
// f + df t - k t^2 / 2 for f >= 0 (f and df taken in the sign that makes f >= 0, df towards the
// other end).
double reach(double f, double df, double k) {
  const double root = std::sqrt(df * df + 2 * k * f);
  if (df >= 0) return k > 0 ? (df + root) / k : kInf;
  return 2 * f / (root - df);
}

class Search {
 public:
  Search(const Curve& curve, double k, double lo, double hi)
      : curve_(curve), k_(k), lo_(lo), hi_(hi) {
    // Below this width an interval that no parabola covers can hide a dip of at most the
    // tolerance: it is left as it is.
    h_min_ = k_ > 0 ? std::sqrt(8 * trim_tolerance / k_) : kInf;
  }

  std::vector<CurveRoot> run(int* calls) {
    const double lo = lo_, hi = hi_;
    // The scan: nodes from lo to hi, each placed at twice the reach of the last (the next one's
    // own reach usually covers the rest), every interval settled before the next.
    nodes_.push_back(eval(lo));
    while (nodes_.back().p < hi) {
      const Node a = nodes_.back();
      // At least the width below which nothing is resolved, and from a zero node (a root, or a
      // stretch where the curve is zero) the spacing of such stretches; a step that moves.
      const double step =
          zero(a) ? std::fmax(std::fmax(2 * forward_reach(a), 2 * zero_reach(a)), kZeroStretch)
                  : std::fmax(2 * forward_reach(a), h_min_);
      double next = a.p + step < hi ? a.p + step : hi;
      if (!(next > a.p)) next = std::nextafter(a.p, hi);
      settle(a, eval(next));
    }
    if (calls) *calls = calls_;
    return roots();
  }

 private:
  static bool zero(const Node& n) { return n.root || std::fabs(n.f) <= trim_tolerance; }
  static int sign(const Node& n) { return zero(n) ? 0 : n.f > 0 ? 1 : -1; }

  Node eval(double pitch) {
    if (calls_ >= kMaxEvaluations)
      throw TrimError("the trim search did not settle after " + std::to_string(kMaxEvaluations) +
                      " integrations");
    const CurvePoint c = curve_(pitch);
    Node n;
    n.p = pitch;
    n.f = c.f;
    n.df = c.df;
    n.call = calls_++;
    if (!std::isfinite(n.f) || !std::isfinite(n.df))
      throw TrimError("Cm_y_cg or its pitch derivative is not finite at pitch " +
                      std::to_string(pitch) + " deg");
    return n;
  }

  // How far node n vouches for the sign s (the one its slope gives that side when n is zero)
  // towards the side dir (+1 greater pitch, -1 smaller).
  double reach_of(const Node& n, int s, int dir) const {
    const double slope = s * dir * n.df;
    if (!zero(n)) return reach(s * n.f, slope, k_);
    return slope > 0 ? 2 * slope / k_ : 0;
  }

  double forward_reach(const Node& a) const {
    const int s = sign(a) != 0 ? sign(a) : a.df > 0 ? 1 : -1;
    return reach_of(a, s, 1);
  }

  // How far a zero node vouches for the curve staying zero to rounding, on either side:
  // |f| + |df| t + k t^2 / 2 <= tolerance.
  double zero_reach(const Node& n) const {
    const double room = trim_tolerance - std::fabs(n.f), d = std::fabs(n.df);
    if (n.root || !(room > 0)) return 0;
    return 2 * room / (d + std::sqrt(d * d + 2 * k_ * room));
  }

  // Whether (a, b) holds no root: one sign vouched for by the parabolas of both ends, a zero end
  // vouching from its root on; or, between two zero ends, the curve zero to rounding throughout.
  bool covered(const Node& a, const Node& b) const {
    const int sa = sign(a), sb = sign(b);
    const int s = sa != 0 ? sa : sb;
    if (s == 0) return zero_reach(a) + zero_reach(b) >= b.p - a.p;
    return reach_of(a, s, 1) + reach_of(b, s, -1) >= b.p - a.p;
  }

  // Settles (a, b] with a the last node so far: appends nodes up to b, so that between each two
  // of them there is no root they do not show.
  void settle(const Node& a, const Node& b) {
    const int sa = sign(a), sb = sign(b);
    if (sa != 0 && sb != 0 && sa != sb) {
      // A sign change: its root, then both sides of it.
      const Node r = refine(a, b);
      settle(a, r);
      settle(r, b);
      return;
    }
    const double mid = a.p + (b.p - a.p) / 2;
    // Both ends zero to rounding: a stretch where the curve is zero (a body wholly hidden from
    // the flow), which no parabola can vouch for; looked at with nodes a degree apart.
    const double least = sa == 0 && sb == 0 ? kZeroStretch : h_min_;
    if (covered(a, b) || b.p - a.p <= least || !(mid > a.p && mid < b.p)) {
      nodes_.push_back(b);
      return;
    }
    const Node m = eval(mid);
    settle(a, m);
    settle(m, b);
  }

  // A root of a bracket whose ends have opposite signs: Newton's method with the exact slope from
  // the better end, bisection where a step would leave the bracket or two steps do not halve it.
  Node refine(Node a, Node b) {
    double width = b.p - a.p;
    for (int it = 1;; ++it) {
      const Node& best = std::fabs(a.f) < std::fabs(b.f) ? a : b;
      // First the root of the cubic through both ends' values and slopes, then Newton's steps.
      double x = it == 1 ? hermite_root(a, b) : best.p - best.f / best.df;
      bool bisect = !(x > a.p && x < b.p);
      if (it % 2 == 0) {
        bisect = bisect || b.p - a.p > width / 2;
        width = b.p - a.p;
      }
      if (bisect) x = a.p + (b.p - a.p) / 2;
      if (!(x > a.p && x < b.p)) {
        // The bracket is two adjacent doubles: its better end is the root.
        Node r = best;
        r.root = true;
        return r;
      }
      const Node n = eval(x);
      if (zero(n)) return n;
      ((n.f > 0) == (a.f > 0) ? a : b) = n;
    }
  }

  // The roots of the settled nodes: every sign change is a zero node by now, so the runs of zero
  // nodes are what remains to be looked at. A run inside the range is a crossing when its sides
  // differ in sign, falling from positive to negative, at its node nearest to zero; a run at an
  // end of the range is a crossing at the end node when that has a slope (beyond rounding) into
  // the sign of the run's other side. A whole turn joins the runs at its two ends, which are one
  // stretch of attitudes.
  std::vector<CurveRoot> roots() const {
    std::vector<CurveRoot> out;
    const std::size_t n = nodes_.size();
    if (n == 0) return out;
    out.reserve(n);  // at most one root per node
    const bool turn = hi_ - lo_ == 360;
    const auto add = [&](std::size_t k, bool falling) {
      out.push_back({nodes_[k].p, falling, nodes_[k].call});
    };
    const auto nearest = [&](std::size_t i, std::size_t j) {
      std::size_t best = i;
      for (std::size_t k = i; k <= j; ++k)
        if (std::fabs(nodes_[k].f) < std::fabs(nodes_[best].f)) best = k;
      return best;
    };
    // A slope beyond rounding (per radian, as the tolerance of the value), and its sign.
    const auto sloped = [&](std::size_t k) {
      return std::fabs(nodes_[k].df) > trim_tolerance * kDeg;
    };
    // The runs at the two ends, when there are any: 0..head and tail..n-1.
    std::size_t head = 0, tail = n - 1;
    const bool starts = zero(nodes_[0]), ends = zero(nodes_[n - 1]);
    while (starts && head + 1 < n && zero(nodes_[head + 1])) ++head;
    while (ends && tail > 0 && zero(nodes_[tail - 1])) --tail;
    if (starts && head == n - 1) return out;  // zero everywhere: no sign change
    if (turn && starts && ends) {
      const int before = sign(nodes_[tail - 1]), after = sign(nodes_[head + 1]);
      if (before != after) add(nearest(0, head), before > 0);
    } else {
      if (starts) {
        const int after = sign(nodes_[head + 1]);
        if (sloped(0) && (nodes_[0].df > 0) == (after > 0)) add(0, after < 0);
      }
      if (ends) {
        const int before = sign(nodes_[tail - 1]);
        if (sloped(n - 1) && (nodes_[n - 1].df > 0) == (before < 0)) add(n - 1, before > 0);
      }
    }
    for (std::size_t i = starts ? head + 1 : 0; i < (ends ? tail : n);) {
      if (!zero(nodes_[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;  // the run i..j of zero nodes, with nonzero nodes on both sides
      while (zero(nodes_[j + 1])) ++j;
      const int left = sign(nodes_[i - 1]), right = sign(nodes_[j + 1]);
      if (left != right) add(nearest(i, j), left > 0);
      i = j + 1;
    }
    std::sort(out.begin(), out.end(),
              [](const CurveRoot& a, const CurveRoot& b) { return a.pitch_deg < b.pitch_deg; });
    return out;
  }

  const Curve& curve_;
  double k_, lo_, hi_, h_min_ = 0;
  int calls_ = 0;
  std::vector<Node> nodes_;
};

}  // namespace

double trim_bound(const geoms::Table& t, const std::array<double, 3>& cg) {
  double sum = 0;
  for (int b = 1; b <= t.nblk; ++b) sum += block_bound(t, b, cg);
  return sum * kBoundMargin * 4 / std::fabs(t.area_ref * t.len_ref);
}

std::vector<CurveRoot> curve_roots(const Curve& curve, double k, double lo, double hi, int* calls) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi))
    throw TrimError("the pitch range is not an interval");
  if (!(k >= 0) || std::isnan(k))
    throw TrimError(
        "the bound of the curvature of Cm_y_cg is not finite: the body has blocks "
        "the trim search cannot integrate");
  return Search(curve, k, lo, hi).run(calls);
}

std::vector<TrimPoint> trim_points(const geoms::Table& t, const TrimCase& c, TrimStats* stats) {
  const double k = trim_bound(t, c.cg);
  Options opt;
  opt.derivatives = true;
  opt.check_points = 0;  // the values alone: the check rule only makes error estimates
  Result r;
  struct Values {
    std::array<double, 13> aeroc;
    vorix::Derivs deriv;
  };
  std::vector<Values> values;
  const Curve cm = [&](double pitch) {
    integrate(t, Case{io::radians(pitch), io::radians(c.yaw_deg), c.cg}, r, opt);
    values.push_back({r.aeroc, r.deriv});
    return CurvePoint{r.aeroc[8], r.deriv.dpitch[vorix::dcoef::cmcgy] * kDeg};
  };
  int calls = 0;
  const std::vector<CurveRoot> roots =
      curve_roots(cm, k * kDeg * kDeg, c.pitch_lo_deg, c.pitch_hi_deg, &calls);
  if (stats) {
    stats->evaluations = calls;
    stats->bound = k;
  }
  std::vector<TrimPoint> out;
  for (const CurveRoot& root : roots) {
    const Values& v = values[static_cast<std::size_t>(root.call)];
    out.push_back({root.pitch_deg, root.falling, v.aeroc, v.deriv});
  }
  return out;
}

}  // namespace quad
