// Decoding .qib files to WAV. In process: the time of each stage on the
// 4-minute test piece. As a user runs it: the whole `qib_codec decode`
// command side by side with `flac -d` on the same audio, alternating runs of
// the two, for 1 second, 4 minutes and (with --long) 60 minutes of music, on
// 1, 2, 4 and 8 cores, on a quiet machine and with every core busy with other
// work; with the peak resident memory of each. The summary table at the end
// is the README's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_main.h"
#include "bench/busy_machine.h"
#include "bench/child_run.h"
#include "lib/decoder.h"
#include "lib/qib_format.h"
#include "lib/record_checks.h"
#include "bench/summary_table.h"
#include "bench/test_piece.h"
#include "codec/wav_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qib::bench::ChildRun;
using qib::bench::run_measured;
using qib::bench::TestPiece;
using qib::bench::test_piece;

qib::QibFile read_record(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
    qib::BufferedSource source(file, std::size_t{1} << 20);
    qib::Result<qib::QibFile> result = qib::deserialize_qib_file(source);
    std::fclose(file);
    if (!result) throw std::runtime_error(result.error().detail);
    return std::move(*result);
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
    const TestPiece& f = test_piece(240);
    const fs::path out = qib::bench::piece_directory() / "stages.wav";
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
        if (!writer.create(out.string(), record.channels, record.rate)) {
            state.SkipWithError("cannot create the WAV file");
        }
        start_ms += ms_since(t);
        const qib::Result<void> decoded = stream.run([&](std::span<const float> samples) {
            if (!writer.write(samples)) throw std::runtime_error("cannot write the WAV file");
        });
        if (!decoded) state.SkipWithError("the payload does not unpack");
        stream_ms += ms_since(t);
        if (!writer.finish()) state.SkipWithError("cannot finish the WAV file");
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct DecodeCase {
    double seconds;  // of the test piece
    int cores;       // the children run on CPUs 0 to cores - 1
    bool busy;       // every core busy with other work meanwhile
};

// The whole command and flac -d in alternate runs (each first in every
// other pair), so both see the same machine. The ratio is the median of the
// pairs' ratios.
void BM_DecodeVsFlac(benchmark::State& state, DecodeCase c) {
    const TestPiece& piece = test_piece(c.seconds);
    const std::string qib_out = (qib::bench::piece_directory() / "decoded_by_qib.wav").string();
    const std::string flac_out = (qib::bench::piece_directory() / "decoded_by_flac.wav").string();
    std::optional<qib::bench::BusyMachine> other_work;
    if (c.busy) other_work.emplace();
    std::vector<double> qib_s, flac_s, ratios;
    double qib_peak = 0, flac_peak = 0;
    for (auto _ : state) {
        // Each decoder writes a new file: replacing the last run's output
        // would add the freeing of hundreds of megabytes to its time.
        std::filesystem::remove(qib_out);
        std::filesystem::remove(flac_out);
        ChildRun q, f;
        const auto run_qib = [&] { q = run_measured({QIB_CODEC_PATH, "decode", piece.qib.string(), qib_out}, c.cores); };
        const auto run_flac = [&] {
            f = run_measured({"flac", "-s", "-d", "-f", piece.flac.string(), "-o", flac_out}, c.cores);
        };
        if (qib_s.size() % 2 == 0) {
            run_qib();
            run_flac();
        } else {
            run_flac();
            run_qib();
        }
        if (q.status != 0 || f.status != 0) {
            state.SkipWithError("a decoder failed");
            break;
        }
        state.SetIterationTime(q.seconds);
        qib_s.push_back(q.seconds);
        flac_s.push_back(f.seconds);
        ratios.push_back(q.seconds / f.seconds);
        qib_peak = std::max(qib_peak, q.peak_rss_bytes);
        flac_peak = std::max(flac_peak, f.peak_rss_bytes);
    }
    other_work.reset();
    std::filesystem::remove(qib_out);
    std::filesystem::remove(flac_out);
    if (qib_s.empty()) return;

    const double qib_median = median(qib_s), flac_median = median(flac_s), ratio = median(ratios);
    static std::map<std::pair<double, bool>, double> one_core_qib;  // (piece, busy) -> median seconds
    if (c.cores == 1) one_core_qib[{c.seconds, c.busy}] = qib_median;
    const auto one_core = one_core_qib.find({c.seconds, c.busy});
    const bool scaling_known = c.cores > 1 && one_core != one_core_qib.end();

    state.counters["qib_ms"] = qib_median * 1e3;
    state.counters["flac_ms"] = flac_median * 1e3;
    state.counters["qib_over_flac"] = ratio;
    state.counters["qib_x_realtime"] = c.seconds / qib_median;
    state.counters["qib_peak_MB"] = qib_peak / 1e6;
    state.counters["qib_peak_over_pcm32"] = qib_peak / piece.pcm32_bytes();
    state.counters["flac_peak_MB"] = flac_peak / 1e6;
    if (scaling_known) state.counters["qib_1core_over_this"] = one_core->second / qib_median;

    using qib::bench::format_bytes;
    using qib::bench::format_ratio;
    using qib::bench::format_seconds;
    static const std::vector<std::string> columns{
        "audio, cores", "`qib_codec decode`", "`flac -d`", "qib / flac", "qib speed-up over 1 core",
        "busy: qib", "busy: qib / flac", "qib peak memory", "flac peak memory"};
    const std::string row =
        qib::bench::piece_label(c.seconds) + ", " + std::to_string(c.cores) + (c.cores == 1 ? " core" : " cores");
    const auto cell = [&](const std::string& column) -> std::string& {
        return qib::bench::summary_cell("Decoding to a 16-bit WAV file, medians of paired runs", columns, row,
                                        column);
    };
    if (c.busy) {
        cell("busy: qib") = format_seconds(qib_median);
        cell("busy: qib / flac") = format_ratio(ratio);
    } else {
        cell("`qib_codec decode`") = format_seconds(qib_median);
        cell("`flac -d`") = format_seconds(flac_median);
        cell("qib / flac") = format_ratio(ratio);
        if (scaling_known) cell("qib speed-up over 1 core") = format_ratio(one_core->second / qib_median);
    }
    if (!c.busy || cell("qib peak memory").empty()) {
        cell("qib peak memory") = format_bytes(qib_peak);
        cell("flac peak memory") = format_bytes(flac_peak);
    }
}

void register_decode_comparisons(bool long_pieces) {
    std::vector<std::pair<double, int>> pieces{{1, 31}, {240, 5}};
    if (long_pieces) pieces.emplace_back(3600, 3);
    for (const auto& [seconds, pairs] : pieces) {
        for (const bool busy : {false, true}) {
            for (const int cores : {1, 2, 4, 8}) {
                const std::string name = "BM_DecodeVsFlac/" + std::to_string(static_cast<int>(seconds)) +
                                         "s/cores:" + std::to_string(cores) + (busy ? "/busy" : "");
                benchmark::RegisterBenchmark(name.c_str(), BM_DecodeVsFlac, DecodeCase{seconds, cores, busy})
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(pairs);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return qib::bench::run_benchmark_program(argc, argv, register_decode_comparisons); }
