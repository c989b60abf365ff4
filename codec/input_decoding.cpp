#include "codec/input_decoding.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/abnormal_end.h"
#include "lib/page_buffer.h"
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
    const Result<void*> opened = open_shared_library(kSndfileLibraryName);
    if (!opened) abnormal_end("cannot load " + std::string(kSndfileLibraryName) + ": " + opened.error().detail);
    void* library = *opened;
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

constexpr sf_count_t kReadFrames = 4096;
// The samples are read into blocks of this size and joined once their count
// is known, so however long the recording is and whatever its header
// claims, it exists once plus one block.
constexpr std::size_t kBlockBytes = std::size_t{64} << 20;

}  // namespace

Result<PcmBuffer> decode_input_pcm(std::FILE* file, const std::function<void()>& on_decoding_starts,
                                   std::size_t spare_frames) {
    const SndfileFunctions& sf = sndfile_functions();
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> sndfile(sf.open_virtual(&io, SFM_READ, &info, file));
    if (!sndfile || info.channels <= 0) return fail(ErrorKind::unknown_format, "no input decoder recognises the content");
    sf.command(sndfile.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    on_decoding_starts();

    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t block_frames = std::max<std::size_t>(1, kBlockBytes / (channels * sizeof(float)));
    std::vector<PageBuffer> blocks;
    std::size_t frames_in_block = block_frames;  // of the last block
    std::size_t frames = 0;
    for (;;) {
        if (frames_in_block == block_frames) {
            blocks.emplace_back(block_frames * channels * sizeof(float));
            frames_in_block = 0;
        }
        auto* at = reinterpret_cast<float*>(blocks.back().data()) + frames_in_block * channels;
        const auto wanted = static_cast<sf_count_t>(
            std::min<std::size_t>(static_cast<std::size_t>(kReadFrames), block_frames - frames_in_block));
        const sf_count_t got = sf.readf_float(sndfile.get(), at, wanted);
        if (got > 0) {
            frames_in_block += static_cast<std::size_t>(got);
            frames += static_cast<std::size_t>(got);
        }
        // A short read means the end of the stream or a failure; either way
        // what was read so far is the recording.
        if (got < wanted) break;
    }

    PcmBuffer pcm;
    if (frames == 0) return pcm;
    pcm.rate = static_cast<std::uint32_t>(info.samplerate);
    pcm.channels = static_cast<std::uint16_t>(info.channels);
    pcm.samples.reserve((frames + spare_frames) * channels);
    for (PageBuffer& block : blocks) {
        const std::size_t n = std::min(block_frames, frames - pcm.samples.size() / channels) * channels;
        const auto* samples = reinterpret_cast<const float*>(block.data());
        pcm.samples.insert(pcm.samples.end(), samples, samples + n);
        block = PageBuffer();  // back to the system before the next block is copied
    }
    return pcm;
}

}  // namespace qib
