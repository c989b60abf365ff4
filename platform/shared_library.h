// Shared libraries opened at run time: the ones only one command needs (the
// audio output for `play`, the input decoders for `encode`), so that the
// other commands start without loading them and everything they pull in.
#pragma once

#include <string>

namespace qib {

// File names of those libraries on this platform.
extern const char* const kSdl2LibraryName;
extern const char* const kSndfileLibraryName;

// Opens the library of `file_name`, searched where the platform searches for
// a program's libraries; it stays open for the rest of the process. nullptr
// when it cannot be opened: `shared_library_error` then says why.
void* open_shared_library(const char* file_name);

// Opens the library `file_name` in the folder of the running program (the
// project's own modules are installed there), like `open_shared_library`.
void* open_shared_library_beside_program(const char* file_name);

// The address of the function `name` in `library`, or nullptr.
void* shared_library_symbol(void* library, const char* name);

// Why the last open failed, in one line.
std::string shared_library_error();

// Fills each function pointer of a table from `library`, by its name; false
// when one is missing.
template <typename Function>
bool bind_symbol(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(shared_library_symbol(library, name));
    return function != nullptr;
}

}  // namespace qib
