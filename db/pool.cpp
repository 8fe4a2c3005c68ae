// The worker pool: a fixed set of threads takes work units in order from one atomic counter; the
// rows they finish are written in row order from a bounded window of slots.
//
// A unit is a run of consecutive rows (work of one chunk per row) or one chunk of one row. A
// worker does not start a unit whose rows lie beyond the window ahead of the writer, so memory
// stays flat for any number of rows; it waits at the gate of the count of rows written that lets
// it in, so that each row written wakes only the workers it lets in (a pool with more threads than
// CPUs would otherwise spend its time waking them all). A row is finished by the worker that
// completes its last chunk; the work folds the chunks in its own fixed order, so the result does
// not depend on which thread ran which chunk. The writer sleeps while the row it waits for is not
// done and is woken by the worker that finishes it. A failure of a worker and a stop request from
// outside end the run the same way: no worker starts a row or a chunk after it, and the writer
// writes no row after it.
#include "db/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "io/fpmode.h"

namespace db {

namespace {

struct Slot {
  std::string text;
  std::unique_ptr<Work::Row> state;
  std::atomic<unsigned> remaining{0};
  std::atomic<bool> ready{false};
};

class Runner {
 public:
  Runner(const Work& work, unsigned jobs, bool quiet, report::Output& out, std::stop_token stop)
      : work_(work), out_(out), jobs_(std::max(1u, jobs)), quiet_(quiet), stop_(std::move(stop)) {
    rows_ = work.rows();
    chunks_ = std::max(1u, work.chunks());
    const std::uint64_t n = jobs_;
    if (chunks_ == 1) {
      // Runs of rows: about 64 units per worker, at most 256 rows each.
      per_unit_ = std::clamp<std::uint64_t>(rows_ / (n * 64), 1, 256);
      units_ = (rows_ + per_unit_ - 1) / per_unit_;
    } else {
      per_unit_ = 1;
      if (rows_ > std::numeric_limits<std::uint64_t>::max() / chunks_)
        throw std::length_error("more units of work than a 64-bit count holds");
      units_ = rows_ * chunks_;
    }
    // Room for every worker to be two units ahead of the writer: enough to keep them busy, and
    // the memory of a row per slot (its text and state) stays small per worker.
    window_ = std::max<std::uint64_t>(2 * n * per_unit_ / chunks_, 2 * per_unit_) + 4;
    window_ = std::min(window_, std::max<std::uint64_t>(rows_, 1));
    slots_ = std::vector<Slot>(window_);
    gates_ = std::vector<std::atomic<std::uint32_t>>(window_ + 1);
    for (Slot& s : slots_) {
      s.remaining = chunks_;
      s.state = work.row();
    }
  }

  void run() {
    Progress progress(rows_, units_, quiet_);
    {
      std::vector<std::jthread> pool;
      const unsigned n =
          static_cast<unsigned>(std::min<std::uint64_t>(jobs_, std::max<std::uint64_t>(units_, 1)));
      for (unsigned i = 0; i < n; ++i) pool.emplace_back([this] { work(); });
      // Destroyed before the workers are joined: a request then finds the run still waiting.
      const std::stop_callback on_request(stop_, [this] {
        halt();
        wake_writer();
      });
      try {
        write_rows(progress);
      } catch (...) {
        halt();
        throw;
      }
    }
    if (error_) std::rethrow_exception(error_);
    if (!complete_) throw Stopped("the run was stopped before its end");
    progress.finish();
  }

 private:
  void halt() {
    failed_.store(true);
    written_.store(rows_ + window_ + 1);
    for (std::atomic<std::uint32_t>& g : gates_) {
      g.fetch_add(1);
      g.notify_all();
    }
    work_.stop();
  }

  // Waits until the rows before `end` fit in the window: until the writer has written
  // end - window rows. Each count of rows written has its gate (modulo their number), which the
  // writer opens as it reaches that count, so that a row written wakes only the workers it lets
  // in, however many wait. A halt opens every gate and is seen after any wake-up: it is set
  // before, whatever the writer stores in written_ after it.
  void wait_for_window(std::uint64_t end) {
    if (end <= window_) return;
    const std::uint64_t need = end - window_;
    std::atomic<std::uint32_t>& gate = gates_[need % gates_.size()];
    for (;;) {
      if (failed_.load() || written_.load() >= need) return;
      const std::uint32_t g = gate.load();
      if (failed_.load() || written_.load() >= need) return;
      gate.wait(g);
    }
  }

  // The writer has written `count` rows: the workers waiting for that count go on.
  void open_gate(std::uint64_t count) {
    std::atomic<std::uint32_t>& gate = gates_[count % gates_.size()];
    gate.fetch_add(1);
    gate.notify_all();
  }

  void work() {
    const io::FlushToZero fp_mode;  // the floating-point mode of a vorix run, per thread
    try {
      for (;;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const std::uint64_t u = next_.fetch_add(1);
        if (u >= units_) return;
        const std::uint64_t first = chunks_ == 1 ? u * per_unit_ : u / chunks_;
        const std::uint64_t end = chunks_ == 1 ? std::min(rows_, first + per_unit_) : first + 1;
        wait_for_window(end);
        if (failed_.load()) return;
        bool done = true;
        for (std::uint64_t r = first; r < end; ++r) {
          if (failed_.load(std::memory_order_relaxed)) return;
          done = compute(r, chunks_ == 1 ? 0 : static_cast<unsigned>(u % chunks_));
        }
        // The unit's rows are handed to the writer together, so that it wakes once per unit.
        if (done) publish(first, end);
        units_done_.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (...) {
      {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      halt();
      wake_writer();
    }
  }

  // Runs chunk `chunk` of row r, and finishes the row when it was its last chunk; true when the
  // row's text is complete.
  bool compute(std::uint64_t r, unsigned chunk) {
    Slot& slot = slots_[r % window_];
    work_.run(r, chunk, *slot.state);
    if (chunks_ > 1 && slot.remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    slot.text.clear();
    work_.finish(r, *slot.state, slot.text);
    return true;
  }

  void publish(std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t r = first; r < end; ++r)
      slots_[r % window_].ready.store(true, std::memory_order_seq_cst);
    const std::uint64_t w = waiting_for_.load();
    if (w >= first && w < end) wake_writer();
  }

  void wake_writer() {
    const std::lock_guard lock(mutex_);
    cv_.notify_one();
  }

  void write_rows(Progress& progress) {
    for (std::uint64_t r = 0; r < rows_; ++r) {
      if (failed_.load(std::memory_order_relaxed)) return;
      Slot& slot = slots_[r % window_];
      while (!slot.ready.load(std::memory_order_acquire)) {
        if (failed_.load()) return;
        // Sleep until the worker of this row hands it over (or a while passes, for the progress
        // line). The worker looks at waiting_for_ after marking the row ready, and the writer
        // looks at the row after setting waiting_for_, so one of them sees the other.
        std::unique_lock lock(mutex_);
        waiting_for_.store(r);
        if (!slot.ready.load() && !failed_.load())
          cv_.wait_for(lock, std::chrono::milliseconds(200));
        waiting_for_.store(no_row);
        lock.unlock();
        progress.update(r, units_done_.load(std::memory_order_relaxed));
      }
      out_.write(slot.text);
      slot.ready.store(false, std::memory_order_relaxed);
      slot.remaining.store(chunks_, std::memory_order_relaxed);
      written_.store(r + 1);
      open_gate(r + 1);
      progress.update(r + 1, units_done_.load(std::memory_order_relaxed));
    }
    complete_ = true;
  }

  const Work& work_;
  report::Output& out_;
  const unsigned jobs_;
  const bool quiet_;
  const std::stop_token stop_;
  bool complete_ = false;  // every row written (the writer's own)
  std::uint64_t rows_ = 0, units_ = 0, per_unit_ = 1, window_ = 1;
  unsigned chunks_ = 1;
  std::vector<Slot> slots_;
  std::vector<std::atomic<std::uint32_t>> gates_;
  std::atomic<std::uint64_t> next_{0}, units_done_{0}, written_{0};
  static constexpr std::uint64_t no_row = ~std::uint64_t{0};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> waiting_for_{no_row};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::exception_ptr error_;
};

}  // namespace

void run_work(const Work& work, unsigned jobs, bool quiet, report::Output& out,
              std::stop_token stop) {
  Runner(work, jobs, quiet, out, std::move(stop)).run();
}

}  // namespace db
