#include "platform/shared_library.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qib {

const char* const kSdl2LibraryName = "SDL2.dll";
const char* const kSndfileLibraryName = "sndfile.dll";

void* open_shared_library(const char* file_name) {
    return reinterpret_cast<void*>(LoadLibraryA(file_name));
}

void* open_shared_library_beside_program(const char* file_name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return nullptr;
        if (length < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    const std::filesystem::path module = std::filesystem::path(buffer.data()).parent_path() / file_name;
    return reinterpret_cast<void*>(LoadLibraryW(module.c_str()));
}

void* shared_library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string shared_library_error() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace qib
