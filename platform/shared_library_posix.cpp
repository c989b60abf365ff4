/*
 * Opens libraries with dlopen under file names chosen per system at compile time. It finds the
 * running program's file to open a module beside it: through _NSGetExecutablePath on macOS, and
 * through the /proc/self/exe link elsewhere.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace qib {

#ifdef __APPLE__
const char* const kSdl2LibraryName = "libSDL2-2.0.0.dylib";
const char* const kSndfileLibraryName = "libsndfile.1.dylib";
#else
const char* const kSdl2LibraryName = "libSDL2-2.0.so.0";
const char* const kSndfileLibraryName = "libsndfile.so.1";
#endif

Result<void*> open_shared_library(const char* file_name) {
    // RTLD_NOW resolves every symbol now, so a broken library fails here and not at a later call;
    // RTLD_LOCAL keeps its symbols from serving libraries opened later.
    void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        return fail(ErrorKind::library_missing, error != nullptr ? error : "unknown error");
    }
    return library;
}

namespace {

std::filesystem::path program_path(std::error_code& error) {
#ifdef __APPLE__
    std::uint32_t size = 0;
    // Called with no buffer, it fails but sets size to the length needed.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        error = std::make_error_code(std::errc::filename_too_long);
        return {};
    }
    // canonical resolves links, so the folder is the one the program file really lives in.
    return std::filesystem::canonical(buffer.data(), error);
#else
    return std::filesystem::read_symlink("/proc/self/exe", error);
#endif
}

}  // namespace

Result<void*> open_shared_library_beside_program(const char* file_name) {
    std::error_code error;
    const std::filesystem::path program = program_path(error);
    if (error) return fail(ErrorKind::library_missing, "cannot find the program's folder: " + error.message());
    return open_shared_library((program.parent_path() / file_name).c_str());
}

void* shared_library_symbol(void* library, const char* name) { return dlsym(library, name); }

}  // namespace qib
