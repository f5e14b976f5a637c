// The title pass of Panesight over one window with a 4 KB title, for each
// program whose titles the pass reads by form, in the forms such a title takes
// (matching and not). With --with-regex it also times the backtracking
// ECMAScript patterns the scans replaced, once per title (seconds each).
//   build-x/bench/panesight_titles_bench [--with-regex]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "WndList.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* program;
    const wchar_t* bundleId;
    const char* form;
    std::wstring title;
};

// A 4 KB text of words, as a long document or page title would be.
std::wstring filler(size_t chars) {
    std::wstring s;
    const std::wstring word = L"Quarterly review notes ";
    while (s.size() < chars)
        s += word;
    s.resize(chars);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The patterns the scans replaced, searched the way the library once did.
double regexMillis(const std::wstring& title) {
    static const std::wregex primary[] = {std::wregex(LR"(^PowerPoint .*- \[(.*?)\]$)"),
                                          std::wregex(LR"(^WPS .*- \[(.*?)\]$)"),
                                          std::wregex(LR"(^Presenting: (.*?)$)")};
    static const std::wregex fallback(LR"((.*?) - Google .+)");
    const auto start = Clock::now();
    std::wsmatch m;
    bool matched = false;
    for (const auto& re : primary)
        if (!matched && std::regex_search(title, m, re))
            matched = true;
    if (!matched)
        std::regex_search(title, m, fallback);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const bool withRegex = argc > 1 && std::strcmp(argv[1], "--with-regex") == 0;
    constexpr size_t kTitle = 4096;
    std::vector<Case> cases = {
        {"LibreOffice", L"org.libreoffice.script", "slide show", L"Presenting: " + filler(kTitle - 12)},
        {"LibreOffice", L"org.libreoffice.script", "document window", filler(kTitle - 22) + L" - LibreOffice Impress"},
        {"Chromium", L"com.google.Chrome", "page", filler(kTitle - 11) + L" - Chromium"},
        {"Chromium", L"com.google.Chrome", "Google page", filler(kTitle - 27) + L" - Google Slides - Chromium"},
        {"WPS", L"com.kingsoft.wpsoffice.mac.global", "slide show", L"WPS Presentation Slide Show - [" + filler(kTitle - 32) + L"]"},
        {"WPS", L"com.kingsoft.wpsoffice.mac.global", "document window", filler(kTitle)},
    };
    std::printf("program      form              title_chars  pass_us%s\n", withRegex ? "  regex_ms" : "");
    for (const Case& c : cases) {
        panesight::NativeWndInfo record;
        record.BundleID = c.bundleId;
        record.WndTitle = c.title;
        record.IsFullScreen = true;
        record.DocPath = L"/home/u/a.odp;/home/u/b.odp";
        std::vector<double> runs;
        std::vector<panesight::NativeWndInfo> list;
        for (int i = 0; i < 2200; ++i) {
            list.assign(1, record);
            const auto start = Clock::now();
            panesight::runTitlePass(list, 1);
            if (i >= 200)
                runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        std::printf("%-12s %-17s %11zu  %7.1f", c.program, c.form, c.title.size(), median(runs));
        if (withRegex)
            std::printf("  %8.0f", regexMillis(c.title));
        std::printf("\n");
    }
    return 0;
}
