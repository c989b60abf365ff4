/*
 * Decodes one .qib file for the player in two steps. load_qib_file reads and checks the record
 * under this machine's limits, then decode_loaded runs a DecodeStream over the payload and
 * collects the samples. The stop token and the batch counter reach the stream before it starts.
 * Allocation or thread failures thrown anywhere on the way become errors.
 */
#include "player/engine/decode_file.h"

#include <new>
#include <system_error>
#include <utility>

#include "lib/decoder.h"
#include "lib/load_file.h"

namespace qib {

namespace {

constexpr DecodeVariant kPlayerVariant{.single_precision_window = true,
                                       .missing_values_are_zero = true,
                                       .unpack_heard_rows_only = true,
                                       .work_bounded_by_output = true};
// 2 << 20 bytes gives a 2 MiB read buffer.
constexpr std::size_t kReadBufferBytes = std::size_t{2} << 20;

Result<DecodedAudio> decode_loaded(const LoadedRecord& loaded, std::stop_token stop,
                                   std::atomic<std::uint64_t>* batches_decoded) {
    DecodeStream stream(loaded.record, loaded.layout, loaded.payload(), kPlayerVariant);
    // Both hooks are attached before start, so a stop or a count applies from the first batch.
    stream.stop_on(stop);
    if (batches_decoded != nullptr) stream.count_batches_in(*batches_decoded);
    if (Result<void> started = stream.start(); !started) return fail(std::move(started).error());
    Result<PcmBuffer> pcm = collect_samples(stream, loaded.record, loaded.layout);
    if (!pcm) return fail(std::move(pcm).error());
    // The samples move out of the PCM buffer, while the rate, channels and metadata come from the
    // record.
    return DecodedAudio{std::move(pcm->samples), loaded.record.rate, loaded.record.channels, loaded.record.meta};
}

}  // namespace

Result<DecodedAudio> decode_file(const std::filesystem::path& path, std::stop_token stop,
                                 std::atomic<std::uint64_t>* batches_decoded) {
    // Memory or a thread the system refuses, to the stream's buffers, zstd
    // or the worker pool, fails this load alone.
    try {
        // The stop is checked before the file is opened, so a load that is already stopped does no
        // reading.
        if (stop.stop_requested()) return fail(ErrorKind::stopped, "stopped");
        Result<LoadedRecord> loaded = load_qib_file(path, machine_decode_limits(), kPlayerVariant,
                                                    kReadBufferBytes, FileAccess::regular_only);
        if (!loaded) return fail(std::move(loaded).error());
        return decode_loaded(*loaded, stop, batches_decoded);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::out_of_memory, "out of memory");
    } catch (const std::system_error& error) {
        return fail(ErrorKind::thread_refused, error.what());
    }
}

}  // namespace qib
