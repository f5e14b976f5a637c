// Building one window list: enumeration and filters, the full-screen test,
// alpha, order, titles and document paths, and the JSON text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "NativeWndInfo.h"
#include "WindowSource.h"

namespace panesight {

// Modes the program passes.
constexpr int kModeEffective = 1;
constexpr int kModeRaw = 3;

// The two bundle identifiers of WPS (mainland and global editions).
bool isWpsBundleId(std::wstring_view id);

// The mode-1 filters that need neither the frame nor the full-screen test:
// false only for windows the effective list never holds.
bool mayBeInEffectiveList(const SourceWindow& w);

// Full-screen test of one frame against the displays and screens of a query.
// Appends the match note to notes; true when a display matched.
bool matchesDisplay(const Frame& frame, const std::vector<SourceDisplay>& displays,
                    const std::vector<SourceScreen>& screens, std::wstring& notes);

// The ordered records of one call (front-most first), with titles and
// document paths settled.
std::vector<NativeWndInfo> collectWndInfos(WindowSource& source, int mode);

// The WPS title fill and the title and document pass over a sorted list.
void fillWpsTitle(std::vector<NativeWndInfo>& list, int mode);
void runTitlePass(std::vector<NativeWndInfo>& list, int mode);
// Narrows a ";"-joined list of paths to the first whose file name contains the name.
std::wstring narrowDocPath(std::wstring_view docPath, std::wstring_view name);

// JSON writing.
std::wstring escapeString(std::wstring_view s);
void recodeWndInfo(std::string& out, const NativeWndInfo& info);
std::string writeWndInfos(const std::vector<NativeWndInfo>& list, bool backToFront);

// The whole call: the list of the mode as JSON text.
std::string wndInfosText(WindowSource& source, int mode);

} // namespace panesight
