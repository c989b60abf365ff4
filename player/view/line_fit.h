// Fitting a line of text into a width, for texts of any length: the row
// texts of the playlist and the track line. What is read and measured of a
// text stays in proportion to what of it can show, so a title of a
// megabyte costs a frame no more than a title of a line.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qib {

inline constexpr std::size_t kShortenFloorBytes = 4;

// Laid-out width of a text in some font. Everything below relies on how
// text is laid out: a line is as wide as its characters' advances added up
// from its start (none is negative), a line break ('\n') starts a new line,
// and a text is as wide as its widest line. Cutting a text short never
// makes it wider, so a start of a text wider than a budget tells that the
// whole text is.
using TextWidth = std::function<float(std::string_view)>;

// The text made of `parts` one after another, as shown in `budget`:
// unchanged when it fits; otherwise its end gives way to "...", first its
// last three characters, then one more character a pass, until the whole
// shown text fits or is shorter than 4 bytes. A text stopped by that floor
// may still be too wide. The cut is found by halving, not pass by pass,
// with the same result; only the start of the text that is needed is read
// and joined.
std::string shorten_to_budget(std::span<const std::string_view> parts, float budget, const TextWidth& width);
std::string shorten_to_budget(std::string_view text, float budget, const TextWidth& width);

// All that a line cut at its end needs of the text `parts` make: the whole
// text when it is no wider than `budget`, else a start of it (256 bytes or
// more, doubled until it is) that is already wider than `budget`. Cut
// between characters.
std::string line_head(std::span<const std::string_view> parts, float budget, const TextWidth& width);

}  // namespace qib
