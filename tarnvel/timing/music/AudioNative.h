#pragma once
// The C interface of the native audio library (libminiaudio.so) as the program
// binds it, and the loader that finds it.

#include <QString>

#include <stdexcept>

namespace tv {

// Function table of the nine AudioPlayer_* exports. Booleans are 32-bit ints.
struct AudioApi {
    void* (*Create)();
    void (*Destroy)(void* player);
    int (*Initialize)(void* player);
    int (*LoadSound)(void* player, const char* utf8Path);
    int (*Play)(void* player);
    int (*Stop)(void* player);
    int (*IsPlaying)(void* player);
    void (*SetVolume)(void* player, float volume);
    void (*SetLooping)(void* player, int loop);
};

// The audio library (or one of its exports) could not be found or loaded.
class AudioLibraryNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bound function table: the test table when one is installed, else the
// library loaded from the library folder (loaded once; a failed load is retried
// on the next call). Throws AudioLibraryNotFound.
const AudioApi& audioApi();

}  // namespace tv
