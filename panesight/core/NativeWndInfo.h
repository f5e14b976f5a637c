// The record of one window inside the library.
#pragma once

#include <cstdint>
#include <string>

namespace panesight {

static_assert(sizeof(wchar_t) == 4, "wide texts hold one code point per character");

// Holds edges, not a size: a frame at x 10 with width 300 gives Left 10 and Right 310.
struct WndRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

struct NativeWndInfo {
    uint64_t WndH = 0;
    uint64_t ParentWndH = 0;
    int32_t PID = 0;
    std::wstring BundleID;
    int32_t Layer = 0;
    std::wstring AppName;
    std::wstring AppPath;
    std::wstring DocPath;
    std::wstring WndTitle;
    // Set by runTitlePass: the document name it works out, or WndTitle itself where no rule
    // changes it.
    std::wstring WndTitleActual;
    bool IsFullScreen = false;
    WndRect Rect;
    std::wstring AddiInfos;
};

} // namespace panesight
