// The deck reader of both programs: records read strictly forward, one per line, and the error of
// a deck that cannot be read.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace io {

/// The deck cannot be read: its end came too early, or a value does not have the form of its
/// item. The message is one line naming the problem, the deck line number and what was expected.
class DeckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One item of a read request.
struct Item {
  enum Kind { integer, real, text } kind;
  void* dest;   //!< int*, double* or std::string*
  int len = 0;  //!< text length; the text is stored blank-padded or cut to it
};
inline Item item(int& v) { return {Item::integer, &v, 0}; }
inline Item item(double& v) { return {Item::real, &v, 0}; }
inline Item item(std::string& s, int len) { return {Item::text, &s, len}; }

/// Reads the deck strictly forward, one record per line. A skip request consumes exactly the next
/// line. A read request starts on the next unread line, takes its values in order (passing over
/// lines that hold only blanks and continuing on later lines when a line runs out) and discards
/// the rest of the line that supplied its last value. `what` names the request in messages, and
/// `source` the input they are read from. A UTF-8 byte order mark before the first line, which
/// some editors save, is passed over.
class Deck {
 public:
  explicit Deck(std::istream& in, std::string source = "standard input")
      : in_(in), source_(std::move(source)) {}

  void skip(std::string_view what);
  void read(std::string_view what, std::initializer_list<Item> items);

  int read_int(std::string_view what);
  double read_double(std::string_view what);
  /// A text of `len` characters, blank-padded on the right.
  std::string read_text(std::string_view what, int len);

  /// Number of the last line consumed, counting from 1 (0 before any).
  int line_number() const { return lineno_; }

  /// Adds a remark to the message of every later conversion error: something seen earlier that
  /// may have put the records out of step (a word that reads no dimensions, no blocks declared).
  /// Such a deck holds lines the reader did not expect, so its end is never the cause.
  void note(std::string_view remark);

 private:
  bool next_line();
  [[noreturn]] void end_of_file(std::string_view what) const;
  [[noreturn]] void conversion_error(std::string_view what, Item::Kind kind, std::string_view value,
                                     bool out_of_range = false) const;
  std::istream& in_;
  std::string source_;
  std::string line_;
  int lineno_ = 0;
  std::string notes_;
};

}  // namespace io
