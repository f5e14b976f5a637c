// Document names from window titles and the narrowing of document paths.
#include <mutex>
#include <regex>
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

struct Patterns {
    std::vector<std::wregex> primary;
    std::vector<std::wregex> fallback;
};

std::once_flag g_patternsOnce;
Patterns* g_patterns = nullptr;

const Patterns& patterns() {
    initializeRegexPatterns();
    return *g_patterns;
}

// The first capture group of the first match, or nothing when no pattern matches.
bool searchFirst(const std::vector<std::wregex>& list, const std::wstring& title, std::wstring& result) {
    for (const auto& re : list) {
        std::wsmatch m;
        if (std::regex_search(title, m, re)) {
            result = (m.size() > 1 && m[1].matched) ? m[1].str() : std::wstring();
            return true;
        }
    }
    return false;
}

} // namespace

void initializeRegexPatterns() {
    std::call_once(g_patternsOnce, [] {
        auto* p = new Patterns;
        const auto flags = std::regex_constants::ECMAScript;
        p->primary.emplace_back(LR"(^PowerPoint .*- \[(.*?)\]$)", flags);
        p->primary.emplace_back(LR"(^WPS .*- \[(.*?)\]$)", flags);
        p->primary.emplace_back(LR"(^Presenting: (.*?)$)", flags);
        p->fallback.emplace_back(LR"((.*?) - Google .+)", flags);
        g_patterns = p; // kept for the life of the process
    });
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
    const Patterns& p = patterns();
    for (NativeWndInfo& r : list) {
        // Each record's own title decides whether it is read as a PDF name.
        std::wstring t = r.WndTitle;
        if (!containsIgnoreCase(r.WndTitle, L".pdf") && titleParsedBundleIds().count(r.BundleID)) {
            std::wstring found;
            if (searchFirst(p.primary, r.WndTitle, found)) {
                t = std::move(found);
            } else {
                if (r.IsFullScreen) {
                    r.IsFullScreen = false;
                    if (mode == kModeRaw)
                        r.AddiInfos += kNoteNoPattern;
                }
                if (searchFirst(p.fallback, r.WndTitle, found))
                    t = std::move(found);
            }
        }
        r.WndTitleActual = std::move(t);
        if (!r.DocPath.empty() && !r.WndTitleActual.empty())
            r.DocPath = narrowDocPath(r.DocPath, r.WndTitleActual);
    }
}

} // namespace panesight
