// The table of sinks a playback stream mixes: a fixed number of slots shared
// by the owner's thread, which fills, publishes and frees them, and the
// audio thread, which plays them and hands dropped ones back. The audio
// thread takes no lock, allocates nothing and frees nothing here.
//
// A slot's life: free -> empty (a sink holds it) -> playing (its source is
// published) -> released (the sink was dropped) -> reclaim (the audio
// thread let go) -> free (the owner freed the source). A sink dropped while
// empty, or once no audio thread runs, frees its slot at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/audio_converter.h"
#include "platform/audio_output.h"
#include "player/engine/audio_mixer.h"

namespace qib {

inline constexpr std::size_t kMaxSinks = 16;
// The sinks' controls are read between chunks of this much audio.
inline constexpr std::uint32_t kChunksPerSecond = 200;  // 5 ms

enum SlotState : int {
    kFree,      // unused
    kEmpty,     // held by a sink without a source: plays nothing
    kPlaying,   // published to the audio thread
    kReleased,  // the sink was dropped; the audio thread still may hold it
    kReclaim,   // the audio thread let go; the owner frees it
};

struct SinkSlot {
    std::atomic<int> state{kFree};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};

    // Written by the owner before publishing, then the audio thread's alone
    // until it hands the slot back.
    std::unique_ptr<SampleSource> source;
    std::optional<AudioConverter> converter;  // none when the formats match
    std::vector<float> source_block;          // one read of the source
    std::vector<float> device_block;          // one chunk for the device
    std::size_t source_block_frames = 0;
    bool source_ended = false;

    // Owner's thread, with the audio thread out of the slot.
    void clear();
};

struct SinkSlots {
    // Mixing for a device of `device` format, a chunk at a time.
    explicit SinkSlots(AudioFormat device);
    ~SinkSlots();
    SinkSlots(const SinkSlots&) = delete;
    SinkSlots& operator=(const SinkSlots&) = delete;

    AudioFormat device;
    std::size_t chunk_frames = 0;
    std::atomic<bool> closed{false};  // no audio thread runs any more
    std::array<SinkSlot, kMaxSinks> slots;
};

// The audio thread's part: fills `out` (interleaved, the device's channel
// count wide) with the sum of every playing, unpaused slot, reading the
// controls between chunks, and hands released slots back.
void mix_sinks(SinkSlots& table, std::span<float> out);

// Once the audio thread has ended for good: dropped sinks free their slots
// at once from now on, and the slots it handed back are freed.
void close_sink_slots(SinkSlots& table);

// Frees the slots the audio thread handed back. Owner's thread.
void free_reclaimed(SinkSlots& table);

}  // namespace qib
