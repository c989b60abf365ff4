// qib_codec: encodes lossless recordings into .qib files, decodes and plays them.
#include <string>
#include <vector>

#include "abnormal_end.h"
#include "cli.h"
#include "console.h"
#include "qib_format.h"

int main(int argc, char** argv) {
    return qib::run_guarded("qib_codec", [&] {
        qib::init_console();
        std::vector<std::string> args(argv, argv + argc);
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!qib::is_valid_utf8(args[i])) {
                qib::abnormal_end("argument " + std::to_string(i) + " is not valid Unicode text");
            }
        }
        qib::cli_main(args);
        qib::flush_out();
    });
}
