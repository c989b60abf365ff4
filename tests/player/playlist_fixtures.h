// Files, the working directory and tagged .qib records for the playlist tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "player_fixtures.h"
#include "qib_format.h"

namespace qib::test {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs with the working directory at `dir`, to which relative playlist paths
// refer; the old one comes back at the end of the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(old_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path old_;
};

// One short encoder-written record (encoded once per process) carrying the
// tags `meta`.
inline QibFile tagged_record(QibMetadata meta) {
    QibFile record = encoded_record(sine_pcm(0.3, 44100, 2), "tone");
    record.meta = std::move(meta);
    return record;
}

inline QibMetadata tags(std::optional<std::string> title, std::optional<std::string> artist) {
    QibMetadata meta;
    meta.title = std::move(title);
    meta.artist = std::move(artist);
    return meta;
}

}  // namespace qib::test
