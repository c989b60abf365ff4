// The equaliser panel's changes to the shared gains, apart from drawing: a
// band is written only when its slider moved, and "FLAT / RESET" writes 0 dB
// to every band.
#pragma once

#include <array>
#include <cstddef>

#include "player/engine/eq_gains.h"

namespace qib {

inline constexpr float kEqMinDb = -12.0f;
inline constexpr float kEqMaxDb = 12.0f;

// Captions under the sliders, band 0 (60 Hz) first.
inline constexpr std::array<const char*, kEqBands> kEqBandNames = {
    "60", "170", "310", "600", "1k", "3k", "6k", "12k", "14k", "16k"};

// Stores a slider's new value for `band`, clamped to the range.
void set_eq_band(EqGains& gains, std::size_t band, float db);

// Sets every band to 0 dB, band 0 first.
void flatten_eq(EqGains& gains);

}  // namespace qib
