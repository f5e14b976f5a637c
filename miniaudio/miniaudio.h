/* The audio library's C interface: one player object per handle, one sound at a
 * time. Booleans are 32-bit ints (non-zero means true). Every function may be
 * called from several threads at once; a handle must not be used after
 * AudioPlayer_Destroy. */
#ifndef TARNVEL_MINIAUDIO_H
#define TARNVEL_MINIAUDIO_H

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIOPLAYER_API __attribute__((visibility("default")))

AUDIOPLAYER_API void* AudioPlayer_Create(void);
AUDIOPLAYER_API void AudioPlayer_Destroy(void* player);
AUDIOPLAYER_API int AudioPlayer_Initialize(void* player);
AUDIOPLAYER_API int AudioPlayer_LoadSound(void* player, const char* utf8Path);
AUDIOPLAYER_API int AudioPlayer_Play(void* player);
AUDIOPLAYER_API int AudioPlayer_Stop(void* player);
AUDIOPLAYER_API int AudioPlayer_IsPlaying(void* player);
AUDIOPLAYER_API void AudioPlayer_SetVolume(void* player, float volume);
AUDIOPLAYER_API void AudioPlayer_SetLooping(void* player, int loop);

#ifdef __cplusplus
}
#endif

#endif
