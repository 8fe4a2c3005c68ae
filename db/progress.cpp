// The progress line of a run, what the program says when a signal ends it, and the CPUs the
// process may use.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "db/pool.h"
#include "report/whole_file.h"

namespace db {

namespace {

// ---------------------------------------------------------------------------------------------
// The last words on a signal, read by the handler: atomics and a fixed buffer, no allocation.

std::atomic<std::uint64_t> cases_done{0}, cases_total{0};
// Guards outcome_text, which is a plain buffer: say_on_signal clears this before it rewrites the
// text and sets it again afterwards, and the handler reads the text only while it is true.
std::atomic<bool> started{false};
std::atomic<bool> live_line{false};  // a progress line without its line end is on the terminal
char outcome_text[512];

// The signals that come from outside, by name; a fault or a broken pipe says nothing.
const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGALRM:
      return "SIGALRM";
    case SIGXCPU:
      return "SIGXCPU (the CPU time limit)";
    case SIGXFSZ:
      return "SIGXFSZ (the file size limit)";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    case SIGPWR:
      return "SIGPWR";
    default:
      return nullptr;
  }
}

// Appends s at p, within end.
char* put_text(char* p, char* end, const char* s) {
  while (*s != '\0' && p < end) *p++ = *s++;
  return p;
}

// Digits come out lowest first, so they are stored and then written backwards: 507 is kept as 7,
// 0, 5. The do-while gives zero its one digit, and 24 places hold the 20 digits of the largest
// 64-bit value.
char* put_count(char* p, char* end, std::uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0 && p < end) *p++ = digits[--n];
  return p;
}

// Runs inside a signal handler, so it builds the line on its own stack and sends it with write(),
// not with streams or printf, which are not async-signal-safe. Signals that signal_name does not
// know leave no message.
extern "C" void say_interrupted(int sig) {
  const char* name = signal_name(sig);
  if (name == nullptr) return;
  char line[768];
  // One byte is held back, so the closing line end fits even when the text is cut at end.
  char* const end = line + sizeof line - 1;
  char* p = line;
  // Moves off the unfinished progress line, so the message starts on a line of its own.
  if (live_line.load()) *p++ = '\n';
  p = put_text(p, end, "vorix-db: interrupted by ");
  p = put_text(p, end, name);
  if (started.load()) {
    p = put_text(p, end, " after ");
    p = put_count(p, end, cases_done.load());
    p = put_text(p, end, " of ");
    p = put_count(p, end, cases_total.load());
    p = put_text(p, end, " cases: ");
    p = put_text(p, end, outcome_text);
  } else {
    p = put_text(p, end, " before the run started");
  }
  *p++ = '\n';
  // write() may take only part of the line, so the loop goes on from where it stopped and gives up
  // on an error.
  for (const char* q = line; q < p;) {
    const ssize_t n = write(STDERR_FILENO, q, static_cast<std::size_t>(p - q));
    if (n <= 0) break;
    q += n;
  }
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress::Progress(std::uint64_t rows, std::uint64_t units, bool quiet)
    : rows_(rows), units_(units), quiet_(quiet), tty_(isatty(STDERR_FILENO) == 1) {
  // last_ starts at the start time, so the first line appears only after a full interval and a
  // short run shows none.
  start_ = last_ = now_seconds();
}

// With cases at 0 only the handler is installed, and while no run has been announced its message
// says "before the run started". A later call with a count supplies the total and the outcome.
void say_on_signal(std::uint64_t cases, const std::string& outcome) {
  if (cases > 0) {
    started.store(false);
    // An outcome longer than 511 bytes is cut, leaving room for the terminating zero that put_text
    // stops at.
    const std::size_t n = std::min(outcome.size(), sizeof outcome_text - 1);
    std::memcpy(outcome_text, outcome.data(), n);
    outcome_text[n] = '\0';
    cases_done.store(0);
    cases_total.store(cases);
    started.store(true);
  }
  report::on_fatal_signal(say_interrupted);
}

void signal_progress(std::uint64_t done) { cases_done.store(done, std::memory_order_relaxed); }

void Progress::update(std::uint64_t rows, std::uint64_t units) {
  // Comes before the quiet and interval checks, so the count in the signal message stays current
  // even when no line is drawn.
  signal_progress(rows);
  if (quiet_) return;
  const double t = now_seconds();
  // A terminal line is redrawn a few times a second; other streams get a line every 5 s.
  if (t - last_ < (tty_ ? 0.25 : 5.0)) return;
  last_ = t;
  // The fraction comes from units, not rows; with no units it is 1, which also avoids dividing by
  // zero.
  show(rows, units_ ? static_cast<double>(units) / static_cast<double>(units_) : 1, t - start_);
}

void Progress::show(std::uint64_t rows, double frac, double elapsed) {
  const double rate = elapsed > 0 ? static_cast<double>(rows) / elapsed : 0;
  char left[48] = "";
  if (frac > 0 && frac < 1) {
    // Assumes the remaining units go at the average pace so far: 30 s at a fraction of 0.25 gives
    // 30 * 0.75 / 0.25 = 90 s left. At 0 or 1 nothing is stated.
    const double s = elapsed * (1 - frac) / frac;
    std::snprintf(left, sizeof left, ", %.0f s left", std::ceil(s));
  }
  char line[200];
  std::snprintf(line, sizeof line, "vorix-db: %llu of %llu cases, %.4g cases/s%s",
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(rows_), rate,
                left);
  if (tty_) {
    // Returns to the line's start and erases what a longer earlier line left to the right.
    std::cerr << '\r' << line << "\x1b[K" << std::flush;
    live_line.store(true);
  } else {
    std::cerr << line << '\n' << std::flush;
  }
  shown_ = true;
}

// Only a terminal gets a closing line, redrawn with every row done and ended properly; nothing is
// added if no line was ever shown.
void Progress::finish() {
  if (quiet_ || !shown_) return;
  if (tty_) {
    show(rows_, 1, now_seconds() - start_);
    std::cerr << '\n' << std::flush;
    live_line.store(false);
  }
}

namespace {

// CPUs of a cgroup quota, 0 when there is none: v2 "cpu.max" (quota period), or v1
// "cpu.cfs_quota_us" and "cpu.cfs_period_us", in the process's own group and its ancestors.
double quota_cpus() {
  std::ifstream groups("/proc/self/cgroup");
  double best = 0;
  // Keeps the smallest quota met, since a limit on any ancestor binds the process too; 0 stands
  // for none yet.
  const auto consider = [&best](double q) {
    if (q > 0 && (best == 0 || q < best)) best = q;
  };
  for (std::string line; std::getline(groups, line);) {
    // A line reads id:controllers:path, as in "4:cpu,cpuacct:/a/b"; the path is everything after
    // the second colon.
    const std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    // The v2 hierarchy is the entry with id 0 and an empty controller list.
    const bool v2 = line.compare(0, 2, "0:") == 0 && controllers.empty();
    const bool v1 = controllers.find("cpu") != std::string::npos &&
                    controllers.find("cpuset") == std::string::npos;
    if (!v2 && !v1) continue;
    // Climbs from the group to the root, "/a/b", "/a", "/", and reads the quota at each level;
    // files that cannot be read are passed over.
    for (;;) {
      if (v2) {
        std::ifstream f("/sys/fs/cgroup" + path + "/cpu.max");
        std::string q;
        double period = 0;
        // "150000 100000" gives 1.5 CPUs, while "max" means no quota and is skipped before the
        // conversion to a number.
        if (f >> q >> period && q != "max" && period > 0) consider(std::stod(q) / period);
      } else {
        for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
          std::ifstream fq(std::string(mount) + path + "/cpu.cfs_quota_us");
          std::ifstream fp(std::string(mount) + path + "/cpu.cfs_period_us");
          double q = 0, period = 0;
          if (fq >> q && fp >> period && q > 0 && period > 0) consider(q / period);
        }
      }
      if (path.empty() || path == "/") break;
      const std::size_t s = path.rfind('/');
      path = s == 0 || s == std::string::npos ? "/" : path.substr(0, s);
    }
  }
  return best;
}

}  // namespace

unsigned usable_cpus() {
  unsigned n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency() may return 0 when it cannot tell, hence the floor of 1.
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  const double q = quota_cpus();
  // A fractional quota is rounded up, 1.5 to 2 and 0.5 to 1, and can only lower the count taken
  // from the affinity mask.
  if (q > 0) n = std::min(n, std::max(1u, static_cast<unsigned>(std::ceil(q))));
  return n;
}

}  // namespace db
