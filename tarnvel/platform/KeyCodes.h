#pragma once
// The global hook's 16-bit virtual key codes and key names. Hot keys, the second
// instance's signal and the key chords of remote commands all use these codes.

#include <QString>
#include <QtGlobal>

namespace tv::keys {

inline constexpr quint16 Undefined = 0;

inline constexpr quint16 Backspace = 0x08;
inline constexpr quint16 Tab = 0x09;
inline constexpr quint16 Enter = 0x0A;
inline constexpr quint16 Escape = 0x1B;
inline constexpr quint16 Space = 0x20;

// Digits 0-9 are 0x30-0x39, letters A-Z 0x41-0x5A.
inline constexpr quint16 Digit0 = 0x30;
inline constexpr quint16 A = 0x41;
inline constexpr quint16 M = 0x4D;
inline constexpr quint16 P = 0x50;
inline constexpr quint16 W = 0x57;
inline constexpr quint16 Z = 0x5A;

// F1-F12 are 0x70-0x7B, in order.
inline constexpr quint16 F1 = 0x70;
inline constexpr quint16 F2 = 0x71;
inline constexpr quint16 F3 = 0x72;
inline constexpr quint16 F4 = 0x73;
inline constexpr quint16 F5 = 0x74;
inline constexpr quint16 F12 = 0x7B;

inline constexpr quint16 LeftShift = 0xA010;
inline constexpr quint16 RightShift = 0xB010;
inline constexpr quint16 LeftControl = 0xA011;
inline constexpr quint16 RightControl = 0xB011;
inline constexpr quint16 LeftAlt = 0xA012;
inline constexpr quint16 RightAlt = 0xB012;
inline constexpr quint16 LeftMeta = 0xA09D;
inline constexpr quint16 RightMeta = 0xB09D;

// The code of a key name as the hook spells it in upper case ("F5", "ENTER",
// "LEFTSHIFT", "A", "7"); Undefined when the hook knows no such key. Exact match:
// callers that accept other letter cases upper-case the name first.
quint16 codeForName(const QString& upperCaseName);

// The hook's name of a code ("F5", "LeftShift"); empty for codes it does not know.
QString nameForCode(quint16 code);

}  // namespace tv::keys
