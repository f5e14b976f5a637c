/*
 * Plays one sound at a time through a single shared native player. Play, stop and fade requests
 * are queued on the global thread pool, where they block their worker thread while the volume
 * moves in steps. A play request fades out the running sound, cancels its pending delayed stop,
 * creates the player if needed, loads and fades in the new sound, and schedules a delayed stop
 * when the sound loops. The player and the delayed stop's cancellation source sit in two atomic
 * slots, so each task takes its own shared pointer and keeps the object alive while using it.
 */
#include "timing/music/MusicPlayer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/Clock.h"
#include "base/ExceptionText.h"
#include "base/Log.h"

namespace tv::music {
void setNativeApiTable(const AudioApi* api);  // AudioNative.cpp
}

namespace {

using namespace std::chrono_literals;

constexpr int kFullVolume = 100;
constexpr auto kFadeStep = 50ms;

// Empty until EnsureInitialized succeeds; later plays reuse the same player until resetForTesting
// empties the slot.
std::atomic<std::shared_ptr<AudioPlayerWrapper>> g_player;
// Cancellation source of the newest delayed stop, or null when none is pending.
std::atomic<std::shared_ptr<std::stop_source>> g_delayedStop;

std::mutex g_consoleMutex;
std::function<void(const QString&)> g_consoleSink;  // guarded by g_consoleMutex

// Diagnostic lines that go to standard output only, never to the log.
void consoleLine(const QString& line) {
    // The lock is held while the sink runs, so a sink must not print through this function or
    // replace itself: the mutex is not recursive and would deadlock.
    std::lock_guard lock(g_consoleMutex);
    if (g_consoleSink) {
        g_consoleSink(line);
        return;
    }
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Maps the 0 to 100 scale to the library's float volume, so 50 is sent as 0.5.
void sendVolume(AudioPlayerWrapper& player, int volume) {
    player.SetVolume(static_cast<float>(volume) / static_cast<float>(kFullVolume));
}

// Blocks for about durationMs, rounded down to whole 50 ms steps but at least one. From 100 to 0
// in 100 ms gives two steps of -50: it sends 100, waits, sends 50, waits, then sends 0.
void fadeVolume(int from, int to, int durationMs) {
    const std::shared_ptr<AudioPlayerWrapper> player = g_player.load();
    if (!player) return;
    const int steps = std::max(1, std::abs(durationMs / 50));
    const float step = static_cast<float>(to - from) / static_cast<float>(steps);
    for (int i = 0; i < steps; ++i) {
        const float volume = static_cast<float>(from) + step * static_cast<float>(i);
        sendVolume(*player, static_cast<int>(volume));
        tv::clock().sleepFor(kFadeStep, std::stop_token{});
    }
    // The loop ends one step short of the target and truncates to whole numbers, so the exact end
    // value is sent here.
    sendVolume(*player, to);
}

void stop(int fadeOutMs) {
    try {
        const std::shared_ptr<AudioPlayerWrapper> player = g_player.load();
        if (!player) return;
        // The fade comes before Stop so that the sound does not break off abruptly.
        fadeVolume(kFullVolume, 0, fadeOutMs);
        player->Stop();
        if (g_delayedStop.load()) MusicPlayer::CancelDelayedStop();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("[MusicPlayer.StopAsync]") + tv::exceptionFullText(ex));
    }
}

void play(const QString& path, int fadeInMs, std::optional<int> playSeconds) {
    try {
        if (const std::shared_ptr<AudioPlayerWrapper> old = g_player.load(); old && old->IsPlaying()) {
            fadeVolume(kFullVolume, 0, 100);
            old->Stop();
        }
        // A pending delayed stop belongs to the sound being replaced.
        if (g_delayedStop.load()) MusicPlayer::CancelDelayedStop();

        // This logs its failures instead of throwing, so the slot can still be empty afterwards
        // and is checked.
        MusicPlayer::EnsureInitialized();
        const std::shared_ptr<AudioPlayerWrapper> player = g_player.load();
        if (!player) return;

        if (!player->LoadSound(path)) Log::Information(QStringLiteral("无法加载音频文件"));
        // Without playSeconds, or with 0 or less, the sound plays once and no delayed stop is
        // scheduled.
        const bool loop = playSeconds.has_value() && *playSeconds > 0;
        player->SetLooping(loop);
        // Silence is set before Play so that nothing is heard at the previous volume before the
        // fade-in starts.
        sendVolume(*player, 0);
        if (!player->Play()) Log::Information(QStringLiteral("无法开始播放"));
        fadeVolume(0, kFullVolume, fadeInMs);
        // Scheduled only after the blocking fade-in, so the seconds count from full volume: a 500
        // ms fade-in with 10 seconds begins its fade-out after about 10.5 seconds.
        if (loop) MusicPlayer::StartDelayedStop(*playSeconds);
    } catch (const tv::AudioLibraryNotFound& ex) {
        Log::Error(QStringLiteral("[PlayAsync1]") + QString::fromUtf8(ex.what()));
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[PlayAsync2]") + QString::fromUtf8(ex.what()));
    }
}

}  // namespace

// ---- AudioPlayerWrapper ----

AudioPlayerWrapper::AudioPlayerWrapper() : m_api(&tv::audioApi()) {
    m_handle = m_api->Create();
    if (!m_handle) throw std::logic_error("Failed to create audio player");
    if (!m_api->Initialize(m_handle)) {
        // A destructor does not run when its constructor throws, so the native player is released
        // here.
        Dispose();
        throw std::logic_error("Failed to initialize audio player");
    }
}

AudioPlayerWrapper::~AudioPlayerWrapper() { Dispose(); }

// The flag makes repeated calls harmless: an explicit Dispose followed by the destructor destroys
// the native player once.
void AudioPlayerWrapper::Dispose() {
    if (m_disposed) return;
    m_disposed = true;
    if (m_handle) m_api->Destroy(m_handle);
    m_handle = nullptr;
}

// The UTF-8 buffer is a temporary that lives only until this call returns.
bool AudioPlayerWrapper::LoadSound(const QString& path) { return m_api->LoadSound(m_handle, path.toUtf8().constData()) != 0; }
bool AudioPlayerWrapper::Play() { return m_api->Play(m_handle) != 0; }
bool AudioPlayerWrapper::Stop() { return m_api->Stop(m_handle) != 0; }
bool AudioPlayerWrapper::IsPlaying() { return m_api->IsPlaying(m_handle) != 0; }
void AudioPlayerWrapper::SetVolume(float volume) { m_api->SetVolume(m_handle, volume); }
void AudioPlayerWrapper::SetLooping(bool loop) { m_api->SetLooping(m_handle, loop ? 1 : 0); }

// ---- MusicPlayer ----

QFuture<void> MusicPlayer::PlayAsync(const QString& path, int fadeInMs, std::optional<int> playSeconds) {
    // The arguments are captured by value because the task may run after the caller's variables
    // are gone.
    return QtConcurrent::run(QThreadPool::globalInstance(), [path, fadeInMs, playSeconds] { play(path, fadeInMs, playSeconds); });
}

QFuture<void> MusicPlayer::StopAsync(int fadeOutMs) {
    return QtConcurrent::run(QThreadPool::globalInstance(), [fadeOutMs] { stop(fadeOutMs); });
}

bool MusicPlayer::IsPlaying() {
    try {
        const std::shared_ptr<AudioPlayerWrapper> player = g_player.load();
        return player && player->IsPlaying();
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("[MusicPlayer.IsPlaying]") + tv::exceptionFullText(ex));
        return false;
    }
}

QFuture<void> MusicPlayer::FadeVolume(int from, int to, int durationMs) {
    return QtConcurrent::run(QThreadPool::globalInstance(), [from, to, durationMs] { fadeVolume(from, to, durationMs); });
}

void MusicPlayer::EnsureInitialized() {
    if (g_player.load()) return;
    try {
        auto created = std::make_shared<AudioPlayerWrapper>();
        // The null expected value lets the exchange succeed only while the slot is still empty.
        std::shared_ptr<AudioPlayerWrapper> expected;
        // Two first plays at once: the first player made wins, the other is destroyed.
        g_player.compare_exchange_strong(expected, std::move(created));
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("AudioPlayer初始化失败:") + QString::fromUtf8(ex.what()));
    }
}

void MusicPlayer::StartDelayedStop(int seconds) {
    if (auto old = g_delayedStop.exchange(nullptr)) old->request_stop();
    auto source = std::make_shared<std::stop_source>();
    g_delayedStop.store(source);
    consoleLine(QStringLiteral("[StartDelayedStop] Scheduled stop in %1 seconds").arg(seconds));

    const std::stop_token token = source->get_token();
    // The task holds its own reference to the source, which it needs at the end to recognise its
    // slot entry.
    QThreadPool::globalInstance()->start([source, token, seconds]() mutable {
        if (token.stop_requested()) return;  // cancelled before it started: the task never runs
        try {
            consoleLine(QStringLiteral("[StartDelayedStop] Waiting for %1 seconds before stopping").arg(seconds));
            if (!tv::clock().sleepFor(std::chrono::seconds(seconds), token)) {
                consoleLine(QStringLiteral("[StartDelayedStop] Delayed stop canceled"));
            } else {
                consoleLine(QStringLiteral("[StartDelayedStop] Executing delayed stop   "));
                stop(600);
            }
        } catch (const std::exception& ex) {
            Log::Warning(QStringLiteral("[StartDelayedStop]") + tv::exceptionFullText(ex));
        }
        // Clear the slot only when it still holds this task's source, so a newer
        // delayed stop that replaced it stays cancellable.
        std::shared_ptr<std::stop_source> mine = source;
        // A failed exchange overwrites its expected value, hence the copy. After a completed stop
        // the slot is usually empty already, because stop() cancels the pending entry.
        g_delayedStop.compare_exchange_strong(mine, nullptr);
        source.reset();
    });
}

void MusicPlayer::CancelDelayedStop() {
    // The exchange hands the source to one caller only, even when several cancel at once.
    if (auto pending = g_delayedStop.exchange(nullptr)) pending->request_stop();
}

// ---- test hooks ----

namespace tv::music {

void setNativeApiForTesting(const AudioApi* api) {
    // The player goes first: it keeps a pointer to the table it was made with, and while it exists
    // EnsureInitialized would not create one from the new table.
    resetForTesting();
    setNativeApiTable(api);
}

void resetForTesting() {
    MusicPlayer::CancelDelayedStop();
    if (auto player = g_player.exchange(nullptr)) player->Dispose();
}

void setConsoleSinkForTesting(std::function<void(const QString&)> sink) {
    std::lock_guard lock(g_consoleMutex);
    g_consoleSink = std::move(sink);
}

}  // namespace tv::music
