/*
 * Converts text between byte or UTF-16 encodings and wide strings that hold one code point per
 * character, and offers two tests on wide text. Malformed input never stops a conversion: a
 * replacement character goes out and reading continues. The UTF-8 reader and writer share one
 * check for valid code points, so neither lets a surrogate through. The functions keep no state,
 * but the two tests depend on the current C locale through towlower and iswspace.
 */
#include "Text.h"

#include <cwctype>

namespace panesight {

namespace {
constexpr wchar_t kReplacement = 0xFFFD;

bool isScalar(uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}
} // namespace

std::wstring utf8ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        // C0, C1 and bytes above F4 are no lead bytes here: they could only begin overlong forms
        // or values past U+10FFFF. min is the smallest value that needs this length and exposes
        // the remaining overlong forms.
        if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; min = 0x800; }
        else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; min = 0x10000; }
        if (len == 0) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        int k = 1;
        // k counts the bytes accepted, lead byte included; it stays below len when the input ends
        // or a byte is no continuation.
        for (; k < len && i + k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                break;
            // E2 82 AC: cp goes from 0x2 to 0x82 to 0x20AC, the euro sign.
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k < len || cp < min || !isScalar(cp)) {
            // A malformed sequence: one replacement for the bytes read so far.
            out.push_back(kReplacement);
            // A broken-off sequence skips just the bytes accepted, so in E2 82 41 the 41 is read
            // again as "A". A complete but invalid one, such as E0 80 80, is skipped whole.
            i += (k < len) ? std::max(k, 1) : len;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::wstring latin1ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (char c : s)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

std::wstring utf16ToWide(const char16_t* s, size_t n) {
    std::wstring out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i below passes
            // over the low half.
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(kReplacement);
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

void appendUtf8(std::string& out, std::wstring_view s) {
    for (wchar_t wc : s) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (!isScalar(c))
            c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::string wideToUtf8(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    appendUtf8(out, s);
    return out;
}

bool containsIgnoreCase(std::wstring_view text, std::wstring_view part) {
    // This return also protects lowered[0] further down, which needs at least one character.
    if (part.empty())
        return true;
    if (part.size() > text.size())
        return false;
    // The part is lowered once; each character of the text is lowered once
    // while it is compared with the part's first character.
    std::wstring lowered(part);
    for (wchar_t& c : lowered)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // Written as a sum because text.size() - i - lowered.size() would wrap around in unsigned
    // arithmetic.
    for (size_t i = 0; i + lowered.size() <= text.size(); ++i) {
        if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i]))) != lowered[0])
            continue;
        size_t k = 1;
        while (k < lowered.size()
               && static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i + k]))) == lowered[k])
            ++k;
        if (k == lowered.size())
            return true;
    }
    return false;
}

bool is_blank(std::wstring_view text) {
    for (wchar_t c : text)
        if (!std::iswspace(static_cast<wint_t>(c)))
            return false;
    return true;
}

} // namespace panesight
