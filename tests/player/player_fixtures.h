// Real .qib files and a real output stream for the player's tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/pcm.h"
#include "player/engine/engine_frame.h"
#include "player/engine/player_app.h"
#include "lib/qib_format.h"
#include "tests/support/temp_files.h"

namespace qib::test {

// A sine of `frequency` Hz at amplitude 0.5 on every channel, the right
// channel a quarter turn behind the left.
PcmBuffer sine_pcm(double seconds, std::uint32_t rate, std::uint16_t channels,
                   double frequency = 440.0);

// The record the encoder writes for `pcm`, titled `title`. Encodes of the
// same arguments are made once per process.
const QibFile& encoded_record(const PcmBuffer& pcm, const std::string& title);

// A .qib file that the encoder wrote for sine_pcm(seconds, rate, channels,
// frequency), tagged with `title`. Made once and kept in the temporary
// directory, since every test runs in a process of its own and the sanitizer
// builds encode slowly.
std::filesystem::path encoded_tone_file(const std::string& title, double seconds,
                                        std::uint32_t rate, std::uint16_t channels,
                                        double frequency = 440.0);

// The 32-bit float samples SDL's disk driver wrote to `path`.
std::vector<float> read_captured_samples(const std::filesystem::path& path);

// The default output opened through whatever SDL_AUDIODRIVER names.
PlaybackStream open_test_stream();

// Runs engine frames (without dropped files) until `done` holds, failing the
// test after `limit` of waiting. Returns the last frame.
EngineFrame run_frames_until(PlayerApp& app, const std::function<bool()>& done,
                             std::chrono::seconds limit = std::chrono::seconds(60));

// Appends entries for `paths` to the playlist.
void add_entries(PlayerApp& app, const std::vector<std::filesystem::path>& paths);

// Appends `file` to the playlist, plays it and runs frames until its load
// has been applied (it then plays from the start).
void load_entry(PlayerApp& app, const std::filesystem::path& file);

// A record with the given length fields and nothing else, for readers that
// look at nothing else.
QibFile record_of_length(std::uint64_t num_frames, std::uint64_t hop, std::uint32_t rate);

}  // namespace qib::test
