#include "player/engine/m3u.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/input_file.h"
#include "platform/path_limit.h"
#include "platform/paths.h"
#include "platform/wide_text.h"
#include "base/utf8.h"

namespace qib {

namespace {

template <typename Char>
Char ascii_lower(Char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Lower-cased by ASCII only: no other character's full lower-case mapping
// yields the letters of "m3u" or "m3u8", so the outcome is that of the full
// Unicode mapping.
template <typename Char>
bool equals_lowercased(std::basic_string_view<Char> text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != static_cast<Char>(lower[i])) return false;
    }
    return true;
}

void append_without_line_breaks(std::string& out, const std::string& text) {
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
}

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;  // one past the last character that is not white space
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        const std::size_t length = decode_utf8(text, i, c);
        if (length == 0) return text;  // only valid UTF-8 is trimmed
        if (!is_unicode_white_space(c)) {
            if (first == text.size()) first = i;
            last = i + length;
        }
        i += length;
    }
    return first < last ? text.substr(first, last - first) : std::string_view();
}

// A path's native form: bytes on POSIX, UTF-16 on Windows (where an
// unpaired surrogate is the part that is not Unicode).
[[maybe_unused]] std::string utf8_lossy(const std::string& native) { return replace_invalid_utf8(native); }
[[maybe_unused]] std::string utf8_lossy(const std::wstring& native) { return utf8_from_wide_lossy(native); }

// Lines of a playlist file, read no further than the length it had when
// reading began. A line longer than any path is passed over without being
// kept: it names no file, and a file of one endless line must not fill the
// memory.
class M3uLineReader {
public:
    explicit M3uLineReader(std::FILE* file) : file_(file), buffer_(8192), longest_(longest_path_utf8_bytes()) {
        unread_ = opened_file_length(file).value_or(std::numeric_limits<std::uint64_t>::max());
    }

    // The next line of at most `longest_` bytes, without its line end; false
    // at the end of the file and at the first read error, whose partial line
    // is dropped.
    bool next(std::string& line);

private:
    // More of the file into the buffer; false at its end or on an error.
    bool refill();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t longest_;
    std::uint64_t unread_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

bool M3uLineReader::refill() {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), unread_));
    const std::size_t got = want == 0 ? 0 : std::fread(buffer_.data(), 1, want, file_);
    // A failing disk would repeat its error here for ever: stop at the
    // first one.
    if (got == 0 && std::ferror(file_)) failed_ = true;
    unread_ -= got;
    start_ = 0;
    end_ = got;
    return got > 0;
}

bool M3uLineReader::next(std::string& line) {
    line.clear();
    bool any = false;       // bytes of a line have been seen
    bool too_long = false;  // the line is past `longest_`, its carriage return aside
    while (true) {
        if (start_ == end_ && !refill()) return any && !failed_ && !too_long && line.size() <= longest_;
        any = true;
        const char* begin = buffer_.data() + start_;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        const std::size_t length = feed == nullptr ? end_ - start_ : static_cast<std::size_t>(feed - begin);
        if (!too_long && line.size() + length <= longest_ + 1) {
            line.append(begin, length);
        } else {
            too_long = true;
            line.clear();
        }
        if (feed == nullptr) {
            start_ = end_;
            continue;
        }
        start_ += length + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!too_long && line.size() <= longest_) return true;
        line.clear();
        any = false;
        too_long = false;
    }
}

// The path a line names, or nothing for a comment and for a line that is not
// UTF-8; empty and blank lines give the empty path, which names nothing.
std::optional<std::filesystem::path> m3u_line_path(std::string_view line) {
    if (!line.empty() && line.front() == '#') return std::nullopt;
    if (!is_valid_utf8(line)) return std::nullopt;
    return path_from_utf8(std::string(trim_unicode_white_space(line)));
}

// The two lines of `track`, unless its path holds a line feed or a carriage
// return: no line can hold such a path, and written as it stands it would
// read back as other paths, of files never added. A line break in a tag
// would start a line of its own as well, which reading takes for a path; it
// becomes a blank.
void append_m3u_entry(std::string& out, const Track& track) {
    const std::string path = path_to_utf8_lossy(track.path);
    if (path.find_first_of("\r\n") != std::string::npos) return;
    out += "#EXTINF:" + std::to_string(track.duration_secs) + ",";
    append_without_line_breaks(out, track.artist);
    out += " - ";
    append_without_line_breaks(out, track.title);
    out += "\n" + path + "\n";
}

}  // namespace

bool is_playlist_path(const std::filesystem::path& path) {
    using Char = std::filesystem::path::value_type;
    const std::filesystem::path extension = path.extension();  // with its dot, or empty
    const std::basic_string_view<Char> text(extension.native());
    return equals_lowercased(text, ".m3u") || equals_lowercased(text, ".m3u8");
}

std::optional<std::vector<Track>> read_m3u_entries(std::FILE* file, const std::function<bool()>& stopped,
                                                   const std::function<std::size_t()>& room) {
    // Gathered in blocks and joined once at the end: a vector that doubles
    // would hold up to twice the entries' memory, and move them all at every
    // doubling. A block is larger than the C library's largest threshold for
    // allocating from the system directly (32 MiB with glibc), so each goes
    // back to the system as soon as it has been joined; only the pages
    // filled are ever resident.
    constexpr std::size_t kBlock = (48 << 20) / sizeof(Track);
    std::vector<std::vector<Track>> blocks;
    std::size_t count = 0;
    M3uLineReader reader(file);
    std::string line;
    while (reader.next(line)) {
        if (stopped && stopped()) return std::nullopt;
        std::optional<std::filesystem::path> path = m3u_line_path(line);
        if (!path || !file_system_has_entry(*path)) continue;
        if (blocks.empty() || blocks.back().size() == kBlock) blocks.emplace_back().reserve(kBlock);
        blocks.back().push_back(new_track(std::move(*path)));
        ++count;
    }
    std::vector<Track> tracks;
    if (count == 0) return tracks;
    const std::size_t places = room ? room() : 0;
    tracks.reserve(places + count);
    tracks.resize(places);
    for (std::vector<Track>& block : blocks) {
        std::move(block.begin(), block.end(), std::back_inserter(tracks));
        block = std::vector<Track>();  // freed as the joined list grows
    }
    return tracks;
}

bool file_system_has_entry(const std::filesystem::path& path) {
    // The system call would stop at a NUL and find another file.
    if (path.native().find(std::filesystem::path::value_type{0}) != std::filesystem::path::string_type::npos) {
        return false;
    }
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string m3u_text(const std::vector<Track>& tracks) {
    std::string out(kM3uHeader);
    append_m3u_lines(out, tracks);
    return out;
}

void append_m3u_lines(std::string& out, const std::vector<Track>& tracks) {
    for (const Track& track : tracks) append_m3u_entry(out, track);
}

}  // namespace qib
