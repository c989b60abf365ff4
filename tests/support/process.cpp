/*
 * Runs a program through ChildProcess and returns its exit status together with everything it
 * wrote, and it locates the programs that tests start.
 */
#include "tests/support/process.h"

#include "tests/support/child_process.h"

#include <signal.h>

namespace qib::test {

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ChildProcess child(argv, options.env, options.working_dir.string());
    ProcessResult result;
    result.status = child.wait_for_exit(options.timeout_seconds);
    // If the timeout passes, the child is killed and then awaited for up to 10 more seconds, so
    // the status is usually 137.
    if (result.status < 0) {
        child.send_signal(SIGKILL);
        result.status = child.wait_for_exit(10);
    }
    result.out = child.out();
    result.err = child.err();
    return result;
}

std::filesystem::path codec_path() { return QIB_CODEC_PATH; }

std::filesystem::path beside_test_program(const std::string& file_name) {
    // Reads /proc/self/exe, which only Linux provides, to find the running test binary's folder.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / file_name;
}

ProcessResult run_codec(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{codec_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

}  // namespace qib::test
