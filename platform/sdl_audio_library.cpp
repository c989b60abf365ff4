#include "platform/sdl_audio_library.h"

#include "platform/shared_library.h"

namespace qib {

namespace {

LoadedSdlAudio load_sdl_audio() {
    LoadedSdlAudio loaded;
    void* library = open_shared_library(kSdl2LibraryName);
    if (library == nullptr) {
        loaded.error = "cannot load " + std::string(kSdl2LibraryName) + ": " + shared_library_error();
        return loaded;
    }
    SdlAudioFunctions& f = loaded.functions;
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
        loaded.functions = {};
        loaded.error = std::string(kSdl2LibraryName) + " lacks the audio functions of SDL 2.24";
    }
    return loaded;
}

}  // namespace

const LoadedSdlAudio& sdl_audio_library() {
    static const LoadedSdlAudio loaded = load_sdl_audio();
    return loaded;
}

}  // namespace qib
