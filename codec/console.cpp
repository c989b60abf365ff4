/*
 * Sends all program output to stdout through `out`. `out` flushes whenever a line ends and records
 * in `line_open` whether the cursor is mid-line, so print_failure can start its message on a fresh
 * line after a progress bar. init_console must run before any output, because setvbuf applies only
 * to a stream not yet used. The rest formats what is shown: tag text with control and reordering
 * characters replaced, the banner, sizes, the carriage-return progress line, and the wording of
 * each expected failure.
 */
#include "codec/console.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codec/abnormal_end.h"
#include "platform/console_setup.h"

namespace qib {

namespace {

// Whether the last text written ends inside a line.
bool line_open = false;

[[noreturn]] void output_failed() {
    abnormal_end(std::string("cannot write to standard output: ") + std::strerror(errno));
}

std::string two_decimals(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

}  // namespace

std::string repeat_text(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

void init_console() {
    prepare_platform_console();
    // `out` flushes at every line end itself: text without a line end shows
    // when a later write ends the line. (Not _IOLBF: Microsoft's C runtime
    // treats it as full buffering.)
    static char buffer[1 << 16];
    // The buffer is static because stdio keeps using it after this function returns.
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void out(std::string_view text) {
    if (text.empty()) return;
    // ferror also catches an error left by an earlier buffered write.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
        output_failed();
    }
    line_open = text.back() != '\n';
    if (text.find('\n') != std::string_view::npos) flush_out();
}

void flush_out() {
    if (std::fflush(stdout) != 0) output_failed();
}

void flush_out_ignoring_errors() {
    std::fflush(stdout);
    // Clearing the error flag keeps this ignored failure from making the next `out` call, which
    // checks ferror, end the program.
    std::clearerr(stdout);
}

std::string printable_text(std::string_view utf8) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    // Past the end reads as 0xFF, which no UTF-8 text holds.
    const auto byte_at = [&](std::size_t i) -> unsigned char {
        // 0xFF fails every continuation test below, so a lead byte at the end of the text is
        // copied unchanged.
        return i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0xFF;
    };
    const auto within = [](unsigned char byte, unsigned char first, unsigned char last) {
        return byte >= first && byte <= last;
    };
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char byte = byte_at(i);
        if (byte < 0x20 || byte == 0x7F) {
            text += kReplacement;
        } else if (byte == 0xC2 && byte_at(i + 1) < 0xA0) {
            // U+0080 to U+009F: the only two-byte forms led by 0xC2 below 0xA0.
            text += kReplacement;
            // Skips the continuation byte just replaced; e.g. C2 85 (U+0085) becomes one U+FFFD.
            ++i;
        } else if (byte == 0xE2 && ((byte_at(i + 1) == 0x80 && within(byte_at(i + 2), 0xAA, 0xAE)) ||
                                    (byte_at(i + 1) == 0x81 && within(byte_at(i + 2), 0xA6, 0xA9)))) {
            // The bidirectional embeddings, overrides and isolates, U+202A to
            // U+202E and U+2066 to U+2069.
            text += kReplacement;
            // Skips both continuation bytes: E2 80 AE (U+202E) becomes one U+FFFD.
            i += 2;
        } else {
            text += utf8[i];
        }
    }
    return text;
}

void print_banner() {
    // Each "═" is three UTF-8 bytes but one column, so the edge is 59 columns wide, matching the
    // padded rows: 18 + 22 + 19 and 16 + 27 + 16.
    const std::string edge = repeat_text("═", 59);
    out("\n");
    out("╔" + edge + "╗\n");
    out("║" + std::string(18, ' ') + "QIB Audio Codec v1.0.0" + std::string(19, ' ') + "║\n");
    out("║" + std::string(16, ' ') + "Ostravel Spectral Transform" + std::string(16, ' ') + "║\n");
    out("╚" + edge + "╝\n");
    out("\n");
}

std::string format_size(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
    double x = static_cast<double>(bytes);
    if (bytes < 1024) return two_decimals(x) + " B";
    x /= 1024;
    std::size_t unit = 0;
    while (unit < 2 && x >= 1024) {
        x /= 1024;
        ++unit;
    }
    // Past 1024 GB the value is shown in TB, the largest unit: 1536 GB gives "1.50 TB", just as
    // 1536 bytes gives "1.50 KB".
    if (unit == 2 && x >= 1024) return two_decimals(x / 1024) + " TB";
    return two_decimals(x) + " " + kUnits[unit];
}

std::string format_progress(std::string_view label, std::uint64_t current, std::uint64_t total,
                            double elapsed_seconds) {
    const double cur = static_cast<double>(current);
    const double tot = static_cast<double>(total);
    const double percent = total == 0 ? 0.0 : cur / tot * 100.0;
    const double cells = percent / 100.0 * 30.0;
    // The 30-cell bar truncates: 45 of 100 gives 13.5 cells, so 13 full and 17 empty.
    const std::size_t filled = (cells > 0.0) ? static_cast<std::size_t>(cells) : 0;
    const double speed = elapsed_seconds > 0.0 ? cur / elapsed_seconds : 0.0;
    // ETA is the remaining count at the average speed so far: 45 of 100 after 9 s is 5 a second,
    // so 11 s.
    const double eta = speed > 0.0 ? (tot - cur) / speed : 0.0;

    // The leading carriage return lets each call overwrite the previous progress line.
    std::string line = "\r  ";
    line += label;
    if (label.size() < 10) line.append(10 - label.size(), ' ');
    line += " ▐";
    line += repeat_text("█", filled);
    line += repeat_text("░", filled < 30 ? 30 - filled : 0);
    line += "▌ ";
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%5.1f%%  ETA %.0fs", percent, eta);
    line += numbers;
    return line;
}

void print_progress(std::string_view label, std::uint64_t current, std::uint64_t total,
                    std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    const double seconds = static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
    out(format_progress(label, current, total, seconds));
    // The progress line has no line end, so `out` does not flush it by itself.
    flush_out();
}

std::string console_text(Command command, const Error& error) {
    switch (error.kind) {
        case ErrorKind::missing_argument:
            return command == Command::encode ? "Error: Input file missing.\n" : "Input needed\n";
        case ErrorKind::not_found: return command == Command::encode ? "✗ File not found\n" : "File not found\n";
        case ErrorKind::lossy_input:
            return "\n⛔ ERROR: Lossy format detected (." + error.detail + ")!\n" +
                   "   QIB is designed for lossless sources only.\n" + "   Please use WAV, FLAC or AIFF inputs.\n";
        case ErrorKind::unknown_format: return "✗ Format Error\n";
        case ErrorKind::no_samples: return "No samples.\n";
        default: return "Invalid File\n";
    }
}

void print_failure(Command command, const Error& error) {
    if (line_open) out("\n");
    out(console_text(command, error));
}

}  // namespace qib
