// Decoding a 240-second 44.1 kHz stereo .qib file to WAV: the time of each
// stage in process, and the whole `qib_codec decode` command side by side
// with `flac -d` on the same audio, with the peak resident memory of each.
//
// The input is made once and kept in the system's temporary directory: a
// synthetic piece (melody, bass, pad chords, hi-hat noise, panned) written
// as WAV, encoded by `qib_codec encode` and, for the comparison, by `flac`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "child_run.h"
#include "decoder.h"
#include "qib_format.h"
#include "record_checks.h"
#include "wav_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr double kSeconds = 240.0;
constexpr double kPi = 3.141592653589793;

using qib::bench::ChildRun;
using qib::bench::run_measured;

std::vector<float> synthetic_music() {
    const std::size_t frames = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<float> pcm(frames * kChannels, 0.0f);
    std::mt19937 rng(2024);
    const double scale[] = {0, 2, 3, 5, 7, 8, 10, 12};
    auto note_hz = [](double semitone) { return 110.0 * std::pow(2.0, semitone / 12.0); };
    auto add_note = [&](double start_s, double length_s, double hz, double gain, double pan,
                        int harmonics, double decay) {
        const std::size_t a = static_cast<std::size_t>(start_s * kRate);
        const std::size_t b = std::min(frames, static_cast<std::size_t>((start_s + length_s) * kRate));
        const double left = gain * std::cos(pan * kPi / 2), right = gain * std::sin(pan * kPi / 2);
        for (std::size_t i = a; i < b; ++i) {
            const double t = static_cast<double>(i - a) / kRate;
            const double env = std::exp(-t * decay) * std::min(1.0, t * 200.0);
            double v = 0;
            for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * kPi * hz * h * t) / (h * h);
            pcm[2 * i] += static_cast<float>(v * env * left);
            pcm[2 * i + 1] += static_cast<float>(v * env * right);
        }
    };
    std::uniform_int_distribution<int> degree(0, 7);
    std::uniform_real_distribution<double> pan(0.2, 0.8);
    for (double t = 0; t < kSeconds; t += 0.25) {
        add_note(t, 0.5, note_hz(24 + scale[degree(rng)]), 0.18, pan(rng), 6, 4.0);
    }
    for (double t = 0; t < kSeconds; t += 1.0) {
        add_note(t, 1.0, note_hz(scale[degree(rng)]), 0.25, 0.5, 4, 1.5);
        for (int k = 0; k < 3; ++k) add_note(t, 1.0, note_hz(12 + scale[(degree(rng) + 2 * k) % 8]), 0.06, pan(rng), 3, 0.5);
    }
    std::normal_distribution<double> noise(0.0, 1.0);
    for (double t = 0; t < kSeconds; t += 0.125) {
        const std::size_t a = static_cast<std::size_t>(t * kRate);
        for (std::size_t i = a; i < std::min(frames, a + kRate / 10); ++i) {
            const double env = 0.05 * std::exp(-static_cast<double>(i - a) / kRate * 40.0);
            pcm[2 * i] += static_cast<float>(noise(rng) * env);
            pcm[2 * i + 1] += static_cast<float>(noise(rng) * env);
        }
    }
    return pcm;
}

struct Fixture {
    fs::path dir = fs::temp_directory_path() / "qib_decode_bench_v1";
    fs::path wav = dir / "music.wav";
    fs::path qib = dir / "music.qib";
    fs::path flac = dir / "music.flac";
    double audio_seconds = kSeconds;
    double pcm_bytes = kSeconds * kRate * kChannels * 4;

    Fixture() {
        fs::create_directories(dir);
        if (!fs::exists(qib) || !fs::exists(flac)) {
            std::fprintf(stderr, "making the 240 s test piece in %s (once)...\n", dir.c_str());
            std::vector<float> pcm = synthetic_music();
            qib::WavWriter writer;
            if (writer.create(wav.string(), kChannels, kRate) || writer.write(pcm) || writer.finish()) {
                throw std::runtime_error("cannot write " + wav.string());
            }
            if (run_measured({QIB_CODEC_PATH, "encode", wav.string()}).status != 0) throw std::runtime_error("encode failed");
            if (run_measured({"flac", "-s", "-f", wav.string(), "-o", flac.string()}).status != 0) {
                throw std::runtime_error("flac failed");
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

qib::QibFile read_record(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
    qib::BufferedSource source(file, std::size_t{1} << 20);
    auto result = qib::deserialize_qib_file(source);
    std::fclose(file);
    return std::get<qib::QibFile>(std::move(result));
}

double ms_since(Clock::time_point& t) {
    auto now = Clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

// The stages overlap in the streaming decode, so each is reported as the
// time spent in it summed over all threads, next to the wall time of the
// whole stream.
void BM_DecodeStages(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path out = f.dir / "stages.wav";
    double read_ms = 0, start_ms = 0, stream_ms = 0, finish_ms = 0;
    qib::StageTimes busy;
    for (auto _ : state) {
        auto t = Clock::now();
        qib::QibFile record = read_record(f.qib);
        read_ms += ms_since(t);
        auto layout = qib::check_record(record, qib::machine_decode_limits());
        qib::DecodeStream stream(record, *layout);
        if (!stream.start()) state.SkipWithError("the payload does not unpack");
        qib::WavWriter writer;
        if (writer.create(out.string(), record.channels, record.rate)) state.SkipWithError("cannot create the WAV file");
        start_ms += ms_since(t);
        const bool ok = stream.run([&](std::span<const float> samples) {
            if (writer.write(samples)) throw std::runtime_error("cannot write the WAV file");
        });
        if (!ok) state.SkipWithError("the payload does not unpack");
        stream_ms += ms_since(t);
        if (writer.finish()) state.SkipWithError("cannot finish the WAV file");
        finish_ms += ms_since(t);
        const qib::StageTimes& s = stream.times();
        busy.unpack += s.unpack;
        busy.deltas += s.deltas;
        busy.synthesis += s.synthesis;
        busy.overlap_add += s.overlap_add;
        busy.filters += s.filters;
        busy.sink += s.sink;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = read_ms / n;
    state.counters["setup_first_batch_ms"] = start_ms / n;
    state.counters["stream_wall_ms"] = stream_ms / n;
    state.counters["wav_finish_ms"] = finish_ms / n;
    state.counters["busy_unpack_ms"] = busy.unpack * 1e3 / n;
    state.counters["busy_deltas_ms"] = busy.deltas * 1e3 / n;
    state.counters["busy_dequant_synth_ms"] = busy.synthesis * 1e3 / n;
    state.counters["busy_overlap_ms"] = busy.overlap_add * 1e3 / n;
    state.counters["busy_filters_ms"] = busy.filters * 1e3 / n;
    state.counters["busy_wav_write_ms"] = busy.sink * 1e3 / n;
}
BENCHMARK(BM_DecodeStages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole command and flac -d, alternating, so both see the same machine.
void BM_DecodeCommandVsFlac(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string qib_out = (f.dir / "command.wav").string();
    const std::string flac_out = (f.dir / "flac.wav").string();
    double qib_s = 0, flac_s = 0, qib_rss = 0, flac_rss = 0;
    for (auto _ : state) {
        ChildRun q = run_measured({QIB_CODEC_PATH, "decode", f.qib.string(), qib_out});
        ChildRun fl = run_measured({"flac", "-s", "-d", "-f", f.flac.string(), "-o", flac_out});
        if (q.status != 0 || fl.status != 0) state.SkipWithError("a decoder failed");
        state.SetIterationTime(q.seconds);
        qib_s += q.seconds;
        flac_s += fl.seconds;
        qib_rss = std::max(qib_rss, q.peak_rss_bytes);
        flac_rss = std::max(flac_rss, fl.peak_rss_bytes);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["qib_x_realtime"] = f.audio_seconds / (qib_s / n);
    state.counters["flac_x_realtime"] = f.audio_seconds / (flac_s / n);
    state.counters["qib_time_over_flac"] = qib_s / flac_s;
    state.counters["qib_peak_rss_MB"] = qib_rss / 1e6;
    state.counters["qib_peak_over_pcm32"] = qib_rss / f.pcm_bytes;
    state.counters["flac_peak_rss_MB"] = flac_rss / 1e6;
}
BENCHMARK(BM_DecodeCommandVsFlac)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = qib::bench::measure_if_asked(argc, argv)) return *status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
