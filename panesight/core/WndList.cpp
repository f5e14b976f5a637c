/*
 * Turns one look at the desktop into the JSON text of its windows. wndInfosText first asks the
 * source for text it still holds; otherwise collectWndInfos queries a snapshot, drops windows by
 * mode, marks the full-screen ones, looks up paths and documents, sorts front to back and runs the
 * title passes. In effective mode the cheap tests come before the costly process look-ups. A look
 * that cannot be finished travels up as LookUnfinished and ends as no text, not as a shorter list.
 */
#include "WndList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

#include "Text.h"

namespace panesight {

namespace {

using namespace std::chrono_literals;
constexpr auto kQueryLimit = 2000ms;

// Holds two ids that the title-parsing set in Titles.cpp lacks, com.apple.Preview and
// com.apple.iWork.Keynote: their windows are kept, but no title pattern is tried on them.
const std::unordered_set<std::wstring>& presentationBundleIds() {
    static const std::unordered_set<std::wstring> ids = {
        L"com.kingsoft.wpsoffice.mac",
        L"com.kingsoft.wpsoffice.mac.global",
        L"com.microsoft.Powerpoint",
        L"com.apple.Preview",
        L"com.apple.iWork.Keynote",
        L"org.libreoffice.script",
        L"com.google.Chrome",
        L"com.apple.Safari",
    };
    return ids;
}

constexpr std::wstring_view kWpsId = L"com.kingsoft.wpsoffice.mac";
constexpr std::wstring_view kWpsGlobalId = L"com.kingsoft.wpsoffice.mac.global";

// Truncation toward zero that stays defined for values outside 32 bits.
int32_t truncToInt(double v) {
    // NaN compares false with both bounds below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

void appendInt(std::wstring& s, long long v) {
    const std::string digits = std::to_string(v);
    s.append(digits.begin(), digits.end());
}

// z and alpha stay beside the record because sorting and filtering need them, while the output has
// no member for them.
struct Collected {
    NativeWndInfo info;
    std::optional<int> z;
    std::optional<float> alpha;
};

// Per-call memo of the process look-ups, so that several windows of one
// program cost one scan.
struct ProcessMemo {
    // An entry's presence, not its text, marks a finished look-up, so an empty answer is not asked
    // for again.
    std::map<int32_t, std::wstring> paths;
    std::map<int32_t, std::wstring> docs;
};

} // namespace

bool isWpsBundleId(std::wstring_view id) {
    return id == kWpsId || id == kWpsGlobalId;
}

bool isPresentationBundleId(std::wstring_view id) {
    return presentationBundleIds().count(std::wstring(id)) > 0;
}

// Must accept whatever the title test in collectWndInfos may keep, since a source may leave out
// the other members of a rejected window. Hence a WPS window with a blank title passes here,
// before its full-screen state is known.
bool mayBeInEffectiveList(const SourceWindow& w) {
    if (w.layer > 500 || w.layer < 0 || !w.hasOwner || w.title == L"Tarnvel")
        return false;
    if (!is_blank(w.title))
        return containsIgnoreCase(w.title, L".pdf") || presentationBundleIds().count(w.appId) > 0;
    return isWpsBundleId(w.appId);
}

bool matchesDisplay(const Frame& f, const std::vector<SourceDisplay>& displays,
                    const std::vector<SourceScreen>& screens, std::wstring& notes) {
    for (const auto& d : displays) {
        const Frame& df = d.frame;
        if (std::fabs(f.width - df.width) >= 2)
            continue;
        // Paired by x and width alone: the y axes of screens and displays run in opposite
        // directions.
        const SourceScreen* screen = nullptr;
        for (const auto& s : screens) {
            if (std::fabs(s.frame.x - df.x) < 2 && std::fabs(s.frame.width - df.width) < 2) {
                screen = &s;
                break;
            }
        }
        if (screen) {
            // t is the strip above the visible area. With a screen 900 high at y 0 and a visible
            // area 805 high at y 70, t = 900 - (805 + 70) = 25; the 70 at the bottom does not
            // count. A window at y 25 and 875 high then matches as visible.
            const double t = screen->frame.height
                             - (screen->visible.height + (screen->visible.y - screen->frame.y));
            const bool standard = std::fabs(f.y - df.y) < 2 && std::fabs(f.height - df.height) < 2;
            const bool visible = std::fabs(f.y - (df.y + t)) < 2 && std::fabs(f.height - (df.height - t)) < 2;
            if (std::fabs(f.x - df.x) < 2 && (standard || visible)) {
                notes += L"[Match] TopBar:";
                appendInt(notes, static_cast<long long>(std::trunc(t)));
                notes += standard ? L" (StandardFS); " : L" (VisibleFS); ";
                return true;
            }
        } else {
            // With no screen to give the bar's height, a gap of 22 to 35 is accepted instead. On a
            // display 900 high, a window at y 28 and 872 high has dh and dy of 28 and matches.
            const double dh = df.height - f.height;
            const double dy = f.y - df.y;
            const bool hOk = std::fabs(dh) < 2 || (dh >= 22 && dh <= 35);
            const bool yOk = std::fabs(dy) < 2 || (dy >= 22 && dy <= 35);
            if (std::fabs(f.x - df.x) < 2 && hOk && yOk) {
                notes += L"[FallbackMatch]; ";
                return true;
            }
        }
    }
    return false;
}

std::vector<NativeWndInfo> collectWndInfos(WindowSource& source, int mode) {
    const bool effective = mode == kModeEffective;
    const bool fileNames = source.namesDocumentsByFile();
    PreFilter filter;
    if (effective && fileNames)
        filter = [](const SourceWindow& w) { return mayBeInEffectiveList(w) || isListedViewer(w.appId, w.appName); };
    else if (effective)
        filter = mayBeInEffectiveList;
    SourceSnapshot snap;
    if (!source.query(snap, kQueryLimit, filter))
        throw LookUnfinished("the window query did not complete");

    std::vector<Collected> items;
    ProcessMemo memo;

    // A window that cannot be examined fails the whole call (its failure
    // leaves here): without it the list would report it closed.
    for (const SourceWindow& w : snap.windows) {
        // The filter given to query is only a hint and a source may still deliver rejected
        // windows, so its tests are repeated here.
        if (effective && (w.layer > 500 || w.layer < 0))
            continue;
        if (!w.hasOwner)
            continue;
        Collected c;
        NativeWndInfo& r = c.info;
        r.WndH = w.id;
        r.ParentWndH = w.parent;
        r.PID = w.pid;
        r.Layer = w.layer;
        r.BundleID = w.appId;
        r.AppName = w.appName;
        r.WndTitle = w.title;
        if (effective && r.WndTitle == L"Tarnvel")
            continue;

        // Full-screen test.
        if (!matchesDisplay(w.frame, snap.displays, snap.screens, r.AddiInfos)) {
            r.IsFullScreen = false;
        } else if (r.BundleID == kWpsId && source.hasCloseButton(w.pid, w.frame)) {
            // The button look-up stands last in the condition, so it is made only for windows that
            // already match a display.
            r.AddiInfos += L"[hasCloseButton]; ";
            r.IsFullScreen = false;
        } else if (w.wmFullScreen.has_value() && !*w.wmFullScreen) {
            // The window manager does not hold it in full-screen state: a
            // maximised window without decorations is not a slide show.
            r.AddiInfos += L"[NoWMFullScreen]; ";
            r.IsFullScreen = false;
        } else {
            r.IsFullScreen = true;
        }

        // A viewer's show whose title names no file is kept while its
        // process holds exactly one document (checked below).
        bool onlyAsViewerShow = false;
        if (effective) {
            bool kept;
            // A WPS window with a blank title must be full screen to stay, because fillWpsTitle
            // gives titles to full-screen windows alone.
            if (!is_blank(r.WndTitle))
                kept = containsIgnoreCase(r.WndTitle, L".pdf") || presentationBundleIds().count(r.BundleID);
            else
                kept = isWpsBundleId(r.BundleID) && r.IsFullScreen;
            if (!kept && fileNames && r.IsFullScreen && isListedViewer(r.BundleID, r.AppName))
                kept = onlyAsViewerShow = true;
            if (!kept)
                continue;
        }

        r.Rect.Left = truncToInt(w.frame.x);
        r.Rect.Top = truncToInt(w.frame.y);
        // The sum is truncated, not its parts: x 10.6 and width 20.6 give 31, where adding
        // truncated values would give 30.
        r.Rect.Right = truncToInt(w.frame.x + w.frame.width);
        r.Rect.Bottom = truncToInt(w.frame.y + w.frame.height);
        if (effective && (w.frame.width <= 50 || w.frame.height <= 50))
            continue;

        auto path = memo.paths.find(w.pid);
        if (path == memo.paths.end())
            path = memo.paths.emplace(w.pid, source.processPath(w.pid)).first;
        r.AppPath = path->second;
        auto docs = memo.docs.find(w.pid);
        if (docs == memo.docs.end())
            docs = memo.docs.emplace(w.pid, source.openDocuments(w.pid)).first;
        r.DocPath = docs->second;
        // onlyDocumentName is empty for several documents as well as for none, so either case
        // drops the window.
        if (onlyAsViewerShow && onlyDocumentName(r.DocPath).empty())
            continue;

        r.AddiInfos += w.onScreen ? L"OnScreen" : L"OffScreen/Space";
        c.z = w.zIndex;
        c.alpha = w.alpha;
        items.push_back(std::move(c));
    }

    // Alpha.
    if (!items.empty()) {
        if (effective) {
            // Runs before the title passes, so an invisible window can neither lend its title in
            // fillWpsTitle nor be the one target considered there. A window without an alpha value
            // stays.
            std::erase_if(items, [](const Collected& c) { return c.alpha && *c.alpha < 0.01f; });
        } else if (mode == kModeRaw) {
            for (auto& c : items) {
                if (!c.alpha)
                    continue;
                char buf[64];
                std::snprintf(buf, sizeof buf, "(Alpha:%.6f%s", static_cast<double>(*c.alpha),
                              *c.alpha < 0.01f ? ",Removed)" : ")");
                c.info.AddiInfos.append(buf, buf + std::char_traits<char>::length(buf));
            }
        }
    }

    // Front-most first; windows off screen after every on-screen one, by layer.
    std::stable_sort(items.begin(), items.end(), [](const Collected& a, const Collected& b) {
        if (a.z && b.z)
            return *a.z < *b.z;
        // Exactly one of the two has a position here, and that one goes first. Windows that
        // compare equal keep the source's order, as the sort is stable.
        if (a.z || b.z)
            return a.z.has_value();
        return a.info.Layer < b.info.Layer;
    });

    std::vector<NativeWndInfo> list;
    list.reserve(items.size());
    for (auto& c : items)
        list.push_back(std::move(c.info));

    // Needs the sorted list, as it takes a title from the nearest suitable window behind the
    // target. It must precede runTitlePass, which unpacks the result: a donor titled "talk.pptx"
    // gives "WPS Presentation Slide Show - [talk.pptx]", and WndTitleActual becomes "talk.pptx".
    fillWpsTitle(list, mode);
    runTitlePass(list, mode, fileNames);
    return list;
}

std::optional<std::string> wndInfosText(WindowSource& source, int mode) {
    // Returned as a copy, since the kept text belongs to the source and lives no longer than it.
    if (const std::string* kept = source.keptText(mode, kQueryLimit))
        return *kept;
    std::vector<NativeWndInfo> list;
    try {
        list = collectWndInfos(source, mode);
    } catch (const LookUnfinished&) {
        // Only LookUnfinished becomes an empty result; other exceptions, such as running out of
        // memory, pass on to the caller.
        return std::nullopt;
    }
    std::string text = writeWndInfos(list, source.writesBackToFront());
    // Reached only after a complete look, so a failed call stores nothing.
    source.keepText(mode, text);
    return text;
}

} // namespace panesight
