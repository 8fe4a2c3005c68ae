// The writer of outputs that must appear whole: the temporary file and its name, what commit and
// abandon leave, the targets it resolves, writes directly or refuses, and the stale temporary
// files of dead runs that it removes. The signals and the descriptors of a program are tested
// through vorix-db.
#include "report/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::read_file;
using testing_util::scratch;
using testing_util::write_file;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The one temporary file in `dir` (entries beginning with a dot), or "" when there is none.
std::string temporary(const fs::path& dir) {
  std::string found;
  for (const std::string& n : entries(dir))
    if (n[0] == '.') {
      EXPECT_EQ(found, "") << "two temporary files: " << found << ", " << n;
      found = n;
    }
  return found;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

// The failure message of resolving `name`, or "" when it resolves.
std::string refusal(const std::string& name) {
  try {
    report::output_target(name);
  } catch (const report::OutputError& e) {
    return e.what();
  }
  return "";
}

TEST(WholeFile, TemporaryBesideTheTargetUntilCommit) {
  const fs::path dir = scratch("whole-commit");
  const fs::path out = dir / "table.csv";
  const mode_t old_mask = umask(027);
  {
    report::WholeFile f(out.string());
    f.write("a,b\n1,2\n");
    // Nothing under the name yet; a temporary file named after the target, this host and this
    // process, with 16 random hexadecimal digits, and a new file's permissions.
    EXPECT_FALSE(fs::exists(out));
    const std::string tmp = temporary(dir);
    const std::regex pattern(R"(\.table\.csv\.[-._A-Za-z0-9]+\.)" + std::to_string(getpid()) +
                             R"(\.[0-9a-f]{16}\.tmp)");
    EXPECT_TRUE(std::regex_match(tmp, pattern)) << tmp;
    EXPECT_EQ(mode_of(dir / tmp), 0640u);
    // Two writers of one target never share a temporary name.
    report::WholeFile g(out.string());
    EXPECT_EQ(entries(dir).size(), 2u);
    g.abandon();
    f.commit();
  }
  umask(old_mask);
  EXPECT_EQ(read_file(out), "a,b\n1,2\n");
  EXPECT_EQ(mode_of(out), 0640u);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"table.csv"});

  // A file replaced: a new inode under the name (never half written in place), with the
  // permissions the replaced file had.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
  const ino_t before = inode_of(out);
  {
    report::WholeFile f(out.string());
    f.write("new\n");
    EXPECT_EQ(read_file(out), "a,b\n1,2\n");  // the old table is whole until the commit
    f.commit();
  }
  EXPECT_EQ(read_file(out), "new\n");
  EXPECT_NE(inode_of(out), before);
  EXPECT_EQ(mode_of(out), 0600u);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"table.csv"});
}

TEST(WholeFile, AbandonedOrFailedLeavesTheTargetAsItWas) {
  const fs::path dir = scratch("whole-abandon");
  const fs::path out = dir / "out.csv";
  write_file(out, "old\n");
  {
    report::WholeFile f(out.string());
    f.write(std::string(3 << 20, 'x'));  // beyond the buffer: some of it is in the file already
  }
  EXPECT_EQ(read_file(out), "old\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.csv"});

  // Something else takes the name while the output is written: the commit refuses to rename over
  // it and removes the temporary file.
  const fs::path late = dir / "late";
  {
    report::WholeFile f(late.string());
    f.write("text\n");
    fs::create_directory(late);
    write_file(late / "keep", "kept");
    try {
      f.commit();
      ADD_FAILURE() << "committed over a folder";
    } catch (const report::OutputError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot replace the output '" + late.string() +
                                           "': something other than a file stands there now");
    }
  }
  EXPECT_EQ(read_file(late / "keep"), "kept");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"late", "out.csv"}));
}

TEST(WholeFile, SymbolicLinksFollowedToTheFileTheyName) {
  const fs::path dir = scratch("whole-links");
  fs::create_directory(dir / "sub");
  // rel -> abs -> sub/real.csv, the last one not there yet; and a link into a linked folder.
  fs::create_symlink(dir / "sub" / "real.csv", dir / "abs");
  fs::create_symlink("abs", dir / "rel");
  fs::create_symlink("sub", dir / "folder-link");
  for (int round = 0; round < 2; ++round) {  // created, then replaced
    const std::string text = "round " + std::to_string(round) + "\n";
    const report::Target t = report::output_target((dir / "rel").string());
    EXPECT_EQ(t.kind, report::Target::Kind::file);
    EXPECT_EQ(t.path, fs::canonical(dir).string() + "/sub/real.csv");
    EXPECT_EQ(t.exists, round == 1);
    report::WholeFile f(t);
    f.write(text);
    f.commit();
    EXPECT_TRUE(fs::is_symlink(dir / "rel"));
    EXPECT_TRUE(fs::is_symlink(dir / "abs"));
    EXPECT_EQ(read_file(dir / "sub" / "real.csv"), text);
    EXPECT_EQ(entries(dir / "sub"), std::vector<std::string>{"real.csv"});
  }
  EXPECT_EQ(report::output_target((dir / "folder-link" / "x.csv").string()).path,
            fs::canonical(dir).string() + "/sub/x.csv");
}

TEST(WholeFile, RefusesWhatItMayNotReplace) {
  const fs::path dir = scratch("whole-refuse");
  write_file(dir / "read-only.csv", "keep\n");
  fs::permissions(dir / "read-only.csv", fs::perms::owner_read | fs::perms::group_read);
  write_file(dir / "linked.csv", "keep\n");
  fs::create_hard_link(dir / "linked.csv", dir / "other-name.csv");
  fs::create_directory(dir / "folder");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  fs::create_symlink("read-only.csv", dir / "to-read-only");
  const std::string d = dir.string() + "/";
  // Also as root, who could write a read-only file: a file without any write bit is not replaced.
  const struct {
    std::string name, message;
  } cases[] = {
      {d + "read-only.csv", "cannot replace the output '" + d +
                                "read-only.csv': it is read-only (make it writable or remove it "
                                "first)"},
      {d + "to-read-only", "cannot replace the output '" + d +
                               "to-read-only': it is read-only (make it writable or remove it "
                               "first)"},
      {d + "linked.csv", "cannot replace the output '" + d +
                             "linked.csv': it has 2 hard links, and a new file would part it "
                             "from the others (remove it first, or write to another name)"},
      {d + "folder", "cannot create the output '" + d + "folder': Is a directory"},
      {d + "folder/", "cannot create the output '" + d + "folder/': Is a directory"},
      {d + "loop-a",
       "cannot create the output '" + d + "loop-a': Too many levels of symbolic links"},
      {d + "none/x.csv",
       "cannot create the output '" + d + "none/x.csv': No such file or directory"},
      {"", "cannot create the output '': No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.name), c.message) << c.name;
  EXPECT_EQ(read_file(dir / "read-only.csv"), "keep\n");
  EXPECT_EQ(read_file(dir / "linked.csv"), "keep\n");
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"folder", "linked.csv", "loop-a", "loop-b", "other-name.csv",
                                      "read-only.csv", "to-read-only"}));
}

// Devices, pipes and this process's own descriptors are written as they are: never renamed over,
// never truncated behind an open descriptor's back.
TEST(WholeFile, DevicesPipesAndDescriptorsWrittenDirectly) {
  const fs::path dir = scratch("whole-direct");
  // Only resolved, never written: a writer that renamed over it would break the machine.
  const report::Target null = report::output_target("/dev/null");
  EXPECT_EQ(null.kind, report::Target::Kind::in_place);
  EXPECT_EQ(null.path, "/dev/null");
  // A named pipe with its reader.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    const report::Target t = report::output_target((dir / "fifo").string());
    EXPECT_EQ(t.kind, report::Target::Kind::in_place);
    report::WholeFile f(t);
    f.write("through the pipe\n");
    f.commit();
  }
  char fifo_buf[64];
  const ssize_t fifo_n = read(reader, fifo_buf, sizeof fifo_buf);
  close(reader);
  EXPECT_EQ(std::string(fifo_buf, fifo_n > 0 ? static_cast<std::size_t>(fifo_n) : 0),
            "through the pipe\n");
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);

  // A pipe through /proc/self/fd/N and /dev/fd/N: the descriptor itself.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  for (const std::string prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    const report::Target t = report::output_target(prefix + std::to_string(p[1]));
    EXPECT_EQ(t.kind, report::Target::Kind::descriptor) << prefix;
    EXPECT_EQ(t.fd, p[1]) << prefix;
    report::WholeFile f(t);
    f.write(prefix + "\n");
    f.commit();
  }
  EXPECT_GE(fcntl(p[1], F_GETFD), 0);  // still open
  close(p[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(p[0]);
  EXPECT_EQ(got, "/proc/self/fd/\n/dev/fd/\n");

  // A file opened for appending, as `>>log` opens standard output: appended to, the same inode.
  const fs::path log = dir / "log";
  write_file(log, "before\n");
  const ino_t ino = inode_of(log);
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    report::WholeFile f("/dev/fd/" + std::to_string(fd));
    f.write("after\n");
    f.commit();
  }
  close(fd);
  EXPECT_EQ(read_file(log), "before\nafter\n");
  EXPECT_EQ(inode_of(log), ino);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"fifo", "log"}));
  EXPECT_EQ(refusal("/dev/fd/987"), "cannot create the output '/dev/fd/987': Bad file descriptor");
}

// A process id that no longer exists: a child that has ended and been reaped.
pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(WholeFile, StaleTemporaryFilesOfDeadRunsRemoved) {
  const fs::path dir = scratch("whole-stale");
  // This host's part of the names, from a temporary file of our own.
  std::string host;
  {
    report::WholeFile probe((dir / "probe").string());
    const std::string tmp = temporary(dir);
    const std::size_t pid = tmp.rfind('.' + std::to_string(getpid()) + '.');
    host = tmp.substr(7, pid - 7);  // ".probe.HOST.PID.RANDOM.tmp"
  }
  ASSERT_FALSE(host.empty());
  const std::string hex = "0123456789abcdef";
  const auto name = [&](const std::string& base, const std::string& h, long pid) {
    return '.' + base + '.' + h + '.' + std::to_string(pid) + '.' + hex + ".tmp";
  };
  const pid_t dead = dead_pid();
  const std::vector<std::string> stale = {
      name("out.csv", host, dead),
      name("out.csv", host, getpid()),  // this process's id, but not one of its files
  };
  const std::vector<std::string> kept = {
      name("out.csv", host, getppid()),    // a run still alive
      name("out.csv", "elsewhere", dead),  // another host: it cannot be judged here
      name("other.csv", host, dead),       // another target
      ".out.csv." + host + ".1.x.tmp",     // not a name the writer makes
      "out.csv.bak",
  };
  for (const std::string& n : stale) write_file(dir / n, "stale");
  for (const std::string& n : kept) write_file(dir / n, "kept");
  {
    report::WholeFile f((dir / "out.csv").string());
    for (const std::string& n : stale) EXPECT_FALSE(fs::exists(dir / n)) << n;
    f.write("whole\n");
    f.commit();
  }
  std::vector<std::string> want = kept;
  want.push_back("out.csv");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries(dir), want);
}

TEST(WholeFile, TheNamesOfTemporariesForOtherWritersToo) {
  // A writer of folders names its temporary folders as WholeFile names its files, and finds the
  // ones dead runs left, of any kind; WholeFile itself removes only files.
  const fs::path dir = scratch("whole-names");
  const std::string target = (dir / "out").string();
  const std::string a = report::temporary_name(target), b = report::temporary_name(target);
  EXPECT_NE(a, b);
  std::string host;
  {
    report::WholeFile probe(target);
    const std::string tmp = temporary(dir);
    EXPECT_EQ(fs::path(a).parent_path(), dir);
    const std::string own = fs::path(a).filename().string();
    // The same name up to its random digits.
    EXPECT_EQ(own.substr(0, own.size() - 20), tmp.substr(0, tmp.size() - 20)) << own << " " << tmp;
    EXPECT_EQ(report::stale_temporaries(target), std::vector<std::string>{});
    host = tmp.substr(5, tmp.rfind('.' + std::to_string(getpid()) + '.') - 5);  // ".out.HOST..."
  }
  const std::string dead =
      (dir / (".out." + host + '.' + std::to_string(dead_pid()) + ".00000000000000ff.tmp"))
          .string();
  const std::string alive =
      (dir / (".out." + host + '.' + std::to_string(getppid()) + ".00000000000000ff.tmp")).string();
  fs::create_directory(dead);
  write_file(fs::path(dead) / "inside", "x");
  fs::create_directory(alive);
  EXPECT_EQ(report::stale_temporaries(target), std::vector<std::string>{dead});
  {
    report::WholeFile f(target);
    f.write("whole\n");
    f.commit();
  }
  EXPECT_TRUE(fs::exists(dead) && fs::exists(alive));
  EXPECT_EQ(read_file(dir / "out"), "whole\n");
}

}  // namespace
