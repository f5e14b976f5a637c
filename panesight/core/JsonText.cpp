// The window list as JSON text.
#include <cstdio>
#include <string>

#include "Text.h"
#include "WndList.h"

namespace panesight {

// Escaping runs on wide characters, before appendUtf8 turns them into bytes, so each test sees a
// whole character and cannot hit the middle of a multi-byte sequence. A slash and characters from
// U+0080 on pass through unchanged.
std::wstring escapeString(std::wstring_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (wchar_t c : s) {
        switch (c) {
        case L'\t': out += L"\\t"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        default:
            if (static_cast<uint32_t>(c) < 0x20) {
                wchar_t buf[8];
                std::swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

namespace {

// The key is written as it stands, without escaping, so it must hold no quote, backslash or
// control character.
void appendText(std::string& out, const char* key, std::wstring_view value) {
    out += '"';
    out += key;
    out += "\":\"";
    appendUtf8(out, escapeString(value));
    out += '"';
}

template <typename Int>
void appendNumber(std::string& out, const char* key, Int value) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(value);
}

} // namespace

// The commas between members are written by hand, so a new member needs its own.
void recodeWndInfo(std::string& out, const NativeWndInfo& r) {
    out += '{';
    appendNumber(out, "WndH", r.WndH);
    out += ',';
    appendNumber(out, "ParentWndH", r.ParentWndH);
    out += ',';
    appendNumber(out, "PID", r.PID);
    out += ',';
    appendText(out, "BundleID", r.BundleID);
    out += ',';
    appendNumber(out, "Layer", r.Layer);
    out += ',';
    appendText(out, "AppName", r.AppName);
    out += ',';
    appendText(out, "AppPath", r.AppPath);
    out += ',';
    appendText(out, "DocPath", r.DocPath);
    out += ',';
    appendText(out, "WndTitle", r.WndTitle);
    out += ',';
    appendText(out, "WndTitleActual", r.WndTitleActual);
    out += ",\"IsFullScreen\":";
    out += r.IsFullScreen ? "true" : "false";
    out += ",\"WndRect\":{";
    appendNumber(out, "Left", r.Rect.Left);
    out += ',';
    appendNumber(out, "Top", r.Rect.Top);
    out += ',';
    appendNumber(out, "Right", r.Rect.Right);
    out += ',';
    appendNumber(out, "Bottom", r.Rect.Bottom);
    out += "},";
    appendText(out, "AddiInfos", r.AddiInfos);
    out += '}';
}

std::string writeWndInfos(const std::vector<NativeWndInfo>& list, bool backToFront) {
    std::string out = "[";
    out.reserve(64 + list.size() * 400);
    if (backToFront) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            recodeWndInfo(out, *it);
            out += ',';
        }
    } else {
        for (const auto& r : list) {
            recodeWndInfo(out, r);
            out += ',';
        }
    }
    // Both loops leave a comma after the last record, which must go for valid JSON. With no
    // records out is just "[", so the size test leaves it alone and the result is "[]".
    if (out.size() > 1 && out.back() == ',')
        out.pop_back();
    out += ']';
    return out;
}

} // namespace panesight
