// Helpers for tests that run whole decks: in process through driver::run, or through the real
// executables in a scratch folder.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.h"
#include "io/env.h"
#include "tests/deck_text.h"

namespace testing_util {

/// The scratch folders of this test process, removed when it exits. Only by the process that made
/// them: a forked child that ends through exit() leaves its parent's folders alone.
class ScratchFolders {
 public:
  ScratchFolders() = default;
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;
  ~ScratchFolders() {
    if (getpid() != owner_) return;
    for (const auto& dir : dirs_) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  void add(const std::filesystem::path& dir) { dirs_.push_back(dir); }

 private:
  pid_t owner_ = getpid();
  std::vector<std::filesystem::path> dirs_;
};

/// A fresh, empty scratch folder under the system's temporary folder, removed with everything in
/// it when the test process exits.
inline std::filesystem::path scratch(const std::string& name) {
  static ScratchFolders folders;
  static int counter = 0;
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("vorix-test-" + std::to_string(getpid()) + "-" + name + "-" + std::to_string(++counter));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  folders.add(dir);
  return dir;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

/// Runs a deck in process, with a fixed seed (and fixed clock readings when given), its files
/// going to `dir`.
inline RunResult run_in_process(const std::string& deck, const std::filesystem::path& dir,
                                std::uint64_t seed = 12345,
                                std::optional<io::ClockReadings> clock = std::nullopt) {
  RunResult r;
  std::istringstream in(deck);
  std::ostringstream err;
  report::Output console;
  console.capture(&r.out, "standard output");
  io::Env env;
  env.dir = dir.string();
  env.seed = seed;
  env.clock = clock;
  r.status = driver::run(in, console, err, env);
  console.flush();
  r.err = err.str();
  return r;
}

/// Runs the program on a deck inside `dir`, with a shell redirection of its standard output
/// (">out" by default, or e.g. ">/dev/full" or ">&-") and the command-line arguments `args`
/// (shell words, none by default).
inline RunResult run_program(const std::string& deck, const std::filesystem::path& dir,
                             const std::string& stdout_redirect = ">out",
                             const std::string& args = "") {
  write_file(dir / "deck", deck);
  const std::string cmd = "cd '" + dir.string() + "' && '" + VORIX_EXE + "' " + args + " <deck " +
                          stdout_redirect + " 2>err";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = read_file(dir / "out");
  r.err = read_file(dir / "err");
  return r;
}

/// Runs vorix-db with `args` (shell words) inside `dir`, standard input empty; standard output
/// and error captured, or redirected as `redirect` says.
inline RunResult run_db(const std::filesystem::path& dir, const std::string& args,
                        const std::string& redirect = ">stdout.txt 2>stderr.txt </dev/null") {
  const std::string cmd =
      "cd '" + dir.string() + "' && '" + VORIX_DB_EXE + "' " + args + " " + redirect;
  const int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = read_file(dir / "stdout.txt");
  r.err = read_file(dir / "stderr.txt");
  std::filesystem::remove(dir / "stdout.txt");
  std::filesystem::remove(dir / "stderr.txt");
  return r;
}

}  // namespace testing_util
