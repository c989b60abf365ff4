// Runs a program as a child process and captures what it wrote, so tests can
// check the real qib_codec binary the way a user meets it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_files.h"

namespace qib::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;   // exit status, or 128 + signal number when killed
};

struct ProcessOptions {
    std::filesystem::path working_dir;                       // empty: inherit
    std::vector<std::pair<std::string, std::string>> env;    // added to the environment
    double timeout_seconds = 120;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// qib_codec with the given arguments (argument 0 is added).
ProcessResult run_codec(const std::vector<std::string>& args, const ProcessOptions& options = {});

std::filesystem::path codec_path();

// The file `file_name` in the folder of the running test program, where the
// build puts the programs and modules that tests start or open.
std::filesystem::path beside_test_program(const std::string& file_name);

#ifdef _WIN32
// The command line that CommandLineToArgvW splits back into `argv`.
std::wstring windows_command_line(const std::vector<std::string>& argv);
// Runs `program` with a command line as written (arguments that cannot be
// UTF-8, such as an unpaired surrogate, can be given this way only).
ProcessResult run_command_line(const std::wstring& program, std::wstring command_line,
                               const ProcessOptions& options = {});
#endif

}  // namespace qib::test
