// The table's destination (a temporary file renamed into place), the progress line and the CPUs
// the process may use.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"

namespace db {

namespace {

// The temporary file that a signal must remove; empty when there is none. Written before the
// handlers are installed and cleared before the file is renamed.
char pending_tmp[4096];
volatile std::sig_atomic_t have_tmp = 0;

extern "C" void remove_tmp_and_die(int sig) {
  if (have_tmp) unlink(pending_tmp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction sa {};
  sa.sa_handler = remove_tmp_and_die;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

[[noreturn]] void output_failure(const std::string& what, const std::string& path, int err) {
  throw report::OutputError("cannot " + what + " the output '" + path + "': " + std::strerror(err));
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Destination::Destination(const std::string& path) {
  if (path.empty() || path == "-") {
    out_.attach(STDOUT_FILENO, "standard output");
    return;
  }
  path_ = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) output_failure("create", path, EISDIR);
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device, pipe or socket is written as it is: it cannot be replaced by a rename.
    out_.create(path, path);
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  tmp_ = dir + "." + base + ".tmp-XXXXXX";
  if (tmp_.size() >= sizeof pending_tmp) output_failure("create", path, ENAMETOOLONG);
  std::vector<char> name(tmp_.begin(), tmp_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) output_failure("create", path, errno);
  tmp_.assign(name.data());
  // The permissions a newly created file gets, not mkstemp's private ones.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  std::memcpy(pending_tmp, tmp_.c_str(), tmp_.size() + 1);
  have_tmp = 1;
  install_handlers();
  out_.attach(fd_, path);
}

Destination::~Destination() {
  if (fd_ >= 0) {
    have_tmp = 0;
    try {
      out_.close();  // the buffer goes into the file that is removed next
    } catch (const report::OutputError&) {
    }
    close(fd_);
    unlink(tmp_.c_str());
  }
}

void Destination::commit() {
  out_.close();
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // On disk before it takes the output's name, so that a crash cannot leave an empty table there.
  const int synced = fsync(fd) == 0 ? 0 : errno;
  const int closed = close(fd) == 0 ? 0 : errno;
  if (synced != 0 || closed != 0) {
    const int e = synced != 0 ? synced : closed;
    have_tmp = 0;
    unlink(tmp_.c_str());
    output_failure("write", path_, e);
  }
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    const int e = errno;
    have_tmp = 0;
    unlink(tmp_.c_str());
    output_failure("rename into", path_, e);
  }
  have_tmp = 0;
}

Progress::Progress(std::uint64_t rows, std::uint64_t units, bool quiet)
    : rows_(rows), units_(units), quiet_(quiet), tty_(isatty(STDERR_FILENO) == 1) {
  start_ = last_ = now_seconds();
}

void Progress::update(std::uint64_t rows, std::uint64_t units) {
  if (quiet_) return;
  const double t = now_seconds();
  // A terminal line is redrawn a few times a second; other streams get a line every 5 s.
  if (t - last_ < (tty_ ? 0.25 : 5.0)) return;
  last_ = t;
  show(rows, units_ ? static_cast<double>(units) / static_cast<double>(units_) : 1, t - start_);
}

void Progress::show(std::uint64_t rows, double frac, double elapsed) {
  const double rate = elapsed > 0 ? static_cast<double>(rows) / elapsed : 0;
  char left[48] = "";
  if (frac > 0 && frac < 1) {
    const double s = elapsed * (1 - frac) / frac;
    std::snprintf(left, sizeof left, ", %.0f s left", std::ceil(s));
  }
  char line[200];
  std::snprintf(line, sizeof line, "vorix-db: %llu of %llu cases, %.4g cases/s%s",
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(rows_), rate,
                left);
  if (tty_)
    std::cerr << '\r' << line << "\x1b[K" << std::flush;
  else
    std::cerr << line << '\n' << std::flush;
  shown_ = true;
}

void Progress::finish() {
  if (quiet_ || !shown_) return;
  if (tty_) {
    show(rows_, 1, now_seconds() - start_);
    std::cerr << '\n' << std::flush;
  }
}

namespace {

// CPUs of a cgroup quota, 0 when there is none: v2 "cpu.max" (quota period), or v1
// "cpu.cfs_quota_us" and "cpu.cfs_period_us", in the process's own group and its ancestors.
double quota_cpus() {
  std::ifstream groups("/proc/self/cgroup");
  double best = 0;
  const auto consider = [&best](double q) {
    if (q > 0 && (best == 0 || q < best)) best = q;
  };
  for (std::string line; std::getline(groups, line);) {
    const std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    const bool v2 = line.compare(0, 2, "0:") == 0 && controllers.empty();
    const bool v1 = controllers.find("cpu") != std::string::npos &&
                    controllers.find("cpuset") == std::string::npos;
    if (!v2 && !v1) continue;
    for (;;) {
      if (v2) {
        std::ifstream f("/sys/fs/cgroup" + path + "/cpu.max");
        std::string q;
        double period = 0;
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
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  const double q = quota_cpus();
  if (q > 0) n = std::min(n, std::max(1u, static_cast<unsigned>(std::ceil(q))));
  return n;
}

}  // namespace db
