/*
 * Shared helpers for the player tests. They synthesize sine PCM and encode it into .qib files,
 * with one cache per process and a file cache on disk that concurrent tests share. They also open
 * the test audio stream, drive engine frames until a condition holds or a time limit passes, and
 * fill and load playlist entries on a PlayerApp. encoded_tone_file goes through sine_pcm and
 * encoded_record before write_record, and writes only when the target file is missing.
 */
#include "tests/player/player_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <tuple>
#include <stdexcept>
#include <thread>

#include "lib/encoder.h"
#include "base/thread_annotations.h"
#include "tests/support/records.h"

namespace qib::test {

// Each channel gets a sine of amplitude 0.5, interleaved frame by frame, and odd channels lag by a
// quarter period. The frame count truncates: 0.4 s at 44100 Hz gives 17640 frames.
PcmBuffer sine_pcm(double seconds, std::uint32_t rate, std::uint16_t channels, double frequency) {
    PcmBuffer pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    pcm.samples.resize(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double phase = 2.0 * M_PI * frequency * static_cast<double>(f) / rate -
                                 (c % 2 == 1 ? M_PI / 2 : 0.0);
            pcm.samples[f * channels + c] = static_cast<float>(0.5 * std::sin(phase));
        }
    }
    return pcm;
}

const QibFile& encoded_record(const PcmBuffer& pcm, const std::string& title) {
    // Static, so one cache and one lock serve every test in the process, across threads.
    static Mutex mutex;
    static std::map<std::tuple<std::size_t, std::uint32_t, std::uint16_t, std::string>, QibFile>
        cache GUARDED_BY(mutex);
    MutexLock lock(mutex);
    // The key holds the sample count, not the samples themselves: callers must not pass different
    // content with the same shape and title.
    const auto key = std::make_tuple(pcm.samples.size(), pcm.rate, pcm.channels, title);
    auto found = cache.find(key);
    // std::map nodes never move, so the returned reference stays valid for the process.
    if (found != cache.end()) return found->second;
    QibMetadata meta;
    meta.title = title;
    return cache.emplace(key, encode_pcm(pcm, meta)).first->second;
}

std::filesystem::path encoded_tone_file(const std::string& title, double seconds,
                                        std::uint32_t rate, std::uint16_t channels,
                                        double frequency) {
    // Files are kept under the temp directory across runs and reused whenever the name already
    // exists.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "qib_player_test_files_v1";
    // The name encodes title, length in ms, rate, channels and whole-Hz frequency, so different
    // tones get different files.
    const std::filesystem::path path =
        dir / (title + "_" + std::to_string(static_cast<long>(seconds * 1000)) + "ms_" +
               std::to_string(rate) + "_" + std::to_string(channels) + "_" +
               std::to_string(static_cast<long>(frequency)) + "Hz.qib");
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(dir);
    // Tests running side by side may make the same file: each writes its own
    // and renames it into place whole.
    std::random_device random;
    // A random suffix keeps concurrent writers from sharing a partial file.
    const std::filesystem::path partial = path.string() + "." + std::to_string(random()) + ".part";
    write_record(partial, encoded_record(sine_pcm(seconds, rate, channels, frequency), title));
    // The rename puts a complete file in place, so a reader sees either no file or a whole one.
    std::filesystem::rename(partial, path);
    return path;
}

std::vector<float> read_captured_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Any trailing bytes short of a whole float are dropped.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

PlaybackStream open_test_stream() {
    Result<PlaybackStream> opened = open_playback_stream();
    // Throws rather than returning, so a test without audio output fails at once with the reason.
    if (!opened) throw std::runtime_error("no test audio output: " + opened.error().detail);
    return std::move(*opened);
}

EngineFrame run_frames_until(PlayerApp& app, const std::function<bool()>& done,
                             std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // One frame always runs, even if done() already holds.
    EngineFrame frame = run_engine_frame(app, std::nullopt);
    while (!done()) {
        // On timeout it records a failure and returns the last frame, rather than throwing.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the engine did not reach the expected state in time";
            break;
        }
        // A short sleep between frames gives loader threads time to deliver.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame = run_engine_frame(app, std::nullopt);
    }
    return frame;
}

void add_entries(PlayerApp& app, const std::vector<std::filesystem::path>& paths) {
    std::vector<Track> tracks;
    for (const auto& path : paths) tracks.push_back(new_track(path));
    app.playlist->append(std::move(tracks));
}

void load_entry(PlayerApp& app, const std::filesystem::path& file) {
    // The size before the append is the new entry's index.
    const std::size_t index = app.playlist->size();
    add_entries(app, {file});
    play_track(app, index);
    run_frames_until(app, [&] { return !app.playback.is_loading(); });
}

QibFile record_of_length(std::uint64_t num_frames, std::uint64_t hop, std::uint32_t rate) {
    // Only the channels, length, hop and rate fields are set; all else keeps its default.
    QibFile record;
    record.channels = 2;
    record.num_frames = num_frames;
    record.hop = hop;
    record.rate = rate;
    return record;
}

}  // namespace qib::test
