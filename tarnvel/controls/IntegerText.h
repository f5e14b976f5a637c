#pragma once
// Reading and writing the whole numbers that users type into the program's input boxes.

#include <QString>
#include <optional>

namespace tv {

// A 32-bit integer written as decimal digits with an optional leading sign and optional
// white space around it. Anything else (letters, separators such as "1,000" or "1.5",
// an empty text, a value outside the 32-bit range) is no number.
std::optional<int> parseInteger(const QString& text);

}  // namespace tv
