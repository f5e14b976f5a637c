/* Paneprobe: the two clock windows of Tarnvel on Linux (X11).
 *
 * Index 0 is the main clock window, index 1 the extended one. Every function may be
 * called from any thread. The windows bypass the window manager (override-redirect),
 * are raised again whenever a managed window comes to lie above one of them (and every
 * few seconds as a safety net), never take the keyboard focus, carry the title "Tarnvel", take the size of their
 * image, and follow the pointer while the left button drags them.
 *
 * Pixels: 4 bytes per pixel, rows of 4 x width bytes without padding, blue, green,
 * red, alpha in memory order, alpha premultiplied (a 32-bit premultiplied ARGB value
 * in native byte order on a little-endian machine). */
#ifndef PANEPROBE_H
#define PANEPROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PANEPROBE_BUILD)
#define PANEPROBE_API __attribute__((visibility("default")))
#else
#define PANEPROBE_API
#endif

/* 16 bytes on a 64-bit system: width, height, pointer to the pixels. */
typedef struct PaneprobeImage {
    int32_t width;
    int32_t height;
    const uint8_t* pixels;
} PaneprobeImage;

/* A press on a clock window: X11 button number (1 left, 2 middle, 3 right, 4/5 wheel)
 * and the window's position and size on the screen. Called on the library's own thread. */
typedef void (*MouseClickCallback)(int32_t button, int32_t x, int32_t y, int32_t width, int32_t height);

/* Creates the window of that index if needed and shows it at that place (and at that
 * size until it gets an image), above other windows. Opacities are 0..1. */
PANEPROBE_API void ShowTopWnd(int index, int x, int y, int width, int height, double bgOpacity, double fgOpacity);
/* Stores the press callback of that window (null: no reports). */
PANEPROBE_API void SetMouseClickCallback(int index, MouseClickCallback callback);
/* The window shows these pixels from now on and takes their size. The record and its
 * pixels are read only during the call. */
PANEPROBE_API void UpdateImage(int index, const PaneprobeImage* image);
/* Closes and destroys that window. */
PANEPROBE_API void closeWnd(int index);
/* Sets the window's opacity (0..1; _NET_WM_WINDOW_OPACITY for a compositing manager). */
PANEPROBE_API void SetWndOpacity(int index, double opacity);
/* Shows the window again (no effect on an index without a window). */
PANEPROBE_API void Show(int index);
/* Hides the window without destroying it. */
PANEPROBE_API void Hide(int index);
/* Writes the window's position and size; without a window nothing is written. */
PANEPROBE_API void getClockRect(int index, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

#ifdef __cplusplus
}
#endif

#endif
