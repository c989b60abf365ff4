// Shared libraries opened at run time: the ones only one command needs (the
// audio output for `play`, the input decoders for `encode`), so that the
// other commands start without loading them and everything they pull in.
#pragma once

#include "base/result.h"

namespace qib {

// File names of those libraries on this platform.
extern const char* const kSdl2LibraryName;
extern const char* const kSndfileLibraryName;

// Opens the library of `file_name`, searched where the platform searches for
// a program's libraries; it stays open for the rest of the process. Fails
// with library_missing, the detail saying why in one line.
Result<void*> open_shared_library(const char* file_name);

// Opens the library `file_name` in the folder of the running program (the
// project's own modules are installed there), like `open_shared_library`.
Result<void*> open_shared_library_beside_program(const char* file_name);

// The address of the function `name` in `library`, or nullptr.
void* shared_library_symbol(void* library, const char* name);

// Fills a function pointer of a table from `library`, by its name; false
// when it is missing (the caller names the library and what it lacks).
template <typename Function>
bool bind_symbol(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(shared_library_symbol(library, name));
    return function != nullptr;
}

}  // namespace qib
