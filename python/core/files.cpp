// vorix._core's outputs written whole, for the package's commands: the programs' own writer
// (report/whole_file.h) for files, and its names of temporary files for the folders that the
// package writes whole itself. Paths come as bytes, as the file system holds them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/core/core.h"
#include "report/whole_file.h"

namespace pycore {

namespace {

// The file at `path` (standard output for None) holding `data`, whole or not at all; the
// interpreter's lock released while it is written.
void write_file(const std::optional<std::string>& path, const py::bytes& data) {
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const report::Target target = path ? report::output_target(*path) : report::standard_output();
  const py::gil_scoped_release unlocked;
  report::WholeFile f(target);
  f.write(std::string_view(bytes, static_cast<std::size_t>(size)));
  f.commit();
}

py::list paths_of(const std::vector<std::string>& v) {
  py::list l;
  for (const std::string& s : v) l.append(py::bytes(s));
  return l;
}

}  // namespace

void bind_files(py::module_& m) {
  m.def(
      "check_output", [](const std::string& path) { report::output_target(path); }, py::arg("path"),
      "Raises OSError with the programs' message when the file `path` could not be written whole "
      "now: a folder, a folder that does not exist or may not be written, links that loop, a "
      "file that may not be replaced (read-only, or of several hard links).");
  m.def("write_file", &write_file, py::arg("path"), py::arg("data"),
        "Writes `data` to the file `path` (None: standard output) as the programs write their "
        "outputs: under a temporary name beside it, synced and renamed over it (every link "
        "followed); a device, pipe or descriptor as it is. A failure or a fatal signal removes "
        "the temporary file; OSError names the output.");
  m.def(
      "temporary_name",
      [](const std::string& path) { return py::bytes(report::temporary_name(path)); },
      py::arg("path"),
      "A new temporary name for an output at the absolute `path` (.BASE.HOST.PID.RANDOM.tmp "
      "beside it, as the programs name theirs); nothing is created.");
  m.def(
      "stale_temporaries",
      [](const std::string& path) { return paths_of(report::stale_temporaries(path)); },
      py::arg("path"),
      "The temporary names of an output at the absolute `path` that ended runs on this host left "
      "behind, owned by this user, of any kind.");
}

}  // namespace pycore
