// Console output shared by the qib_codec commands. Everything the program
// itself says goes to standard output as UTF-8 through `out`; a failed write
// or flush is an abnormal end. The expected failures of every command are
// worded here, in `console_text`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qib {

// Line-buffers stdout and prepares the platform console for UTF-8.
void init_console();

void out(std::string_view text);
void flush_out();
// Flush whose failure is ignored (the playback status line).
void flush_out_ignoring_errors();

// `piece` written `times` times in a row (rules of "═", progress cells).
std::string repeat_text(std::string_view piece, std::size_t times);

// Text from a file (tags) as it may be shown: every control character (C0,
// DEL, C1) and every bidirectional embedding, override or isolate (U+202A to
// U+202E, U+2066 to U+2069) becomes U+FFFD, so an escape sequence in a title
// cannot clear the screen or retitle the terminal, nor can reordering make it
// read as other text; all other text stays as it is. `utf8` is valid UTF-8.
std::string printable_text(std::string_view utf8);

void print_banner();
std::string format_size(std::uint64_t bytes);
void print_progress(std::string_view label, std::uint64_t current, std::uint64_t total,
                    std::chrono::steady_clock::time_point start);

// The pieces of the progress line, without the clock, for testing.
std::string format_progress(std::string_view label, std::uint64_t current, std::uint64_t total,
                            double elapsed_seconds);

// The commands, which word some failures differently.
enum class Command { encode, decode, play };

// What the console says when `command` ends with the expected failure
// `error`. Every kind not named here is a record that cannot be read or
// decoded here: "Invalid File".
std::string console_text(Command command, const Error& error);

// Writes `console_text` on a line of its own: a line left open by a stage's
// progress (" ➔ Buffering...") is ended first.
void print_failure(Command command, const Error& error);

}  // namespace qib
