/*
 * Derives the .qib output path from an input path and refuses an output that resolves to the input
 * file itself, so encode never overwrites its source.
 */
#include "codec/output_file.h"

#include <string>

#include "codec/abnormal_end.h"
#include "codec/input_path.h"

namespace qib {

std::filesystem::path qib_output_path(const std::filesystem::path& input) {
    std::filesystem::path output = input;
    output.replace_extension("qib");
    return output;
}

std::string display_path(const std::filesystem::path& path) { return path_to_utf8(path); }

bool is_same_file(const std::filesystem::path& input, const std::filesystem::path& output) {
    std::error_code error;
    // equivalent reports an error when either path is missing; that case counts as different
    // files.
    return std::filesystem::equivalent(input, output, error) && !error;
}

void refuse_output_over_input(const std::filesystem::path& input, const std::filesystem::path& output) {
    if (is_same_file(input, output)) {
        abnormal_end("the output " + display_path(output) + " is the input file " + display_path(input) +
                     " itself; it is left as it was");
    }
}

}  // namespace qib
