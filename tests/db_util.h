// Helpers of the tests that run vorix-db itself: a run in a scratch folder with its output and
// messages, its CSV table split, the files left behind, one-block decks, and a run started in the
// background to be signalled.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "run_util.h"

extern char** environ;

namespace db_test {

namespace fs = std::filesystem;
using testing_util::group;
using testing_util::lines_of;
using testing_util::read_file;

inline const std::string examples = std::string(VORIX_SOURCE_DIR) + "/examples/";

using DbRun = testing_util::RunResult;

/// Runs vorix-db with `args` (shell words) inside `dir`; standard output and error captured, or
/// redirected as `redirect` says.
inline DbRun db_run(const fs::path& dir, const std::string& args,
                    const std::string& redirect = ">stdout.txt 2>stderr.txt </dev/null") {
  return testing_util::run_db(dir, args, redirect);
}

using Table = std::vector<std::vector<std::string>>;

inline Table csv(const std::string& text) {
  Table t;
  for (const std::string& line : lines_of(text)) {
    std::vector<std::string> f;
    std::size_t a = 0;
    for (;;) {
      const std::size_t c = line.find(',', a);
      f.push_back(line.substr(a, c == std::string::npos ? std::string::npos : c - a));
      if (c == std::string::npos) break;
      a = c + 1;
    }
    t.push_back(f);
  }
  return t;
}

// The fields first, ..., end - 1 of a row (to its end by default), joined as they stand.
inline std::string fields(const std::vector<std::string>& row, std::size_t first,
                          std::size_t end = std::string::npos) {
  std::string s;
  for (std::size_t j = first; j < std::min(end, row.size()); ++j)
    s += (j > first ? "," : "") + row[j];
  return s;
}

// The name of shard i's part, "p<i>.csv" (appended: g++ 12 warns of a restrict overlap in
// "p" + std::to_string(i)).
inline std::string part_name(int i) {
  std::string p = "p";
  p += std::to_string(i);
  p += ".csv";
  return p;
}

inline std::size_t column(const Table& t, const std::string& name) {
  for (std::size_t j = 0; j < t[0].size(); ++j)
    if (t[0][j] == name) return j;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Files in `dir` other than the inputs a test wrote.
inline std::vector<std::string> leftovers(const fs::path& dir,
                                          std::initializer_list<const char*> keep) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    bool kept = false;
    for (const char* k : keep) kept = kept || n == k;
    if (!kept) v.push_back(n);
  }
  return v;
}

// A one-block deck: a nose hemisphere of radius 1, or a fore cone (base radius 0.5, half angle
// 15 deg), or a flat circle facing the flow; `samples` per trial, `trials` trials.
inline std::string one_block(const char* shape, int samples, int trials) {
  std::string g;
  if (std::string(shape) == "sphere") g = group(1, "sphere", "nose", 0, 0, {1.0});
  if (std::string(shape) == "cone") g = group(1, "cone", "fore", 0, 0, {0.5, 15.0});
  if (std::string(shape) == "circle") g = group(1, "circle", "top", 0, 0, {0.7});
  return "1 block\n" + g + "# ref\n1\n-1\n# cg\n0.3 0 0\n# samples\n" + std::to_string(samples) +
         "\n# trials\n" + std::to_string(trials) + "\n5\n# attitude\n0\n0\n# stream\n10\n1.4\n";
}

// vorix-db started with `args` by a shell that first runs `setup` and then execs it (so that the
// process id is the shell's). A run still going when the test ends, by a failed assertion, is
// killed.
class RunningDb {
 public:
  RunningDb(const std::string& setup, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/bin/sh", "-c", setup + "; exec \"$0\" \"$@\"", VORIX_DB_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  }
  ~RunningDb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  RunningDb(const RunningDb&) = delete;
  RunningDb& operator=(const RunningDb&) = delete;
  pid_t pid() const { return pid_; }
  void signal(int sig) const { kill(pid_, sig); }
  /// Waits for the end; its wait status.
  int wait() {
    if (pid_ > 0) {
      EXPECT_EQ(waitpid(pid_, &status_, 0), pid_);
    }
    pid_ = 0;
    return status_;
  }
  /// True while it runs.
  bool running() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = 0;
    return pid_ > 0;
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

}  // namespace db_test
