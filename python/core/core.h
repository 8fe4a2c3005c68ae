// The compiled core of the Python package vorix (the module vorix._core): the deck read into a
// body, the database of a grid of cases as columns in NumPy arrays that hold the engine's own
// buffers, the body's surface, and the programs' writer of outputs that appear whole. The Python
// modules of the package give it its public form.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "db/body.h"

namespace pycore {

namespace py = pybind11;

/// A deck read by the reader and the geometry set-up of the programs.
struct Body {
  db::Body body;
  std::string text;    //!< the deck text
  std::string source;  //!< how messages name the deck
  /// The deck's warnings in the order the reader met them, without the "vorix: warning: " of
  /// the programs' lines; those of the deck's Mach number, which a list of Mach numbers
  /// replaces, are the last `mach_warnings` of them.
  std::vector<std::string> warnings;
  std::size_t mach_warnings = 0;
};

/// A text of the engine (a message, a word of the deck) as a Python str: bytes that are not
/// UTF-8 are shown as \xNN.
py::str text_of(const std::string& s);

void bind_body(py::module_& m);
void bind_database(py::module_& m);
void bind_files(py::module_& m);
void bind_surface(py::module_& m);

}  // namespace pycore
