// The library's C entry points.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "WndList.h"
#include "panesight.h"

extern "C" {

// No text when the look did not finish (or memory ran out): "[]" is kept for a
// desktop that has no such windows, never for one that could not be read.
PANESIGHT_API const char* getWndInfos(int32_t mode) {
    try {
        auto source = panesight::makePlatformSource();
        if (!source)
            return nullptr;
        const std::optional<std::string> text = panesight::wndInfosText(*source, mode);
        return text ? strdup(text->c_str()) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

PANESIGHT_API void FreeMemory(void* p) {
    std::free(p);
}

} // extern "C"
