// Outputs that appear whole or not at all. A regular file is written under a temporary name
// beside its target (every symbolic link followed), synced, renamed into place and its folder
// synced; a device, pipe, socket or open descriptor is written as it is. The temporary file is
// removed on an error, when the writer is abandoned, and on every fatal signal that can be caught.
//
//   report::WholeFile f(report::output_target("table.csv"));  // or WholeFile("table.csv")
//   f.write(text);
//   f.commit();  // without it, the destructor abandons the file
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"

namespace report {

/// Where an output goes, decided before anything is created, so that a program can check its
/// outputs (and compare them with its inputs) before it starts writing.
struct Target {
  enum class Kind {
    file,        //!< a regular file, or nothing yet, at `path`: replaced whole by a rename
    in_place,    //!< a device, pipe or socket at `path`: opened and written as it is
    descriptor,  //!< an open descriptor of this process (standard output, /dev/stdout, /dev/fd/N)
  };
  Kind kind = Kind::file;
  std::string name;     //!< as given, for messages
  std::string path;     //!< absolute, every symbolic link followed (file, in_place)
  int fd = -1;          //!< the descriptor (descriptor)
  bool exists = false;  //!< something stands at the target now; then dev, ino and mode are its own
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
};

/// Resolves the output `name`: symbolic links are followed to their final target (so that a file
/// written through a link keeps the link), a link into /proc/self/fd or /dev/fd names the
/// descriptor itself. Throws OutputError naming `name` when the target is a folder, its folder
/// does not exist or may not be written, the links loop, or it is a file that may not be
/// replaced: one without write permission (for root: without any write bit) or with more than one
/// hard link (a new file would part it from its other names).
Target output_target(const std::string& name);

/// Standard output, called "standard output" in messages.
Target standard_output();

/// One output written whole: created at construction, complete at its target after commit().
/// Destroyed without commit(), it is abandoned: the temporary file is removed and the target left
/// as it was. Failures throw OutputError naming the output.
class WholeFile {
 public:
  /// Opens the target: a regular file gets its temporary file, created exclusively under an
  /// unpredictable name (".NAME.HOST.PID.RANDOM.tmp") with the permissions of a new file (those of
  /// the file it replaces, when there is one); temporary files of the same target left by runs
  /// on this host that no longer exist are removed first. A device is opened, a descriptor used.
  explicit WholeFile(const Target& target);
  explicit WholeFile(const std::string& name) : WholeFile(output_target(name)) {}
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  Output& out() { return out_; }
  void write(std::string_view s) { out_.write(s); }
  const Target& target() const { return target_; }

  /// Flushes and, for a file, syncs it, renames it over the target and syncs the folder; a device
  /// is closed, a descriptor flushed and left open. A failure removes the temporary file.
  void commit();
  /// Gives the output up: the temporary file is removed; a device or descriptor keeps what was
  /// written. Does nothing after commit().
  void abandon() noexcept;

 private:
  Target target_;
  Output out_;
  int fd_ = -1;      // a descriptor of our own: the temporary file or the device
  std::string tmp_;  // the temporary file, absolute; empty when there is none
  int slot_ = -1;    // its entry in the list of files a fatal signal removes
};

/// A new temporary name for an output at `path` (absolute, every link resolved): the name
/// WholeFile gives its temporary file, ".BASE.HOST.PID.RANDOM.tmp" beside it, for an output that
/// another writer makes whole under the same rules (a folder written under a temporary name and
/// renamed into place). Nothing is created.
std::string temporary_name(const std::string& path);

/// The temporary names of an output at `path` (as temporary_name() makes them) that runs on this
/// host left behind when they ended, owned by this user, whatever they are: those of a process id
/// that no longer exists, and this process's when no WholeFile of it holds the name. WholeFile
/// removes the files among them before it writes; a writer of folders removes its folders.
std::vector<std::string> stale_temporaries(const std::string& path);

/// Installs the handlers of the fatal signals now, as the first WholeFile of a file does, and has
/// each of them call `say` once the temporary files are removed and before the process ends by
/// the signal: a program's last words on standard error ("interrupted ..."). `say` runs inside the
/// handler, so it may call only async-signal-safe functions (write(2), atomics); nullptr says
/// nothing. Signals inherited as ignored stay ignored.
void on_fatal_signal(void (*say)(int sig));

/// Makes descriptors 0, 1 and 2 hold something at program start, so that no output file can take
/// one of them (with standard error closed, warnings would land in the table): a closed one is
/// reopened on /dev/null as a path only, on which reads and writes still fail as on a closed
/// descriptor, so that a table sent to a closed standard output is still an error.
void keep_standard_descriptors();

}  // namespace report
