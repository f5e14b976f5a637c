// Document names from window titles and the narrowing of document paths.
#include <algorithm>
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

} // namespace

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
        const size_t end = docPath.find(L';', start);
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

void runTitlePass(std::vector<NativeWndInfo>& list, int mode) {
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
        r.WndTitleActual = std::move(t);
        if (!r.DocPath.empty() && !r.WndTitleActual.empty())
            r.DocPath = narrowDocPath(r.DocPath, r.WndTitleActual);
    }
}

} // namespace panesight
