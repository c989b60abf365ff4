// The ten equaliser gains in dB, shared between the GUI thread (which writes
// them) and every playing source (which reads them on the audio thread).
// Each is one atomic cell holding a float's bits, read and written relaxed
// and without a lock: a reader may see some bands new and others old.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qib {

inline constexpr std::size_t kEqBands = 10;

struct EqGains {
    std::array<std::atomic<std::uint32_t>, kEqBands> cells{};  // all 0.0f

    // Band `band` in dB; 0.0 for a band past the last.
    float get(std::size_t band) const {
        if (band >= kEqBands) return 0.0f;
        return std::bit_cast<float>(cells[band].load(std::memory_order_relaxed));
    }
    // Ignored for a band past the last.
    void set(std::size_t band, float db) {
        if (band >= kEqBands) return;
        cells[band].store(std::bit_cast<std::uint32_t>(db), std::memory_order_relaxed);
    }
};

using SharedGains = std::shared_ptr<EqGains>;

}  // namespace qib
