#include "setwnd/ColorTexts.h"

namespace tv {

int hexDigitValue(QChar ch) {
    const char16_t u = ch.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

std::optional<QColor> parseHexColorText(const QString& text) {
    if (!text.startsWith(QLatin1Char('#'))) return std::nullopt;
    const QString digits = text.mid(1);
    const qsizetype n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    QList<int> values;
    for (QChar ch : digits) {
        const int v = hexDigitValue(ch);
        if (v < 0) return std::nullopt;
        values << v;
    }
    // each channel's byte: one digit stands for itself twice
    QList<int> bytes;
    if (n <= 4) {
        for (int v : values) bytes << v * 17;
    } else {
        for (qsizetype i = 0; i < n; i += 2) bytes << values[i] * 16 + values[i + 1];
    }
    if (bytes.size() == 3) bytes.prepend(255);
    return QColor(bytes[1], bytes[2], bytes[3], bytes[0]);
}

std::optional<QColor> parseAnyColorText(const QString& text) {
    if (auto hex = parseHexColorText(text)) return hex;
    const QColor c = QColor::fromString(text.trimmed());
    if (!c.isValid()) return std::nullopt;
    return c;
}

QString colorTextOf(const QColor& color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace tv
