/*
 * Loads SDL2 on the first call and binds every audio function the SDL back ends use into one
 * table, or keeps the reason that failed.
 */
#include "platform/sdl_audio_library.h"

#include "platform/shared_library.h"

namespace qib {

namespace {

Result<SdlAudioFunctions> load_sdl_audio() {
    // The library stays open for the rest of the process, also when binding fails below.
    const Result<void*> opened = open_shared_library(kSdl2LibraryName);
    if (!opened) {
        return fail(ErrorKind::library_missing,
                    "cannot load " + std::string(kSdl2LibraryName) + ": " + opened.error().detail);
    }
    void* library = *opened;
    SdlAudioFunctions f;
    // Every symbol must bind; the && chain stops at the first missing one, and the partly filled
    // table is dropped for a library_missing error.
    const bool bound = bind_symbol(library, f.SetHint, "SDL_SetHint") &&
                       bind_symbol(library, f.InitSubSystem, "SDL_InitSubSystem") &&
                       bind_symbol(library, f.QuitSubSystem, "SDL_QuitSubSystem") &&
                       bind_symbol(library, f.GetError, "SDL_GetError") &&
                       bind_symbol(library, f.GetDefaultAudioInfo, "SDL_GetDefaultAudioInfo") &&
                       bind_symbol(library, f.free, "SDL_free") &&
                       bind_symbol(library, f.OpenAudioDevice, "SDL_OpenAudioDevice") &&
                       bind_symbol(library, f.CloseAudioDevice, "SDL_CloseAudioDevice") &&
                       bind_symbol(library, f.PauseAudioDevice, "SDL_PauseAudioDevice") &&
                       bind_symbol(library, f.NewAudioStream, "SDL_NewAudioStream") &&
                       bind_symbol(library, f.AudioStreamPut, "SDL_AudioStreamPut") &&
                       bind_symbol(library, f.AudioStreamGet, "SDL_AudioStreamGet") &&
                       bind_symbol(library, f.AudioStreamAvailable, "SDL_AudioStreamAvailable") &&
                       bind_symbol(library, f.AudioStreamFlush, "SDL_AudioStreamFlush") &&
                       bind_symbol(library, f.AudioStreamClear, "SDL_AudioStreamClear") &&
                       bind_symbol(library, f.FreeAudioStream, "SDL_FreeAudioStream");
    if (!bound) {
        return fail(ErrorKind::library_missing,
                    std::string(kSdl2LibraryName) + " lacks the audio functions of SDL 2.24");
    }
    return f;
}

}  // namespace

const Result<SdlAudioFunctions>& sdl_audio_library() {
    // A function-local static is initialised once even when threads make the first call together,
    // which makes the call thread-safe. A failure is kept too, so later calls report the same
    // error without loading the library again.
    static const Result<SdlAudioFunctions> loaded = load_sdl_audio();
    return loaded;
}

}  // namespace qib
