#include "input_decoding.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abnormal_end.h"
#include "platform/input_file.h"
#include "platform/shared_library.h"

namespace qib {

namespace {

// libsndfile, with its many codec libraries, is opened only when an input is
// decoded: the other commands never load it.
struct SndfileFunctions {
    decltype(&sf_open_virtual) open_virtual = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_readf_float) readf_float = nullptr;
};

SndfileFunctions load_sndfile() {
    void* library = open_shared_library(kSndfileLibraryName);
    if (library == nullptr) {
        abnormal_end("cannot load " + std::string(kSndfileLibraryName) + ": " + shared_library_error());
    }
    SndfileFunctions f;
    if (!bind_symbol(library, f.open_virtual, "sf_open_virtual") || !bind_symbol(library, f.close, "sf_close") ||
        !bind_symbol(library, f.command, "sf_command") || !bind_symbol(library, f.readf_float, "sf_readf_float")) {
        abnormal_end(std::string(kSndfileLibraryName) + " lacks the functions of libsndfile 1.0");
    }
    return f;
}

// Loaded once per process, on first use.
const SndfileFunctions& sndfile_functions() {
    static const SndfileFunctions functions = load_sndfile();
    return functions;
}

// libsndfile reads through these so that it sees the already opened stream
// (and so no file name that could sway its format detection).
sf_count_t vio_length(void* user) {
    auto* file = static_cast<std::FILE*>(user);
    const std::int64_t here = tell_file(file);
    if (here < 0 || !seek_file(file, 0, SEEK_END)) return -1;
    const std::int64_t end = tell_file(file);
    seek_file(file, here, SEEK_SET);
    return end;
}

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<std::FILE*>(user);
    if (!seek_file(file, offset, whence)) return -1;
    return tell_file(file);
}

sf_count_t vio_read(void* buffer, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    return static_cast<sf_count_t>(
        std::fread(buffer, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(user)));
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t vio_tell(void* user) { return tell_file(static_cast<std::FILE*>(user)); }

struct SndfileCloser {
    void operator()(SNDFILE* sndfile) const noexcept { sndfile_functions().close(sndfile); }
};

constexpr sf_count_t kBlockFrames = 4096;
// Trust the header's frame count for the first allocation only this far.
constexpr std::uint64_t kMaxReserveSamples = std::uint64_t{1} << 28;

}  // namespace

std::optional<PcmBuffer> decode_input_pcm(std::FILE* file,
                                          const std::function<void()>& on_decoding_starts) {
    const SndfileFunctions& sf = sndfile_functions();
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> sndfile(sf.open_virtual(&io, SFM_READ, &info, file));
    if (!sndfile || info.channels <= 0) return std::nullopt;
    sf.command(sndfile.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    on_decoding_starts();

    const auto channels = static_cast<std::size_t>(info.channels);
    PcmBuffer pcm;
    if (info.frames > 0) {
        const auto header_frames = static_cast<std::uint64_t>(info.frames);
        pcm.samples.reserve(static_cast<std::size_t>(
            std::min(header_frames, kMaxReserveSamples / channels) * channels));
    }
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels);
    for (;;) {
        const sf_count_t got = sf.readf_float(sndfile.get(), block.data(), kBlockFrames);
        if (got > 0) {
            pcm.samples.insert(pcm.samples.end(), block.begin(),
                               block.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(got) * channels));
            pcm.rate = static_cast<std::uint32_t>(info.samplerate);
            pcm.channels = static_cast<std::uint16_t>(info.channels);
        }
        // A short read means the end of the stream or a failure; either way
        // what was read so far is the recording.
        if (got < kBlockFrames) break;
    }
    return pcm;
}

}  // namespace qib
