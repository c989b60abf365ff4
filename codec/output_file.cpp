#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "abnormal_end.h"
#include "input_path.h"
#include "platform/new_file.h"

namespace qib {

namespace {

// Removes the temporary file unless it has been moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        std::error_code error;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::filesystem::path candidate = target;
            candidate += ".part" + std::to_string(attempt);
            error.clear();
            // Never reuse a file that already exists: it may be another run's.
            file_ = create_new_file(candidate, error);
            if (file_ != nullptr) {
                path_ = candidate;
                return;
            }
            if (error != std::errc::file_exists) break;
        }
        abnormal_end("cannot create the output file " + display_path(target) + ": " + error.message());
    }
    ~TemporaryFile() {
        if (file_ != nullptr) std::fclose(file_);
        if (!committed_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* file() const { return file_; }
    const std::filesystem::path& path() const { return path_; }

    void close() {
        errno = 0;
        const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
        const int flush_errno = errno;
        const bool closed = std::fclose(file_) == 0;
        const int close_errno = errno;
        file_ = nullptr;
        if (!flushed || !closed) {
            abnormal_end("cannot write the output file " + display_path(path_) + ": " +
                         std::strerror(flushed ? close_errno : flush_errno));
        }
    }
    void commit() { committed_ = true; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    bool committed_ = false;
};

}  // namespace

std::filesystem::path qib_output_path(const std::filesystem::path& input) {
    std::filesystem::path output = input;
    output.replace_extension("qib");
    return output;
}

std::string display_path(const std::filesystem::path& path) { return path_to_utf8(path); }

void write_file_replacing(const std::filesystem::path& target,
                          const std::function<void(std::FILE* file)>& write) {
    TemporaryFile temporary(target);
    write(temporary.file());
    temporary.close();
    std::error_code error;
    std::filesystem::rename(temporary.path(), target, error);
    if (error) {
        abnormal_end("cannot replace the output file " + display_path(target) + ": " + error.message());
    }
    temporary.commit();
}

}  // namespace qib
