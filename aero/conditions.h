// The run-condition section of the deck (centre of gravity, sample counts, trials, attitude, free
// stream) and what is derived from it: the attitude in radians and the maximum pressure
// coefficient. Read by both programs through the same reader.
#pragma once

#include <array>
#include <vector>

#include "io/console.h"
#include "io/deck.h"
#include "io/warnings.h"

namespace vorix {

/// The run-condition section of the deck and what is derived from it.
struct Conditions {
  std::array<double, 3> cg{};  //!< centre of gravity; x from the nose point, y and z from the axis
  std::vector<int> nsmpb;      //!< sample points per trial of block b, element b; element 0 unused
  int ntrial = 0;              //!< number of trials
  int interval = 0;            //!< a convergence row every `interval` trials
  double pitch_deg = 0, yaw_deg = 0;  //!< attitude as read, degrees
  double pitch = 0, yaw = 0;          //!< attitude, radians
  double mach = 0, gamma = 0;         //!< free stream Mach number and specific heat ratio
  double cp0 = 0, cp0_half = 0;       //!< maximum pressure coefficient and its half
  io::wide_int nsmp_tot = 0;          //!< sample points of the whole run, exact
};

/// Reads the run-condition section that follows the geometry of `nblk` blocks. A block with fewer
/// than one sample point, an output interval of 0 and a specific heat ratio not above 1 are
/// refused (io::InputError); a Mach number not above 1 is reported to `warn`. When `cp0_needed`,
/// a Mach number whose maximum pressure coefficient is not a finite number (a stream at rest, or
/// too slow for the formula) is refused too; the companion program, which takes it per case and
/// for supersonic streams only, where it is always finite, does without.
Conditions read_conditions(io::Deck& deck, int nblk, const io::Warnings& warn = {},
                           bool cp0_needed = true);

/// Maximum pressure coefficient behind a normal shock (Rayleigh pitot formula); returns cp0/2.
/// Accurate to a few ulps for any gamma above 1 (also as gamma tends to 1) and finite for every
/// finite Mach number above 1.
double cp0_half_of(double mach, double gamma);

}  // namespace vorix
