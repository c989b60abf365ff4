// Files and folders for tests: a private temporary folder, whole files read
// and written, and the working directory moved for a scope.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qib::test {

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

// The names in the folder `dir`, as UTF-8, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);
// Creates or truncates the file; throws when it cannot be written.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A stream of the file at `path` (which must exist) that fails every read, at
// once and at every retry, on every system: its descriptor is closed
// underneath it. Close it with std::fclose.
std::FILE* stream_failing_every_read(const std::filesystem::path& path);

// Runs with the working directory at `dir`; the old one comes back at the
// end of the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace qib::test
