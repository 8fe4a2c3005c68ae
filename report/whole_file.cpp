// The one writer of outputs that must appear whole: targets resolved, temporary files created,
// synced and renamed, stale ones of dead runs removed, and fatal signals that remove them.
#include "report/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace report {

namespace {

[[noreturn]] void fail(const char* what, const std::string& name, int err) {
  throw OutputError(std::string("cannot ") + what + " the output '" + name +
                    "': " + std::strerror(err));
}

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  throw OutputError("cannot replace the output '" + name + "': " + why);
}

// ---------------------------------------------------------------------------------------------
// Temporary files that a fatal signal removes

// A fixed table, so that the handler reads it without locks or allocation. An entry is free (0),
// being filled (1) or names a temporary file that may exist (2).
constexpr int max_pending = 16;
struct Pending {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Pending pending[max_pending];
static_assert(std::atomic<int>::is_always_lock_free);

// The signals whose default action ends the process and that a handler may catch.
const int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                             SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                             SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                             SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// What the program says before a signal ends it; nullptr for nothing.
std::atomic<void (*)(int)> last_words{nullptr};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);

extern "C" void remove_pending_and_die(int sig) {
  const int saved = errno;
  for (Pending& p : pending)
    if (p.state.load() == 2) unlink(p.path);
  if (void (*say)(int) = last_words.load()) say(sig);
  // Ends the process by the same signal: with the default action back, the signal raised here is
  // delivered when the handler returns (a fault is met again at its instruction).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved;
}

// Installs the handler for every fatal signal whose disposition is still the default. A signal
// the process inherited as ignored stays ignored (nohup), and one a host program handles itself
// (an interpreter, a sanitizer) keeps its handler: such a program unwinds, which abandons the
// writer.
void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = remove_pending_and_die;
    sigemptyset(&sa.sa_mask);
    for (int sig : fatal_signals) sigaddset(&sa.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&sa.sa_mask, sig);
    const auto install = [&sa](int sig) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0) return;
      if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL)
        sigaction(sig, &sa, nullptr);
    };
    for (int sig : fatal_signals) install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
  });
}

// Takes a free entry; -1 when every entry is taken.
int claim_entry() {
  for (int i = 0; i < max_pending; ++i) {
    int free = 0;
    if (pending[i].state.compare_exchange_strong(free, 1)) return i;
  }
  return -1;
}

// Names `path` in entry `i`, from now on removed by a fatal signal.
void arm(int i, const std::string& path) {
  pending[i].state.store(1);
  std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
  pending[i].state.store(2);
}

void release_entry(int i) { pending[i].state.store(0); }

bool is_pending(const std::string& path) {
  for (const Pending& p : pending)
    if (p.state.load() == 2 && path == p.path) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Names

std::string dir_of(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string base_of(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string joined(const std::string& dir, const std::string& base) {
  return (dir == "/" ? "" : dir) + "/" + base;
}

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

long number_of(std::string_view s) {
  long v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The process id that a resolved folder /proc/PID/fd or /proc/PID/task/TID/fd names; -1 for any
// other folder.
long descriptor_folder_pid(const std::string& dir) {
  std::string_view d = dir;
  if (d.substr(0, 6) != "/proc/") return -1;
  d.remove_prefix(6);
  const std::size_t slash = d.find('/');
  if (slash == std::string_view::npos || !all_digits(d.substr(0, slash))) return -1;
  const long pid = number_of(d.substr(0, slash));
  std::string_view rest = d.substr(slash);
  if (rest.substr(0, 6) == "/task/") {
    rest.remove_prefix(6);
    const std::size_t s = rest.find('/');
    if (s == std::string_view::npos || !all_digits(rest.substr(0, s))) return -1;
    rest.remove_prefix(s);
  }
  return rest == "/fd" ? pid : -1;
}

// This host's name as it goes into temporary names: letters, digits, '-', '.' and '_' only.
const std::string& host_name() {
  static const std::string host = [] {
    char buf[256] = "";
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') std::strcpy(buf, "localhost");
    std::string h(buf, strnlen(buf, 64));
    for (char& c : h) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
      if (!ok) c = '_';
    }
    return h;
  }();
  return host;
}

// The temporary names of a target's base name on this host start with ".BASE.HOST." and go on
// with "PID.RANDOM.tmp", RANDOM 16 hexadecimal digits. BASE is cut so that the name fits a folder
// entry whatever the process id.
constexpr std::size_t name_max = 255;
constexpr std::size_t random_digits = 16;

std::string tmp_prefix(const std::string& base) {
  const std::string& host = host_name();
  const std::size_t rest = 1 + 1 + host.size() + 1 + 10 + 1 + random_digits + 4;
  std::string prefix(1, '.');
  prefix.append(base, 0, name_max - rest);
  prefix += '.';
  prefix += host;
  prefix += '.';
  return prefix;
}

std::uint64_t random_word() {
  std::uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  // Without the kernel's generator: the clock, the process and a counter, mixed by splitmix64.
  static std::atomic<std::uint64_t> counter{0};
  v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(getpid()) << 40) ^ counter.fetch_add(0x9e3779b97f4a7c15ull);
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
  return v ^ (v >> 31);
}

std::string tmp_name(const std::string& prefix) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%ld.%016llx.tmp", static_cast<long>(getpid()),
                static_cast<unsigned long long>(random_word()));
  return prefix + tail;
}

// Calls f(d, name, st) for each entry of `dir` (open as d) that is a temporary name of `prefix`
// whose run has ended on this host and that belongs to this user: of a process id that no longer
// exists, or of this process's when it is not among its own files.
template <class F>
void for_each_stale(const std::string& dir, const std::string& prefix, F&& f) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const pid_t self = getpid();
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.size() <= prefix.size() || n.substr(0, prefix.size()) != prefix) continue;
    // PID.RANDOM.tmp
    const std::string_view rest = n.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !all_digits(rest.substr(0, dot)) ||
        rest.size() != dot + 1 + random_digits + 4 || rest.substr(rest.size() - 4) != ".tmp")
      continue;
    const std::string_view hex = rest.substr(dot + 1, random_digits);
    if (hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    const long pid = number_of(rest.substr(0, dot));
    if (pid == self) {
      if (is_pending(joined(dir, std::string(n)))) continue;
    } else if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;  // alive, or not ours to judge
    }
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid())
      continue;
    f(d, e->d_name, st);
  }
  closedir(d);
}

// Removes the temporary files of `prefix` in `dir` whose run has ended.
void remove_stale(const std::string& dir, const std::string& prefix) {
  for_each_stale(dir, prefix, [](DIR* d, const char* name, const struct stat& st) {
    if (S_ISREG(st.st_mode)) unlinkat(dirfd(d), name, 0);
  });
}

// ---------------------------------------------------------------------------------------------
// Targets

// Refuses an existing regular file that may not be replaced.
void check_replaceable(const std::string& name, const std::string& path, const struct stat& st) {
  if (st.st_nlink > 1)
    refuse(name, "it has " + std::to_string(st.st_nlink) +
                     " hard links, and a new file would part it from the others (remove it first, "
                     "or write to another name)");
  const bool writable = geteuid() == 0 ? (st.st_mode & 0222) != 0
                                       : faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  if (!writable) refuse(name, "it is read-only (make it writable or remove it first)");
}

}  // namespace

Target output_target(const std::string& name) {
  Target t;
  t.name = name;
  if (name.empty()) fail("create", name, ENOENT);
  std::string p = name;
  for (int hops = 0;; ++hops) {
    if (hops > 40) fail("create", name, ELOOP);
    const std::string base = base_of(p);
    if (base.empty() || base == "." || base == "..") {
      struct stat st {};
      fail("create", name,
           stat(p.c_str(), &st) != 0 ? errno
           : S_ISDIR(st.st_mode)     ? EISDIR
                                     : ENOTDIR);
    }
    char real[PATH_MAX];
    if (realpath(dir_of(p).c_str(), real) == nullptr) fail("create", name, errno);
    const std::string dir = real;
    const long pid = descriptor_folder_pid(dir);
    if (pid == getpid() && all_digits(base)) {
      // One of this process's own descriptors: written as it stands, never replaced.
      t.kind = Target::Kind::descriptor;
      t.fd = static_cast<int>(number_of(base));
      struct stat st {};
      if (fstat(t.fd, &st) != 0) fail("create", name, errno);
      t.exists = true;
      t.dev = st.st_dev;
      t.ino = st.st_ino;
      t.mode = st.st_mode;
      return t;
    }
    const std::string full = joined(dir, base);
    struct stat st {};
    bool exists = true;
    if (pid >= 0) {
      // Another process's descriptor: opened through its link, as a device is.
      if (stat(full.c_str(), &st) != 0) fail("create", name, errno);
      t.kind = Target::Kind::in_place;
    } else if (lstat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) fail("create", name, errno);
      exists = false;
      t.kind = Target::Kind::file;
    } else if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      const ssize_t n = readlink(full.c_str(), link, sizeof link);
      if (n < 0) fail("create", name, errno);
      if (static_cast<std::size_t>(n) >= sizeof link) fail("create", name, ENAMETOOLONG);
      const std::string to(link, static_cast<std::size_t>(n));
      p = !to.empty() && to[0] == '/' ? to : joined(dir, to);
      continue;
    } else if (S_ISDIR(st.st_mode)) {
      fail("create", name, EISDIR);
    } else if (S_ISREG(st.st_mode)) {
      check_replaceable(name, full, st);
      t.kind = Target::Kind::file;
    } else {
      t.kind = Target::Kind::in_place;  // a device, pipe or socket cannot be renamed over
    }
    if (exists) {
      t.exists = true;
      t.dev = st.st_dev;
      t.ino = st.st_ino;
      t.mode = st.st_mode;
    }
    if (t.kind == Target::Kind::file &&
        faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      fail("create", name, errno);
    t.path = full;
    return t;
  }
}

Target standard_output() {
  Target t;
  t.kind = Target::Kind::descriptor;
  t.name = "standard output";
  t.fd = STDOUT_FILENO;
  return t;
}

WholeFile::WholeFile(const Target& target) : target_(target) {
  const std::string& name = target_.name;
  switch (target_.kind) {
    case Target::Kind::descriptor:
      out_.attach(target_.fd, name);
      return;
    case Target::Kind::in_place:
      do {
        fd_ = ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      } while (fd_ < 0 && errno == EINTR);
      if (fd_ < 0) fail("create", name, errno);
      out_.attach(fd_, name);
      return;
    case Target::Kind::file:
      break;
  }
  const std::string dir = dir_of(target_.path);
  const std::string prefix = tmp_prefix(base_of(target_.path));
  if (dir.size() + 1 + name_max >= PATH_MAX) fail("create", name, ENAMETOOLONG);
  remove_stale(dir, prefix);
  slot_ = claim_entry();
  if (slot_ < 0) fail("create", name, EMFILE);
  install_handlers();
  // The name is listed before the file exists, so that no signal can come between the two.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    tmp_ = joined(dir, tmp_name(prefix));
    arm(slot_, tmp_);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    const int e = errno;
    if ((e == EEXIST && attempt < 100) || e == EINTR) continue;
    release_entry(slot_);
    slot_ = -1;
    tmp_.clear();
    fail("create", name, e);
  }
  // A replaced file keeps its permissions; a new one has those of any new file (0666 less the
  // umask), which the creation gave it.
  if (target_.exists) fchmod(fd_, target_.mode & 0777);
  out_.attach(fd_, name);
}

WholeFile::~WholeFile() { abandon(); }

void WholeFile::abandon() noexcept {
  if (!tmp_.empty()) {
    unlink(tmp_.c_str());
    release_entry(slot_);
    slot_ = -1;
    tmp_.clear();
  }
  // What is buffered goes out: into the removed file, or to a device that keeps what it was given.
  try {
    out_.close();
  } catch (const OutputError&) {
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void WholeFile::commit() {
  const std::string& name = target_.name;
  try {
    out_.close();
  } catch (...) {
    abandon();
    throw;
  }
  if (tmp_.empty()) {
    // A device is closed, a descriptor stays open.
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail("close", name, errno);
    return;
  }
  // On disk before it takes the target's name, so that a crash cannot leave an empty file there.
  const int fd = fd_;
  fd_ = -1;
  const int synced = fsync(fd) == 0 ? 0 : errno;
  const int closed = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  if (synced != 0 || closed != 0) {
    abandon();
    fail("write", name, synced != 0 ? synced : closed);
  }
  // What stands at the target may have changed while the output was written.
  struct stat st {};
  if (lstat(target_.path.c_str(), &st) == 0) {
    try {
      if (!S_ISREG(st.st_mode)) refuse(name, "something other than a file stands there now");
      check_replaceable(name, target_.path, st);
    } catch (...) {
      abandon();
      throw;
    }
  }
  if (std::rename(tmp_.c_str(), target_.path.c_str()) != 0) {
    const int e = errno;
    abandon();
    fail("rename into", name, e);
  }
  release_entry(slot_);
  slot_ = -1;
  tmp_.clear();
  // The new name on disk too. A folder that cannot be opened or does not sync (some file systems
  // do not) leaves it to the system.
  const int dfd = ::open(dir_of(target_.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    const int e = fsync(dfd) == 0 ? 0 : errno;
    ::close(dfd);
    if (e != 0 && e != EINVAL && e != EROFS) fail("sync the folder of", name, e);
  }
}

std::string temporary_name(const std::string& path) {
  return joined(dir_of(path), tmp_name(tmp_prefix(base_of(path))));
}

std::vector<std::string> stale_temporaries(const std::string& path) {
  std::vector<std::string> names;
  const std::string dir = dir_of(path);
  for_each_stale(dir, tmp_prefix(base_of(path)), [&](DIR*, const char* name, const struct stat&) {
    names.push_back(joined(dir, name));
  });
  return names;
}

void on_fatal_signal(void (*say)(int sig)) {
  last_words.store(say);
  install_handlers();
}

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the lower ones being open.
    int n = ::open("/dev/null", O_PATH);
    if (n < 0) n = ::open("/", O_PATH);
    if (n >= 0 && n != fd) ::close(n);
  }
}

}  // namespace report
