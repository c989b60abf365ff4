// Encoding the test piece. In process, on the 4-minute piece: the time of
// each phase as the encode command runs them, and of every rate-control
// pass. As a user runs it: the whole `qib_codec encode` command side by side
// with `flac` encoding the same audio, on the 4-minute piece and (with
// --long) the 60-minute one, with the peak resident memory of each.
//
// The zstd calls are fixed by the file format; what matters is the time
// outside them and the peak memory.
#include <benchmark/benchmark.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/analysis.h"
#include "bench/bench_main.h"
#include "bench/child_run.h"
#include "lib/encoder.h"
#include "codec/input_decoding.h"
#include "platform/replacing_file.h"
#include "lib/preprocess.h"
#include "lib/qib_format.h"
#include "lib/rate_control.h"
#include "lib/residual_stream.h"
#include "bench/summary_table.h"
#include "bench/test_piece.h"
#include "lib/zstd_pack.h"

namespace {

namespace fs = std::filesystem;

using qib::bench::TestPiece;
using qib::bench::test_piece;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Where the encoders' outputs go, apart from the kept pieces.
fs::path scratch_directory() {
    const fs::path dir = qib::bench::piece_directory() / "encoded";
    fs::create_directories(dir);
    return dir;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    }
    return x.eof() && y.eof();
}

void BM_EncodePhases(benchmark::State& state) {
    const TestPiece& f = test_piece(240);
    for (auto _ : state) {
        const auto total_start = std::chrono::steady_clock::now();

        auto t = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(f.wav.c_str(), "rb");
        auto pcm = qib::decode_input_pcm(file, [] {}, qib::kMaxPaddingFrames);
        std::fclose(file);
        if (!pcm) throw std::runtime_error("cannot decode " + f.wav.string());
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
        *pcm = qib::PcmBuffer();
        const double preprocessing = std::chrono::duration<double>(started[qib::EncodePhase::analysis] - t).count();
        const double analysis = phase_seconds[qib::EncodePhase::analysis];
        const double rate_control = phase_seconds[qib::EncodePhase::rate_control];
        const qib::PassTiming packing = passes.back();
        passes.pop_back();
        const std::uint64_t frames = record.num_frames;

        t = std::chrono::steady_clock::now();
        {
            // As the command writes: beside the target, then moved over it.
            qib::ReplacingFile output;
            if (!output.create(scratch_directory() / "phases.qib")) throw std::runtime_error("cannot create the output");
            qib::ByteSink sink(output.file());
            if (!qib::serialize_qib_file(record, sink) || !output.commit()) throw std::runtime_error("write failed");
        }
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

// The whole command as a user runs it and flac on the same audio, each in a
// child process whose peak resident memory the kernel reports (measured from
// a fresh process, not from this one after the phases above). The encoder
// reads the float WAV, flac (which takes no float input) the 16-bit one.
// The encoder's output is compared with the kept piece's, which an earlier
// build may have made: the bytes must not change.
void BM_EncodeVsFlac(benchmark::State& state, double seconds) {
    const TestPiece& piece = test_piece(seconds);
    // The encoder writes beside its input, so it reads the piece through a
    // link in the scratch directory.
    const fs::path input = scratch_directory() / piece.wav.filename();
    const fs::path output = fs::path(input).replace_extension(".qib");
    const fs::path flac_output = scratch_directory() / piece.flac.filename();
    fs::remove(input);
    fs::create_symlink(piece.wav, input);
    for (auto _ : state) {
        fs::remove(output);
        const qib::bench::ChildRun q = qib::bench::run_measured({QIB_CODEC_PATH, "encode", input.string()});
        const qib::bench::ChildRun f =
            qib::bench::run_measured({"flac", "-s", "-f", piece.wav_16bit.string(), "-o", flac_output.string()});
        if (q.status != 0 || f.status != 0) {
            state.SkipWithError("an encoder failed");
            break;
        }
        state.SetIterationTime(q.seconds);
        const bool unchanged = same_bytes(output, piece.qib);
        if (!unchanged) std::fprintf(stderr, "\n%s differs from %s\n", output.c_str(), piece.qib.c_str());
        state.counters["qib_s"] = q.seconds;
        state.counters["qib_peak_MB"] = q.peak_rss_bytes / 1e6;
        state.counters["qib_peak_over_pcm32"] = q.peak_rss_bytes / piece.pcm32_bytes();
        state.counters["flac_s"] = f.seconds;
        state.counters["flac_peak_MB"] = f.peak_rss_bytes / 1e6;
        state.counters["same_bytes_as_kept_qib"] = unchanged ? 1 : 0;

        static const std::vector<std::string> columns{"audio", "`qib_codec encode`", "qib peak memory", "`flac`",
                                                      "flac peak memory"};
        const auto cell = [&](const std::string& column) -> std::string& {
            return qib::bench::summary_cell("Encoding a WAV file, one run each", columns,
                                            qib::bench::piece_label(seconds), column);
        };
        cell("`qib_codec encode`") = qib::bench::format_seconds(q.seconds);
        cell("qib peak memory") = qib::bench::format_bytes(q.peak_rss_bytes);
        cell("`flac`") = qib::bench::format_seconds(f.seconds);
        cell("flac peak memory") = qib::bench::format_bytes(f.peak_rss_bytes);
    }
    fs::remove(input);
}

void register_encode_comparisons(bool long_pieces) {
    std::vector<double> pieces{240};
    if (long_pieces) pieces.push_back(3600);
    for (const double seconds : pieces) {
        const std::string name = "BM_EncodeVsFlac/" + std::to_string(static_cast<int>(seconds)) + "s";
        benchmark::RegisterBenchmark(name.c_str(), BM_EncodeVsFlac, seconds)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

}  // namespace

int main(int argc, char** argv) { return qib::bench::run_benchmark_program(argc, argv, register_encode_comparisons); }
