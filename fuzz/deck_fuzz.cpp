// The deck reader on arbitrary input. The first line of the input is a program of requests, one
// byte each; the rest is the deck. The program runs over and over until the reader throws
// DeckError. Only DeckError may leave the reader, and its results must keep their promises: a
// text has exactly its length, every request consumes at least one line, a message names the end
// of file or a conversion error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "io/deck.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "deck_fuzz: %s\n", what);
    std::abort();
  }
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The program's bytes, read cyclically; a byte after an operation gives its argument.
class Program {
 public:
  explicit Program(std::string_view p) : p_(p.empty() ? std::string_view("\1") : p) {}
  std::uint8_t next() {
    const auto b = static_cast<std::uint8_t>(p_[at_]);
    at_ = (at_ + 1) % p_.size();
    return b;
  }

 private:
  std::string_view p_;
  std::size_t at_ = 0;
};

// A text length from one byte: mostly short, sometimes zero or negative.
int text_len(std::uint8_t b) { return static_cast<int>(static_cast<std::int8_t>(b)); }

void one_request(io::Deck& deck, Program& prog) {
  const std::uint8_t op = prog.next();
  switch (op % 6) {
    case 0:
      deck.skip("a comment line");
      return;
    case 1:
      deck.read_int("an integer");
      return;
    case 2:
      deck.read_double("a real");
      return;
    case 3: {
      const int len = text_len(prog.next());
      const std::string s = deck.read_text("a text", len);
      check(s.size() == static_cast<std::size_t>(len < 0 ? 0 : len), "text of the wrong length");
      return;
    }
    default: {
      // Up to four items of mixed kinds in one request.
      int ints[4] = {};
      double reals[4] = {};
      std::string texts[4];
      int lens[4] = {};
      const int n = 1 + (op >> 4) % 4;
      io::Item items[4] = {io::item(ints[0]), io::item(ints[1]), io::item(ints[2]),
                           io::item(ints[3])};
      for (int k = 0; k < n; ++k) {
        const std::uint8_t kind = prog.next();
        if (kind % 3 == 1) items[k] = io::item(reals[k]);
        if (kind % 3 == 2) {
          lens[k] = text_len(prog.next());
          items[k] = io::item(texts[k], lens[k]);
        }
      }
      switch (n) {
        case 1:
          deck.read("one item", {items[0]});
          break;
        case 2:
          deck.read("two items", {items[0], items[1]});
          break;
        case 3:
          deck.read("three items", {items[0], items[1], items[2]});
          break;
        default:
          deck.read("four items", {items[0], items[1], items[2], items[3]});
          break;
      }
      for (int k = 0; k < n; ++k)
        if (items[k].kind == io::Item::text)
          check(texts[k].size() == static_cast<std::size_t>(lens[k] < 0 ? 0 : lens[k]),
                "text item of the wrong length");
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = all.find('\n');
  Program prog(all.substr(0, eol));
  std::istringstream in(eol == std::string_view::npos ? std::string()
                                                      : std::string(all.substr(eol + 1)));
  io::Deck deck(in);
  // Every request consumes a line or throws, so the deck's end is reached within as many requests
  // as it has lines.
  for (std::size_t k = 0; k <= size + 1; ++k) {
    const int before = deck.line_number();
    try {
      one_request(deck, prog);
    } catch (const io::DeckError& e) {
      const std::string_view m = e.what();
      check(starts_with(m, "end of file on standard input after line ") ||
                starts_with(m, "conversion error on standard input at line "),
            "DeckError with an unexpected message");
      check(m.find('\n') == std::string_view::npos, "DeckError message of more than one line");
      return 0;
    }
    check(deck.line_number() > before, "a request consumed no line");
  }
  check(false, "the deck never ended");
  return 0;
}
