// Text helpers shared by the core and the window sources.
#pragma once

#include <string>
#include <string_view>

namespace panesight {

// UTF-8 to wide text; each malformed sequence becomes U+FFFD.
std::wstring utf8ToWide(std::string_view s);
// Latin-1 to wide text.
std::wstring latin1ToWide(std::string_view s);
// UTF-16 code units to wide text; a surrogate pair gives one code point and an
// unpaired surrogate U+FFFD.
std::wstring utf16ToWide(const char16_t* s, size_t n);
// Wide text to UTF-8, appended to out; a value that is no Unicode scalar value
// is written as U+FFFD.
void appendUtf8(std::string& out, std::wstring_view s);
std::string wideToUtf8(std::wstring_view s);

// True when part is empty or occurs in text, comparing lower-cased characters.
bool containsIgnoreCase(std::wstring_view text, std::wstring_view part);
// True when the text is empty or all white space.
bool is_blank(std::wstring_view text);

} // namespace panesight
