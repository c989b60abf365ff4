// The playback stream: one device stream whose callback mixes the sink
// table (sink_slots.h), and the sinks and handles the owner's thread uses.
#include "player/engine/audio_mixer.h"

#include <algorithm>

#include "player/engine/sink_slots.h"

namespace qib {

namespace {

// What the device is asked for when its driver cannot name a default.
constexpr AudioFormat kFallbackFormat{44100, 2};

// Gives the source frames needed to fill device_frames at the device rate, rounded up in 64 bits:
// 256 frames at 48000 Hz from a 44100 Hz source need ceil(235.2) = 236.
std::size_t frames_for(std::size_t device_frames, std::uint32_t from_rate, std::uint32_t to_rate) {
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(device_frames) * from_rate + to_rate - 1) / to_rate);
}

// This is the device callback: context is the SinkSlots pointer that open_playback_stream
// registers, and the Device keeps that table alive while the stream runs.
void fill_from_sinks(void* context, std::span<float> out) {
    mix_sinks(*static_cast<SinkSlots*>(context), out);
}

}  // namespace

// ---- AudioSink ----

AudioSink::AudioSink(std::shared_ptr<SinkSlots> slots, std::size_t index)
    : slots_(std::move(slots)), index_(index) {}

// The moved-from sink keeps no table, so its destructor's release does nothing.
AudioSink::AudioSink(AudioSink&& other) noexcept
    : slots_(std::move(other.slots_)), index_(other.index_) {}

AudioSink& AudioSink::operator=(AudioSink&& other) noexcept {
    if (this != &other) {
        // The slot this sink held is given up before it takes over the other sink's slot.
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
    // The stop flag is set first, so the sink falls silent whichever branch follows.
    slot.stopped.store(true, std::memory_order_relaxed);
    if (slot.state.load(std::memory_order_relaxed) == kEmpty ||
        slots_->closed.load(std::memory_order_acquire)) {
        slot.clear();  // the audio thread never touches these
    } else {
        // The slot is still in the audio thread's hands, so it is only marked for hand-back;
        // free_released frees its source later on the owner's thread.
        slot.state.store(kReleased, std::memory_order_release);
    }
    slots_.reset();
}

void AudioSink::append(std::unique_ptr<SampleSource> source) {
    if (!slots_ || !source) return;
    SinkSlot& slot = slots_->slots[index_];
    // A second append is ignored, and so is one after a failed first append, since the source is
    // already held.
    if (slot.state.load(std::memory_order_relaxed) != kEmpty || slot.source) return;
    const AudioFormat from{source->sample_rate(), source->channels()};
    const AudioFormat to = slots_->device;
    // The sink keeps the source even when it cannot play; while the state is still kEmpty, release
    // clears it on the owner's thread.
    slot.source = std::move(source);
    // A source without channels or rate cannot be played: it is over at once.
    if (from.channels == 0 || from.sample_rate == 0 || from.channels > UINT8_MAX) {
        slot.finished.store(true, std::memory_order_relaxed);
        return;
    }
    // The block is sized here for one chunk of device frames, so the audio thread never allocates
    // it.
    slot.device_block.assign(slots_->chunk_frames * to.channels, 0.0f);
    if (from != to) {
        slot.source_block_frames = frames_for(slots_->chunk_frames, from.sample_rate, to.sample_rate);
        slot.source_block.assign(slot.source_block_frames * from.channels, 0.0f);
        Result<AudioConverter> converter = AudioConverter::create(from, to);
        // A failed converter leaves the sink finished and never playing.
        if (!converter) {
            slot.finished.store(true, std::memory_order_relaxed);
            return;
        }
        slot.converter = std::move(*converter);
        // Its buffers grow here, not on the audio thread.
        slot.converter->warm_up(slot.source_block.size(), slot.device_block.size());
    }
    // The release store orders every slot write above before the state change that makes the slot
    // playable.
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
    // A stop counts as finished at once, without waiting for the device.
    return slot.stopped.load(std::memory_order_relaxed) ||
           slot.finished.load(std::memory_order_acquire);
}

// ---- StreamHandle ----

StreamHandle::StreamHandle(std::shared_ptr<SinkSlots> slots) : slots_(std::move(slots)) {}

void StreamHandle::free_released() const {
    if (slots_) free_reclaimed(*slots_);
}

Result<AudioSink> StreamHandle::create_sink() const {
    if (!slots_ || slots_->closed.load(std::memory_order_acquire)) {
        return fail(ErrorKind::audio_unavailable, "the audio output stream has closed");
    }
    // Released slots are reclaimed first, so the slot of a dropped sink can be claimed again here.
    free_released();
    for (std::size_t i = 0; i < kMaxSinks; ++i) {
        SinkSlot& slot = slots_->slots[i];
        if (slot.state.load(std::memory_order_acquire) != kFree) continue;
        // The first free slot in index order is claimed, and it stays kEmpty until append marks it
        // playing.
        slot.state.store(kEmpty, std::memory_order_relaxed);
        return AudioSink(slots_, i);
    }
    return fail(ErrorKind::audio_unavailable, "too many audio sinks are still playing");
}

// ---- PlaybackStream ----

struct PlaybackStream::Device {
    std::shared_ptr<SinkSlots> slots;  // once the device's format is known
    AudioOutput output;

    ~Device() {
        // The stream closes before the slots do, so the callback never runs on a closed table.
        output.close_stream();  // the audio thread has ended when this returns
        if (slots) close_sink_slots(*slots);
    }
};

PlaybackStream::PlaybackStream(std::unique_ptr<Device> device) : device_(std::move(device)) {}
PlaybackStream::PlaybackStream(PlaybackStream&&) noexcept = default;
PlaybackStream& PlaybackStream::operator=(PlaybackStream&&) noexcept = default;
PlaybackStream::~PlaybackStream() = default;

StreamHandle PlaybackStream::handle() const {
    return device_ ? StreamHandle(device_->slots) : StreamHandle();
}

// A moved-from stream reports a default AudioFormat.
AudioFormat PlaybackStream::format() const { return device_ ? device_->slots->device : AudioFormat{}; }

Result<PlaybackStream> open_playback_stream() {
    auto device = std::make_unique<PlaybackStream::Device>();
    Result<AudioFormat> format = device->output.default_output_format(kFallbackFormat);
    if (!format) return fail(std::move(format).error());
    // The table is built only once the format is known, because every sink converts to that
    // format.
    device->slots = std::make_shared<SinkSlots>(*format);

    AudioOutputCallbacks callbacks;
    callbacks.fill = fill_from_sinks;
    // This is a raw pointer: device->slots keeps the table alive while the stream can still call
    // back.
    callbacks.context = device->slots.get();
    if (Result<void> opened = device->output.open_stream(device->slots->device, callbacks); !opened) {
        // Returning here destroys the Device, which closes the stream and the table.
        return fail(std::move(opened).error());
    }
    if (Result<void> started = device->output.start_stream(); !started) return fail(std::move(started).error());
    return PlaybackStream(std::move(device));
}

}  // namespace qib
