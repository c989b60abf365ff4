// qib_codec: encodes lossless recordings into .qib files, decodes and plays them.
#include <string>
#include <vector>

#include "codec/abnormal_end.h"
#include "codec/cli.h"
#include "codec/console.h"
#include "platform/process_arguments.h"
#include "platform/program_guard.h"

int main(int argc, char** argv) {
    return qib::run_guarded("qib_codec", [&] {
        qib::init_console();
        std::vector<std::string> args;
        const auto texts = qib::process_arguments(argc, argv);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Argument 0, the program's path, is never looked at.
            if (!texts[i] && i > 0) {
                qib::abnormal_end("argument " + std::to_string(i) + " is not valid Unicode text");
            }
            args.push_back(texts[i].value_or(""));
        }
        qib::cli_main(args);
        qib::flush_out();
    });
}
