// SDL2's audio functions, found in the library opened at run time on first
// use: a program that never plays sound never loads SDL (nor the display
// and sound servers' libraries it pulls in). Internal to the SDL back ends
// of the audio output and the audio converter.
#pragma once

#include <SDL.h>

#include "base/result.h"

namespace qib {

struct SdlAudioFunctions {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_GetDefaultAudioInfo) GetDefaultAudioInfo = nullptr;
    decltype(&SDL_free) free = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_NewAudioStream) NewAudioStream = nullptr;
    decltype(&SDL_AudioStreamPut) AudioStreamPut = nullptr;
    decltype(&SDL_AudioStreamGet) AudioStreamGet = nullptr;
    decltype(&SDL_AudioStreamAvailable) AudioStreamAvailable = nullptr;
    decltype(&SDL_AudioStreamFlush) AudioStreamFlush = nullptr;
    decltype(&SDL_AudioStreamClear) AudioStreamClear = nullptr;
    decltype(&SDL_FreeAudioStream) FreeAudioStream = nullptr;
};

// The functions, or why SDL could not be loaded (library_missing). Loaded
// once per process, on the first call; thread-safe.
const Result<SdlAudioFunctions>& sdl_audio_library();

}  // namespace qib
