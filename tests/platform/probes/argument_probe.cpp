// Prints the arguments the platform layer hands a program, one line each:
// the UTF-8 bytes in hex, or "none" for one that is not text. Started by
// the platform tests with arguments they chose.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process_arguments.h"

int main(int argc, char** argv) {
    const std::vector<qib::Result<std::string>> args = qib::process_arguments(argc, argv);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i]) {
            std::printf("none\n");
            continue;
        }
        for (unsigned char c : *args[i]) std::printf("%02x", c);
        std::printf("\n");
    }
    return static_cast<int>(args.size());
}
