// Runs a program as a child process and captures what it wrote, so tests can
// check the real qib_codec binary the way a user meets it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// A fresh, empty directory removed again when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace qib::test
