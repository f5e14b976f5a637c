// A stand-in for Panesight.so with the same two entry points and a few control
// functions the tests call through the same loaded library.

#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace {
std::mutex m;
std::condition_variable cv;
std::string text = "[]";
bool returnNull = false;
bool hang = false;
int entered = 0, returned = 0, freed = 0, badFrees = 0;
std::set<void*> outstanding;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* getWndInfos(int32_t) {
    std::unique_lock lock(m);
    ++entered;
    cv.notify_all();
    cv.wait(lock, [] { return !hang; });
    if (returnNull) return nullptr;
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(p, text.c_str(), text.size() + 1);
    outstanding.insert(p);
    ++returned;
    return p;
}

#ifndef FAKE_NO_FREE
__attribute__((visibility("default"))) void FreeMemory(void* p) {
    std::lock_guard lock(m);
    if (outstanding.erase(p) == 1) {
        ++freed;
        std::free(p);
    } else {
        ++badFrees;
    }
}
#endif

// Control: the next texts (nullptr: a null result).
__attribute__((visibility("default"))) void fake_setText(const char* t) {
    std::lock_guard lock(m);
    returnNull = t == nullptr;
    text = t ? t : "";
}
// Control: queries block while hang is set.
__attribute__((visibility("default"))) void fake_setHang(int h) {
    std::lock_guard lock(m);
    hang = h != 0;
    cv.notify_all();
}
// Counters: queries entered, texts returned, texts freed, frees of unknown or already freed pointers.
__attribute__((visibility("default"))) void fake_stats(int* e, int* r, int* f, int* bad) {
    std::lock_guard lock(m);
    *e = entered;
    *r = returned;
    *f = freed;
    *bad = badFrees;
}
}
