// The block model: shapes from their words, blocks from the table, the attitude frame, and a
// block's load sums from its body-axis force and moment about the nose.
#include "aero/block.h"

namespace vorix {

Shape shape_of(const funcs::Word& gtype) {
  if (gtype.is("sphere")) return Shape::sphere;
  if (gtype.is("cone")) return Shape::cone;
  if (gtype.is("cylinder")) return Shape::cylinder;
  if (gtype.is("circle")) return Shape::circle;
  if (gtype.is("shoulder")) return Shape::shoulder;
  return Shape::unknown;
}

Block block_of(const geoms::Table& t, int b, const std::array<double, 3>& cg) {
  Block blk;
  blk.shape = shape_of(t.gtype[b]);
  const funcs::Word& w = t.ptype[b];
  switch (blk.shape) {
    case Shape::sphere:
      blk.param = {t.radius[b], 0, 0};
      break;
    case Shape::cone:
      blk.param = {t.radius[b], t.xlngt[b], geoms::cone_sign(w)};
      break;
    case Shape::cylinder:  // along the body axis for "horizon", along z for any other word
      blk.param = {t.radius[b], t.xlngt[b], w.is("horizon") ? -1.0 : 1.0};
      break;
    case Shape::circle:  // facing forward for "top", aft for "bottom", neither for another word
      blk.param = {t.radius[b], t.xlngt[b], w.is("top") ? -1.0 : w.is("bottom") ? 1.0 : 0.0};
      break;
    case Shape::shoulder:
      blk.param = {t.radius[b], t.radcen[b], 0};
      break;
    case Shape::unknown:
      break;
  }
  blk.v1min = t.v1min[b];
  blk.v1max = t.v1max[b];
  blk.v2min = t.v2min[b];
  blk.v2max = t.v2max[b];
  blk.x0 = t.xcntr[b] - t.x_nose;
  blk.xg0 = (t.xcntr[b] - cg[0]) - t.x_nose;
  return blk;
}

Frame frame_of(double pitch, double yaw, const std::array<double, 3>& cg) {
  return {funcs::attitude(pitch, yaw), cg[1], cg[2]};
}

Sums loads_of(const Block& blk, const Frame& frame, const funcs::Pt<double>& force_body,
              const funcs::Pt<double>& amomt_0) {
  const funcs::Pt<double>& f = force_body;
  const funcs::Pt<double> w =
      funcs::turn(f, frame.att.cp, frame.att.sp, frame.att.cy, frame.att.sy);
  const funcs::Pt<double> g = {blk.x0 - blk.xg0, frame.cg_y, frame.cg_z};
  const funcs::Pt<double> gf = funcs::moment(g, f);
  Sums s;
  s.force_xyz[0] = w.x, s.force_xyz[1] = w.y, s.force_xyz[2] = w.z;
  s.force_body[0] = f.x, s.force_body[1] = f.y, s.force_body[2] = f.z;
  s.amomt_cg[0] = amomt_0.x - gf.x, s.amomt_cg[1] = amomt_0.y - gf.y,
  s.amomt_cg[2] = amomt_0.z - gf.z;
  s.amomt_0[0] = amomt_0.x, s.amomt_0[1] = amomt_0.y, s.amomt_0[2] = amomt_0.z;
  return s;
}

}  // namespace vorix
