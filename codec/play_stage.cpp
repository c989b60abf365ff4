#include "codec/play_stage.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/abnormal_end.h"
#include "codec/console.h"
#include "codec/play_output.h"
#include "codec/play_status.h"
#include "platform/audio_output.h"
#include "platform/console_interrupt.h"
#include "lib/record_checks.h"
#include "codec/resample.h"

namespace qib {

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(100);

void print_playback_header() {
    const std::string rule = repeat_text("═", 60);
    out(rule + "\n");
    out("▶ PLAYBACK (Ctrl+C to stop)\n");
    out(rule + "\n");
}

std::uint64_t read_position(PlaybackBuffer& buffer) {
    MutexLock lock(buffer.position_mutex);
    return buffer.position;
}

std::uint64_t read_length(PlaybackBuffer& buffer) {
    MutexLock lock(buffer.samples_mutex);
    return buffer.samples.size();
}

// Converting holds the decoded and the converted buffer at once, and a low
// rate multiplies the length by up to the device's rate (44,100 times for a
// 1 Hz recording on a 44.1 kHz device).
bool conversion_fits(std::uint64_t samples, std::uint32_t from_rate, std::uint32_t to_rate) {
    const std::uint64_t floats = machine_decode_limits().memory_bytes / sizeof(float);
    return samples <= floats && resampled_length(samples, from_rate, to_rate) <= floats - samples;
}

}  // namespace

void refuse_unplayable_rate(std::uint32_t rate) {
    if (rate > kMaxPlaybackRate) {
        abnormal_end("cannot play audio at " + std::to_string(rate) + " Hz: audio devices run at " +
                     std::to_string(kMaxPlaybackRate) + " Hz at most");
    }
}

Result<void> play_stage(PcmBuffer pcm) {
    const std::uint16_t channels = pcm.channels;
    const std::uint32_t rate = pcm.rate;
    if (channels == 0 || rate == 0) {
        abnormal_end("cannot play audio with " + std::to_string(channels) + " channels at " +
                     std::to_string(rate) + " Hz");
    }

    // Declared before the output so that it outlives the stream reading it.
    PlaybackBuffer buffer;
    AudioOutput output;
    const Result<AudioFormat> default_format = output.default_output_format({rate, channels});
    if (!default_format) abnormal_end(default_format.error().detail);
    const AudioFormat device = *default_format;

    std::vector<float> samples;
    if (device.sample_rate != rate) {
        if (!conversion_fits(pcm.samples.size(), rate, device.sample_rate)) {
            return fail(ErrorKind::memory_limit, "converting " + std::to_string(rate) + " Hz to the device's " +
                                                     std::to_string(device.sample_rate) +
                                                     " Hz needs more memory than the decode may use here");
        }
        samples = resample_linear(pcm.samples, channels, rate, device.sample_rate);
        pcm.samples = {};
    } else {
        samples = std::move(pcm.samples);
    }
    {
        MutexLock lock(buffer.samples_mutex);  // uncontended: no stream reads the buffer yet
        buffer.samples = std::move(samples);
    }

    // The stream keeps the recording's channels; the platform maps them onto
    // the device's, so neither the channel order nor the speed changes.
    if (Result<void> opened = output.open_stream({device.sample_rate, channels}, playback_callbacks(buffer));
        !opened) {
        abnormal_end(opened.error().detail);
    }
    if (Result<void> started = output.start_stream(); !started) abnormal_end(started.error().detail);

    auto running = std::make_shared<std::atomic<bool>>(true);
    // Without the handler only the end of the buffer stops playback.
    (void)clear_flag_on_console_interrupt(running);

    print_playback_header();
    while (running->load()) {
        const std::uint64_t position = read_position(buffer);
        const std::uint64_t length = read_length(buffer);
        if (position >= length) break;
        out(play_status_line(position, length, channels, device.sample_rate));
        flush_out_ignoring_errors();
        std::this_thread::sleep_for(kStatusInterval);
    }
    out("\nStopped.\n");

    output.close_stream();
    return {};
}

}  // namespace qib
