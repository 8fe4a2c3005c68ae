// The whole set-up on arbitrary deck text: geometry input, stage pass, reference values, geometry
// summary, run conditions and their report, with the console and the warnings held in strings.
// A deck may fail only with DeckError, InputError or Rejected; anything else escaping is a bug,
// and so is every crash, sanitizer report, hang or runaway allocation, and a set-up that goes
// through with a parameter range that is reversed or not a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "geometry/geoms.h"
#include "io/console.h"
#include "io/deck.h"
#include "io/errors.h"
#include "io/warnings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "setup_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program runs with subnormals flushed to zero; so does every input here.
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One console for every input: its megabyte buffer is made once.
  static std::string text;
  static report::Output out;
  out.capture(&text, "standard output");
  text.clear();
  io::Console con(out);

  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  io::Deck deck(in);
  geoms::Table t;
  std::ostringstream warnings;
  const io::Warnings warn{"vorix", &warnings};
  bool finished = false;
  try {
    geoms::set_geom_params(deck, con, t, warn);
    // A set-up that is not refused gives every block ranges that are numbers and not reversed
    // (a reversed one has a negative area), and the run a finite maximum pressure coefficient.
    for (int b = 1; b <= t.nblk; ++b)
      check(t.v1min[b] <= t.v1max[b] && t.v2min[b] <= t.v2max[b],
            "a parameter range that is reversed or not a number");
    const vorix::Conditions c = vorix::read_conditions(deck, t.nblk, warn);
    check(std::isfinite(c.cp0), "a maximum pressure coefficient that is not a number");
    driver::print_conditions(con, c, t.nblk);
    finished = true;
  } catch (const io::DeckError&) {
  } catch (const io::InputError&) {
  } catch (const geoms::Rejected&) {
  }
  out.flush();
  check(text.empty() || text.back() == '\n', "the console ends inside a line");
  if (finished)
    check(text.find("  Interval for output:") != std::string::npos,
          "a finished set-up without its run-condition report");
  // Every warning is one line of its own.
  std::istringstream lines(warnings.str());
  for (std::string line; std::getline(lines, line);)
    check(line.rfind("vorix: warning: ", 0) == 0, "a warning line without its prefix");
  return 0;
}
