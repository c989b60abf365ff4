// The sink table and the audio thread's mixing of it.
#include "player/engine/sink_slots.h"

#include <algorithm>

namespace qib {

// Resets every field the audio thread used, then publishes kFree with release order last, so an
// owner that later acquires kFree sees the slot already emptied.
void SinkSlot::clear() {
    source.reset();
    converter.reset();
    source_block = {};
    device_block = {};
    source_ended = false;
    paused.store(false, std::memory_order_relaxed);
    stopped.store(false, std::memory_order_relaxed);
    finished.store(false, std::memory_order_relaxed);
    state.store(kFree, std::memory_order_release);
}

SinkSlots::SinkSlots(AudioFormat device_format)
    : device(device_format), chunk_frames(std::max<std::size_t>(1, device_format.sample_rate / kChunksPerSecond)) {}

SinkSlots::~SinkSlots() {
    for (SinkSlot& slot : slots) slot.clear();
}

namespace {

// Adds the next `frames` device frames of `slot` into `out`. Runs on the
// audio thread.
void mix_slot(SinkSlot& slot, const SinkSlots& table, float* out, std::size_t frames) {
    // `wanted` counts interleaved samples, not frames: 240 frames of stereo is 480.
    const std::size_t wanted = frames * table.device.channels;
    float* block = slot.device_block.data();
    std::size_t got = 0;
    if (!slot.converter) {
        got = slot.source->read(std::span<float>(block, wanted));
        if (got < wanted) slot.source_ended = true;
    } else {
        AudioConverter& converter = *slot.converter;
        // Feeds whole source blocks until the converter holds a chunk; at the source's end, flush
        // lets it give out what it still holds.
        while (!slot.source_ended && converter.available() < wanted) {
            const std::size_t read = slot.source->read(slot.source_block);
            converter.put(std::span<const float>(slot.source_block.data(), read));
            if (read < slot.source_block.size()) {
                slot.source_ended = true;
                converter.flush();
            }
        }
        got = converter.get(std::span<float>(block, wanted));
    }
    for (std::size_t i = 0; i < got; ++i) out[i] += block[i];
    // A slot finishes only once the source has ended and nothing converted remains, so the last
    // converted output is still mixed.
    const bool drained = !slot.converter || slot.converter->available() == 0;
    if (slot.source_ended && drained) slot.finished.store(true, std::memory_order_release);
}

}  // namespace

void mix_sinks(SinkSlots& table, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t channels = table.device.channels;
    const std::size_t total_frames = out.size() / channels;
    // Slots are mixed chunk by chunk so that pause and stop take effect within one chunk rather
    // than once per callback.
    for (std::size_t done = 0; done < total_frames;) {
        const std::size_t frames = std::min(table.chunk_frames, total_frames - done);
        float* chunk = out.data() + done * channels;
        for (SinkSlot& slot : table.slots) {
            const int state = slot.state.load(std::memory_order_acquire);
            // The audio thread only acknowledges a released slot here; freeing it is left to
            // free_reclaimed on the owner's thread.
            if (state == kReleased) {
                slot.state.store(kReclaim, std::memory_order_release);
                continue;
            }
            if (state != kPlaying || slot.finished.load(std::memory_order_relaxed)) continue;
            // A stopped slot is marked finished without mixing, so its output ends at this chunk.
            if (slot.stopped.load(std::memory_order_relaxed)) {
                slot.finished.store(true, std::memory_order_release);
                continue;
            }
            if (slot.paused.load(std::memory_order_relaxed)) continue;
            mix_slot(slot, table, chunk, frames);
        }
        done += frames;
    }
}

void free_reclaimed(SinkSlots& table) {
    for (SinkSlot& slot : table.slots) {
        if (slot.state.load(std::memory_order_acquire) == kReclaim) slot.clear();
    }
}

void close_sink_slots(SinkSlots& table) {
    table.closed.store(true, std::memory_order_release);
    free_reclaimed(table);
}

}  // namespace qib
