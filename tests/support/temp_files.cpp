/*
 * Gives tests a scratch folder, a working directory restored when the scope ends, and plain
 * helpers to read, write and list files. Also opens a stdio stream whose descriptor is already
 * closed, to test read-error handling.
 */
#include "tests/support/temp_files.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qib::test {

TempDir::TempDir() {
    std::random_device random;
    std::ostringstream name;
    // Two random_device draws in hex keep parallel runs from sharing a folder.
    name << "qib-test-" << std::hex << random() << random();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The name's UTF-8 bytes are copied as they are, so the results compare the same on every
        // platform.
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // Sorted because directory_iterator yields entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this check covers it.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::FILE* stream_failing_every_read(const std::filesystem::path& path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    // The FILE stays allocated but its descriptor is gone, so every read fails. fclose still
    // releases the FILE.
    if (file != nullptr) _close(_fileno(file));
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) close(fileno(file));
#endif
    if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
    return file;
}

// The old directory is saved before the change so that the destructor can restore it.
WorkingDirectory::WorkingDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() { std::filesystem::current_path(old_); }

}  // namespace qib::test
