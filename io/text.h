// Texts for messages: a value as it reads back, a text shown on one line, and the nearest of
// named words for a "did you mean".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace io {

/// A value for a message: the shortest text that reads back as `v`, or `digits` significant
/// digits when `digits` is above 0.
std::string show(double v, int digits = 0);

/// `s` as a message shows it on one line: control characters as \t, \n, \r or \xNN (C1 ones as
/// \uNNNN), characters that are invisible or reorder the text (a byte order mark, zero-width and
/// direction marks) as \uNNNN, and bytes that are not UTF-8 as \xNN; everything else as it is.
std::string escaped(std::string_view s);

/// Edit distance with letter case ignored: insertions, deletions, substitutions and swaps of two
/// neighbouring letters each count 1.
int distance(std::string_view a, std::string_view b);

/// The word of `named` nearest to `w` by distance() (the first of equally near ones) and its
/// distance, for a message's "did you mean"; an empty word and the largest int for no words.
std::pair<std::string_view, int> nearest(std::string_view w,
                                         std::span<const std::string_view> named);

}  // namespace io
