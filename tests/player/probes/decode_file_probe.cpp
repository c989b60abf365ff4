// The player's loader with little memory left, in a process of its own:
// `decode_file_probe <room in MiB> <file>...` limits the address space to
// what the process has mapped plus the room, then decodes the files one
// after the other and prints a line for each, "loaded <samples>" or
// "failed: <why>". Ends with status 0 unless something ends it otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/engine/decode_file.h"
#include "tests/player/probes/address_space_room.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const unsigned long long room = std::stoull(argv[1]) << 20;
    if (!qib::test::limit_address_space_to_room(room)) return 3;
    for (int i = 2; i < argc; ++i) {
        const qib::Result<qib::DecodedAudio> result = qib::decode_file(argv[i]);
        if (result) {
            std::printf("loaded %zu\n", result->samples.size());
        } else {
            std::printf("failed: %s\n", result.error().detail.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
