// The worker pool through its interface alone, with a kind of work of the test's own: rows in
// order for any number of threads and chunks, every chunk run once, memory bounded by the window,
// a failure of one chunk stopping the run, also rows that wait for another, and a stop requested
// from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "db/pool.h"

namespace {

// Row r is "r:" and the sum of its chunks' values r * chunks + c; a chunk that ran twice or not
// at all shows in its row. Row `fail_at`, when set, throws in its last chunk. Each chunk takes
// `pause` when one is given.
class Numbers final : public db::Work {
 public:
  Numbers(std::uint64_t rows, unsigned chunks, std::uint64_t fail_at = ~std::uint64_t{0},
          std::chrono::microseconds pause = {})
      : rows_(rows), chunks_(chunks), fail_at_(fail_at), pause_(pause) {}
  std::uint64_t rows() const override { return rows_; }
  unsigned chunks() const override { return chunks_; }
  std::unique_ptr<Row> row() const override {
    ++states;
    return std::make_unique<State>(chunks_);
  }
  void run(std::uint64_t r, unsigned chunk, Row& state) const override {
    if (r == fail_at_ && chunk + 1 == chunks_) throw std::runtime_error("row " + std::to_string(r));
    if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
    ++chunks_run;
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
  mutable std::atomic<std::uint64_t> chunks_run{0};

 private:
  struct State final : Row {
    explicit State(unsigned chunks) : value(chunks), runs(chunks) {}
    std::vector<std::uint64_t> value;
    std::vector<int> runs;
  };
  std::uint64_t rows_;
  unsigned chunks_;
  std::uint64_t fail_at_;
  std::chrono::microseconds pause_;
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

TEST(DbPool, AStopRequestEndsTheRunWithWholeRowsWritten) {
  using std::chrono::milliseconds;
  using clock = std::chrono::steady_clock;
  for (unsigned chunks : {1u, 3u})
    for (unsigned jobs : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(chunks) + " chunks, " + std::to_string(jobs) + " jobs");
      // 20 s of work on one thread: the run ends only because it is stopped.
      Numbers work(20000 / chunks, chunks, ~std::uint64_t{0}, std::chrono::microseconds(1000));
      std::string text;
      report::Output out;
      out.capture(&text, "memory");
      std::stop_source stop;
      bool stopped = false;
      clock::time_point ended;
      std::thread run([&] {
        try {
          db::run_work(work, jobs, true, out, stop.get_token());
        } catch (const db::Stopped&) {
          stopped = true;
        }
        ended = clock::now();
      });
      // Long enough for the first unit of rows (256 rows on one thread) to be written.
      std::this_thread::sleep_for(milliseconds(500));
      const clock::time_point asked = clock::now();
      stop.request_stop();
      const std::uint64_t at_request = work.chunks_run.load();
      run.join();
      EXPECT_TRUE(stopped);
      // Each worker finishes the chunk it is running (1 ms here) and starts no other.
      EXPECT_LT(ended - asked, milliseconds(200));
      EXPECT_LE(work.chunks_run.load(), at_request + 2 * jobs);
      out.close();
      EXPECT_GT(text.size(), 0u);
      const std::string all = Numbers::expected(20000 / chunks, chunks);
      EXPECT_EQ(all.substr(0, text.size()), text);
      EXPECT_EQ(text.back(), '\n');
    }
}

TEST(DbPool, AStopBeforeTheStartWritesNothingAndOneAfterTheEndChangesNothing) {
  for (unsigned jobs : {1u, 4u}) {
    Numbers work(1000, 2);
    std::string text;
    report::Output out;
    out.capture(&text, "memory");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(db::run_work(work, jobs, true, out, stop.get_token()), db::Stopped);
    out.close();
    EXPECT_EQ(text, "");
  }
  // No rows: nothing to stop.
  Numbers none(0, 1);
  report::Output out;
  std::string text;
  out.capture(&text, "memory");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_NO_THROW(db::run_work(none, 2, true, out, stop.get_token()));
  // A request once every row is written: the run has ended as usual.
  Numbers work(300, 1);
  std::stop_source late;
  db::run_work(work, 2, true, out, late.get_token());
  late.request_stop();
  out.close();
  EXPECT_EQ(text, Numbers::expected(300, 1));
}

// Rows that wait in finish for row 0, whose last chunk fails: the pool tells the work to stop,
// so that the waiting rows give up, and the run ends with row 0's failure instead of hanging.
class Waiting final : public db::Work {
 public:
  std::uint64_t rows() const override { return 200; }
  unsigned chunks() const override { return 2; }
  std::unique_ptr<Row> row() const override { return std::make_unique<Row>(); }
  void run(std::uint64_t r, unsigned chunk, Row&) const override {
    if (r != 0 || chunk != 1) return;
    // Until the other rows wait.
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return waiting_ >= 2; });
    throw std::runtime_error("row 0");
  }
  void finish(std::uint64_t r, Row&, std::string& text) const override {
    if (r > 0) {
      std::unique_lock lock(m_);
      ++waiting_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return stopped_; });
      throw std::runtime_error("stopped waiting");
    }
    text += "0\n";
  }
  void stop() const override {
    const std::lock_guard lock(m_);
    stopped_ = true;
    cv_.notify_all();
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  mutable int waiting_ = 0;
  mutable bool stopped_ = false;
};

TEST(DbPool, AFailureStopsRowsThatWaitForAnother) {
  Waiting work;
  std::string text;
  report::Output out;
  out.capture(&text, "memory");
  try {
    db::run_work(work, 4, true, out);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "row 0");
  }
  out.close();
  EXPECT_EQ(text, "");
}

}  // namespace
