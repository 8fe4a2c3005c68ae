// What a failed run is: the refusals both programs tell apart, their exit statuses, and the
// failure being handled as a status and a one-line message.
#pragma once

#include <stdexcept>
#include <string>

namespace io {

/// A deck that reads but cannot be run (block numbering, sample counts, output interval); the
/// message names the record and the block.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Exit statuses of both programs.
enum Status : int {
  status_ok = 0,
  status_internal = 1,  //!< an error the program does not expect
  status_deck = 2,      //!< the deck cannot be read or is refused
  status_usage = 2,     //!< a command-line argument the program does not take
  status_rejected = 3,  //!< the geometry has a joint that is not supported
  status_output = 4,    //!< an output cannot be created or written
  status_memory = 5,    //!< out of memory
};

/// A joint between blocks that is not supported: the base of the geometry's rejection, so that
/// the programs tell its status without reaching into the geometry.
class Rejection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The exit status and the one-line message of a failed run.
struct Failure {
  int status = status_internal;
  std::string message;
};

/// The failure being handled; call it only inside a catch block. A deck that cannot be read or is
/// refused, a rejected joint, an output that cannot be written, memory, or any other error.
Failure current_failure();

}  // namespace io
