// Shortening a line of text to a width by searching over its character
// starts, measuring only a start of the text about twice what shows.
#include "player/view/line_fit.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qib {

namespace {

// The first look at a text; texts this long or shorter are measured whole,
// once, as before any search.
constexpr std::size_t kFirstLookBytes = 256;
constexpr std::string_view kDots = "...";

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Parts read as one text, without joining them.
class JoinedText {
public:
    explicit JoinedText(std::span<const std::string_view> parts) : parts_(parts) {
        for (std::string_view part : parts_) size_ += part.size();
    }

    std::size_t size() const { return size_; }

    char at(std::size_t i) const {
        for (std::string_view part : parts_) {
            if (i < part.size()) return part[i];
            i -= part.size();
        }
        return '\0';
    }

    // Appends bytes [from, to) to `out`.
    void append(std::string& out, std::size_t from, std::size_t to) const {
        std::size_t offset = 0;
        for (std::string_view part : parts_) {
            const std::size_t begin = std::max(from, offset);
            const std::size_t end = std::min(to, offset + part.size());
            if (begin < end) out.append(part.substr(begin - offset, end - begin));
            offset += part.size();
        }
    }

    // The character start at or before `i` (0 when there is none); the
    // text's end is one.
    std::size_t start_at_or_before(std::size_t i) const {
        while (i > 0 && i < size_ && is_continuation_byte(at(i))) --i;
        return i;
    }

    // Where the third character from the end starts; 0 in a text of fewer.
    std::size_t last_three_start() const {
        std::size_t i = size_;
        int found = 0;
        while (i > 0 && found < 3) {
            --i;
            if (!is_continuation_byte(at(i))) ++found;
        }
        return found == 3 ? i : 0;
    }

private:
    std::span<const std::string_view> parts_;
    std::size_t size_ = 0;
};

struct Head {
    std::string text;
    bool wider = false;  // than the budget; else it is the whole text
};

// The text's start, from kFirstLookBytes on and doubled, until it is wider
// than `budget` or the whole text.
Head measured_head(const JoinedText& text, float budget, const TextWidth& width) {
    Head head;
    for (std::size_t look = kFirstLookBytes;; look *= 2) {
        const bool whole = look >= text.size();
        const std::size_t end = whole ? text.size() : text.start_at_or_before(look);
        text.append(head.text, head.text.size(), end);
        head.wider = width(head.text) > budget;
        if (head.wider || whole) return head;
    }
}

// Whether the first `kept` bytes of `text` with "..." after them fit.
bool fits_with_dots(std::string_view text, std::size_t kept, float budget, const TextWidth& width) {
    std::string shown(text.substr(0, kept));
    shown += kDots;
    return width(shown) <= budget;
}

// The longest start of `text` no longer than `last` bytes, cut before a
// character, that fits `budget` with "..." after it; 0 when none does.
// Within a line, a longer start is never narrower, and a start ending in
// a line break is never narrower than one ending in an earlier one: so the
// search halves first over the lines, then within the line found.
std::size_t longest_fitting_start(std::string_view text, std::size_t last, float budget, const TextWidth& width) {
    const auto fits = [&](std::size_t kept) { return fits_with_dots(text, kept, budget, width); };
    if (!fits(0)) return 0;
    std::vector<std::size_t> line_starts{0};
    for (std::size_t i = 0; i < last; ++i) {
        if (text[i] == '\n') line_starts.push_back(i + 1);
    }
    std::size_t first_line = 0;  // the last line whose start fits
    std::size_t last_line = line_starts.size() - 1;
    while (first_line < last_line) {
        const std::size_t mid = first_line + (last_line - first_line + 1) / 2;
        if (fits(line_starts[mid])) {
            first_line = mid;
        } else {
            last_line = mid - 1;
        }
    }
    // `lo` fits; no character start after `hi` does.
    std::size_t lo = line_starts[first_line];
    std::size_t hi = first_line + 1 < line_starts.size() ? line_starts[first_line + 1] - 1 : last;
    const auto is_start = [&](std::size_t i) { return i >= text.size() || !is_continuation_byte(text[i]); };
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo + 1) / 2;
        while (mid > lo && !is_start(mid)) --mid;
        if (mid == lo) {
            mid = lo + 1;  // no start in (lo, middle]: try the next one after lo
            while (mid <= hi && !is_start(mid)) ++mid;
            if (mid > hi) break;
        }
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

}  // namespace

std::string shorten_to_budget(std::span<const std::string_view> parts, float budget, const TextWidth& width) {
    const JoinedText text(parts);
    Head head = measured_head(text, budget, width);
    if (!head.wider || text.size() < kShortenFloorBytes) return std::move(head.text);
    // No start longer than the head fits, as the head alone does not.
    const std::size_t last = std::min(text.last_three_start(), head.text.size());
    std::string shown = head.text.substr(0, longest_fitting_start(head.text, last, budget, width));
    shown += kDots;
    return shown;
}

std::string shorten_to_budget(std::string_view text, float budget, const TextWidth& width) {
    const std::array<std::string_view, 1> parts{text};
    return shorten_to_budget(parts, budget, width);
}

std::string line_head(std::span<const std::string_view> parts, float budget, const TextWidth& width) {
    return measured_head(JoinedText(parts), budget, width).text;
}

}  // namespace qib
