/*
 * Turns typed text into an int by taking off one leading sign and adding up ASCII digits in 64
 * bits, giving up at the first other character.
 */
#include "controls/IntegerText.h"

#include <QLocale>
#include <cstdint>
#include <limits>

namespace tv {

std::optional<int> parseInteger(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    int i = 0;
    bool negative = false;
    const QLocale locale;
    // the ASCII signs and the ones of the user's language
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(locale.negativeSign())) {
        negative = true;
        i = t.startsWith(QLatin1Char('-')) ? 1 : int(locale.negativeSign().size());
    } else if (t.startsWith(QLatin1Char('+')) || t.startsWith(locale.positiveSign())) {
        i = t.startsWith(QLatin1Char('+')) ? 1 : int(locale.positiveSign().size());
    }
    if (i >= t.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
        // The limit is one above the largest int so that the digits of -2147483648 get through;
        // without the minus sign the last range test refuses them. Stopping here also keeps long
        // input from overflowing v.
        if (v > std::int64_t(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return int(v);
}

}  // namespace tv
