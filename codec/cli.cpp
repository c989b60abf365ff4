#include "cli.h"

#include <array>
#include <utility>

#include "console.h"
#include "decimal.h"
#include "decode_command.h"
#include "encode_command.h"
#include "play_command.h"

namespace qib {

namespace {

void print_usage() {
    out("USAGE:\n");
    out("  ./qib_codec encode <input.wav/flac> [TAGS]\n");
    out("  ./qib_codec play <file.qib>\n");
    out("  ./qib_codec decode <file.qib> [out.wav]\n");
}

using TextField = std::optional<std::string> QibMetadata::*;

constexpr std::array<std::pair<const char*, TextField>, 6> kTextOptions{{
    {"--title", &QibMetadata::title},
    {"--artist", &QibMetadata::artist},
    {"--album", &QibMetadata::album},
    {"--year", &QibMetadata::year},
    {"--genre", &QibMetadata::genre},
    {"--comment", &QibMetadata::comment},
}};

}  // namespace

QibMetadata scan_encode_options(const std::vector<std::string>& args) {
    QibMetadata overrides;
    std::size_t k = 3;
    while (k < args.size()) {
        const std::string& name = args[k];
        bool has_value = k + 1 < args.size();
        bool consumed = false;
        if (has_value && name == "--track") {
            if (auto track = parse_u32_decimal(args[k + 1])) overrides.track = track;
            consumed = true;
        } else if (has_value) {
            for (const auto& [option, field] : kTextOptions) {
                if (name == option) {
                    overrides.*field = args[k + 1];
                    consumed = true;
                    break;
                }
            }
        }
        k += consumed ? 2 : 1;
    }
    return overrides;
}

void cli_main(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        print_usage();
        return;
    }
    const std::string& command = args[1];
    if (command == "play" || command == "decode") {
        if (args.size() == 2) {
            out("Input needed\n");
            return;
        }
        if (command == "play") {
            play_command(args[2]);
        } else {
            decode_command(args[2], args.size() >= 4 ? std::optional(args[3]) : std::nullopt);
        }
    } else if (command == "encode") {
        QibMetadata overrides = scan_encode_options(args);
        if (args.size() < 3) {
            out("Error: Input file missing.\n");
            return;
        }
        encode_command(args[2], std::move(overrides));
    } else {
        print_usage();
    }
}

}  // namespace qib
