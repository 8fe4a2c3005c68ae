// The body of a vorix-db run: the deck read silently with the reader and the geometry set-up of
// vorix, the digest of what it says, and the refusal of a deck that warns.
#include "db/body.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aero/conditions.h"
#include "db/fnv.h"
#include "geometry/geoms.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/warnings.h"
#include "surfaces/funcs.h"

namespace db {

namespace {

// The digest of what a deck says: the values the reader took from it as the set-up leaves them,
// block by block in block-number order, then the run conditions.
std::uint64_t deck_digest(const geoms::Table& t, const vorix::Conditions& c) {
  Fnv1a h;
  const auto number = [&h](double v) { h.add_u64(std::bit_cast<std::uint64_t>(v)); };
  const auto whole = [&h](long long v) { h.add_u64(static_cast<std::uint64_t>(v)); };
  const auto word = [&h](const funcs::Word& w) {
    const std::string_view s = w.trimmed();
    h.add_u64(s.size());
    h.add(s);
  };
  whole(t.nblk);
  for (int j = 1; j <= t.nblk; ++j) {
    const auto b = static_cast<std::size_t>(j);
    word(t.gtype[b]);
    word(t.ptype[b]);
    whole(t.icnctm[b]);
    whole(t.icnctp[b]);
    for (const double v : {t.radius[b], t.radius1[b], t.radius2[b], t.ahalf[b], t.xlngt[b]})
      number(v);
  }
  number(t.len_ref);
  number(t.area_ref);
  for (const double v : c.cg) number(v);
  for (int j = 1; j <= t.nblk; ++j) whole(c.nsmpb[static_cast<std::size_t>(j)]);
  whole(c.ntrial);
  whole(c.interval);
  for (const double v : {c.pitch_deg, c.yaw_deg, c.mach, c.gamma}) number(v);
  return h.value();
}

}  // namespace

Body read_body(const std::string& text, const std::string& source, const io::Warnings& warn,
               bool deck_mach) {
  Body b;
  std::istringstream in(text);
  io::Deck deck(in, source);
  b.table = geoms::set_up_quietly(deck, warn);
  // The run conditions warn only of the Mach number, which the command line may replace; Cp0 is
  // taken per case.
  b.cond = vorix::read_conditions(deck, b.table.nblk, deck_mach ? warn : io::Warnings{warn.program},
                                  false);
  b.digest = deck_digest(b.table, b.cond);
  return b;
}

DeckWarned::DeckWarned(std::vector<std::string> warnings)
    : io::InputError(warnings.empty() ? std::string("the deck warns") : warnings.front()),
      warnings_(std::move(warnings)) {}

std::vector<std::string> DeckWarned::lines() const {
  std::vector<std::string> l = warnings_;
  const std::string advice =
      l.size() == 1 ? " (refused: vorix-db stops at a deck warning; --allow-warnings runs the "
                      "deck as it reads)"
                    : " (refused: vorix-db stops at deck warnings, " + std::to_string(l.size()) +
                          " here; --allow-warnings runs the deck as it reads)";
  if (l.empty()) l.push_back("the deck warns");
  l.back() += advice;
  return l;
}

}  // namespace db
