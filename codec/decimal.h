// Unsigned decimal numbers as the command line and the input's tags write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qib {

// "+"? digits, at most 4294967295; anything else is no number.
std::optional<std::uint32_t> parse_u32_decimal(const std::string& text);

}  // namespace qib
