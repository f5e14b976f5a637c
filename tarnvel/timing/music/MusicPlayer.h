#pragma once
// The prompt and time-up music: one sound at a time, faded in, optionally looped
// for a number of seconds and then faded out. One process-wide static facade,
// shared by the timing engine and the settings window's sound preview.
//
// Playback is done by the native audio library "miniaudio" (libminiaudio.so in
// the program's folder), loaded on first use.

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

#include "timing/music/AudioNative.h"

// The native player object: created and initialised on construction, destroyed
// once on Dispose() or destruction.
class AudioPlayerWrapper {
public:
    // Throws std::logic_error ("Failed to create audio player" /
    // "Failed to initialize audio player") or tv::AudioLibraryNotFound.
    AudioPlayerWrapper();
    ~AudioPlayerWrapper();
    AudioPlayerWrapper(const AudioPlayerWrapper&) = delete;
    AudioPlayerWrapper& operator=(const AudioPlayerWrapper&) = delete;

    void Dispose();

    bool LoadSound(const QString& path);
    bool Play();
    bool Stop();
    bool IsPlaying();
    void SetVolume(float volume);
    void SetLooping(bool loop);

private:
    const tv::AudioApi* m_api;
    void* m_handle = nullptr;
    bool m_disposed = false;
};

class MusicPlayer {
public:
    MusicPlayer() = delete;

    // Stops what plays (100 ms fade-out), loads the file and plays it from volume 0
    // with a fade-in to full volume. With playSeconds above 0 the sound loops and is
    // stopped (600 ms fade-out) that many seconds after the fade-in. Never fails:
    // failures are logged.
    static QFuture<void> PlayAsync(const QString& path, int fadeInMs, std::optional<int> playSeconds = std::nullopt);
    // Fades to 0 over fadeOutMs, stops playback and cancels a pending delayed stop.
    static QFuture<void> StopAsync(int fadeOutMs);
    // True while the player exists and the native player reports playing.
    static bool IsPlaying();
    // Stepwise volume change in 50 ms steps (0…100 scale).
    static QFuture<void> FadeVolume(int from, int to, int durationMs);
    // Creates the player when there is none (failures are logged, next call retries).
    static void EnsureInitialized();
    // Schedules StopAsync(600) after that many seconds, replacing a pending one.
    static void StartDelayedStop(int seconds);
    // Cancels and releases the pending delayed stop, if any.
    static void CancelDelayedStop();
};

namespace tv::music {

// For tests and for the program's start: where libminiaudio.so is looked up
// (default: QCoreApplication::applicationDirPath()). Takes effect at the next load.
void setLibraryFolder(const QString& folder);
// For tests: use this function table instead of loading the library (nullptr:
// load the library again). Also forgets the player.
void setNativeApiForTesting(const AudioApi* api);
// For tests: forgets the player and a pending delayed stop, so each test starts fresh.
void resetForTesting();
// For tests: receives the console lines instead of standard output (empty: stdout).
void setConsoleSinkForTesting(std::function<void(const QString&)> sink);

}  // namespace tv::music
