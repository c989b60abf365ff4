// The playback stream: one device stream whose callback mixes a fixed table
// of sink slots.
#include "player/engine/audio_mixer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <vector>

#include "platform/audio_converter.h"

namespace qib {

namespace {

constexpr std::size_t kMaxSinks = 16;
// The sinks' controls are read between chunks of this much audio.
constexpr std::uint32_t kChunksPerSecond = 200;  // 5 ms
// What the device is asked for when its driver cannot name a default.
constexpr AudioFormat kFallbackFormat{44100, 2};

enum SlotState : int {
    kFree,      // unused
    kEmpty,     // held by a sink without a source: plays nothing
    kPlaying,   // published to the audio thread
    kReleased,  // the sink was dropped; the audio thread still may hold it
    kReclaim,   // the audio thread let go; the owner frees it
};

std::size_t frames_for(std::size_t device_frames, std::uint32_t from_rate, std::uint32_t to_rate) {
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(device_frames) * from_rate + to_rate - 1) / to_rate);
}

}  // namespace

struct SinkSlot {
    std::atomic<int> state{kFree};
    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};

    // Written by the owner before publishing, then the audio thread's alone
    // until it hands the slot back.
    std::unique_ptr<SampleSource> source;
    std::optional<AudioConverter> converter;  // none when the formats match
    std::vector<float> source_block;       // one read of the source
    std::vector<float> device_block;       // one chunk for the device
    std::size_t source_block_frames = 0;
    bool source_ended = false;

    // Owner's thread, with the audio thread out of the slot.
    void clear() {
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
};

struct SinkSlots {
    AudioFormat device;
    std::size_t chunk_frames = 0;
    std::atomic<bool> closed{false};  // no audio thread runs any more
    std::array<SinkSlot, kMaxSinks> slots;

    ~SinkSlots() {
        for (SinkSlot& slot : slots) slot.clear();
    }
};

namespace {

// Adds the next `frames` device frames of `slot` into `out`. Runs on the
// audio thread.
void mix_slot(SinkSlot& slot, const SinkSlots& table, float* out, std::size_t frames) {
    const std::size_t wanted = frames * table.device.channels;
    float* block = slot.device_block.data();
    std::size_t got = 0;
    if (!slot.converter) {
        got = slot.source->read(std::span<float>(block, wanted));
        if (got < wanted) slot.source_ended = true;
    } else {
        AudioConverter& converter = *slot.converter;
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
    const bool drained = !slot.converter || slot.converter->available() == 0;
    if (slot.source_ended && drained) slot.finished.store(true, std::memory_order_release);
}

void mix_sinks(void* context, std::span<float> out) {
    SinkSlots& table = *static_cast<SinkSlots*>(context);
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t channels = table.device.channels;
    const std::size_t total_frames = out.size() / channels;
    for (std::size_t done = 0; done < total_frames;) {
        const std::size_t frames = std::min(table.chunk_frames, total_frames - done);
        float* chunk = out.data() + done * channels;
        for (SinkSlot& slot : table.slots) {
            const int state = slot.state.load(std::memory_order_acquire);
            if (state == kReleased) {
                slot.state.store(kReclaim, std::memory_order_release);
                continue;
            }
            if (state != kPlaying || slot.finished.load(std::memory_order_relaxed)) continue;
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

}  // namespace

// ---- AudioSink ----

AudioSink::AudioSink(std::shared_ptr<SinkSlots> slots, std::size_t index)
    : slots_(std::move(slots)), index_(index) {}

AudioSink::AudioSink(AudioSink&& other) noexcept
    : slots_(std::move(other.slots_)), index_(other.index_) {}

AudioSink& AudioSink::operator=(AudioSink&& other) noexcept {
    if (this != &other) {
        release();
        slots_ = std::move(other.slots_);
        index_ = other.index_;
    }
    return *this;
}

AudioSink::~AudioSink() { release(); }

void AudioSink::release() {
    if (!slots_) return;
    SinkSlot& slot = slots_->slots[index_];
    slot.stopped.store(true, std::memory_order_relaxed);
    if (slot.state.load(std::memory_order_relaxed) == kEmpty ||
        slots_->closed.load(std::memory_order_acquire)) {
        slot.clear();  // the audio thread never touches these
    } else {
        slot.state.store(kReleased, std::memory_order_release);
    }
    slots_.reset();
}

void AudioSink::append(std::unique_ptr<SampleSource> source) {
    if (!slots_ || !source) return;
    SinkSlot& slot = slots_->slots[index_];
    if (slot.state.load(std::memory_order_relaxed) != kEmpty || slot.source) return;
    const AudioFormat from{source->sample_rate(), source->channels()};
    const AudioFormat to = slots_->device;
    slot.source = std::move(source);
    // A source without channels or rate cannot be played: it is over at once.
    if (from.channels == 0 || from.sample_rate == 0 || from.channels > UINT8_MAX) {
        slot.finished.store(true, std::memory_order_relaxed);
        return;
    }
    slot.device_block.assign(slots_->chunk_frames * to.channels, 0.0f);
    if (from != to) {
        slot.source_block_frames = frames_for(slots_->chunk_frames, from.sample_rate, to.sample_rate);
        slot.source_block.assign(slot.source_block_frames * from.channels, 0.0f);
        Result<AudioConverter> converter = AudioConverter::create(from, to);
        if (!converter) {
            slot.finished.store(true, std::memory_order_relaxed);
            return;
        }
        slot.converter = std::move(*converter);
        // Its buffers grow here, not on the audio thread.
        slot.converter->warm_up(slot.source_block.size(), slot.device_block.size());
    }
    slot.state.store(kPlaying, std::memory_order_release);
}

void AudioSink::pause() {
    if (slots_) slots_->slots[index_].paused.store(true, std::memory_order_relaxed);
}

void AudioSink::resume() {
    if (slots_) slots_->slots[index_].paused.store(false, std::memory_order_relaxed);
}

void AudioSink::stop() {
    if (slots_) slots_->slots[index_].stopped.store(true, std::memory_order_relaxed);
}

bool AudioSink::is_paused() const {
    return slots_ && slots_->slots[index_].paused.load(std::memory_order_relaxed);
}

bool AudioSink::finished() const {
    if (!slots_) return true;
    const SinkSlot& slot = slots_->slots[index_];
    return slot.stopped.load(std::memory_order_relaxed) ||
           slot.finished.load(std::memory_order_acquire);
}

// ---- StreamHandle ----

void StreamHandle::free_released() const {
    if (!slots_) return;
    for (SinkSlot& slot : slots_->slots) {
        if (slot.state.load(std::memory_order_acquire) == kReclaim) slot.clear();
    }
}

Result<AudioSink> StreamHandle::create_sink() const {
    if (!slots_ || slots_->closed.load(std::memory_order_acquire)) {
        return fail(ErrorKind::audio_unavailable, "the audio output stream has closed");
    }
    free_released();
    for (std::size_t i = 0; i < kMaxSinks; ++i) {
        SinkSlot& slot = slots_->slots[i];
        if (slot.state.load(std::memory_order_acquire) != kFree) continue;
        slot.state.store(kEmpty, std::memory_order_relaxed);
        return AudioSink(slots_, i);
    }
    return fail(ErrorKind::audio_unavailable, "too many audio sinks are still playing");
}

// ---- PlaybackStream ----

struct PlaybackStream::Device {
    std::shared_ptr<SinkSlots> slots = std::make_shared<SinkSlots>();
    AudioOutput output;

    ~Device() {
        output.close_stream();  // the audio thread has ended when this returns
        slots->closed.store(true, std::memory_order_release);
        StreamHandle handle;
        handle.slots_ = slots;
        handle.free_released();
    }
};

PlaybackStream::PlaybackStream(std::unique_ptr<Device> device) : device_(std::move(device)) {}
PlaybackStream::PlaybackStream(PlaybackStream&&) noexcept = default;
PlaybackStream& PlaybackStream::operator=(PlaybackStream&&) noexcept = default;
PlaybackStream::~PlaybackStream() = default;

StreamHandle PlaybackStream::handle() const {
    StreamHandle handle;
    if (device_) handle.slots_ = device_->slots;
    return handle;
}

AudioFormat PlaybackStream::format() const { return device_ ? device_->slots->device : AudioFormat{}; }

Result<PlaybackStream> open_playback_stream() {
    auto device = std::make_unique<PlaybackStream::Device>();
    Result<AudioFormat> format = device->output.default_output_format(kFallbackFormat);
    if (!format) return fail(std::move(format).error());
    SinkSlots& slots = *device->slots;
    slots.device = *format;
    slots.chunk_frames = std::max<std::size_t>(1, slots.device.sample_rate / kChunksPerSecond);

    AudioOutputCallbacks callbacks;
    callbacks.fill = mix_sinks;
    callbacks.context = &slots;
    if (Result<void> opened = device->output.open_stream(slots.device, callbacks); !opened) {
        return fail(std::move(opened).error());
    }
    if (Result<void> started = device->output.start_stream(); !started) return fail(std::move(started).error());
    return PlaybackStream(std::move(device));
}

}  // namespace qib
