// The player's decoder: one .qib file, whole, into memory.
//
// The same procedure as the library's decoder, with the differences a
// player needs: the window and scale are computed in 32-bit arithmetic,
// residuals missing at the end of a short payload are read as 0, rows that
// never reach the output are not unpacked, and every failure (open, read,
// unpack, sizes beyond this machine's memory, transform work out of all
// proportion to the output, no channels, rate 0, memory or a thread refused
// on the way) comes back as an error instead of a report. Only regular
// files are read, and no further than their length when opened. Nothing is
// printed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

#include "base/result.h"
#include "lib/qib_format.h"

namespace qib {

// One decoded file, moved whole from a loader thread to the GUI thread.
struct DecodedAudio {
    std::vector<float> samples;  // interleaved, clamped to [-1, 1]
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    QibMetadata meta;
};

// Decodes the file at `path` on the calling thread, spreading the per-row
// work over the worker pool. Thread-safe: loader threads may run it at once.
// A result always has channels >= 1 and sample_rate >= 1. A FIFO, a device,
// a socket or a folder is refused at once, without waiting. A stop
// requested through `stop` ends the decode within a batch with stopped, its
// memory given back. Each batch of output decoded adds one to
// `*batches_decoded`, where given. Fails as loading and decoding a record do,
// or with out_of_memory or thread_refused.
Result<DecodedAudio> decode_file(const std::filesystem::path& path, std::stop_token stop = {},
                                 std::atomic<std::uint64_t>* batches_decoded = nullptr);

}  // namespace qib
