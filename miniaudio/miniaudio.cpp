// The audio library over SDL2_mixer. Each player owns one mixer channel and one
// decoded sound (a Mix_Chunk); the audio device is opened by the first player that
// is initialised and closed when the last one is destroyed.

#include "miniaudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Player {
    bool initialized = false;
    int channel = -1;
    Mix_Chunk* chunk = nullptr;
    bool looping = false;
    float volume = 1.0f;
};

// SDL_mixer's channel table is shared by all players and not every mixer call
// locks it, so every export runs under this one lock.
std::mutex g_mutex;
int g_openPlayers = 0;            // initialised players holding the device open
std::vector<bool> g_channelsUsed;  // channel index -> taken by a player

int mixVolume(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return MIX_MAX_VOLUME;
    return static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
}

bool openDevice() {
    if (g_openPlayers == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        Mix_Init(MIX_INIT_MP3);
        if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
    }
    ++g_openPlayers;
    return true;
}

void closeDevice() {
    if (--g_openPlayers > 0) return;
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_channelsUsed.clear();
}

int takeChannel() {
    auto it = std::find(g_channelsUsed.begin(), g_channelsUsed.end(), false);
    const int channel = static_cast<int>(it - g_channelsUsed.begin());
    if (it == g_channelsUsed.end()) g_channelsUsed.push_back(true);
    else *it = true;
    if (Mix_AllocateChannels(-1) < static_cast<int>(g_channelsUsed.size()))
        Mix_AllocateChannels(static_cast<int>(g_channelsUsed.size()));
    return channel;
}

Player* asPlayer(void* p) { return static_cast<Player*>(p); }

}  // namespace

extern "C" {

void* AudioPlayer_Create(void) { return new (std::nothrow) Player(); }

void AudioPlayer_Destroy(void* handle) {
    Player* p = asPlayer(handle);
    if (!p) return;
    {
        std::lock_guard lock(g_mutex);
        if (p->initialized) {
            Mix_HaltChannel(p->channel);
            if (p->chunk) Mix_FreeChunk(p->chunk);
            p->chunk = nullptr;
            if (p->channel >= 0 && p->channel < static_cast<int>(g_channelsUsed.size())) g_channelsUsed[p->channel] = false;
            closeDevice();
            p->initialized = false;
        }
    }
    delete p;
}

int AudioPlayer_Initialize(void* handle) {
    Player* p = asPlayer(handle);
    if (!p) return 0;
    std::lock_guard lock(g_mutex);
    if (p->initialized) return 1;
    if (!openDevice()) return 0;
    p->channel = takeChannel();
    p->initialized = true;
    Mix_Volume(p->channel, mixVolume(p->volume));
    return 1;
}

int AudioPlayer_LoadSound(void* handle, const char* utf8Path) {
    Player* p = asPlayer(handle);
    if (!p) return 0;
    std::lock_guard lock(g_mutex);
    if (!p->initialized) return 0;
    // Whatever the outcome, the old sound is gone: after a failed load, playing fails
    // instead of replaying the previous sound as if the new one had loaded.
    Mix_HaltChannel(p->channel);
    if (p->chunk) Mix_FreeChunk(p->chunk);
    p->chunk = utf8Path ? Mix_LoadWAV(utf8Path) : nullptr;
    return p->chunk ? 1 : 0;
}

int AudioPlayer_Play(void* handle) {
    Player* p = asPlayer(handle);
    if (!p) return 0;
    std::lock_guard lock(g_mutex);
    if (!p->initialized || !p->chunk) return 0;
    Mix_Volume(p->channel, mixVolume(p->volume));
    return Mix_PlayChannel(p->channel, p->chunk, p->looping ? -1 : 0) == p->channel ? 1 : 0;
}

int AudioPlayer_Stop(void* handle) {
    Player* p = asPlayer(handle);
    if (!p) return 0;
    std::lock_guard lock(g_mutex);
    if (!p->initialized) return 0;
    Mix_HaltChannel(p->channel);
    return 1;
}

int AudioPlayer_IsPlaying(void* handle) {
    Player* p = asPlayer(handle);
    if (!p) return 0;
    std::lock_guard lock(g_mutex);
    if (!p->initialized || !p->chunk) return 0;
    return Mix_Playing(p->channel) != 0 && Mix_Paused(p->channel) == 0 ? 1 : 0;
}

void AudioPlayer_SetVolume(void* handle, float volume) {
    Player* p = asPlayer(handle);
    if (!p) return;
    std::lock_guard lock(g_mutex);
    p->volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (p->initialized) Mix_Volume(p->channel, mixVolume(p->volume));
}

void AudioPlayer_SetLooping(void* handle, int loop) {
    Player* p = asPlayer(handle);
    if (!p) return;
    std::lock_guard lock(g_mutex);
    // Takes effect when the sound is next started.
    p->looping = loop != 0;
}

}  // extern "C"
