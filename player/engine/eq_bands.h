// The equaliser's ten bands, and the panel's changes to the shared gains
// apart from drawing: a band is written only when its slider moved, and
// "FLAT / RESET" writes 0 dB to every band.
#pragma once

#include <array>
#include <cstddef>

#include "player/engine/eq_gains.h"

namespace qib {

inline constexpr float kEqMinDb = -12.0f;
inline constexpr float kEqMaxDb = 12.0f;

struct EqBand {
    float frequency;      // centre, Hz
    const char* caption;  // under the band's slider
};

// Band 0 (60 Hz) first.
inline constexpr std::array<EqBand, kEqBands> EQ_BANDS = {{{60.0f, "60"},
                                                          {170.0f, "170"},
                                                          {310.0f, "310"},
                                                          {600.0f, "600"},
                                                          {1000.0f, "1k"},
                                                          {3000.0f, "3k"},
                                                          {6000.0f, "6k"},
                                                          {12000.0f, "12k"},
                                                          {14000.0f, "14k"},
                                                          {16000.0f, "16k"}}};

// The centre frequencies alone, in band order, as the filters take them.
inline constexpr std::array<float, kEqBands> EQ_FREQUENCIES = [] {
    std::array<float, kEqBands> frequencies{};
    for (std::size_t band = 0; band < kEqBands; ++band) frequencies[band] = EQ_BANDS[band].frequency;
    return frequencies;
}();

// Stores a slider's new value for `band`, clamped to the range.
void set_eq_band(EqGains& gains, std::size_t band, float db);

// Sets every band to 0 dB, band 0 first.
void flatten_eq(EqGains& gains);

}  // namespace qib
