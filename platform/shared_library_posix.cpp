#include "platform/shared_library.h"

#include <dlfcn.h>

namespace qib {

#ifdef __APPLE__
const char* const kSdl2LibraryName = "libSDL2-2.0.0.dylib";
const char* const kSndfileLibraryName = "libsndfile.1.dylib";
#else
const char* const kSdl2LibraryName = "libSDL2-2.0.so.0";
const char* const kSndfileLibraryName = "libsndfile.so.1";
#endif

void* open_shared_library(const char* file_name) { return dlopen(file_name, RTLD_NOW | RTLD_LOCAL); }

void* shared_library_symbol(void* library, const char* name) { return dlsym(library, name); }

std::string shared_library_error() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

}  // namespace qib
