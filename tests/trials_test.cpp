// The one Monte Carlo trial path of both programs: a vorix run of one trial and a vorix-db Monte
// Carlo case of one trial give the same values to the last bit when they draw from the same
// stream, since both prepare the blocks, sample, normalise and average through the same routines.
#include "aero/trials.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "aero/conditions.h"
#include "aero/sample.h"
#include "aero/seed.h"
#include "aero/vorix.h"
#include "db/body.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "db/values.h"
#include "io/angles.h"
#include "io/console.h"
#include "io/env.h"
#include "io/fpmode.h"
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
      {body.cond.mach, body.cond.gamma, body.cond.pitch_deg, body.cond.yaw_deg, body.cond.cg},
      {body.cond.mach, body.cond.gamma, 7.5, -3, body.cond.cg}};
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

// vorix with a fixed seed draws the same samples with every instruction set the processor runs
// (the sample loop steps the generator's eight streams in one vector or in parts): on the bodies
// of every example deck, the same visible count of every block, and the same coefficients and
// areas up to the order of the additions, which the vector width changes, and trial 1's samples
// in the same order at the same points.
TEST(Trials, SameDrawsOnEveryInstructionSet) {
  const io::FlushToZero fp_mode;
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  std::vector<std::filesystem::path> decks;
  for (const auto& e : std::filesystem::directory_iterator(VORIX_SOURCE_DIR "/examples"))
    if (e.path().extension() == ".deck") decks.push_back(e.path());
  std::sort(decks.begin(), decks.end());
  ASSERT_FALSE(decks.empty());
  for (const auto& path : decks) {
    const db::Body body = db::read_body(testing_util::read_file(path), path.string());
    // Fewer samples, an odd number per block, so that every block after the first starts inside
    // a round of the streams; two trials.
    vorix::Conditions cond = body.cond;
    cond.ntrial = std::min(cond.ntrial, 2);
    for (int& n : cond.nsmpb) n = std::min(n, 4999);
    struct Run {
      std::array<double, 13> aeroc{};
      vorix::Averages av;
      std::vector<double> visible, hidden;  //!< X, Y, Z of every line of the point files
    };
    const auto points = [](const std::filesystem::path& file) {
      std::vector<double> xyz;
      for (const std::string& line : testing_util::lines_of(testing_util::read_file(file)))
        for (std::size_t k = 0; k < 3; ++k) xyz.push_back(std::stod(line.substr(14 * k, 14)));
      return xyz;
    };
    const auto run = [&] {
      io::Env env;
      const auto dir = testing_util::scratch("targets");
      env.dir = dir.string();
      env.seed = 1234;
      std::string console;
      report::Output out;
      out.capture(&console, "console");
      io::Console con(out);
      Run r;
      vorix::vorix_aero(body.table, cond, r.aeroc, con, env, &r.av);
      r.visible = points(dir / "visible_points.dat");
      r.hidden = points(dir / "hidden_points.dat");
      std::filesystem::remove_all(dir);
      return r;
    };
    hwy::SetSupportedTargetsForTest(0);
    const Run best = run();
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
      hwy::SetSupportedTargetsForTest(target);
      ASSERT_STREQ(vorix::sample_block_target(), hwy::TargetName(target));
      SCOPED_TRACE(path.filename().string() + " " + hwy::TargetName(target));
      const Run r = run();
      EXPECT_EQ(r.av.ivisible_sum, best.av.ivisible_sum);
      for (std::size_t k = 0; k < r.aeroc.size(); ++k)
        EXPECT_NEAR(r.aeroc[k], best.aeroc[k], 1e-12 * std::max(1.0, std::fabs(best.aeroc[k])))
            << "record entry " << k + 1;
      EXPECT_NEAR(r.av.body.area, best.av.body.area, 1e-12 * best.av.body.area);
      EXPECT_NEAR(r.av.body.area_yz, best.av.body.area_yz, 1e-12 * best.av.body.area);
      // Trial 1's samples in the same order, each at the same point up to a last printed digit
      // (E14.6 keeps 7 digits).
      for (const auto& [got, want] :
           {std::pair{&r.visible, &best.visible}, {&r.hidden, &best.hidden}}) {
        ASSERT_EQ(got->size(), want->size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got->size(); ++i)
          if (std::fabs((*got)[i] - (*want)[i]) > 2e-6 * std::fabs((*want)[i]) + 1e-12) ++differ;
        EXPECT_EQ(differ, 0u);
      }
    }
  }
}

// A grid of centres of gravity at one attitude: its rows share one case's trials, and each is
// what vorix gives about its centre of gravity on the same stream, to the last bit.
TEST(Trials, RowsOfCentresOfGravityAreVorixAboutEach) {
  const io::FlushToZero fp_mode;
  const std::string text =
      testing_util::read_file(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  const db::Body body = db::read_body(text, "capsule.deck");
  const std::uint64_t seed = 5;
  const db::MonteCarlo mc(body, 1, seed);
  db::Job job;
  job.body = &body;
  job.grid.mach = {body.cond.mach};
  job.grid.gamma = {body.cond.gamma};
  job.grid.cg_x = {0.1, 0.4, 0.9};
  job.grid.cg_y = {0};
  job.grid.cg_z = {-0.03, 0.2};
  job.grid.pitch = {12};
  job.grid.yaw = {-4};
  job.method = db::Method::mc;
  job.mc = &mc;
  job.seed = seed;
  job.jobs = 3;
  job.quiet = true;
  std::string table;
  report::Output out;
  out.capture(&table, "memory");
  db::run_job(job, out);
  out.close();
  const std::vector<std::string> rows = testing_util::lines_of(table);
  ASSERT_EQ(rows.size(), 6u);
  for (std::uint64_t k = 0; k < rows.size(); ++k) {
    // The row's values: CD ... Cm_z_O after case, the grid and reference values, method, seed.
    std::vector<double> got;
    std::size_t a = 0;
    for (int field = 0; field < 25; ++field) {
      const std::size_t c = rows[k].find(',', a);
      if (field >= 12) {
        double v = 0;
        std::from_chars(rows[k].data() + a, rows[k].data() + c, v);
        got.push_back(v);
      }
      a = c + 1;
    }
    vorix::Conditions c = body.cond;
    c.ntrial = 1;
    c.pitch = io::radians(12);
    c.yaw = io::radians(-4);
    c.cg = job.grid.at(k).cg;
    io::Env env;
    const auto dir = testing_util::scratch("trials-cg");
    env.dir = dir.string();
    env.seed = vorix::derive_seed(seed, 0, 0);  // the stream of case 0 of the flow's grid
    std::string console;
    report::Output con_out;
    con_out.capture(&console, "console");
    io::Console con(con_out);
    std::array<double, 13> aeroc{};
    vorix::vorix_aero(body.table, c, aeroc, con, env);
    std::filesystem::remove_all(dir);
    for (std::size_t i = 0; i < aeroc.size(); ++i)
      EXPECT_EQ(got[i], aeroc[i]) << "row " << k << ", record entry " << i + 1;
  }
}

// A trial's samples do not depend on the centre of gravity: its raw sums moved to another one
// give, bit for bit, the trial drawn about it, on every block of every example deck.
TEST(Trials, AMovedCentreOfGravityGivesTheTrialDrawnAboutIt) {
  const io::FlushToZero fp_mode;
  const auto bits = [](const vorix::BlockValues& v) {
    std::vector<std::uint64_t> b;
    for (double x : v.c) b.push_back(std::bit_cast<std::uint64_t>(x));
    b.push_back(std::bit_cast<std::uint64_t>(v.area));
    b.push_back(std::bit_cast<std::uint64_t>(v.area_yz));
    return b;
  };
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(VORIX_SOURCE_DIR "/examples")) {
    if (e.path().extension() != ".deck") continue;
    const db::Body body = db::read_body(testing_util::read_file(e.path()), "deck");
    std::vector<int> counts = body.cond.nsmpb;
    for (int& n : counts) n = std::min(n, 3000);  // enough to see every block
    const std::array<double, 3> from = body.cond.cg;
    const vorix::BlockSet set(body.table, from, counts);
    for (const auto& cg : {std::array<double, 3>{0, 0, 0}, {2.5, -0.3, 0.7}, from}) {
      const vorix::BlockSet other(body.table, cg, counts);
      for (const auto& a : {std::array<double, 2>{-20, 0}, {35, 12}, {170, -60}}) {
        const double pitch = io::radians(a[0]), yaw = io::radians(a[1]);
        vorix::PerBlock step, moved, drawn;
        std::vector<vorix::Sums> raw;
        vorix::run_trial(set, vorix::frame_of(pitch, yaw, from), 77, step, &raw);
        const vorix::Frame frame = vorix::frame_of(pitch, yaw, cg);
        vorix::move_cg(other, frame, raw, moved);
        vorix::run_trial(other, frame, 77, drawn);
        for (int b = 1; b <= body.table.nblk; ++b) {
          EXPECT_EQ(bits(moved.value[b]), bits(drawn.value[b]))
              << e.path().filename() << " block " << b << " cg x " << cg[0] << " pitch " << a[0];
          EXPECT_EQ(moved.ivisible[b], drawn.ivisible[b]);
          compared += drawn.ivisible[b] > 0;
        }
      }
    }
  }
  EXPECT_GT(compared, 50);  // blocks the stream saw
}

}  // namespace
