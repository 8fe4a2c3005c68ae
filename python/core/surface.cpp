// vorix._core.surface: the body's surface at one attitude, the grid of points that vorix-db --vtk
// writes, as NumPy arrays over the engine's own vectors, and its VTK file.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "db/grid.h"
#include "db/usage.h"
#include "io/angles.h"
#include "python/core/core.h"
#include "vtk/vtkout.h"

namespace pycore {

namespace {

// The surface and the attitude it was sampled at, in radians.
struct Surface {
  vtkout::Surface s;
  double pitch = 0, yaw = 0;
};

// One angle from its text, as a list of vorix-db takes it.
double angle(const std::string& text, const char* name) {
  const std::vector<double> v = db::parse_list(text, name);
  if (v.size() != 1)
    throw db::UsageError(std::string(name) + ": the surface is drawn at one attitude, and '" +
                         text + "' gives " + std::to_string(v.size()) + " values");
  return v[0];
}

// A read-only array of `rows` x `cols` elements at `data` (`cols` 0: one dimension), kept alive
// by `owner`.
template <class T>
py::array view(const T* data, std::size_t rows, std::size_t cols, const py::handle& owner) {
  const auto r = static_cast<py::ssize_t>(rows), c = static_cast<py::ssize_t>(cols);
  const auto size = static_cast<py::ssize_t>(sizeof(T));
  py::array a = cols == 0 ? py::array(py::dtype::of<T>(), {r}, {size}, data, owner)
                          : py::array(py::dtype::of<T>(), {r, c}, {c * size, size}, data, owner);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// The coordinates of points held as arrays of three, one after the other.
const double* coords(const std::vector<std::array<double, 3>>& v) {
  static_assert(sizeof(std::array<double, 3>) == 3 * sizeof(double));
  return reinterpret_cast<const double*>(v.data());
}

}  // namespace

void bind_surface(py::module_& m) {
  py::class_<Surface, std::shared_ptr<Surface>>(m, "Surface")
      .def_readonly("pitch", &Surface::pitch)
      .def_readonly("yaw", &Surface::yaw)
      .def("arrays",
           [](const py::object& self) {
             const Surface& s = self.cast<const Surface&>();
             const vtkout::Surface& v = s.s;
             // Each array keeps the surface object, and so its vectors, alive.
             py::dict d;
             d["points"] = view(coords(v.point), v.point.size(), 3, self);
             d["normals"] = view(coords(v.normal), v.normal.size(), 3, self);
             d["cp"] = view(v.cp.data(), v.cp.size(), 0, self);
             d["visible"] = view(v.visible.data(), v.visible.size(), 0, self);
             d["quads"] = view(reinterpret_cast<const int*>(v.quad.data()), v.quad.size(), 4, self);
             d["blocks"] = view(v.block.data(), v.block.size(), 0, self);
             d["free_stream"] = view(v.free_stream.data(), 3, 0, self);
             return d;
           })
      .def(
          "write_vtk",
          [](const Surface& s, const std::string& path) {
            const py::gil_scoped_release unlocked;
            vtkout::write_vtk(s.s, s.pitch, s.yaw, path);
          },
          py::arg("path"));
  m.def(
      "surface",
      [](const Body& body, const std::string& pitch, const std::string& yaw) {
        auto s = std::make_shared<Surface>();
        s->pitch = io::radians(angle(pitch, "pitch"));
        s->yaw = io::radians(angle(yaw, "yaw"));
        s->s = vtkout::surface_of(body.body.table, s->pitch, s->yaw);
        return s;
      },
      py::arg("body"), py::arg("pitch"), py::arg("yaw"),
      "The body's surface at pitch and yaw in degrees, each given as its text.");
}

}  // namespace pycore
