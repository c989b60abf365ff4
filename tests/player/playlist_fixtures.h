// Tagged .qib records for the playlist tests, with the files and folders of
// support/temp_files.h.
#pragma once

#include <filesystem>
#include <string>

#include "tests/player/player_fixtures.h"
#include "lib/qib_format.h"

namespace qib::test {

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
