// Panesight: the window-information library.
//
// The program loads Panesight by file name from its own folder and binds
// getWndInfos and FreeMemory by name. Nothing else crosses the boundary.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define PANESIGHT_API __declspec(dllexport)
#else
#define PANESIGHT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Builds the window list of the given mode (1: the effective list, 3: the raw
// list with diagnostic notes) and returns it as NUL-terminated UTF-8 JSON text
// allocated with malloc. The caller hands it to FreeMemory exactly once.
// Null when the look at the desktop did not finish (the window system did not
// answer within 2 seconds, the connection broke, or a window or process could
// not be read for the moment) and when memory is exhausted: the caller keeps
// what it knew and asks again. "[]" always means that no window qualifies.
PANESIGHT_API const char* getWndInfos(int32_t mode);

// Releases a text returned by getWndInfos; a null pointer is ignored.
PANESIGHT_API void FreeMemory(void* p);

// Asks whether this process is trusted for accessibility, prompting the user
// where the system does so. X11 has no such gate, so there the answer is true.
PANESIGHT_API bool EnsureAXPermission(void);

#ifdef __cplusplus
}
#endif
