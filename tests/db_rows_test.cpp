// Rows that share integrations (an attitude's deterministic integration for every Mach number,
// gamma and centre of gravity at it; a Monte Carlo case's trials for the cases that differ only
// in the centre of gravity) write the table that rows on their own write, byte for byte, for any
// threads, shard and memory for sharing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/body.h"
#include "db/grid.h"
#include "db/job.h"
#include "db/method.h"
#include "db/monte_carlo.h"
#include "report/report.h"
#include "run_util.h"

namespace {

// The capsule with a hundredth of its samples.
db::Body small_capsule() {
  std::string text =
      testing_util::read_file(std::string(VORIX_SOURCE_DIR) + "/examples/capsule.deck");
  const std::string counts = "50000\n20000\n50000\n10000\n";
  text.replace(text.find(counts), counts.size(), "500\n200\n500\n100\n");
  return db::read_body(text, "capsule.deck");
}

std::string table(const db::Job& job) {
  std::string text;
  report::Output out;
  out.capture(&text, "memory");
  db::run_job(job, out);
  out.close();
  return text;
}

TEST(DbRows, SharingIntegrationsLeavesTheTableAsItIs) {
  const db::Body body = small_capsule();
  const db::MonteCarlo mc(body, 3, 17);
  db::Job job;
  job.body = &body;
  job.grid.mach = {6, 15};
  job.grid.gamma = {1.4};
  job.grid.cg_x = {0.3, 0.4, 0.7};
  job.grid.cg_y = {0, 0.02};
  job.grid.cg_z = {-0.03};
  job.grid.pitch = db::parse_list("-30:30:15", "--pitch");
  job.grid.yaw = {0, 4};
  job.quiet = true;
  for (const db::Method method : {db::Method::exact, db::Method::mc}) {
    job.method = method;
    job.mc = method == db::Method::mc ? &mc : nullptr;
    job.seed = method == db::Method::mc ? std::optional<std::uint64_t>(17) : std::nullopt;
    job.shard = {};
    job.jobs = 1;
    job.share = 0;
    const std::string alone = table(job);
    const std::vector<std::string> rows = testing_util::lines_of(alone);
    ASSERT_EQ(rows.size(), 2u * 6 * 10);
    // Memory for every attitude, for a few of them (the deterministic method keeps what fits;
    // the Monte Carlo method shares only when all of it fits), and none.
    for (const std::size_t share : {db::share_bytes, std::size_t{20000}}) {
      for (const unsigned jobs : {1u, 3u, 8u}) {
        job.share = share;
        job.jobs = jobs;
        const std::string what = std::string(method == db::Method::mc ? "mc" : "exact") + " " +
                                 std::to_string(share) + " bytes, " + std::to_string(jobs) +
                                 " threads";
        EXPECT_EQ(table(job), alone) << what;
        // Shards of 2 to 7 parts: the rows of one attitude, or of one stream, fall in one shard
        // or spread over several.
        for (std::uint64_t n = 2; n <= 7; ++n)
          for (std::uint64_t i = 1; i <= n; ++i) {
            job.shard = {i, n};
            std::string want;
            for (std::uint64_t k = i - 1; k < rows.size(); k += n) want += rows[k] + "\n";
            EXPECT_EQ(table(job), want) << what << ", shard " << i << "/" << n;
          }
        job.shard = {};
      }
    }
  }
}

}  // namespace
