// The player's engine on a 240-second 44.1 kHz stereo .qib file: decode_file
// (time, and peak memory against the decoded samples) and a seek from the
// start, start_playback with its copy of the whole track.
//
// The input is encoded once by the library's encoder and kept in the
// system's temporary directory. Peak memory is measured in a fresh copy of
// this program ("--decode-once"), so that nothing the benchmark itself
// holds counts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "byte_io.h"
#include "encoder.h"
#include "player/engine/decode_file.h"
#include "player/engine/player_app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr double kSeconds = 240.0;

// Chords, a bass line and a little noise, panned: enough for the encoder
// to keep thousands of bins per frame, as music does.
qib::PcmBuffer music() {
    qib::PcmBuffer pcm;
    pcm.rate = kRate;
    pcm.channels = kChannels;
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    pcm.samples.resize(frames * kChannels);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    const double chords[4][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6},
                                 {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const auto& chord = chords[static_cast<std::size_t>(t / 2.0) % 4];
        double left = 0.0, right = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double tone = std::sin(2.0 * M_PI * chord[i] * t) * 0.12;
            left += tone * (0.5 + 0.2 * i);
            right += tone * (1.1 - 0.2 * i);
        }
        const double bass = std::sin(2.0 * M_PI * chord[0] / 2.0 * t) * 0.25 *
                            std::exp(-std::fmod(t, 0.5) * 4.0);
        pcm.samples[2 * f] = static_cast<float>(left + bass) + noise(rng);
        pcm.samples[2 * f + 1] = static_cast<float>(right + bass) + noise(rng);
    }
    return pcm;
}

fs::path input_file() {
    static const fs::path path = [] {
        const fs::path dir = fs::temp_directory_path() / "qib_player_bench_v1";
        const fs::path file = dir / "music.qib";
        if (fs::exists(file)) return file;
        fs::create_directories(dir);
        std::fprintf(stderr, "Encoding the 240-second input once (about a minute)...\n");
        const qib::QibFile record = qib::encode_pcm(music(), {});
        const fs::path partial = dir / "music.qib.part";
        std::FILE* out = std::fopen(partial.c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot write " + partial.string());
        qib::ByteSink sink(out);
        const auto error = qib::serialize_qib_file(record, sink);
        std::fclose(out);
        if (error) throw std::runtime_error(*error);
        fs::rename(partial, file);
        return file;
    }();
    return path;
}

qib::DecodedAudio decode(const fs::path& path) {
    auto result = qib::decode_file(path);
    if (auto* error = std::get_if<qib::DecodeFileError>(&result)) {
        throw std::runtime_error(error->description);
    }
    return std::move(std::get<qib::DecodedAudio>(result));
}

void BM_DecodeFile(benchmark::State& state) {
    const fs::path path = input_file();
    std::size_t samples = 0;
    for (auto _ : state) {
        qib::DecodedAudio audio = decode(path);
        samples = audio.samples.size();
        benchmark::DoNotOptimize(audio.samples.data());
    }
    const double seconds = static_cast<double>(samples) / kChannels / kRate;
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFile)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Peak resident memory of a fresh process that decodes the file once, as a
// multiple of the decoded samples' bytes.
void BM_DecodeFilePeakMemory(benchmark::State& state) {
    const fs::path path = input_file();
    double ratio = 0.0;
    double peak_mb = 0.0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", "player_engine_bench", "--decode-once", path.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the decoding process failed");
            return;
        }
        const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
        const double decoded = kSeconds * kRate * kChannels * sizeof(float);
        ratio = peak / decoded;
        peak_mb = peak / 1e6;
    }
    state.counters["peak_MB"] = peak_mb;
    state.counters["x_decoded"] = ratio;
}
BENCHMARK(BM_DecodeFilePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// A seek to the start: a new sink and source over a copy of all samples.
void BM_SeekToStart(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto opened = qib::open_playback_stream();
    if (auto* error = std::get_if<qib::AudioStreamError>(&opened)) {
        state.SkipWithError(error->description.c_str());
        return;
    }
    qib::PlayerApp app = qib::new_player_app(std::move(std::get<qib::PlaybackStream>(opened)));
    app.playlist->append({qib::new_track(input_file())});
    qib::play_track(app, 0);
    app.playback.wait_for_loads();
    app.playback.poll();
    if (!app.playback.track()) {
        state.SkipWithError("the track did not load");
        return;
    }
    for (auto _ : state) {
        qib::start_playback(app, qib::PlayTime{0});
        state.PauseTiming();
        if (!app.playback.sink()) {
            state.SkipWithError("no sink was made");
            return;
        }
        // Let the audio thread give the old sink back before the next one.
        qib::stop_playback(app);
        std::this_thread::sleep_for(150ms);
        app.playback.poll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SeekToStart)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-once") == 0) {
        qib::DecodedAudio audio = decode(argv[2]);
        return audio.samples.empty() ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
