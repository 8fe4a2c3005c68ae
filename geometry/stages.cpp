// The stage pass: shoulder list, then the shoulder, sphere, cone, cylinder and circle stages (each
// in ascending block number), then the nose. It sets every block's parameter ranges, position and
// extents and checks the joints between blocks as it reaches them; the first joint that is not
// supported, or whose fit gives no surface, ends the run with its report.
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "geometry/geoms.h"
#include "io/angles.h"
#include "io/console.h"
#include "io/text.h"

namespace geoms {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;
constexpr double three_half_pi = 4.71238898038469;
constexpr double two_pi = 6.283185307179586;

using io::radians;

// True when block n exists and has the shape word `shape`; block 0 (no neighbour) never matches.
bool is_shape(const Table& t, int n, std::string_view shape) {
  return n != 0 && t.gtype[n].is(shape);
}

std::string num(int n) { return std::to_string(n); }
std::string val(double v) { return io::show(v); }

// Ends the run for a block whose fit to its neighbours gives no surface, or one that is not a
// number: the reason on the console after a line of one blank, wrapped at 80 columns, and as the
// one-line summary.
[[noreturn]] void cannot_fit(io::Console& con, const std::string& block, const std::string& why) {
  const std::string text = block + " cannot be fitted: " + why;
  con.print({" "});
  std::string sentence = text, line;
  sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  std::size_t from = 0;
  while (from < sentence.size()) {
    std::size_t to = sentence.find(' ', from);
    if (to == std::string::npos) to = sentence.size();
    const std::string_view word(sentence.data() + from, to - from);
    // 79 columns after the line's leading blank.
    if (!line.empty() && line.size() + 1 + word.size() > 79) {
      con.print({line});
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    from = to + 1;
  }
  if (!line.empty()) con.print({line});
  throw Rejected("unsupported joint: " + text);
}

std::string sphere_named(const Table& t, int n) {
  return "the sphere block " + num(n) + " (radius " + val(t.radius[n]) + ")";
}

// Ends the run after a joint message of the free-format kind.
[[noreturn]] void reject(io::Console& con, std::initializer_list<io::FreeItem> message,
                         const std::string& summary) {
  con.print(message);
  throw Rejected(summary);
}

// A shoulder whose kind comes from its word must sit between the neighbours that kind is made
// for: the arc is fitted to their radii and angles.
void check_shoulder_neighbours(io::Console& con, const Table& t, int w, Kind kind) {
  const int m = t.icnctm[w], p = t.icnctp[w];
  const std::string_view kname = kind_word(kind);
  std::string_view mshape, pshape;
  switch (kind) {
    case Kind::cone_cone:
      mshape = "cone", pshape = "cone";
      break;
    case Kind::sph_cone:
      mshape = "sphere", pshape = "cone";
      break;
    case Kind::cone_sph:
      mshape = "cone", pshape = "sphere";
      break;
    case Kind::sph_sph:
      mshape = "sphere", pshape = "sphere";
      break;
    case Kind::none:
      return;
  }
  if (is_shape(t, m, mshape) && is_shape(t, p, pshape)) return;
  reject(con,
         {"The shoulder block ", w, " of kind ", kname, " needs a ", mshape,
          " block on its minus side and a ", pshape, " block on its plus side; its neighbours are",
          m, " and", p},
         "unsupported joint: shoulder block " + num(w) + " of kind " + std::string(kname) +
             " needs a " + std::string(mshape) + " before it and a " + std::string(pshape) +
             " after it (neighbours " + num(m) + " and " + num(p) + ")");
}

// The cone stage moves or places neighbouring cones by block number: the block in front of a
// block must carry the smaller number.
void check_order(io::Console& con, int front, int back) {
  if (front < back) return;
  reject(con,
         {"The cone block ", front, " must be numbered before the cone block", back,
          " behind it: blocks are numbered from the nose towards the tail"},
         "unsupported joint: cone block " + num(front) + " lies in front of cone block " +
             num(back) + " but does not carry the smaller number");
}

void shoulder_stage(io::Console& con, Table& t, int w) {
  const double r = t.radius[w];
  const int m = t.icnctm[w], p = t.icnctp[w];
  t.v1min[w] = 0;
  t.v1max[w] = two_pi;
  t.xcntr[w] = 0;
  const Kind kind = shoulder_kind(t, w);
  check_shoulder_neighbours(con, t, w, kind);
  const std::string shoulder = "the shoulder block " + num(w) + " (" +
                               std::string(kind_word(kind)) + ", arc radius " + val(r) + ")";
  // The arc meets sphere s on one of its circles: of radius rho at most the sphere's.
  const auto meets = [&](double rho, int s) {
    if (!(rho / t.radius[s] <= 1))
      cannot_fit(con, shoulder,
                 "the radius " + val(rho) + " where its arc meets " + sphere_named(t, s) +
                     " is above that sphere's radius");
  };
  switch (kind) {
    case Kind::cone_cone: {
      t.v2min[w] = -radians(t.ahalf[m]);
      t.v2max[w] = radians(t.ahalf[p]);
      const double s = radians((t.ahalf[m] + t.ahalf[p]) * 0.5);
      const double d = radians((t.ahalf[m] - t.ahalf[p]) * 0.5);
      // Offset of the arc centre from the plane where the two cone surfaces would meet.
      t.xcntr[w] = std::sin(d) * r / std::cos(s);
      if (t.radius[m] > 0 && t.radius[p] > 0) {
        // The minus cone's radius is the radius of that meeting circle.
        t.rfac[w] = std::cos(d) / std::cos(s);
        t.radcen[w] = t.radius[m] - r * t.rfac[w];
      } else {
        // A radius of zero or below asks for the arc crest (v2 = 0) at |radius|; both cones then
        // take the radius of the meeting circle.
        if (t.radius[m] < 0)
          t.radcen[w] = std::fabs(t.radius[m]) - r;
        else if (t.radius[p] < 0)
          t.radcen[w] = std::fabs(t.radius[p]) - r;
        const double meet = r * std::cos(d) / std::cos(s) + t.radcen[w];
        t.radius[m] = meet;
        t.radius[p] = meet;
      }
      break;
    }
    case Kind::sph_cone: {
      const double a = t.radius1[w], big_r = t.radius[m];
      double theta;
      if (a < 0) {
        // |a| is the radius of the circle where arc and sphere meet.
        meets(-a, m);
        t.rfac[w] = a / -big_r;
        theta = std::acos(t.rfac[w]);
        t.radcen[w] = -(a + r * std::cos(theta));
      } else {
        // a is the radius at the arc crest; keep the true meeting radius instead. The arc centre
        // lies on the sphere's normal at the meeting circle, |R - r| from the sphere centre, so
        // cos(theta) = (a - r) / (R - r) is fixed only when r differs from R, and the meeting
        // circle lies on the sphere's forward half (theta up to 90 degrees) only when a lies
        // between r and R.
        if (r == big_r)
          cannot_fit(con, shoulder,
                     "its arc radius is the radius of " + sphere_named(t, m) +
                         ", so its crest radius " + val(a) +
                         " does not say where the arc meets the sphere (a negative value gives "
                         "that meeting radius)");
        t.rfac[w] = (a - r) / (big_r - r);
        if (!(t.rfac[w] >= 0 && t.rfac[w] <= 1))
          cannot_fit(con, shoulder,
                     "its crest radius " + val(a) + " must lie between its arc radius " + val(r) +
                         " and the radius of " + sphere_named(t, m));
        theta = std::acos(t.rfac[w]);
        t.radcen[w] = a - r;
        // Rounding must not carry the meeting radius past the sphere's own (a crest radius equal
        // to the sphere's meets it on its equator).
        t.radius1[w] = std::min((a - r) + r * std::cos(theta), big_r);
      }
      t.v2min[w] = -theta;
      t.v2max[w] = radians(t.ahalf[p]);
      // The cone's radius in the shoulder's arc-centre plane.
      t.radius[p] = r / std::cos(t.v2max[w]) + t.radcen[w];
      break;
    }
    case Kind::cone_sph: {
      meets(t.radius1[w], p);
      t.rfac[w] = t.radius1[w] / t.radius[p];
      const double theta = std::acos(t.rfac[w]);
      t.v2min[w] = -radians(t.ahalf[m]);
      t.v2max[w] = theta;
      t.radcen[w] = t.radius1[w] - r * std::cos(theta);
      break;
    }
    case Kind::sph_sph: {
      meets(t.radius1[w], m);
      meets(t.radius2[w], p);
      t.rfac[w] = t.radius1[w] / t.radius[m];
      const double theta1 = std::acos(t.rfac[w]);
      const double theta2 = std::acos(t.radius2[w] / t.radius[p]);
      t.v2min[w] = -theta1;
      t.v2max[w] = theta2;
      t.radcen[w] = t.radius1[w] - r * std::cos(theta1);
      break;
    }
    case Kind::none:
      break;
  }
  // The arc's distance from the axis, Rc + r cos(v2), is smallest at an end of its range (which
  // lies within +-90 degrees); below 0 the arc crosses the axis and its surface folds over.
  const double rc = t.radcen[w];
  for (const auto& [v2, n] : {std::pair{t.v2min[w], m}, std::pair{t.v2max[w], p}})
    if (const double rho = rc + r * std::cos(v2); kind != Kind::none && !(rho >= 0))
      cannot_fit(con, shoulder,
                 "its arc would cross the body axis: at its end towards block " + num(n) +
                     " it lies at " + val(rho) + " from the axis (its centre " + val(rc) +
                     " from it)");
  funcs::xyz q;
  funcs::shldr_xyz(q, 0, t.v2min[w], r, rc);
  t.xmin[w] = q.x;
  funcs::shldr_xyz(q, 0, t.v2max[w], r, rc);
  t.xmax[w] = q.x;
  funcs::shldr_xyz(q, pi, 0, r, rc);
  t.ymin[w] = q.y;
  funcs::shldr_xyz(q, 0, 0, r, rc);
  t.ymax[w] = q.y;
  funcs::shldr_xyz(q, three_half_pi, 0, r, rc);
  t.zmin[w] = q.z;
  funcs::shldr_xyz(q, half_pi, 0, r, rc);
  t.zmax[w] = q.z;
}

// A sphere ends on a shoulder's circle of radius rho: a circle of the sphere only when rho lies
// between 0 and the sphere's radius (the shoulder's own stage has checked this for the sphere it
// names; this sphere may be another).
void check_meeting(io::Console& con, const Table& t, int w, int shoulder, double rho) {
  if (rho / t.radius[w] >= 0 && rho / t.radius[w] <= 1) return;
  cannot_fit(con, sphere_named(t, w),
             "the radius " + val(rho) + " where the shoulder block " + num(shoulder) +
                 " meets it must lie between 0 and the sphere's radius");
}

void sphere_stage(io::Console& con, Table& t, int w) {
  const double r = t.radius[w];
  t.v1min[w] = 0;
  t.v1max[w] = two_pi;
  if (t.ptype[w].is("nose")) {
    const int p = t.icnctp[w];
    if (is_shape(t, p, "cone")) {
      // Tangent to the cone, whose base plane is at x = 0.
      const double g = -radians(t.ahalf[p]);
      t.v2min[w] = -half_pi;
      t.v2max[w] = g;
      t.xcntr[w] = std::fabs(t.radius[p]) / std::tan(g) - r / std::sin(g);
    } else if (is_shape(t, p, "shoulder")) {
      // Ends on the shoulder's intersection circle; the arc-centre plane is at x = 0.
      check_meeting(con, t, w, p, std::fabs(t.radius1[p]));
      const double theta = std::acos(std::fabs(t.radius1[p]) / r);
      t.v2min[w] = -half_pi;
      t.v2max[w] = -theta;
      t.xcntr[w] = (r - t.radius[p]) * std::sin(theta);
    } else if (p == 0 || is_shape(t, p, "cylinder")) {
      t.v2min[w] = -half_pi;
      t.v2max[w] = 0;
      t.xcntr[w] = 0;
    } else {
      print_err(con, t, w, p);
    }
  } else if (t.ptype[w].is("tail")) {
    const int m = t.icnctm[w];
    if (is_shape(t, m, "cone")) {
      const double g = radians(t.ahalf[m]);
      t.v2min[w] = g;
      t.v2max[w] = half_pi;
      t.xcntr[w] = r / std::sin(-g) - std::fabs(t.radius[m]) / std::tan(-g);
    } else if (is_shape(t, m, "shoulder")) {
      const double rho = t.ptype[m].is("sph-sph") ? t.radius2[m] : t.radius1[m];
      check_meeting(con, t, w, m, rho);
      const double theta = std::acos(rho / r);
      t.v2min[w] = theta;
      t.v2max[w] = half_pi;
      t.xcntr[w] = (t.radius[m] - r) * std::sin(theta);
    } else if (m == 0 || is_shape(t, m, "cylinder")) {
      t.v2min[w] = 0;
      t.v2max[w] = half_pi;
      t.xcntr[w] = 0;
    } else {
      print_err(con, t, w, m);
    }
  } else {
    t.v2min[w] = -half_pi;
    t.v2max[w] = half_pi;
    t.xcntr[w] = 0;
  }
  // The lateral extents are taken on the parallel v2 = v2max.
  funcs::xyz q;
  const double top = t.v2max[w];
  funcs::sph_xyz(q, 0, t.v2min[w], r);
  t.xmin[w] = q.x;
  funcs::sph_xyz(q, 0, top, r);
  t.xmax[w] = q.x;
  funcs::sph_xyz(q, pi, top, r);
  t.ymin[w] = q.y;
  funcs::sph_xyz(q, 0, top, r);
  t.ymax[w] = q.y;
  funcs::sph_xyz(q, three_half_pi, top, r);
  t.zmin[w] = q.z;
  funcs::sph_xyz(q, half_pi, top, r);
  t.zmax[w] = q.z;
}

// A fore cone starts on its minus side and ends on its plus side, a rear cone the other way round;
// the fractions of its generator from the apex where it starts and ends come from the blocks there
// (or its apex and base) and must not be reversed: a reversed range has a negative area.
void check_cone_range(io::Console& con, const Table& t, int k) {
  if (t.v1min[k] <= t.v1max[k]) return;
  const bool fore = t.ptype[k].is("fore");
  const int start = fore ? t.icnctm[k] : t.icnctp[k], end = fore ? t.icnctp[k] : t.icnctm[k];
  const auto where = [&](int n, double v) {
    return "where it meets block " + num(n) + " (" + std::string(t.gtype[n].trimmed()) + "), at " +
           val(v) + " of its length from the apex";
  };
  cannot_fit(con,
             "the cone block " + num(k) + " (" + std::string(t.ptype[k].trimmed()) +
                 ", base radius " + val(t.radius[k]) + ", half angle " + val(t.ahalf[k]) +
                 " degrees)",
             "it would start " + (t.v1min[k] == 0 ? "at its apex" : where(start, t.v1min[k])) +
                 ", beyond its end " +
                 (is_shape(t, end, "shoulder") ? where(end, t.v1max[k]) : "at its base"));
}

void cone_stage(io::Console& con, Table& t, int k) {
  const double r = t.radius[k];
  const double a = radians(t.ahalf[k]);
  const double tn = std::tan(a);
  const double l = r / tn;
  t.xlngt[k] = l;
  double sigma;
  if (t.ptype[k].is("fore")) {
    sigma = 1;
    const int p = t.icnctp[k];
    // The cone ends where the shoulder's arc begins.
    t.v1max[k] = is_shape(t, p, "shoulder") ? 1 - (std::sin(a) * t.radius[p] - t.xcntr[p]) / l : 1;
    // Apex forward: the base plane stays at the old position.
    t.xcntr[k] = t.xcntr[k] - l;
    const double x_apex = t.xcntr[k];
    const int m = t.icnctm[k];
    if (m == 0) {
      t.v1min[k] = 0;
    } else if (is_shape(t, m, "sphere")) {
      t.v1min[k] = t.radius[m] / r * std::cos(a);  // the tangent circle
    } else if (is_shape(t, m, "circle")) {
      t.v1min[k] = t.radius[m] / tn / l;
    } else if (is_shape(t, m, "cone") && t.ptype[m].is("rear")) {
      if (!(t.radius[m] == t.radius[k]))
        reject(con,
               {"The fore cone block ", k, " can be connected to the rear cone block", m,
                " only when they have the same base", " rasius."},
               "unsupported joint: fore cone block " + num(k) + " and rear cone block " + num(m) +
                   " have different base radii");
      t.v1min[k] = 0;
    } else if (is_shape(t, m, "cone")) {
      if (!(t.ahalf[m] >= t.ahalf[k]))
        reject(con,
               {"The cone block ", k, "can be connected", " to the fore cone block", m,
                " only when the half angle of block", k, " is smaller then that of ", m},
               "unsupported joint: cone block " + num(k) + " has a larger half angle than the " +
                   "cone block " + num(m) + " in front of it");
      check_order(con, m, k);
      // This cone reaches m's base radius here; move m and every block before it so that m's
      // base plane falls on that point.
      t.v1min[k] = t.radius[m] / tn / l;
      const double shift = (1 - t.v1min[k]) * x_apex;
      for (int i = 1; i <= m; ++i) t.xcntr[i] += shift;
    } else {
      print_err(con, t, k, m);
    }
    t.v2min[k] = 0;
    t.v2max[k] = two_pi;
  } else if (t.ptype[k].is("rear")) {
    sigma = -1;
    const int m = t.icnctm[k];
    // The cone begins where the shoulder's arc ends.
    t.v1max[k] = is_shape(t, m, "shoulder") ? 1 - (std::sin(a) * t.radius[m] + t.xcntr[m]) / l : 1;
    t.xcntr[k] = t.xcntr[k] + l;
    const double x_apex = t.xcntr[k];
    const int p = t.icnctp[k];
    if (p == 0) {
      t.v1min[k] = 0;
    } else if (is_shape(t, p, "sphere")) {
      t.v1min[k] = t.radius[p] / r * std::cos(a);
    } else if (is_shape(t, p, "circle")) {
      t.v1min[k] = t.radius[p] / tn / l;
    } else if (is_shape(t, p, "cone") && t.ptype[p].is("fore")) {
      print_err(con, t, k, p);
    } else if (is_shape(t, p, "cone")) {
      if (!(t.ahalf[p] >= t.ahalf[k]))
        reject(con,
               {"The rear cone block ", k, " can be connected to the cone block", p,
                " behind it only when the half angle of block", p, " is at least that of ", k},
               "unsupported joint: cone block " + num(p) + " has a smaller half angle than the " +
                   "rear cone block " + num(k) + " in front of it");
      check_order(con, k, p);
      // Place the cone behind at the joint; its own stage adds its length to this base position.
      t.v1min[k] = t.radius[p] / tn / l;
      t.xcntr[p] = x_apex * (1 - t.v1min[k]);
    }
    t.v2min[k] = 0;
    t.v2max[k] = two_pi;
  } else {
    return;  // no sampling range: every extent stays 0
  }
  check_cone_range(con, t, k);
  funcs::xyz q;
  const double lo = t.v1min[k], hi = t.v1max[k];
  funcs::cone_xyz(q, sigma > 0 ? lo : hi, 0, r, l, sigma);
  t.xmin[k] = q.x;
  funcs::cone_xyz(q, sigma > 0 ? hi : lo, 0, r, l, sigma);
  t.xmax[k] = q.x;
  funcs::cone_xyz(q, hi, 0, r, l, sigma);
  t.ymax[k] = q.y;
  funcs::cone_xyz(q, hi, half_pi, r, l, sigma);
  t.zmax[k] = q.z;
  funcs::cone_xyz(q, hi, pi, r, l, sigma);
  t.ymin[k] = q.y;
  funcs::cone_xyz(q, hi, three_half_pi, r, l, sigma);
  t.zmin[k] = q.z;
}

void cylinder_stage(Table& t, int k) {
  const bool horizon = t.ptype[k].is("horizon");
  const double f = horizon ? -1 : 1;
  t.v1min[k] = horizon ? -0.5 : 0;
  t.v1max[k] = horizon ? 0.5 : 1;
  t.v2min[k] = 0;
  t.v2max[k] = two_pi;
  t.xcntr[k] = 0;
  funcs::xyz q;
  const double r = t.radius[k], l = t.xlngt[k], hi = t.v1max[k];
  funcs::cylndr_xyz(q, t.v1min[k], 0, r, l, f);
  t.xmin[k] = q.x;
  funcs::cylndr_xyz(q, hi, 0, r, l, f);
  t.xmax[k] = q.x;
  t.ymax[k] = q.y;
  funcs::cylndr_xyz(q, hi, half_pi, r, l, f);
  t.zmax[k] = q.z;
  funcs::cylndr_xyz(q, hi, pi, r, l, f);
  t.ymin[k] = q.y;
  funcs::cylndr_xyz(q, hi, three_half_pi, r, l, f);
  t.zmin[k] = q.z;
}

void circle_stage(io::Console& con, Table& t, int c) {
  const double rc = t.radius[c];
  t.v1min[c] = 0;
  t.v1max[c] = 1;
  t.v2min[c] = 0;
  t.v2max[c] = two_pi;
  const bool top = t.ptype[c].is("top"), bottom = t.ptype[c].is("bottom");
  if (const int m = t.icnctm[c]; m != 0) {
    if (is_shape(t, m, "cylinder")) {
      if (top) print_err(con, t, c, m);
      if (bottom) t.xcntr[c] = t.xlngt[m];  // closes the aft end of the cylinder in front
    } else if (is_shape(t, m, "cone")) {
      // The plane where the cone's radius equals the circle's; a cone placed neither "fore" nor
      // "rear" has no direction and puts the circle at its apex plane.
      const double s = cone_sign(t.ptype[m]);
      t.xcntr[c] = s * rc / std::tan(radians(t.ahalf[m])) + t.xcntr[m];
    } else {
      t.xcntr[c] = 0;
    }
  }
  if (const int p = t.icnctp[c]; p != 0) {
    if (is_shape(t, p, "cylinder")) {
      if (top) t.xcntr[c] = 0;  // closes the forward end of the cylinder behind
      if (bottom) print_err(con, t, c, p);
    } else if (is_shape(t, p, "cone")) {
      t.xcntr[c] = rc / std::tan(radians(t.ahalf[p])) + t.xcntr[p];
    } else {
      t.xcntr[c] = 0;
    }
  }
  funcs::xyz q;
  funcs::circle_xyz(q, 0, 0, rc);
  t.xmin[c] = q.x;
  funcs::circle_xyz(q, 1, 0, rc);
  t.xmax[c] = q.x;
  t.ymax[c] = q.y;
  funcs::circle_xyz(q, 1, half_pi, rc);
  t.zmax[c] = q.z;
  funcs::circle_xyz(q, 1, pi, rc);
  t.ymin[c] = q.y;
  funcs::circle_xyz(q, 1, three_half_pi, rc);
  t.zmin[c] = q.z;
}

// Finds the nose and measures the axial extents from it.
void nose_step(Table& t) {
  if (t.nblk < 1) {
    t.x_nose = std::numeric_limits<double>::max();
    return;
  }
  double x_nose = std::numeric_limits<double>::infinity();
  for (int i = 1; i <= t.nblk; ++i)
    if (const double x = t.xmin[i] + t.xcntr[i]; x < x_nose) x_nose = x;
  t.x_nose = x_nose;
  for (int i = 1; i <= t.nblk; ++i) {
    t.xmin[i] = t.xmin[i] + t.xcntr[i] - x_nose;
    t.xmax[i] = t.xmax[i] + t.xcntr[i] - x_nose;
  }
}

}  // namespace

double dom_area(const Table& t, int j) {
  return (t.v1max[j] - t.v1min[j]) * (t.v2max[j] - t.v2min[j]);
}

double cone_sign(const Word& ptype) {
  return ptype.is("fore") ? 1.0 : ptype.is("rear") ? -1.0 : 0.0;
}

Kind shoulder_kind(const Table& t, int w) {
  const Word& word = t.ptype[w];
  const int m = t.icnctm[w], p = t.icnctp[w];
  if (word.is("cone-cone") || (is_shape(t, m, "cone") && is_shape(t, p, "cone")))
    return Kind::cone_cone;
  if (word.is("sph-cone") || (is_shape(t, m, "sphere") && is_shape(t, p, "cone")))
    return Kind::sph_cone;
  if (word.is("cone-sph") || (is_shape(t, m, "cone") && is_shape(t, p, "sphere")))
    return Kind::cone_sph;
  if (word.is("sph-sph") || (is_shape(t, m, "sphere") && is_shape(t, p, "sphere")))
    return Kind::sph_sph;
  return Kind::none;
}

void print_err(io::Console& con, const Table& t, int iblk1, int iblk2) {
  const std::string n1 = report::fld_i(iblk1, 2), n2 = report::fld_i(iblk2, 2);
  auto trim = [](std::string_view s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  con.print({" "});
  con.print({"Sorry! "});
  con.print({"Connection between "});
  con.print({"  Block #", trim(n1), " ", t.gtype[iblk1].trimmed(), " ", t.ptype[iblk1].trimmed()});
  con.print({"and "});
  con.print({"  Block #", trim(n2), " ", t.gtype[iblk2].trimmed(), " ", t.ptype[iblk2].trimmed()});
  con.print({"is not supported."});
  throw Rejected("unsupported joint between block " + num(iblk1) + " (" +
                 std::string(t.gtype[iblk1].trimmed()) + " " +
                 std::string(t.ptype[iblk1].trimmed()) + ") and block " + num(iblk2) + " (" +
                 std::string(t.gtype[iblk2].trimmed()) + " " +
                 std::string(t.ptype[iblk2].trimmed()) + ")");
}

void stage_pass(io::Console& con, Table& t) {
  t.nshld = 0;
  for (int w = 1; w <= t.nblk; ++w)
    if (t.gtype[w].is("shoulder")) t.ishld[++t.nshld] = w;
  for (int k = 1; k <= t.nshld; ++k) shoulder_stage(con, t, t.ishld[k]);
  for (int w = 1; w <= t.nblk; ++w)
    if (t.gtype[w].is("sphere")) sphere_stage(con, t, w);
  for (int k = 1; k <= t.nblk; ++k)
    if (t.gtype[k].is("cone")) cone_stage(con, t, k);
  for (int k = 1; k <= t.nblk; ++k)
    if (t.gtype[k].is("cylinder")) cylinder_stage(t, k);
  for (int c = 1; c <= t.nblk; ++c)
    if (t.gtype[c].is("circle")) circle_stage(con, t, c);
  nose_step(t);
}

}  // namespace geoms
