// Any byte string either reads as a record or gives a read error; never a
// crash, a leak or an allocation beyond what the memory rule allows.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/qib_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qib::BufferedSource source(std::span<const std::uint8_t>(data, size));
    qib::Result<qib::QibFile> record = qib::deserialize_qib_file(source);
    if (record) {
        // A record that reads must write back to the bytes it came from.
        std::vector<std::uint8_t> again;
        qib::ByteSink sink(again);
        if (!qib::serialize_qib_file(*record, sink)) __builtin_trap();
        if (again.size() > size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
    }
    return 0;
}
