#include "platform/process_arguments.h"

#include "base/utf8.h"

namespace qib {

// POSIX arguments are bytes; they count as text when they are UTF-8.
std::vector<Result<std::string>> process_arguments(int argc, char** argv) {
    std::vector<Result<std::string>> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg(argv[i]);
        if (is_valid_utf8(arg)) {
            args.emplace_back(std::move(arg));
        } else {
            args.emplace_back(fail(ErrorKind::invalid_text, "not UTF-8"));
        }
    }
    return args;
}

}  // namespace qib
