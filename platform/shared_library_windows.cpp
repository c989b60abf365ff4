/*
 * Opens libraries with LoadLibraryW from UTF-8 names made wide, and words each failure as dlerror
 * does: what was opened, then the system's text for the last error.
 */
#include "platform/shared_library.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/wide_text.h"

namespace qib {

const char* const kSdl2LibraryName = "SDL2.dll";
const char* const kSndfileLibraryName = "sndfile.dll";

namespace {

std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer; a failed call leaves it null and length 0, giving an empty message.
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    // Trailing CR, LF and spaces are trimmed so the message stays on one line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    // When the system has no text for the code, the bare number stands in.
    if (message.empty()) return "Windows error " + std::to_string(code);
    return utf8_from_wide_lossy(message);
}

// What the open tried and why it failed, as dlerror says.
Result<void*> opened(HMODULE module, const std::string& name) {
    if (module == nullptr) return fail(ErrorKind::library_missing, name + ": " + system_message(GetLastError()));
    return reinterpret_cast<void*>(module);
}

}  // namespace

Result<void*> open_shared_library(const char* file_name) {
    return opened(LoadLibraryW(path_from_utf8(file_name).c_str()), file_name);
}

Result<void*> open_shared_library_beside_program(const char* file_name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return fail(ErrorKind::library_missing,
                        "cannot find the program's folder: " + system_message(GetLastError()));
        }
        // A path that does not fit is cut and its length equals the buffer size, so only a shorter
        // length proves the whole path was read; the buffer doubles, 260 to 520 and on, until
        // then.
        if (length < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    const std::filesystem::path module = std::filesystem::path(buffer.data()).parent_path() / path_from_utf8(file_name);
    return opened(LoadLibraryW(module.c_str()), path_to_utf8(module));
}

void* shared_library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace qib
