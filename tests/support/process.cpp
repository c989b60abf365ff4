#include "support/process.h"

#include "support/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qib::test {

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ChildProcess child(argv, options.env, options.working_dir.string());
    ProcessResult result;
    result.status = child.wait_for_exit(options.timeout_seconds);
    if (result.status < 0) {
        child.send_signal(SIGKILL);
        result.status = child.wait_for_exit(10);
    }
    result.out = child.out();
    result.err = child.err();
    return result;
}

std::filesystem::path codec_path() { return QIB_CODEC_PATH; }

ProcessResult run_codec(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{codec_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

TempDir::TempDir() {
    std::random_device rd;
    std::ostringstream name;
    name << "qib-test-" << getpid() << "-" << std::hex << rd() << rd();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qib::test
