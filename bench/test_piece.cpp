/*
 * Builds the benchmark test piece. It synthesizes repeatable stereo music, writes it as a 32-bit
 * float WAV and a 16-bit WAV, then runs the flac tool and the qib codec to make the compressed
 * files. make_piece skips every file already in the piece directory, and test_piece remembers each
 * length for the rest of the process, so a length is synthesized and encoded at most once per run.
 */
#include "bench/test_piece.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/child_run.h"
#include "codec/wav_writer.h"

namespace qib::bench {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.141592653589793;

// Writes the canonical 44-byte header of an IEEE float WAV, then the samples.
void write_float_wav(const fs::path& path, const std::vector<float>& pcm) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
    const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, file); };
    const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, file); };
    const auto bytes = static_cast<std::uint32_t>(pcm.size() * 4);
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size counts everything after this field: the 4-byte WAVE tag, the 24-byte fmt chunk
    // and the 8-byte data chunk header make 36, plus the samples.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(3);  // IEEE float
    u16(kPieceChannels);
    u32(kPieceRate);
    // Byte rate and block align: at 44100 Hz, with two channels and 4 bytes a sample, that is
    // 352800 bytes a second and 8 bytes a frame.
    u32(kPieceRate * kPieceChannels * 4);
    u16(kPieceChannels * 4);
    u16(32);
    std::fwrite("data", 1, 4, file);
    u32(bytes);
    const bool written = std::fwrite(pcm.data(), 4, pcm.size(), file) == pcm.size();
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
}

void write_16bit_wav(const fs::path& path, const std::vector<float>& pcm) {
    WavWriter writer;
    if (!writer.create(path, kPieceChannels, kPieceRate) || !writer.write(pcm) || !writer.finish()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Runs a command that makes `target`, saying how long it took.
void make_with(const std::vector<std::string>& command, const fs::path& target) {
    std::fprintf(stderr, "  %s -> %s ...\n", fs::path(command.at(0)).filename().c_str(), target.filename().c_str());
    const ChildRun run = run_measured(command);
    // A zero exit status alone is not enough; the target file must also exist.
    if (run.status != 0 || !fs::exists(target)) throw std::runtime_error("cannot make " + target.string());
    std::fprintf(stderr, "  done in %.0f s, peak memory %.0f MB\n", run.seconds, run.peak_rss_bytes / 1e6);
}

TestPiece make_piece(double seconds) {
    // Whole seconds name the files, e.g. 3600 gives music_3600s.wav.
    const std::string stem = "music_" + std::to_string(static_cast<long>(seconds)) + "s";
    const fs::path dir = piece_directory();
    TestPiece piece{seconds, dir / (stem + ".wav"), dir / (stem + "_16bit.wav"), dir / (stem + ".qib"),
                    dir / (stem + ".flac")};
    if (fs::exists(piece.wav) && fs::exists(piece.wav_16bit) && fs::exists(piece.qib) && fs::exists(piece.flac)) {
        return piece;
    }
    fs::create_directories(dir);
    std::fprintf(stderr, "making the %.0f s test piece in %s (once; an hour of audio takes about 20 minutes "
                 "to encode)\n", seconds, dir.c_str());
    // Files appear under their names only when complete, so an interrupted
    // run leaves nothing half made.
    const fs::path partial = dir / "partial";
    // Both WAVs are remade from one synthesis when either is missing, so the pair holds the same
    // audio.
    if (!fs::exists(piece.wav) || !fs::exists(piece.wav_16bit)) {
        const std::vector<float> pcm = synthetic_music(seconds);
        write_float_wav(partial, pcm);
        fs::rename(partial, piece.wav);
        write_16bit_wav(piece.wav_16bit, pcm);
    }
    if (!fs::exists(piece.flac)) {
        const fs::path partial_flac = dir / "partial.flac";
        make_with({"flac", "-s", "-f", piece.wav_16bit.string(), "-o", partial_flac.string()}, partial_flac);
        fs::rename(partial_flac, piece.flac);
    }
    // The encoder writes its output beside the input, replacing it whole.
    if (!fs::exists(piece.qib)) make_with({QIB_CODEC_PATH, "encode", piece.wav.string()}, piece.qib);
    return piece;
}

}  // namespace

fs::path piece_directory() { return fs::temp_directory_path() / "qib_bench_pieces_v1"; }

std::vector<float> synthetic_music(double seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds * kPieceRate);
    std::vector<float> pcm(frames * kPieceChannels, 0.0f);
    // With a fixed seed every call draws the same notes, pans and noise, so a given length yields
    // identical samples.
    std::mt19937 rng(2024);
    // Semitone offsets above the root: note_hz(24) is 110 × 2^2 = 440 Hz, and scale index 7 adds
    // an octave.
    const double scale[] = {0, 2, 3, 5, 7, 8, 10, 12};
    auto note_hz = [](double semitone) { return 110.0 * std::pow(2.0, semitone / 12.0); };
    auto add_note = [&](double start_s, double length_s, double hz, double gain, double pan, int harmonics,
                        double decay) {
        const std::size_t a = static_cast<std::size_t>(start_s * kPieceRate);
        // The note's end is clamped to the piece, so a note starting near the end is cut short
        // rather than written past the buffer.
        const std::size_t b = std::min(frames, static_cast<std::size_t>((start_s + length_s) * kPieceRate));
        // Constant-power pan: pan 0.5 gives the cosine and sine of π/4, about 0.707 × gain on each
        // side.
        const double left = gain * std::cos(pan * kPi / 2), right = gain * std::sin(pan * kPi / 2);
        for (std::size_t i = a; i < b; ++i) {
            const double t = static_cast<double>(i - a) / kPieceRate;
            // Exponential decay times a linear attack that reaches full level after 5 ms (t × 200
            // = 1).
            const double env = std::exp(-t * decay) * std::min(1.0, t * 200.0);
            double v = 0;
            for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * kPi * hz * h * t) / (h * h);
            pcm[2 * i] += static_cast<float>(v * env * left);
            pcm[2 * i + 1] += static_cast<float>(v * env * right);
        }
    };
    std::uniform_int_distribution<int> degree(0, 7);
    std::uniform_real_distribution<double> pan(0.2, 0.8);
    // Melody: a half-second note every quarter second, two octaves above the bass, so each note
    // overlaps the next.
    for (double t = 0; t < seconds; t += 0.25) {
        add_note(t, 0.5, note_hz(24 + scale[degree(rng)]), 0.18, pan(rng), 6, 4.0);
    }
    // Each second brings a centred bass note plus three quieter pad notes an octave up, each at a
    // random pan.
    for (double t = 0; t < seconds; t += 1.0) {
        add_note(t, 1.0, note_hz(scale[degree(rng)]), 0.25, 0.5, 4, 1.5);
        for (int k = 0; k < 3; ++k) {
            add_note(t, 1.0, note_hz(12 + scale[(degree(rng) + 2 * k) % 8]), 0.06, pan(rng), 3, 0.5);
        }
    }
    std::normal_distribution<double> noise(0.0, 1.0);
    for (double t = 0; t < seconds; t += 0.125) {
        const std::size_t a = static_cast<std::size_t>(t * kPieceRate);
        // A noise burst starts every 0.125 s, lasts at most a tenth of a second (4410 frames) and
        // fades with exp(-40 t).
        for (std::size_t i = a; i < std::min(frames, a + kPieceRate / 10); ++i) {
            const double env = 0.05 * std::exp(-static_cast<double>(i - a) / kPieceRate * 40.0);
            pcm[2 * i] += static_cast<float>(noise(rng) * env);
            pcm[2 * i + 1] += static_cast<float>(noise(rng) * env);
        }
    }
    return pcm;
}

const TestPiece& test_piece(double seconds) {
    // std::map never moves its elements, so the returned reference stays valid while later lengths
    // are added.
    static std::map<double, TestPiece> made;
    auto it = made.find(seconds);
    if (it == made.end()) it = made.emplace(seconds, make_piece(seconds)).first;
    return it->second;
}

}  // namespace qib::bench
