// The one Monte Carlo trial path of both programs: a vorix run of one trial and a vorix-db Monte
// Carlo case of one trial give the same values to the last bit when they draw from the same
// stream, since both prepare the blocks, sample, normalise and average through the same routines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aero/conditions.h"
#include "aero/seed.h"
#include "aero/vorix.h"
#include "db/db.h"
#include "io/io.h"
#include "report/report.h"
#include "run_util.h"

namespace {

TEST(Trials, VorixAndDbGiveTheSameValuesOnTheSameStream) {
  const io::FlushToZero fp_mode;  // as both programs compute
  const std::string text =
      testing_util::read_file(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  const db::Body body = db::read_body(text, "capsule.deck");
  const std::uint64_t seed = 41;
  const db::MonteCarlo mc(body, 1, seed);
  ASSERT_EQ(mc.chunks(), 1u);
  // Case 0 at the deck's attitude, and another case at another attitude.
  const db::Point points[] = {
      {body.cond.mach, body.cond.gamma, body.cond.pitch_deg, body.cond.yaw_deg},
      {body.cond.mach, body.cond.gamma, 7.5, -3}};
  for (std::uint64_t k = 0; k < 2; ++k) {
    const db::Point& p = points[k];
    std::vector<db::Partial> parts(1);
    mc.run_chunk(k, p, 0, parts[0]);
    const db::Values v = mc.finish(parts);

    // vorix's one stream, seeded as vorix-db seeds trial 0 of case k.
    vorix::Conditions c = body.cond;
    c.ntrial = 1;
    c.pitch = io::radians(p.pitch_deg);
    c.yaw = io::radians(p.yaw_deg);
    io::Env env;
    const auto dir = testing_util::scratch("trials");
    env.dir = dir.string();
    env.seed = vorix::derive_seed(seed, k, 0);
    std::string console;
    report::Output out;
    out.capture(&console, "console");
    io::Console con(out);
    std::array<double, 13> aeroc{};
    vorix::Averages av;
    vorix::vorix_aero(body.table, c, aeroc, con, env, &av);
    std::filesystem::remove_all(dir);

    for (std::size_t i = 0; i < aeroc.size(); ++i)
      EXPECT_EQ(aeroc[i], v.aeroc[i]) << "case " << k << ", record entry " << i + 1;
    EXPECT_EQ(av.body.area, v.area) << "case " << k;
    EXPECT_EQ(av.body.area_yz, v.area_yz) << "case " << k;
    EXPECT_NE(aeroc[0], 0.0) << "case " << k;  // a body that the flow sees
  }
}

}  // namespace
