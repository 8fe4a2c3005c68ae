// The run-condition section of the deck, the attitude in radians and the maximum pressure
// coefficient.
#include "aero/conditions.h"

#include <cmath>
#include <string>

namespace vorix {

namespace {

std::string at_line(const io::Deck& deck) {
  return "deck line " + std::to_string(deck.line_number()) + ": ";
}

}  // namespace

Conditions read_conditions(io::Deck& deck, int nblk, const io::Warnings& warn) {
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
  return c;
}

double cp0_half_of(double mach, double gamma) {
  // Rayleigh pitot formula: stagnation pressure behind a normal shock over the static pressure.
  const double m2 = mach * mach;
  const double gm1 = gamma - 1, gp1 = gamma + 1, gm2 = gamma * m2;
  const double den = 4 * gm2 - gm1 - gm1;
  const double base = gp1 * gp1 * m2 / den;
  const double p = std::pow(base, gamma / gm1);
  const double ratio = p * ((gm2 - gm1) + gm2) / gp1;
  return (ratio - 1) / gm2;
}

}  // namespace vorix
