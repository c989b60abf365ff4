// How every layer hands back an expected failure: `Result<T>`, a value or an
// `Error` that says what kind of failure it was and, in a line for people,
// what exactly failed. Errors of the system or of a library are turned into
// an `Error` once, where they enter our code; callers branch on the kind and
// decide what the user sees. Unexpected failures are exceptions (a program's
// guard ends it with status 101), never results.
//
// `Expected` and `Unexpected` have the interface of C++23's std::expected
// and std::unexpected, so that they can become aliases of those once every
// compiler of the build offers them. They live here, at the bottom of the
// tree, because everything (the library included) stands on the platform
// layer.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qib {

template <typename E>
class Unexpected {
public:
    constexpr explicit Unexpected(E error) : error_(std::move(error)) {}
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

private:
    E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// Thrown by `value()` on a failed result: asking a failure for its value is
// a fault of the caller.
class BadExpectedAccess : public std::exception {
public:
    const char* what() const noexcept override { return "the value of a failed result"; }
};

template <typename T, typename E>
class Expected {
public:
    using value_type = T;
    using error_type = E;

    constexpr Expected()
        requires std::is_default_constructible_v<T>
        : state_(std::in_place_index<0>) {}
    template <typename U = T>
        requires(std::is_constructible_v<T, U> && !std::is_same_v<std::remove_cvref_t<U>, Expected>)
    constexpr explicit(!std::is_convertible_v<U, T>) Expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <typename G>
    constexpr Expected(const Unexpected<G>& failure) : state_(std::in_place_index<1>, failure.error()) {}
    template <typename G>
    constexpr Expected(Unexpected<G>&& failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}

    constexpr bool has_value() const noexcept { return state_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr T& value() & { return checked(), *std::get_if<0>(&state_); }
    constexpr const T& value() const& { return checked(), *std::get_if<0>(&state_); }
    constexpr T&& value() && { return checked(), std::move(*std::get_if<0>(&state_)); }

    // Callers check `has_value` first.
    constexpr T& operator*() & noexcept { return *std::get_if<0>(&state_); }
    constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&state_); }
    constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&state_)); }
    constexpr T* operator->() noexcept { return std::get_if<0>(&state_); }
    constexpr const T* operator->() const noexcept { return std::get_if<0>(&state_); }

    // Callers check that there is no value first.
    constexpr E& error() & noexcept { return *std::get_if<1>(&state_); }
    constexpr const E& error() const& noexcept { return *std::get_if<1>(&state_); }
    constexpr E&& error() && noexcept { return std::move(*std::get_if<1>(&state_)); }

    template <typename U>
    constexpr T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    constexpr T value_or(U&& fallback) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
    }

    // A result equals a value when it holds an equal one.
    template <typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Expected>)
    friend constexpr bool operator==(const Expected& result, const U& value) {
        return result.has_value() && *result == value;
    }

private:
    constexpr void checked() const {
        if (!has_value()) throw BadExpectedAccess();
    }

    std::variant<T, E> state_;
};

// Success carries nothing.
template <typename E>
class Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Expected() noexcept = default;
    template <typename G>
    constexpr Expected(const Unexpected<G>& failure) : error_(std::in_place, failure.error()) {}
    template <typename G>
    constexpr Expected(Unexpected<G>&& failure) : error_(std::in_place, std::move(failure).error()) {}

    constexpr bool has_value() const noexcept { return !error_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void value() const {
        if (!has_value()) throw BadExpectedAccess();
    }

    constexpr E& error() & noexcept { return *error_; }
    constexpr const E& error() const& noexcept { return *error_; }
    constexpr E&& error() && noexcept { return std::move(*error_); }

private:
    std::optional<E> error_;
};

// What kind of expected failure happened; grouped by where it arises.
enum class ErrorKind {
    // Files.
    not_found,       // the path names nothing
    folder,          // the path names a folder where a file is wanted
    not_regular,     // a FIFO, a device or a socket where only regular files are taken
    cannot_open,     // the system refused to open what is there
    already_exists,  // a new file's name is taken
    cannot_create,
    read_failed,     // the system reported an error while reading
    write_failed,
    beyond_output_format,  // more than an output file's format can describe

    // The bytes of a record.
    early_end,           // the input ended inside the record
    invalid_option_tag,  // an optional value's tag byte was neither 0 nor 1
    invalid_bool,        // a boolean byte was neither 0 nor 1
    invalid_utf8,        // a text's bytes are not UTF-8

    // The sizes of a record: which limit of a decode refused it.
    no_channels,
    zero_rate,
    too_many_channels,       // more than any encoder writes
    rate_too_high,           // higher than any encoder writes
    transform_length,        // rows whose length is not a transform length
    size_overflow,           // sizes whose products overflow 64-bit arithmetic
    payload_too_small,       // too few bytes to hold the rows at zstd's greatest expansion
    work_out_of_proportion,  // transform work out of all proportion to the output
    memory_limit,            // buffers beyond the memory the decode may use

    // The packed payload.
    payload_short,    // its frames end, whole, before the rows' last value
    payload_damaged,  // zstd refuses it, it is empty or ends inside a frame, or its file cannot be read

    // Running.
    stopped,         // a requested stop ended the work early
    out_of_memory,   // the system refused memory on the way
    thread_refused,  // the system refused a thread

    // Devices, libraries and text.
    audio_unavailable,  // no audio output, or none that takes the format asked for
    library_missing,    // a library opened at run time cannot be opened
    invalid_text,       // text that is not Unicode

    // What a command refuses to work on.
    missing_argument,  // the command line lacks the input path
    lossy_input,       // a lossy recording by its extension; the detail is that extension, lower-cased
    unknown_format,    // content that no input decoder recognises
    no_samples,        // a recording without a single frame
};

struct Error {
    ErrorKind kind = ErrorKind::read_failed;
    // One line for a diagnostic, complete in itself: the system's message,
    // the path or the sizes at fault, as the failing code knows them.
    std::string detail;
};

template <typename T>
using Result = Expected<T, Error>;

// A failed result of any type: `return fail(ErrorKind::zero_rate, "...")`.
inline Unexpected<Error> fail(ErrorKind kind, std::string detail) {
    return Unexpected<Error>(Error{kind, std::move(detail)});
}
inline Unexpected<Error> fail(Error error) { return Unexpected<Error>(std::move(error)); }

}  // namespace qib
