// A window source for table tests: windows, displays and screens as given.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "WindowSource.h"

namespace pstest {

using panesight::Frame;
using panesight::SourceDisplay;
using panesight::SourceScreen;
using panesight::SourceSnapshot;
using panesight::SourceWindow;

class FakeSource : public panesight::WindowSource {
public:
    SourceSnapshot snapshot;
    bool queryOk = true;
    bool backToFront = false;
    std::map<int32_t, std::wstring> paths;
    std::map<int32_t, std::wstring> docs;
    std::map<int32_t, bool> closeButtons;
    std::map<int32_t, int> lookups;   // look-ups per process
    int32_t throwingPid = -1;          // a process whose look-up fails
    int32_t unreadablePid = -1;        // a process whose documents cannot be read for the moment
    std::vector<std::pair<int, std::string>> kept;  // the texts the core asked to keep

    // Hands out every window, and remembers which ones the pre-filter let
    // through (a real source may leave the others without frame and state).
    bool query(SourceSnapshot& out, std::chrono::milliseconds limit, const panesight::PreFilter& mayKeep) override {
        lastLimit = limit;
        preFiltered.clear();
        if (!queryOk)
            return false;
        out = snapshot;
        for (const auto& w : snapshot.windows)
            if (mayKeep && mayKeep(w))
                preFiltered.insert(w.id);
        hadPreFilter = bool(mayKeep);
        return true;
    }
    std::set<uint64_t> preFiltered;
    bool hadPreFilter = false;
    std::wstring processPath(int32_t pid) override {
        ++lookups[pid];
        if (pid == throwingPid)
            throw std::runtime_error("window vanished");
        auto it = paths.find(pid);
        return it == paths.end() ? std::wstring() : it->second;
    }
    std::wstring openDocuments(int32_t pid) override {
        if (pid == unreadablePid)
            throw panesight::LookUnfinished("no file descriptor left");
        auto it = docs.find(pid);
        return it == docs.end() ? std::wstring() : it->second;
    }
    bool hasCloseButton(int32_t pid, const Frame&) override {
        auto it = closeButtons.find(pid);
        return it == closeButtons.end() ? true : it->second;
    }
    void keepText(int mode, const std::string& text) override { kept.emplace_back(mode, text); }
    bool writesBackToFront() const override { return backToFront; }
    bool namesDocumentsByFile() const override { return fileNames; }
    bool fileNames = false;

    std::chrono::milliseconds lastLimit{0};
};

// One display 1440 x 900 at the origin with a 25-point bar above its free area.
inline void addMainDisplay(SourceSnapshot& s, double topBar = 25) {
    s.displays.push_back(SourceDisplay{Frame{0, 0, 1440, 900}});
    s.screens.push_back(SourceScreen{Frame{0, 0, 1440, 900}, Frame{0, 0, 1440, 900 - topBar}});
}

// An ordinary window of a process, titled, on screen.
inline SourceWindow window(uint64_t id, int32_t pid, std::wstring appId, std::wstring title,
                           Frame frame = Frame{100, 100, 800, 600}) {
    SourceWindow w;
    w.id = id;
    w.pid = pid;
    w.hasOwner = true;
    w.appId = std::move(appId);
    w.appName = L"App";
    w.title = std::move(title);
    w.frame = frame;
    w.onScreen = true;
    w.zIndex = static_cast<int>(id);
    w.alpha = 1.0f;
    return w;
}

} // namespace pstest
