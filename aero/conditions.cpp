// The run-condition section of the deck, the attitude in radians and the maximum pressure
// coefficient.
#include "aero/conditions.h"

#include <cmath>
#include <string>

#include "io/angles.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/text.h"
#include "io/warnings.h"

namespace vorix {

namespace {

std::string at_line(const io::Deck& deck) {
  return "deck line " + std::to_string(deck.line_number()) + ": ";
}

}  // namespace

Conditions read_conditions(io::Deck& deck, int nblk, const io::Warnings& warn, bool cp0_needed) {
  Conditions c;
  deck.skip("comment line before the centre of gravity");
  deck.read("centre of gravity (x, y, z)",
            {io::item(c.cg[0]), io::item(c.cg[1]), io::item(c.cg[2])});
  deck.skip("comment line before the numbers of sample points");
  c.nsmpb.assign(nblk < 1 ? 1 : static_cast<std::size_t>(nblk) + 1, 0);
  // Exact in 128 bits: blocks, samples and trials are each below 2^31.
  io::wide_int per_trial = 0;
  for (int b = 1; b <= nblk; ++b) {
    c.nsmpb[b] = deck.read_int("number of sample points of block " + std::to_string(b));
    // Each block's samples stand for its area: a block without samples has no estimate.
    if (c.nsmpb[b] < 1)
      throw io::InputError(at_line(deck) + "the number of sample points of block " +
                           std::to_string(b) + " must be at least 1, not " +
                           std::to_string(c.nsmpb[b]));
    per_trial += c.nsmpb[b];
  }
  deck.skip("comment line before the number of trials");
  c.ntrial = deck.read_int("number of trials");
  c.interval = deck.read_int("output interval");
  if (c.interval == 0)
    throw io::InputError(
        at_line(deck) +
        "the output interval must not be 0 (a row is written every interval trials)");
  deck.skip("comment line before the attitude");
  c.pitch_deg = deck.read_double("pitch angle [deg]");
  c.yaw_deg = deck.read_double("yaw angle [deg]");
  deck.skip("comment line before the free stream conditions");
  c.mach = deck.read_double("Mach number");
  if (!(c.mach > 1))
    warn.warn(at_line(deck) + "Mach number " + io::show(c.mach) +
              " is not above 1: the modified Newtonian values use the stagnation pressure behind "
              "a normal shock, which needs a supersonic stream");
  c.gamma = deck.read_double("specific heat ratio");
  // The pitot formula raises to the power gamma / (gamma - 1).
  if (!(c.gamma > 1))
    throw io::InputError(at_line(deck) + "the specific heat ratio must be above 1, not " +
                         io::show(c.gamma));

  c.nsmp_tot = per_trial * c.ntrial;
  c.pitch = io::radians(c.pitch_deg);
  c.yaw = io::radians(c.yaw_deg);
  c.cp0_half = cp0_half_of(c.mach, c.gamma);
  c.cp0 = c.cp0_half + c.cp0_half;
  // Finite for every supersonic stream; a stream at rest or too slow for the formula (its power's
  // base at or below 0, or just above) gives no number, and every modified Newtonian value with it.
  if (cp0_needed && !std::isfinite(c.cp0))
    throw io::InputError(at_line(deck) + "Mach number " + io::show(c.mach) +
                         " and specific heat ratio " + io::show(c.gamma) +
                         " give no finite maximum pressure coefficient (the normal-shock "
                         "formula needs a faster stream): the modified Newtonian values would not "
                         "be numbers");
  return c;
}

double cp0_half_of(double mach, double gamma) {
  // Rayleigh pitot formula: the stagnation pressure behind a normal shock over the static
  // pressure, ratio = P (2 g M^2 - (g - 1)) / (g + 1) with P = B^(g / (g - 1)) and
  // B = (g + 1)^2 M^2 / (4 g M^2 - 2 (g - 1)); cp0 / 2 = (ratio - 1) / (g M^2).
  //
  // As written, B is 1 + O(g - 1) raised to g / (g - 1): the rounding error of B grows by that
  // power (gamma 1 + 2^-52 keeps no digit), and g M^2 overflows for M above about 5.6e153 although
  // the value tends to a finite limit. With e = g - 1 (exact for g up to 2), r = e / g and
  // u = 1 / M^2, dividing through by g M^2:
  //   B - 1 = e (e M^2 + 2) / (4 g M^2 - 2 e) = r (e + 2 u) / (4 - 2 r u) = x,
  //   P = exp(log1p(x) / r) = 1 + E with E = expm1(log1p(x) / r),
  //   ratio / (g M^2) = P (2 - r u) / (g + 1), and (2 - r u) / (g + 1) - u / g = 2 (1 - u) / (g +
  //   1),
  // so cp0 / 2 = (2 (1 - u) + E (2 - r u)) / (g + 1). For a supersonic stream both terms are at
  // least 0 (nothing cancels), every step is accurate to a few ulps at any gamma above 1, and
  // nothing overflows for any finite M. 1 - u is taken as (M - 1) / M times (M + 1) / M, exact
  // enough near M = 1 where 1 - 1 / M^2 would cancel.
  const double e = gamma - 1, r = e / gamma;
  const double u = 1 / (mach * mach);
  const double x = r * (e + 2 * u) / (4 - 2 * r * u);
  const double big_e = std::expm1(std::log1p(x) / r);
  const double one_less_u = (mach - 1) / mach * ((mach + 1) / mach);
  return (2 * one_less_u + big_e * (2 - r * u)) / (gamma + 1);
}

}  // namespace vorix
