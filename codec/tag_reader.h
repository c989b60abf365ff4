// The tag reader module: the only code that links TagLib, opened by `encode`
// from beside the program (input_tags.cpp), so that no other command loads
// TagLib. Its one entry point is plain C so that it can be looked up by name.
#pragma once

#include <cstddef>
#include <filesystem>

#if defined(_WIN32)
#define QIB_TAG_READER_EXPORT extern "C" __declspec(dllexport)
#else
#define QIB_TAG_READER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The container whose primary tag is read; the caller decides it from the
// file name.
enum QibTagContainer : int { kQibTagWav = 0, kQibTagAiff = 1, kQibTagFlac = 2 };

// One text field, UTF-8 and possibly holding NUL bytes; `present` is 0 when
// the tag has no such field.
struct QibTagText {
    const char* data;
    std::size_t size;
    int present;
};

// The fields of a primary tag as found: `date` is the year field or, without
// one, the recording date; `track` is the track number's text.
struct QibTagFields {
    QibTagText title, artist, album, genre, date, track;
    int has_picture;
};

// Receives the fields; the texts live only during the call. Must not throw.
using QibTagFieldsSink = void (*)(void* context, const QibTagFields* fields);

// Reads the primary tag of the `container` file at `path` and hands its
// fields to `sink`. Returns 1 when it did so, 0 when the file cannot be read
// or has no such tag (`sink` then is not called). Never throws.
QIB_TAG_READER_EXPORT int qib_read_primary_tag(int container, const std::filesystem::path::value_type* path,
                                               QibTagFieldsSink sink, void* context);

// The name under which input_tags.cpp looks the entry point up.
inline constexpr const char* kQibReadPrimaryTagSymbol = "qib_read_primary_tag";
