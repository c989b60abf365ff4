// The player's engine on the benchmarks' test piece (44.1 kHz stereo
// music): decode_file on the 4-minute piece (time, and peak memory against
// the decoded samples), and a playing session on the 60-minute piece (the
// 4-minute one without --long): the window thread's time to start a loaded
// track, to seek and to replace the track by another, the longest silence a seek leaves in the output, and
// resident memory while playing and after many seeks. And the tag scan: a
// list of 1,000 hard links to one 60-minute track scanned, and 30 tracks
// added one a frame (time, CPU, bytes read, threads, peak memory).
//
// Then a playlist of a million lines opened in place of the list, in a
// process of its own: the time until its entries are in, the window
// thread's longest call and frame meanwhile (wall and CPU time), resident
// memory, saving and emptying the list it makes, adding it to a list of one
// entry, and what reading it costs the thread that reads.
//
// Memory is measured in a fresh copy of this program ("--decode-once",
// "--session", "--playlist"), so that nothing the benchmark itself holds
// counts. The session plays through SDL's disk driver, which writes what the
// device would have played to a file, at the device's pace.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "bench/bench_main.h"
#include "bench/child_run.h"
#include "platform/input_file.h"
#include "player/engine/decode_file.h"
#include "player/engine/engine_frame.h"
#include "player/engine/m3u.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/player_app.h"
#include "player/engine/playlist_files.h"
#include "lib/qib_format.h"
#include "bench/summary_table.h"
#include "bench/test_piece.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qib::bench::test_piece;
using Seconds = std::chrono::duration<double>;

qib::DecodedAudio decode(const fs::path& path) {
    qib::Result<qib::DecodedAudio> result = qib::decode_file(path);
    if (!result) throw std::runtime_error(result.error().detail);
    return std::move(*result);
}

// The process's resident memory ("VmRSS"), or its peak so far ("VmHWM"), in MB.
double resident_mb(const std::string& key = "VmRSS") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0 * 1.048576;
    }
    return 0.0;
}

// Runs this program again with `args` and a file to write its "key value"
// lines to, measured as the other benchmarks' commands are; returns those
// values and its peak resident memory in MB (as "peak_MB").
std::map<std::string, double> run_child(const std::vector<std::string>& args) {
    const fs::path values_file = qib::bench::piece_directory() / "player_bench_values.txt";
    std::vector<std::string> command{"/proc/self/exe"};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(values_file.string());
    const qib::bench::ChildRun run = qib::bench::run_measured(command);
    if (run.status != 0) throw std::runtime_error("the measuring process failed");
    std::map<std::string, double> values;
    std::ifstream lines(values_file);
    std::string key;
    double value = 0;
    while (lines >> key >> value) values[key] = value;
    fs::remove(values_file);
    values["peak_MB"] = run.peak_rss_bytes / 1e6;
    return values;
}

void BM_DecodeFile(benchmark::State& state) {
    const fs::path path = test_piece(240).qib;
    std::size_t samples = 0;
    for (auto _ : state) {
        qib::DecodedAudio audio = decode(path);
        samples = audio.samples.size();
        benchmark::DoNotOptimize(audio.samples.data());
    }
    const double seconds = static_cast<double>(samples) / qib::bench::kPieceChannels / qib::bench::kPieceRate;
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Peak resident memory of a fresh process that decodes the file once, as a
// multiple of the decoded samples' bytes.
void BM_DecodeFilePeakMemory(benchmark::State& state) {
    const qib::bench::TestPiece& piece = test_piece(240);
    std::map<std::string, double> child;
    for (auto _ : state) child = run_child({"--decode-once", piece.qib.string()});
    state.counters["peak_MB"] = child["peak_MB"];
    state.counters["x_decoded"] = child["peak_MB"] * 1e6 / piece.pcm32_bytes();
}

// ---- The playing session, in its own process ----

// CPU time of the calling thread: on a busy machine a frame's wall time
// also counts the time the thread waited for a core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct FrameTimer {
    double longest_ms = 0;
    double longest_cpu_ms = 0;
    qib::EngineFrame run(qib::PlayerApp& app) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        qib::EngineFrame frame = qib::run_engine_frame(app, std::nullopt);
        longest_cpu_ms = std::max(longest_cpu_ms, thread_cpu_ms() - cpu_start);
        longest_ms = std::max(longest_ms, Seconds(std::chrono::steady_clock::now() - start).count() * 1e3);
        return frame;
    }
};

// Frames at 60 a second for `duration`.
void run_frames(qib::PlayerApp& app, FrameTimer& timer, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        timer.run(app);
        std::this_thread::sleep_for(16ms);
    }
}

// The longest run of silent frames after the first sound among the first
// `frames` frames, in frames.
std::size_t longest_silence(const fs::path& capture, std::size_t channels, std::uintmax_t frames) {
    std::ifstream in(capture, std::ios::binary);
    std::vector<float> frame(channels);
    std::size_t longest = 0, run = 0;
    bool sounded = false;
    for (std::uintmax_t f = 0;
         f < frames && in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(channels * sizeof(float)));
         ++f) {
        const bool silent = std::all_of(frame.begin(), frame.end(), [](float x) { return x == 0.0f; });
        if (!silent) {
            if (sounded) longest = std::max(longest, run);
            sounded = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return longest;
}

int play_session(const fs::path& file, const fs::path& capture, const fs::path& values_file) {
    std::ofstream values(values_file);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    std::size_t device_channels = 0;
    std::uint32_t device_rate = 0;
    std::uintmax_t seek_part_bytes = 0;  // what the device had played when the seeks ended
    {
        qib::Result<qib::PlaybackStream> opened = qib::open_playback_stream();
        if (!opened) throw std::runtime_error(opened.error().detail);
        qib::PlayerApp app = qib::new_player_app(std::move(*opened));
        device_channels = app.stream.format().channels;
        device_rate = app.stream.format().sample_rate;
        app.playlist->append({qib::new_track(file)});
        app.repeat = true;

        // The load: decoded on its thread while frames go on; the frame
        // that takes it in starts playback.
        FrameTimer loading;
        qib::play_track(app, 0);
        while (app.playback.is_loading()) {
            loading.run(app);
            std::this_thread::sleep_for(16ms);
        }
        if (!app.playback.track()) throw std::runtime_error("the track did not load");
        const double samples_mb =
            static_cast<double>(app.playback.track()->samples->size() * sizeof(float)) / 1e6;
        FrameTimer playing;
        run_frames(app, playing, 1500ms);
        const double rss_playing = resident_mb();

        // Seeks across the whole track, each followed by some playing.
        std::vector<double> seek_ms;
        const double total = static_cast<double>(app.playback.track()->total.count());
        for (int i = 0; i < 24; ++i) {
            const double at = total * ((i * 7) % 24) / 24.0;
            const auto start = std::chrono::steady_clock::now();
            qib::start_playback(app, std::chrono::duration_cast<qib::PlayTime>(Seconds(at)));
            seek_ms.push_back(Seconds(std::chrono::steady_clock::now() - start).count() * 1e3);
            run_frames(app, playing, 250ms);
        }
        run_frames(app, playing, 500ms);
        const double rss_after_seeks = resident_mb();
        std::sort(seek_ms.begin(), seek_ms.end());

        seek_part_bytes = fs::file_size(capture);

        // The same entry again: the frame that takes in the new load lets go
        // of the old track.
        FrameTimer reloading;
        qib::play_track(app, 0);
        while (app.playback.is_loading()) {
            reloading.run(app);
            std::this_thread::sleep_for(16ms);
        }
        run_frames(app, reloading, 500ms);

        values << "load_frame_ms " << loading.longest_ms << "\nreload_frame_ms " << reloading.longest_ms
               << "\nframe_ms " << playing.longest_ms << "\nseek_ms_median " << seek_ms[seek_ms.size() / 2]
               << "\nseek_ms_max " << seek_ms.back() << "\nsamples_MB " << samples_mb << "\nrss_playing_MB "
               << rss_playing << "\nrss_after_seeks_MB " << rss_after_seeks << "\n";
    }
    // The stream has closed: the capture is whole.
    const std::uintmax_t frames = seek_part_bytes / (device_channels * sizeof(float));
    const double gap_ms =
        static_cast<double>(longest_silence(capture, device_channels, frames)) * 1e3 / device_rate;
    values << "gap_ms " << gap_ms << "\n";
    return values ? 0 : 1;
}

void BM_PlayingSession(benchmark::State& state, double seconds) {
    const qib::bench::TestPiece& piece = test_piece(seconds);
    const fs::path capture = qib::bench::piece_directory() / "player_session.raw";
    std::map<std::string, double> child;
    for (auto _ : state) child = run_child({"--session", piece.qib.string(), capture.string()});
    fs::remove(capture);
    for (const char* key : {"load_frame_ms", "reload_frame_ms", "frame_ms", "seek_ms_median", "seek_ms_max",
                            "gap_ms", "samples_MB", "rss_playing_MB", "rss_after_seeks_MB", "peak_MB"}) {
        state.counters[key] = child[key];
    }
}

// ---- The tag scan, in its own process ----

constexpr std::uint64_t kHourPayloadBytes = 126'000'000;  // what the encoder makes of the 60-minute piece

// A record laid out as the encoder writes a 60-minute 44.1 kHz stereo track,
// tagged, with a payload of the 60-minute piece's size. The scan reads its
// tags and length, never its payload's contents, so these are left as zeros.
fs::path hour_record() {
    const fs::path path = qib::bench::piece_directory() / "scan_60min.qib";
    if (fs::exists(path)) return path;
    fs::create_directories(path.parent_path());
    qib::QibFile record;
    record.magic = qib::kQibMagic;
    record.version = qib::kQibVersion;
    record.data.assign(kHourPayloadBytes, 0);
    record.channels = 2;
    record.rate = 44100;
    record.num_frames = 3600 * 44100 / 1024 + 2;
    record.shape = {2 * record.num_frames, 2048};
    record.scale = 1000.0f;
    record.meta.title = "An hour";
    record.meta.artist = "The benchmark";
    record.fidelity = qib::kQibFidelity;
    record.n_size = 2048;
    record.hop = 1024;
    record.weight_mid.assign(2048, 1.0f);
    record.weight_side.assign(2048, 0.9f);
    record.pre_emphasis_coef = qib::kPreEmphasisCoef;
    record.is_mid_side = true;
    record.original_len = 3600 * 44100;
    const fs::path partial = path.string() + ".partial";
    {
        std::FILE* file = std::fopen(partial.c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("cannot write " + partial.string());
        qib::ByteSink sink(file);
        const bool written = qib::serialize_qib_file(record, sink).has_value();
        if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::rename(partial, path);
    return path;
}

std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

std::size_t thread_count() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{}));
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `count` hard links to `file` in a fresh folder.
std::vector<qib::Track> linked_tracks(const fs::path& file, std::size_t count) {
    const fs::path links = qib::bench::piece_directory() / "scan_links";
    fs::remove_all(links);
    fs::create_directories(links);
    std::vector<qib::Track> tracks;
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path link = links / (std::to_string(i) + ".qib");
        fs::create_hard_link(file, link);
        tracks.push_back(qib::new_track(link));
    }
    return tracks;
}

// Scans the list of `count` links to `file`, handed over at once ("list") or
// one entry a frame ("frames"), until every entry has been read.
int scan_session(const std::string& mode, const fs::path& file, std::size_t count, const fs::path& values_file) {
    std::ofstream values(values_file);
    std::vector<qib::Track> tracks = linked_tracks(file, count);
    auto playlist = std::make_shared<qib::Playlist>();
    const double rss_before = resident_mb();
    const std::size_t threads_before = thread_count();
    const std::uint64_t read_before = bytes_read();
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::size_t most_threads = threads_before;
    std::size_t notices = 0;
    {
        qib::MetadataScans scans(playlist);
        if (mode == "list") {
            playlist->append(std::move(tracks));
            scans.spawn();
        } else {
            for (qib::Track& track : tracks) {
                playlist->append({std::move(track)});
                scans.spawn();
                std::this_thread::sleep_for(16ms);
                most_threads = std::max(most_threads, thread_count());
                notices += scans.take_notices();
            }
        }
        scans.wait();
        notices += scans.take_notices();
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(qib::bench::piece_directory() / "scan_links");
    values << "scan_s " << seconds << "\ncpu_s " << cpu_seconds() - cpu_before << "\nread_MB "
           << static_cast<double>(bytes_read() - read_before) / 1e6 << "\nnotices " << notices
           << "\nextra_threads " << most_threads - threads_before << "\nrss_before_MB " << rss_before << "\n";
    return values ? 0 : 1;
}

void BM_TagScan(benchmark::State& state, const std::string& mode, std::size_t count) {
    const fs::path file = hour_record();
    std::map<std::string, double> child;
    for (auto _ : state) child = run_child({"--scan", mode, file.string(), std::to_string(count)});
    for (const char* key : {"scan_s", "cpu_s", "read_MB", "notices", "extra_threads", "rss_before_MB", "peak_MB"}) {
        state.counters[key] = child[key];
    }
}

// ---- A long playlist, in its own process ----

Seconds since(std::chrono::steady_clock::time_point start) { return std::chrono::steady_clock::now() - start; }

// Runs frames at 60 a second until no step of the playlist's file work
// waits any more.
void frames_until_read(qib::PlayerApp& app, FrameTimer& timer, std::size_t* frames = nullptr) {
    while (app.playlist_files.waiting()) {
        timer.run(app);
        if (frames) ++*frames;
        std::this_thread::sleep_for(16ms);
    }
}

// Opens `playlist` in place of the list with frames at 60 a second until its
// entries are in, saves the list to `saved`, empties it, and adds the
// playlist again to a list of one entry, each from the window thread as the
// buttons and a drop would. Then reads the file once more on this thread
// alone, for what reading costs.
int playlist_session(const fs::path& playlist, const fs::path& saved, const fs::path& values_file) {
    std::ofstream values(values_file);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::current_path(playlist.parent_path());  // where relative lines point
    qib::Result<qib::PlaybackStream> opened = qib::open_playback_stream();
    if (!opened) throw std::runtime_error(opened.error().detail);
    qib::PlayerApp app = qib::new_player_app(std::move(*opened));
    const double rss_empty = resident_mb();
    // Wall and CPU time of a call on this thread, in ms.
    const auto call_ms = [&](const char* key, const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        call();
        values << key << "_call_cpu_ms " << thread_cpu_ms() - cpu_start << "\n";
        values << key << "_call_ms " << since(start).count() * 1e3 << "\n";
    };

    FrameTimer loading;
    std::size_t frames = 0;
    auto start = std::chrono::steady_clock::now();
    call_ms("open", [&] { qib::replace_playlist(app.playlist_files, playlist); });
    frames_until_read(app, loading, &frames);
    values << "load_s " << since(start).count() << "\nframes " << frames << "\nentries " << app.playlist->size()
           << "\nload_frame_ms " << loading.longest_ms << "\nload_frame_cpu_ms " << loading.longest_cpu_ms
           << "\nrss_loaded_MB " << resident_mb() << "\npeak_loading_MB " << resident_mb("VmHWM")
           << "\nlist_MB " << resident_mb() - rss_empty << "\n";

    start = std::chrono::steady_clock::now();
    call_ms("save", [&] { qib::save_playlist_to(app.playlist_files, saved); });
    app.playlist_files.wait_for_thread();
    values << "save_s " << since(start).count() << "\nsaved_MB " << static_cast<double>(fs::file_size(saved)) / 1e6
           << "\n";

    // Emptied (the old entries are freed on the playlist file thread), then
    // the same file dropped on a list of one entry.
    FrameTimer adding;
    call_ms("clear", [&] { qib::replace_playlist(app.playlist_files, playlist.parent_path() / "missing.m3u"); });
    frames_until_read(app, adding);
    app.playlist->append({qib::new_track("one.qib")});
    qib::add_files(app, {playlist});
    frames_until_read(app, adding);
    values << "append_frame_ms " << adding.longest_ms << "\nappend_frame_cpu_ms " << adding.longest_cpu_ms
           << "\npeak_session_MB " << resident_mb("VmHWM") << "\n";

    qib::replace_playlist(app.playlist_files, playlist.parent_path() / "missing.m3u");
    frames_until_read(app, adding);
    app.playlist_files.wait_for_thread();
    start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    {
        qib::Result<qib::FileHandle> file = qib::open_regular_file_for_reading(playlist);
        if (!file || !qib::read_m3u_entries(file->get())) throw std::runtime_error("the playlist did not read");
    }
    values << "read_s " << since(start).count() << "\nread_cpu_s " << (thread_cpu_ms() - cpu_start) / 1e3 << "\n";
    return values ? 0 : 1;
}

// A playlist of a million lines naming seven existing files by turns: by
// one-character relative names (2 MB), or by absolute paths in nested
// folders, as a music collection's are.
void BM_LongPlaylist(benchmark::State& state, bool absolute) {
    const fs::path dir = qib::bench::piece_directory() / "playlist_bench";
    fs::remove_all(dir);
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        const fs::path file = absolute ? dir / ("Artist " + std::to_string(i)) / "Album of the Year" /
                                             ("0" + std::to_string(i) + " - The Title of Track.qib")
                                       : dir / std::to_string(i);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        names.push_back(absolute ? file.string() : file.filename().string());
    }
    const fs::path playlist = dir / "long.m3u";
    {
        std::ofstream out(playlist);
        for (int i = 0; i < 1'000'000; ++i) out << names[static_cast<std::size_t>(i % 7)] << '\n';
    }
    std::map<std::string, double> child;
    for (auto _ : state) child = run_child({"--playlist", playlist.string(), (dir / "saved.m3u8").string()});
    state.counters["playlist_MB"] = static_cast<double>(fs::file_size(playlist)) / 1e6;
    fs::remove_all(dir);
    for (const auto& [key, value] : child) state.counters[key] = value;
}

void register_benchmarks(bool long_pieces) {
    benchmark::RegisterBenchmark("BM_TagScan/1000_links_to_60min", BM_TagScan, std::string("list"), 1000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_TagScan/30_added_a_frame", BM_TagScan, std::string("frames"), 30)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_DecodeFile/240s", BM_DecodeFile)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_DecodeFilePeakMemory/240s", BM_DecodeFilePeakMemory)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    const double seconds = long_pieces ? 3600 : 240;
    benchmark::RegisterBenchmark(("BM_PlayingSession/" + qib::bench::piece_label(seconds)).c_str(),
                                 BM_PlayingSession, seconds)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    for (const bool absolute : {false, true}) {
        benchmark::RegisterBenchmark(absolute ? "BM_LongPlaylist/absolute" : "BM_LongPlaylist/short",
                                     BM_LongPlaylist, absolute)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--decode-once") == 0) {
        qib::DecodedAudio audio = decode(argv[2]);
        return audio.samples.empty() ? 1 : 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--session") == 0) return play_session(argv[2], argv[3], argv[4]);
    if (argc == 6 && std::strcmp(argv[1], "--scan") == 0) {
        return scan_session(argv[2], argv[3], std::stoul(argv[4]), argv[5]);
    }
    if (argc == 5 && std::strcmp(argv[1], "--playlist") == 0) return playlist_session(argv[2], argv[3], argv[4]);
    return qib::bench::run_benchmark_program(argc, argv, register_benchmarks);
}
