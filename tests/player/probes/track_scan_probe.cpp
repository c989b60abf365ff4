// The playlist's tag scan with little memory left, in a process of its own:
// `track_scan_probe <room in MiB> <file>...` limits the address space to
// what the process has mapped plus the room, scans a playlist of the files
// on the scan's thread and prints a line per entry, "<title> | <artist> |
// <duration>" (a title longer than 40 bytes as "<n bytes>"), then "grew
// <KiB>": how far the peak resident memory rose above what the process held
// before the scan. Ends with status 0 unless something ends it otherwise.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "player/engine/metadata_scan.h"
#include "tests/player/probes/address_space_room.h"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM"), in KiB.
unsigned long long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    }
    std::abort();
}

std::string shown(const std::string& text) {
    return text.size() > 40 ? "<" + std::to_string(text.size()) + " bytes>" : text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const unsigned long long room = std::stoull(argv[1]) << 20;
    if (!qib::test::limit_address_space_to_room(room)) return 3;
    auto playlist = std::make_shared<qib::Playlist>();
    std::vector<qib::Track> tracks;
    for (int i = 2; i < argc; ++i) tracks.push_back(qib::new_track(argv[i]));
    playlist->append(std::move(tracks));
    const unsigned long long resident_before = status_kib("VmRSS");
    {
        qib::MetadataScans scans(playlist);
        scans.spawn();
        scans.wait();
    }
    for (const qib::Track& track : playlist->snapshot()) {
        std::printf("%s | %s | %s\n", shown(track.title).c_str(), shown(track.artist).c_str(),
                    track.duration_text.c_str());
    }
    std::printf("grew %llu\n", status_kib("VmHWM") - resident_before);
    return 0;
}
