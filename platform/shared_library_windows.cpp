#include "platform/shared_library.h"

#include <windows.h>

#include <string>

namespace qib {

const char* const kSdl2LibraryName = "SDL2.dll";
const char* const kSndfileLibraryName = "sndfile.dll";

void* open_shared_library(const char* file_name) {
    return reinterpret_cast<void*>(LoadLibraryA(file_name));
}

void* shared_library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string shared_library_error() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace qib
