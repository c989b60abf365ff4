/*
 * Turns the process arguments into one codec command. The word in args[1] picks encode, decode or
 * play, args[2] is the input path, and encode also reads tag options from args[3] on. An unknown
 * or missing word prints the usage. A command's expected failure comes back as a Result and is
 * printed, while abnormal ends pass through as exceptions.
 */
#include "codec/cli.h"

#include <array>
#include <utility>

#include "codec/console.h"
#include "codec/decimal.h"
#include "codec/decode_command.h"
#include "codec/encode_command.h"
#include "codec/play_command.h"

namespace qib {

namespace {

void print_usage() {
    out("USAGE:\n");
    out("  ./qib_codec encode <input.wav/flac> [TAGS]\n");
    out("  ./qib_codec play <file.qib>\n");
    out("  ./qib_codec decode <file.qib> [out.wav]\n");
}

using TextField = std::optional<std::string> QibMetadata::*;

// Member pointers let one loop store any text option into its QibMetadata field.
constexpr std::array<std::pair<const char*, TextField>, 6> kTextOptions{{
    {"--title", &QibMetadata::title},
    {"--artist", &QibMetadata::artist},
    {"--album", &QibMetadata::album},
    {"--year", &QibMetadata::year},
    {"--genre", &QibMetadata::genre},
    {"--comment", &QibMetadata::comment},
}};

std::optional<Command> command_named(const std::string& word) {
    if (word == "encode") return Command::encode;
    if (word == "decode") return Command::decode;
    if (word == "play") return Command::play;
    return std::nullopt;
}

Result<void> run_command(Command command, const std::vector<std::string>& args) {
    // Checked once for all commands, before the switch indexes args[2].
    if (args.size() < 3) return fail(ErrorKind::missing_argument, "no input path after the command word");
    switch (command) {
        case Command::encode: return encode_command(args[2], scan_encode_options(args));
        case Command::decode: return decode_command(args[2], args.size() >= 4 ? std::optional(args[3]) : std::nullopt);
        case Command::play: return play_command(args[2]);
    }
    return {};
}

}  // namespace

QibMetadata scan_encode_options(const std::vector<std::string>& args) {
    QibMetadata overrides;
    std::size_t k = 3;
    while (k < args.size()) {
        const std::string& name = args[k];
        // An option word in last place has no value and is skipped like an unknown word. For
        // example, `--title A --track 7z --x` gives title A, consumes 7z without setting a track,
        // and steps past --x alone.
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
    const std::optional<Command> command = args.size() < 2 ? std::nullopt : command_named(args[1]);
    if (!command) {
        print_usage();
        return;
    }
    if (const Result<void> ran = run_command(*command, args); !ran) print_failure(*command, ran.error());
}

}  // namespace qib
