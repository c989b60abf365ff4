/*
 * Slider writes are clamped to -12..12 dB, so 20 stores 12; flattening writes 0 dB to each band.
 */
#include "player/engine/eq_bands.h"

#include <algorithm>

namespace qib {

void set_eq_band(EqGains& gains, std::size_t band, float db) {
    gains.set(band, std::clamp(db, kEqMinDb, kEqMaxDb));
}

void flatten_eq(EqGains& gains) {
    for (std::size_t band = 0; band < kEqBands; ++band) gains.set(band, 0.0f);
}

}  // namespace qib
