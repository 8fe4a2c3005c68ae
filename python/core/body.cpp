// vorix._core.Body: a deck read as vorix-db reads it, with its warnings as texts, its block table
// after the geometry set-up, its reference values and its run conditions.
#include "db/body.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/program.h"
#include "io/text.h"
#include "io/warnings.h"
#include "python/core/core.h"

namespace pycore {

namespace {

// The texts of the warning lines "vorix: warning: TEXT" written to `out`.
std::vector<std::string> warning_texts(const std::string& out) {
  constexpr std::string_view prefix = "vorix: warning: ";
  std::vector<std::string> texts;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    texts.push_back(line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size())
                                                                : line);
  return texts;
}

Body read(std::string text, std::string source) {
  Body b;
  std::ostringstream all, geometry;
  b.body = db::read_body(text, source, io::Warnings{"vorix", &all}, true);
  // The same deck again without the warnings of its Mach number: those of the geometry alone,
  // which come first.
  db::read_body(text, source, io::Warnings{"vorix", &geometry}, false);
  b.warnings = warning_texts(all.str());
  b.mach_warnings = b.warnings.size() - warning_texts(geometry.str()).size();
  b.text = std::move(text);
  b.source = std::move(source);
  return b;
}

template <class T>
py::array_t<T> array_of(const std::vector<T>& v, std::size_t from = 1) {
  // Per-block vectors hold block k at element k; element 0 is unused.
  py::array_t<T> a(static_cast<py::ssize_t>(v.size() > from ? v.size() - from : 0));
  T* out = a.mutable_data();
  for (std::size_t i = from; i < v.size(); ++i) out[i - from] = v[i];
  return a;
}

py::list words_of(const std::vector<geoms::Word>& v) {
  py::list l;
  // As the programs' messages show a word.
  for (std::size_t i = 1; i < v.size(); ++i) l.append(text_of(io::escaped(v[i].trimmed())));
  return l;
}

// The block table, one entry per column, block 1 first.
py::dict blocks_of(const Body& b) {
  const geoms::Table& t = b.body.table;
  py::dict d;
  std::vector<int> number(static_cast<std::size_t>(t.nblk) + 1);
  for (int k = 1; k <= t.nblk; ++k) number[static_cast<std::size_t>(k)] = k;
  d["block"] = array_of(number);
  d["shape"] = words_of(t.gtype);
  d["position"] = words_of(t.ptype);
  d["minus"] = array_of(t.icnctm);
  d["plus"] = array_of(t.icnctp);
  d["radius"] = array_of(t.radius);
  d["radius1"] = array_of(t.radius1);
  d["radius2"] = array_of(t.radius2);
  d["radcen"] = array_of(t.radcen);
  d["half_angle"] = array_of(t.ahalf);
  d["length"] = array_of(t.xlngt);
  d["xcntr"] = array_of(t.xcntr);
  d["v1min"] = array_of(t.v1min);
  d["v1max"] = array_of(t.v1max);
  d["v2min"] = array_of(t.v2min);
  d["v2max"] = array_of(t.v2max);
  d["xmin"] = array_of(t.xmin);
  d["xmax"] = array_of(t.xmax);
  d["ymin"] = array_of(t.ymin);
  d["ymax"] = array_of(t.ymax);
  d["zmin"] = array_of(t.zmin);
  d["zmax"] = array_of(t.zmax);
  d["samples"] = array_of(b.body.cond.nsmpb);
  return d;
}

py::dict conditions_of(const Body& b) {
  const vorix::Conditions& c = b.body.cond;
  py::dict d;
  d["cg"] = py::make_tuple(c.cg[0], c.cg[1], c.cg[2]);
  d["trials"] = c.ntrial;
  d["interval"] = c.interval;
  d["pitch_deg"] = c.pitch_deg;
  d["yaw_deg"] = c.yaw_deg;
  d["mach"] = c.mach;
  d["gamma"] = c.gamma;
  d["cp0_half"] = c.cp0_half;
  return d;
}

}  // namespace

void bind_body(py::module_& m) {
  py::class_<Body>(m, "Body", "A deck read by the programs' reader and geometry set-up.")
      .def(py::init(&read), py::arg("text"), py::arg("source"))
      .def_static(
          "read_file",
          [](const std::string& path) { return py::bytes(db::read_input(path, "deck")); },
          py::arg("path"), "The whole of a deck file, as vorix-db reads it.")
      .def_property_readonly("text", [](const Body& b) { return text_of(b.text); })
      .def_property_readonly("source", [](const Body& b) { return text_of(b.source); })
      .def_property_readonly("warnings",
                             [](const Body& b) {
                               py::list l;
                               for (const std::string& w : b.warnings) l.append(text_of(w));
                               return l;
                             })
      .def_readonly("mach_warnings", &Body::mach_warnings)
      .def_property_readonly("digest", [](const Body& b) { return b.body.digest; })
      .def_property_readonly("len_ref", [](const Body& b) { return b.body.table.len_ref; })
      .def_property_readonly("area_ref", [](const Body& b) { return b.body.table.area_ref; })
      .def_property_readonly("x_nose", [](const Body& b) { return b.body.table.x_nose; })
      .def("blocks", &blocks_of)
      .def("conditions", &conditions_of);
}

}  // namespace pycore
