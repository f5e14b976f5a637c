// Building one window list: enumeration and filters, the full-screen test,
// alpha, order, titles and document paths, and the JSON text.
#pragma once

#include <optional>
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

// The presentation programs whose titled windows enter the effective list.
bool isPresentationBundleId(std::wstring_view id);

// The PDF viewers of Linux whose titles are read by their own forms, by
// application identifier or class (any letter case).
bool isListedViewer(std::wstring_view appId, std::wstring_view appName);

// The mode-1 filters that need neither the frame nor the full-screen test:
// false only for windows the effective list never holds.
bool mayBeInEffectiveList(const SourceWindow& w);

// Full-screen test of one frame against the displays and screens of a query.
// Appends the match note to notes; true when a display matched.
bool matchesDisplay(const Frame& frame, const std::vector<SourceDisplay>& displays,
                    const std::vector<SourceScreen>& screens, std::wstring& notes);

// The ordered records of one call (front-most first), with titles and
// document paths settled. Throws LookUnfinished when the query did not
// complete or a look-up was refused; a window that cannot be examined fails
// the whole call too, as leaving it out would report it closed. Where the source names documents by file (Linux),
// a listed viewer's full-screen window enters the effective list also without
// a file name in its title, when its process holds exactly one document open.
std::vector<NativeWndInfo> collectWndInfos(WindowSource& source, int mode);

// The WPS title fill and the title and document pass over a sorted list.
// With fileNames (Linux), the document name of a window taken as a document
// is the file name its title shows, without the program's decorations and
// folders; a PDF viewer's show that names no file takes the one document its
// process holds open.
void fillWpsTitle(std::vector<NativeWndInfo>& list, int mode);
void runTitlePass(std::vector<NativeWndInfo>& list, int mode, bool fileNames = false);
// The file name of the one viewer document (a PDF, a slide deck and the like,
// by extension) in a ";"-joined list of paths (a ";" inside a file name stays
// in it: only one before the next absolute path, or the end, separates); empty when it holds none or several.
std::wstring onlyDocumentName(std::wstring_view docPath);
// Narrows a ";"-joined list of paths to the first whose file name contains the name.
std::wstring narrowDocPath(std::wstring_view docPath, std::wstring_view name);

// JSON writing.
std::wstring escapeString(std::wstring_view s);
void recodeWndInfo(std::string& out, const NativeWndInfo& info);
std::string writeWndInfos(const std::vector<NativeWndInfo>& list, bool backToFront);

// The whole call: the list of the mode as JSON text; nothing when the look did
// not finish (then no text is kept for later calls either).
std::optional<std::string> wndInfosText(WindowSource& source, int mode);

} // namespace panesight
