// Encoding 240 seconds of 44.1 kHz stereo music-like audio: the time of each
// phase (in process, phase by phase as the encode command runs them) and the
// peak resident memory of the real `qib_codec encode`.
//
// The zstd calls are fixed by the file format; what matters is the time
// outside them (target: at most 15 % of the encode) and the peak memory
// (target: at most 4x the decoded input's 32-bit PCM plus zstd's own).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <chrono>
#include <map>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "child_run.h"
#include "encoder.h"
#include "input_decoding.h"
#include "output_file.h"
#include "preprocess.h"
#include "qib_format.h"
#include "rate_control.h"
#include "residual_stream.h"
#include "zstd_pack.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kFrames = 240 * kRate;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Chords of decaying harmonic notes with vibrato, a bass line and a noise
// floor, different in each channel.
void write_music_like(const fs::path& path) {
    const double pi = 3.141592653589793;
    const double roots[8] = {220.0, 196.0, 174.6, 164.8, 146.8, 164.8, 196.0, 207.7};
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 0.004);
    SF_INFO info{};
    info.channels = kChannels;
    info.samplerate = kRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> block(static_cast<std::size_t>(kRate) * kChannels);
    const std::size_t note_len = kRate / 4;
    for (std::size_t start = 0; start < kFrames; start += kRate) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kRate); ++i) {
            const std::size_t n = start + i;
            const double t = static_cast<double>(n) / kRate;
            const double since = static_cast<double>(n % note_len) / kRate;
            const double envelope = std::min(1.0, since * 200.0) * std::exp(-since * 5.0);
            const double root = roots[(n / (note_len * 4)) % 8];
            const double vibrato = 1.0 + 0.003 * std::sin(2 * pi * 5.5 * t);
            for (int c = 0; c < kChannels; ++c) {
                double x = 0.3 * std::sin(2 * pi * root * 0.5 * t + c);
                const double chord[3] = {1.0, 1.26, 1.5};
                for (int v = 0; v < 3; ++v) {
                    const double f = root * chord[v] * (n / note_len % 2 ? 2.0 : 1.0) * vibrato * (1.0 + 0.002 * c);
                    for (int h = 1; h <= 5; ++h) x += envelope * std::sin(2 * pi * f * h * t + v + c) / (h * 2.0);
                }
                block[i * kChannels + c] = static_cast<float>(0.15 * x + noise(gen));
            }
        }
        sf_writef_float(file, block.data(), kRate);
    }
    sf_close(file);
}

struct Fixture {
    fs::path dir;
    fs::path wav;
    Fixture() {
        dir = fs::temp_directory_path() / ("qib_encode_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        wav = dir / "music.wav";
        write_music_like(wav);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_EncodePhases(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const auto total_start = std::chrono::steady_clock::now();

        auto t = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(f.wav.c_str(), "rb");
        auto pcm = qib::decode_input_pcm(file, [] {});
        std::fclose(file);
        const double decoding = seconds_since(t);
        const double pcm_bytes = static_cast<double>(pcm->samples.size() * sizeof(float));

        // Phase times come from the encoder's own progress reports: pre-processing
        // is what runs before the analysis starts.
        const std::uint16_t channels = pcm->channels;
        const std::uint32_t rate = pcm->rate;
        const std::uint64_t original_len = pcm->samples.size();
        std::map<qib::EncodePhase, std::chrono::steady_clock::time_point> started;
        std::map<qib::EncodePhase, double> phase_seconds;
        qib::EncodeProgress progress;
        progress.started = [&](qib::EncodePhase phase) { started[phase] = std::chrono::steady_clock::now(); };
        progress.finished = [&](qib::EncodePhase phase) { phase_seconds[phase] = seconds_since(started[phase]); };
        std::vector<qib::PassTiming> passes;
        t = std::chrono::steady_clock::now();
        const qib::QibFile record = qib::encode_pcm(std::move(*pcm), {}, progress, &passes);
        pcm.reset();
        const double preprocessing = std::chrono::duration<double>(started[qib::EncodePhase::analysis] - t).count();
        const double analysis = phase_seconds[qib::EncodePhase::analysis];
        const double rate_control = phase_seconds[qib::EncodePhase::rate_control];
        const qib::PassTiming packing = passes.back();
        passes.pop_back();
        const std::uint64_t frames = record.num_frames;

        t = std::chrono::steady_clock::now();
        qib::write_file_replacing(f.dir / "music.qib", [&](std::FILE* out) {
            qib::ByteSink sink(out);
            if (qib::serialize_qib_file(record, sink)) throw std::runtime_error("write failed");
        });
        const double writing = seconds_since(t);
        const double total = seconds_since(total_start);

        double sizing_zstd = 0.0;
        std::printf("\n pass   step          level-3 size   wall s   zstd s   outside zstd s   quantise cpu s\n");
        for (std::size_t p = 0; p < passes.size(); ++p) {
            const qib::PassTiming& pt = passes[p];
            sizing_zstd += pt.zstd_seconds;
            std::printf(" %4zu   %-12.4f  %12.0f   %6.3f   %6.3f   %14.3f   %14.3f\n", p + 1,
                        static_cast<double>(pt.step), pt.size, pt.wall_seconds, pt.zstd_seconds,
                        pt.wall_seconds - pt.zstd_seconds, pt.quantize_cpu_seconds);
        }
        const double zstd_total = sizing_zstd + packing.zstd_seconds;
        std::printf("\n decoded PCM %.1f MB, residual stream %.1f MB, payload %.2f MB, budget %.2f MB\n",
                    pcm_bytes / 1e6, static_cast<double>(frames) * channels * qib::kFrameSize * 4 / 1e6,
                    static_cast<double>(record.data.size()) / 1e6,
                    qib::rate_budget(original_len, channels, rate).target / 1e6);
        std::printf(" input decoding   %7.3f s\n pre-processing   %7.3f s\n analysis         %7.3f s\n", decoding,
                    preprocessing, analysis);
        std::printf(" rate control     %7.3f s (%zu passes, zstd %.3f s, outside zstd %.3f s)\n", rate_control,
                    passes.size(), sizing_zstd, rate_control - sizing_zstd);
        std::printf(" final packing    %7.3f s (zstd %.3f s)\n writing          %7.3f s\n", packing.wall_seconds,
                    packing.zstd_seconds, writing);
        std::printf(" total            %7.3f s, outside zstd %.3f s = %.1f %%\n\n", total, total - zstd_total,
                    100.0 * (total - zstd_total) / total);

        state.counters["decoding_s"] = decoding;
        state.counters["preprocessing_s"] = preprocessing;
        state.counters["analysis_s"] = analysis;
        state.counters["rate_control_s"] = rate_control;
        state.counters["passes"] = static_cast<double>(passes.size());
        state.counters["sizing_zstd_s"] = sizing_zstd;
        state.counters["packing_s"] = packing.wall_seconds;
        state.counters["writing_s"] = writing;
        state.counters["outside_zstd_pct"] = 100.0 * (total - zstd_total) / total;
    }
}
BENCHMARK(BM_EncodePhases)->Iterations(1)->Unit(benchmark::kSecond);

// The whole command as a user runs it, in a child process whose peak
// resident memory the kernel reports (measured from a fresh process, not
// from this one after the phases above).
void BM_EncodeCommandPeakMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const qib::bench::ChildRun run = qib::bench::run_measured({QIB_CODEC_PATH, "encode", f.wav.string()});
        const double wall = run.seconds;
        if (run.status != 0) {
            state.SkipWithError("qib_codec encode failed");
            return;
        }
        const double peak_mb = run.peak_rss_bytes / 1e6;
        const double pcm_mb = static_cast<double>(kFrames * kChannels * sizeof(float)) / 1e6;
        const double zstd_mb = static_cast<double>(ZSTD_estimateCStreamSize(qib::kPackingLevel)) / 1e6;
        std::printf("\n qib_codec encode: %.1f s, peak RSS %.1f MB; decoded PCM %.1f MB; zstd level-21 estimate "
                    "%.1f MB; limit 4 x PCM + zstd = %.1f MB; peak less zstd = %.2f x PCM\n\n",
                    wall, peak_mb, pcm_mb, zstd_mb, 4 * pcm_mb + zstd_mb, (peak_mb - zstd_mb) / pcm_mb);
        state.counters["wall_s"] = wall;
        state.counters["peak_rss_MB"] = peak_mb;
        state.counters["pcm_MB"] = pcm_mb;
        state.counters["zstd21_estimate_MB"] = zstd_mb;
    }
}
BENCHMARK(BM_EncodeCommandPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = qib::bench::measure_if_asked(argc, argv)) return *status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
