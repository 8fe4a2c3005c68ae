// The body of a vorix-db run: the deck read silently, its digest, and the refusal of a deck that
// warns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aero/conditions.h"
#include "geometry/geoms.h"
#include "io/errors.h"
#include "io/warnings.h"

namespace db {

/// The deck, read silently: its block table after the geometry set-up and its run conditions.
struct Body {
  geoms::Table table;
  vorix::Conditions cond;
  /// 64-bit digest of what the deck says: every value the reader takes from it (words, block
  /// numbers, dimensions, reference values, centre of gravity, sample counts, trials, attitude,
  /// stream), as the set-up leaves them; not its comments, its layout nor the text after the
  /// values on a line, which the reader passes over.
  std::uint64_t digest = 0;
};

/// Reads the deck text with the reader and the geometry set-up of vorix, the console going
/// nowhere and the warnings to `warn` (those of the deck's Mach number only when `deck_mach` says
/// that the deck's value is used). Throws io::DeckError, io::InputError and geoms::Rejected as
/// vorix meets them; `source` names the deck in messages.
Body read_body(const std::string& text, const std::string& source, const io::Warnings& warn = {},
               bool deck_mach = true);

/// A deck that warns, refused: vorix-db runs such a deck only with --allow-warnings. Holds the
/// warnings' texts in the order they came; what() is the first.
class DeckWarned : public io::InputError {
 public:
  explicit DeckWarned(std::vector<std::string> warnings);
  /// The lines of the refusal: one per warning, the last with the advice.
  std::vector<std::string> lines() const;

 private:
  std::vector<std::string> warnings_;
};

}  // namespace db
