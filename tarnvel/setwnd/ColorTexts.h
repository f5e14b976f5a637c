#pragma once
// Colour texts as the clock's settings hold them: "#" and 3, 4, 6 or 8 hex digits (RGB, ARGB,
// RRGGBB, AARRGGBB; a short form doubles each digit, a form without alpha is opaque). QColor
// reads the 3-digit form as RGB but has no 4-digit ARGB form, so the four are read here.

#include "settings/RecordSupport.h"

#include <QColor>
#include <QString>

#include <optional>

namespace tv {

// The colour of a hex colour text, none for any other text.
std::optional<QColor> parseHexColorText(const QString& text);
inline bool isHexColorText(const QString& text) { return parseHexColorText(text).has_value(); }
// A hex colour text, else any colour QColor reads by name or other notation; none for the rest.
std::optional<QColor> parseAnyColorText(const QString& text);
// A hex colour text in its long form and upper case, the same colour ("#abc" gives "#AABBCC",
// "#1234" gives "#11223344"); any other text as it is.
QString fullColorText(const QString& text);
// "#RRGGBB" in upper case; alpha is dropped.
QString colorTextOf(const QColor& color);

}  // namespace tv
