// Warnings, values shown in messages, the failures of a run and the version of both programs.
#include <charconv>
#include <exception>
#include <new>
#include <ostream>
#include <string>

#include "io/io.h"

#ifndef VORIX_VERSION
#error "VORIX_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace io {

void Warnings::warn(std::string_view text) const {
  if (out == nullptr) return;
  *out << program << ": warning: " << text << '\n';
  out->flush();
}

std::string show(double v, int digits) {
  char buf[64];
  const auto r = digits > 0
                     ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits)
                     : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

Failure current_failure() {
  try {
    throw;
  } catch (const Rejection& e) {
    return {status_rejected, e.what()};
  } catch (const DeckError& e) {
    return {status_deck, e.what()};
  } catch (const InputError& e) {
    return {status_deck, e.what()};
  } catch (const report::OutputError& e) {
    return {status_output, e.what()};
  } catch (const std::bad_alloc&) {
    return {status_memory, "out of memory"};
  } catch (const std::exception& e) {
    return {status_internal, std::string("internal error: ") + e.what()};
  } catch (...) {
    return {status_internal, "internal error"};
  }
}

std::string_view version() { return VORIX_VERSION; }

}  // namespace io
