// The per-system window source that the portable core reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace panesight {

// A rectangle in points: x, y, width, height.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// One window as the system reports it. The cheap members (owner, application,
// layer, title) are always filled; the others may be left out for windows that
// the call's pre-filter rejects.
struct SourceWindow {
    uint64_t id = 0;
    uint64_t parent = 0;
    bool hasOwner = false;          // windows without an owning application are never listed
    int32_t pid = 0;
    std::wstring appId;             // application (bundle) identifier, may be empty
    std::wstring appName;
    int32_t layer = 0;
    std::wstring title;
    Frame frame;                    // global coordinates, origin top-left of the main display, y down
    bool onScreen = false;
    std::optional<int> zIndex;      // position front to back among on-screen windows, 0 front-most
    std::optional<float> alpha;     // absent: the system gave no description of the window
    std::optional<bool> wmFullScreen; // absent: no window manager that tells
};

// A display as the window query reports it (same coordinates as window frames).
struct SourceDisplay {
    Frame frame;
};

// A screen as the desktop shell reports it, with the area left free by its bars.
// Both rectangles use y growing upwards (bottom-left origin), so the strip above
// the visible area is frame.height - (visible.height + (visible.y - frame.y)).
struct SourceScreen {
    Frame frame;
    Frame visible;
};

struct SourceSnapshot {
    std::vector<SourceWindow> windows;   // in the order the system delivers them
    std::vector<SourceDisplay> displays;
    std::vector<SourceScreen> screens;
};

// Decides from the cheap members whether a window can still be kept; a source
// may then skip reading the rest for windows it rejects. Empty: every window.
// The verdict depends on those members alone: a source may keep it for a window
// whose members did not change, for the same filter (the same function, or a
// callable of the same type, which therefore captures nothing that varies).
using PreFilter = std::function<bool(const SourceWindow&)>;

// A look at the desktop that could not be finished: the query ran out of time
// or broke, or a look-up was refused for the moment (not because its window or
// process has gone). The whole call then answers nothing: a list without the
// windows it could not read would tell the program they had closed.
class LookUnfinished : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WindowSource {
public:
    virtual ~WindowSource() = default;

    // One query of the system's windows and displays, waiting at most `limit`.
    // False when the query failed or did not complete in time (no records then).
    virtual bool query(SourceSnapshot& out, std::chrono::milliseconds limit, const PreFilter& mayKeep) = 0;

    // Lazy look-ups, asked only for windows that passed the cheaper filters.
    // Empty where the process has none, has gone or can never be read; a
    // look-up that cannot be answered now throws LookUnfinished.
    virtual std::wstring processPath(int32_t pid) = 0;
    virtual std::wstring openDocuments(int32_t pid) = 0;   // joined by ";"
    virtual bool hasCloseButton(int32_t pid, const Frame& frame) = 0;

    // True where window titles carry more than the document's file name (the
    // programs of Linux), so that the document name is read as a file name.
    virtual bool namesDocumentsByFile() const { return false; }

    // A source that keeps the desktop between calls may also keep the text a
    // call wrote. keptText gives back the text of the last call of this mode
    // when nothing it depends on has changed since (the events read say so),
    // else null; the text stays valid until the source is destroyed. A source
    // that answers null goes on with query, waiting at most `limit` in all.
    // keepText stores the text of the call that has just run.
    virtual const std::string* keptText(int mode, std::chrono::milliseconds limit) {
        (void)mode;
        (void)limit;
        return nullptr;
    }
    virtual void keepText(int mode, const std::string& text) {
        (void)mode;
        (void)text;
    }

    // True where the program reads the list back to front (it reverses the
    // list after parsing), so the text is written in stacking order.
    virtual bool writesBackToFront() const = 0;
};

// The source of the system this library was built for (one per call).
std::unique_ptr<WindowSource> makePlatformSource();

} // namespace panesight
