// Document names from window titles and the narrowing of document paths.
#include <algorithm>
#include <cwctype>
#include <unordered_set>

#include "Text.h"
#include "WndList.h"

namespace panesight {

namespace {

const std::unordered_set<std::wstring>& titleParsedBundleIds() {
    static const std::unordered_set<std::wstring> ids = {
        L"com.kingsoft.wpsoffice.mac",
        L"com.kingsoft.wpsoffice.mac.global",
        L"com.microsoft.Powerpoint",
        L"org.libreoffice.script",
        L"com.google.Chrome",
        L"com.apple.Safari",
    };
    return ids;
}

constexpr std::wstring_view kWpsShowPrefix = L"WPS Presentation Slide Show - [";
constexpr std::wstring_view kWpsShowSuffix = L"]";
constexpr std::wstring_view kNoteWpsFilled = L"(WPS填充标题)";
constexpr std::wstring_view kNoteNoPattern = L"(未匹配BundleID，取消全屏标志)";
constexpr std::wstring_view kTrimSet = L" \t\r\n";

// The title forms are read by plain scans, in time linear in the title's
// length. They give exactly what these ECMAScript patterns (case-sensitive,
// searched) give as their first group, but a backtracking matcher spends time
// quadratic in the length of a title that does not match and recurses once
// per character, so that a long title burned a core or overflowed the stack:
//   ^PowerPoint .*- \[(.*?)\]$     ^WPS .*- \[(.*?)\]$     ^Presenting: (.*?)$
//   and, when none of these matches, (.*?) - Google .+
// "." stops at the line terminators of that grammar, and "^" and "$" only
// match at the ends of the whole title.

bool isLineTerminator(wchar_t c) {
    return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029;
}

bool hasLineTerminator(std::wstring_view s) {
    return std::any_of(s.begin(), s.end(), isLineTerminator);
}

// "^PREFIX.*- \[(.*?)\]$": the text between the last "- [" after the prefix
// and the closing "]" that ends the title.
bool matchBracketed(std::wstring_view title, std::wstring_view prefix, std::wstring& result) {
    if (!title.starts_with(prefix) || !title.ends_with(L']') || hasLineTerminator(title))
        return false;
    // The last "- [" that starts after the prefix (a plain backward scan).
    size_t open = std::wstring_view::npos;
    for (size_t i = title.size() - 1; i >= prefix.size() + 2; --i) {
        if (title[i] == L'[' && title[i - 1] == L' ' && title[i - 2] == L'-') {
            open = i - 2;
            break;
        }
    }
    if (open == std::wstring_view::npos)
        return false;
    // The closing "]" cannot be part of "- [", so the group ends before it.
    result.assign(title.substr(open + 3, title.size() - 1 - (open + 3)));
    return true;
}

// "^Presenting: (.*?)$": everything after the prefix.
bool matchPresenting(std::wstring_view title, std::wstring& result) {
    constexpr std::wstring_view prefix = L"Presenting: ";
    if (!title.starts_with(prefix) || hasLineTerminator(title.substr(prefix.size())))
        return false;
    result.assign(title.substr(prefix.size()));
    return true;
}

bool matchPrimary(std::wstring_view title, std::wstring& result) {
    return matchBracketed(title, L"PowerPoint ", result) || matchBracketed(title, L"WPS ", result)
           || matchPresenting(title, result);
}

// "(.*?) - Google .+", searched: the first " - Google " followed by one more
// character on the same line; the group runs from the start of that line
// (the leftmost place a match can start) up to it.
bool matchBrowserTab(std::wstring_view title, std::wstring& result) {
    constexpr std::wstring_view marker = L" - Google ";
    size_t lineStart = 0;
    size_t scanned = 0; // line terminators before this index are accounted for
    for (size_t at = title.find(marker); at != std::wstring_view::npos; at = title.find(marker, at + 1)) {
        for (; scanned < at; ++scanned)
            if (isLineTerminator(title[scanned]))
                lineStart = scanned + 1;
        const size_t next = at + marker.size();
        if (next < title.size() && !isLineTerminator(title[next])) {
            result.assign(title.substr(lineStart, at - lineStart));
            return true;
        }
    }
    return false;
}

// --- File names on Linux --------------------------------------------------
// Linux programs put more than the file name into their window titles; the
// rules that match per-document entries expect the file name alone.

std::wstring lowered(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

enum class Viewer { None, Evince, Okular, MuPdf, Xpdf, Zathura, QpdfView };

Viewer viewerOf(std::wstring_view appId, std::wstring_view appName) {
    for (const std::wstring& n : {lowered(appId), lowered(appName)}) {
        if (n == L"evince" || n == L"org.gnome.evince")
            return Viewer::Evince;
        if (n == L"okular" || n == L"org.kde.okular")
            return Viewer::Okular;
        if (n == L"mupdf" || n == L"mupdf-gl" || n == L"mupdf-x11")
            return Viewer::MuPdf;
        if (n == L"xpdf")
            return Viewer::Xpdf;
        if (n == L"zathura" || n == L"org.pwmt.zathura")
            return Viewer::Zathura;
        if (n == L"qpdfview")
            return Viewer::QpdfView;
    }
    return Viewer::None;
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

std::wstring_view trimRight(std::wstring_view s) {
    while (!s.empty() && s.back() == L' ')
        s.remove_suffix(1);
    return s;
}

// Removes suffix (and the spaces before it) when the text ends with it.
bool stripSuffix(std::wstring_view& s, std::wstring_view suffix) {
    if (!s.ends_with(suffix) || s.size() == suffix.size())
        return false;
    s = trimRight(s.substr(0, s.size() - suffix.size()));
    return true;
}

// True when the text ends in a file extension: a dot and one to eight letters
// or digits, after at least one other character.
bool endsWithExtension(std::wstring_view s) {
    size_t n = 0;
    while (n < s.size() && n <= 8 && std::iswalnum(static_cast<wint_t>(s[s.size() - 1 - n])))
        ++n;
    return n >= 1 && n <= 8 && n + 2 <= s.size() && s[s.size() - 1 - n] == L'.';
}

// mupdf: "NAME - PAGE/PAGES (RES dpi)"; the page number changes on every turn.
bool stripMuPdfPage(std::wstring_view& s) {
    if (!s.ends_with(L" dpi)"))
        return false;
    const size_t open = s.rfind(L" (");
    const size_t dash = open == std::wstring_view::npos ? open : s.rfind(L" - ", open);
    if (dash == std::wstring_view::npos)
        return false;
    const std::wstring_view pages = s.substr(dash + 3, open - dash - 3);
    const std::wstring_view res = s.substr(open + 2, s.size() - 5 - open - 2);
    const size_t slash = pages.find(L'/');
    auto digits = [](std::wstring_view d) { return !d.empty() && std::all_of(d.begin(), d.end(), isDigit); };
    if (slash == std::wstring_view::npos || !digits(pages.substr(0, slash)) || !digits(pages.substr(slash + 1))
        || !digits(res))
        return false;
    s = trimRight(s.substr(0, dash));
    return true;
}

// The file name in a window title of a program the rules take as a document.
std::wstring fileNameIn(std::wstring_view name, Viewer viewer, std::wstring_view bundleId) {
    std::wstring_view s = name;
    switch (viewer) {
    case Viewer::Evince: {
        // "NAME — DOCUMENT TITLE" for a document that carries a title: the
        // name ends at the first " — " that follows a file extension.
        for (size_t at = s.find(L" \u2014 "); at != std::wstring_view::npos; at = s.find(L" \u2014 ", at + 1)) {
            if (endsWithExtension(s.substr(0, at))) {
                s = s.substr(0, at);
                break;
            }
        }
        break;
    }
    case Viewer::Okular:
        // "NAME  — Okular", and "NAME – Presentation — Okular" for the show.
        if (stripSuffix(s, L"\u2014 Okular"))
            stripSuffix(s, L" \u2013 Presentation");
        break;
    case Viewer::MuPdf:
        stripMuPdfPage(s);
        break;
    case Viewer::Xpdf:
        if (s.starts_with(L"Xpdf: "))
            s.remove_prefix(6);
        break;
    case Viewer::QpdfView:
        stripSuffix(s, L" - qpdfview");
        break;
    case Viewer::Zathura:
    case Viewer::None:
        break;
    }
    if (bundleId == L"org.libreoffice.script") {
        // "NAME - LibreOffice Impress" (or another of its applications).
        const size_t at = s.rfind(L" - LibreOffice");
        if (at != std::wstring_view::npos && at > 0) {
            const std::wstring_view rest = s.substr(at + 14);
            if (rest.empty() || (rest.front() == L' ' && rest.find(L' ', 1) == std::wstring_view::npos))
                s = s.substr(0, at);
        }
    } else if (bundleId == L"com.google.Chrome") {
        stripSuffix(s, L" - Chromium") || stripSuffix(s, L" - Google Chrome");
    }
    // A full path (zathura, xpdf): its last segment.
    if (s.starts_with(L'/')) {
        const size_t slash = s.rfind(L'/');
        if (slash + 1 < s.size())
            s = s.substr(slash + 1);
    }
    return std::wstring(s);
}

} // namespace

bool isListedViewer(std::wstring_view appId, std::wstring_view appName) {
    return viewerOf(appId, appName) != Viewer::None;
}

// Whether a file name ends in the extension of a document a viewer shows
// (a process also holds logs, caches and files it inherited).
bool isViewerDocument(std::wstring_view fileName) {
    static const std::unordered_set<std::wstring> kinds = {
        L"pdf", L"djvu", L"djv", L"ps", L"eps", L"xps", L"oxps", L"epub", L"cbz", L"cbr", L"dvi",
        L"tif", L"tiff", L"odp", L"ppt", L"pptx", L"pps", L"ppsx", L"odt", L"doc", L"docx", L"fb2", L"mobi"};
    const size_t dot = fileName.rfind(L'.');
    return dot != std::wstring_view::npos && dot > 0 && kinds.count(lowered(fileName.substr(dot + 1))) > 0;
}

namespace {

// The paths of a process's open documents are joined by ";", which a file
// name may hold too: a ";" separates only where the next path begins (after
// blanks and further ";", a "/" or the end of the text).
size_t nextDocSeparator(std::wstring_view docPath, size_t from) {
    for (size_t at = docPath.find(L';', from); at != std::wstring_view::npos; at = docPath.find(L';', at + 1)) {
        size_t next = at + 1;
        while (next < docPath.size() && (docPath[next] == L';' || kTrimSet.find(docPath[next]) != std::wstring_view::npos))
            ++next;
        if (next == docPath.size() || docPath[next] == L'/')
            return at;
    }
    return std::wstring_view::npos;
}

} // namespace

std::wstring onlyDocumentName(std::wstring_view docPath) {
    std::wstring_view found;
    size_t start = 0;
    while (start <= docPath.size()) {
        const size_t end = std::min(nextDocSeparator(docPath, start), docPath.size());
        std::wstring_view piece = docPath.substr(start, end - start);
        const size_t first = piece.find_first_not_of(kTrimSet);
        if (first != std::wstring_view::npos) {
            piece = piece.substr(first, piece.find_last_not_of(kTrimSet) - first + 1);
            const std::wstring_view name = piece.substr(piece.rfind(L'/') + 1);
            if (isViewerDocument(name)) {
                if (!found.empty())
                    return {};
                found = name;
            }
        }
        start = end + 1;
    }
    return std::wstring(found);
}

void fillWpsTitle(std::vector<NativeWndInfo>& list, int mode) {
    for (size_t i = 0; i < list.size(); ++i) {
        NativeWndInfo& target = list[i];
        if (!isWpsBundleId(target.BundleID) || !target.IsFullScreen || !target.WndTitle.empty())
            continue;
        for (size_t k = i + 1; k < list.size(); ++k) {
            const NativeWndInfo& donor = list[k];
            if (donor.PID != target.PID || donor.WndTitle.empty()
                || donor.WndTitle.starts_with(kWpsShowPrefix))
                continue;
            target.WndTitle = std::wstring(kWpsShowPrefix) + donor.WndTitle + std::wstring(kWpsShowSuffix);
            if (mode == kModeRaw)
                target.AddiInfos += kNoteWpsFilled;
            break;
        }
        return; // only the first target is considered
    }
}

std::wstring narrowDocPath(std::wstring_view docPath, std::wstring_view name) {
    size_t start = 0;
    while (true) {
        const size_t end = nextDocSeparator(docPath, start);
        const std::wstring_view piece = docPath.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        const size_t first = piece.find_first_not_of(kTrimSet);
        if (first != std::wstring_view::npos) {
            const size_t last = piece.find_last_not_of(kTrimSet);
            const std::wstring_view trimmed = piece.substr(first, last - first + 1);
            const size_t slash = trimmed.rfind(L'/');
            const std::wstring_view fileName = slash == std::wstring_view::npos ? trimmed : trimmed.substr(slash + 1);
            if (containsIgnoreCase(fileName, name))
                return std::wstring(piece);
        }
        if (end == std::wstring_view::npos)
            break;
        start = end + 1;
    }
    return {};
}

void runTitlePass(std::vector<NativeWndInfo>& list, int mode, bool fileNames) {
    for (NativeWndInfo& r : list) {
        // Each record's own title decides whether it is read as a PDF name.
        std::wstring t = r.WndTitle;
        if (!containsIgnoreCase(r.WndTitle, L".pdf") && titleParsedBundleIds().count(r.BundleID)) {
            std::wstring found;
            if (matchPrimary(r.WndTitle, found)) {
                t = std::move(found);
            } else {
                if (r.IsFullScreen) {
                    r.IsFullScreen = false;
                    if (mode == kModeRaw)
                        r.AddiInfos += kNoteNoPattern;
                }
                if (matchBrowserTab(r.WndTitle, found))
                    t = std::move(found);
            }
        }
        const Viewer viewer = fileNames ? viewerOf(r.BundleID, r.AppName) : Viewer::None;
        if (fileNames && (viewer != Viewer::None || containsIgnoreCase(r.WndTitle, L".pdf")
                          || isPresentationBundleId(r.BundleID)))
            t = fileNameIn(t, viewer, r.BundleID);
        // A viewer's show that names no file (a document title instead), or
        // names the one document its process holds open without its extension:
        // that document's file name.
        if (viewer != Viewer::None) {
            const bool untitledShow = r.IsFullScreen && (t.empty() || narrowDocPath(r.DocPath, t).empty());
            if (untitledShow || !t.empty()) {
                if (std::wstring only = onlyDocumentName(r.DocPath);
                    !only.empty() && (untitledShow || std::wstring_view(only).substr(0, only.rfind(L'.')) == t))
                    t = std::move(only);
            }
        }
        r.WndTitleActual = std::move(t);
        if (!r.DocPath.empty() && !r.WndTitleActual.empty())
            r.DocPath = narrowDocPath(r.DocPath, r.WndTitleActual);
    }
}

} // namespace panesight
