// The worker pool through its interface alone, with a kind of work of the test's own: rows in
// order for any number of threads and chunks, every chunk run once, memory bounded by the window,
// and a failure of one chunk stopping the run.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/pool.h"

namespace {

// Row r is "r:" and the sum of its chunks' values r * chunks + c; a chunk that ran twice or not
// at all shows in its row. Row `fail_at`, when set, throws in its last chunk.
class Numbers final : public db::Work {
 public:
  Numbers(std::uint64_t rows, unsigned chunks, std::uint64_t fail_at = ~std::uint64_t{0})
      : rows_(rows), chunks_(chunks), fail_at_(fail_at) {}
  std::uint64_t rows() const override { return rows_; }
  unsigned chunks() const override { return chunks_; }
  std::unique_ptr<Row> row() const override {
    ++states;
    return std::make_unique<State>(chunks_);
  }
  void run(std::uint64_t r, unsigned chunk, Row& state) const override {
    if (r == fail_at_ && chunk + 1 == chunks_) throw std::runtime_error("row " + std::to_string(r));
    State& s = static_cast<State&>(state);
    s.runs[chunk] += 1;
    s.value[chunk] = r * chunks_ + chunk;
  }
  void finish(std::uint64_t r, Row& state, std::string& text) const override {
    State& s = static_cast<State&>(state);
    std::uint64_t sum = 0;
    bool once = true;
    for (unsigned c = 0; c < chunks_; ++c) {
      sum += s.value[c];
      once = once && s.runs[c] == 1;
      s.runs[c] = 0;
    }
    text += std::to_string(r) + ":" + std::to_string(sum) + (once ? "\n" : " chunks run again\n");
  }
  static std::string expected(std::uint64_t rows, unsigned chunks) {
    std::string t;
    for (std::uint64_t r = 0; r < rows; ++r)
      t += std::to_string(r) + ":" +
           std::to_string(r * chunks * chunks + chunks * (chunks - 1) / 2) + "\n";
    return t;
  }
  mutable std::atomic<int> states{0};

 private:
  struct State final : Row {
    explicit State(unsigned chunks) : value(chunks), runs(chunks) {}
    std::vector<std::uint64_t> value;
    std::vector<int> runs;
  };
  std::uint64_t rows_;
  unsigned chunks_;
  std::uint64_t fail_at_;
};

TEST(DbPool, RowsInOrderForAnyThreadsAndChunks) {
  for (unsigned chunks : {1u, 2u, 7u})
    for (unsigned jobs : {1u, 3u, 8u})
      for (std::uint64_t rows : {0ull, 1ull, 5ull, 3000ull}) {
        SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(chunks) + " chunks, " +
                     std::to_string(jobs) + " jobs");
        Numbers work(rows, chunks);
        std::string text;
        report::Output out;
        out.capture(&text, "memory");
        db::run_work(work, jobs, true, out);
        out.close();
        EXPECT_EQ(text, Numbers::expected(rows, chunks));
        // Row states for the window ahead of the writer only, not one per row.
        if (rows == 3000) {
          EXPECT_LT(work.states.load(), 750);
        }
      }
}

TEST(DbPool, AFailingChunkStopsTheRun) {
  for (unsigned jobs : {1u, 4u}) {
    Numbers work(5000, 3, 777);
    std::string text;
    report::Output out;
    out.capture(&text, "memory");
    try {
      db::run_work(work, jobs, true, out);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "row 777");
    }
    out.close();
    // What was written is the rows before the failing one, in order.
    const std::string all = Numbers::expected(777, 3);
    EXPECT_EQ(all.substr(0, text.size()), text) << jobs << " jobs";
  }
}

}  // namespace
