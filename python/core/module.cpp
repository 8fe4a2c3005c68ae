// The module vorix._core: its parts, and the engine's failures as Python exceptions with the
// programs' messages: a deck that cannot be read, is refused or has a joint that is not supported
// as vorix.DeckError (with the programs' exit status for it), a value the programs would take as
// a usage error and a case whose values cannot be computed as ValueError, an output that cannot be
// written as OSError.
#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include "db/pool.h"
#include "db/row.h"
#include "db/usage.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/version.h"
#include "python/core/core.h"
#include "quadrature/quadrature.h"
#include "report/report.h"

namespace pycore {

py::str text_of(const std::string& s) {
  PyObject* o =
      PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

namespace {

void raise(PyObject* type, const std::string& message) {
  PyErr_SetObject(type, text_of(message).ptr());
}

void raise_deck_error(const std::string& message, int status) {
  const py::object type = py::module_::import("vorix._errors").attr("DeckError");
  PyErr_SetObject(type.ptr(), type(text_of(message), status).ptr());
}

void translate(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const io::Rejection& e) {
    raise_deck_error(e.what(), io::status_rejected);
  } catch (const db::CaseError& e) {
    // The values given make a case whose coefficients are not finite.
    raise(PyExc_ValueError, e.what());
  } catch (const io::DeckError& e) {
    raise_deck_error(e.what(), io::status_deck);
  } catch (const io::InputError& e) {
    raise_deck_error(e.what(), io::status_deck);
  } catch (const quad::Unsupported& e) {
    // A body the deterministic method cannot integrate; the sampling can.
    raise(PyExc_ValueError, std::string(e.what()) + " (method=\"mc\" samples it)");
  } catch (const db::UsageError& e) {
    raise(PyExc_ValueError, e.what());
  } catch (const report::OutputError& e) {
    raise(PyExc_OSError, e.what());
  }
}

}  // namespace

}  // namespace pycore

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of vorix: the engine of the programs vorix and vorix-db.";
  m.attr("version") = std::string(io::version());
  pybind11::register_exception_translator(&pycore::translate);
  pycore::bind_body(m);
  pycore::bind_database(m);
  pycore::bind_files(m);
  pycore::bind_surface(m);
}
