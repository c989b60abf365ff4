/*
 * Parses an optional "+" followed by at least one digit into a 32-bit value.
 */
#include "codec/decimal.h"

namespace qib {

std::optional<std::uint32_t> parse_u32_decimal(const std::string& text) {
    std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit in 64 bits, so "4294967296" is refused before any wrap.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace qib
