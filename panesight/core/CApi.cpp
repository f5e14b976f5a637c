// The library's C entry points.
#include <cstdlib>
#include <cstring>
#include <new>

#include "WndList.h"
#include "panesight.h"

extern "C" {

PANESIGHT_API const char* getWndInfos(int32_t mode) {
    try {
        std::string text;
        try {
            auto source = panesight::makePlatformSource();
            text = source ? panesight::wndInfosText(*source, mode) : std::string("[]");
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            text = "[]";
        }
        return strdup(text.c_str());
    } catch (...) {
        return nullptr; // memory exhausted
    }
}

PANESIGHT_API void FreeMemory(void* p) {
    std::free(p);
}

} // extern "C"
