/*
 * Converts colour texts to QColor and back: the hex reading checks the form first and then builds
 * bytes in alpha, red, green, blue order, and the other notations are tried just when it finds
 * none.
 */
#include "setwnd/ColorTexts.h"

namespace tv {

std::optional<QColor> parseHexColorText(const QString& text) {
    if (!isColorText(text)) return std::nullopt;
    const QString digits = text.mid(1);
    const qsizetype n = digits.size();
    QList<int> values;
    for (QChar ch : digits) values << hexDigitValue(ch);
    // each channel's byte: one digit stands for itself twice
    QList<int> bytes;
    if (n <= 4) {
        // Multiplying by 17 doubles the digit: A is 10, and 10 * 17 = 170 = 0xAA.
        for (int v : values) bytes << v * 17;
    } else {
        for (qsizetype i = 0; i < n; i += 2) bytes << values[i] * 16 + values[i + 1];
    }
    // Three bytes mean no alpha was given, so 255 goes in front; QColor takes alpha last, hence
    // the index order below.
    if (bytes.size() == 3) bytes.prepend(255);
    return QColor(bytes[1], bytes[2], bytes[3], bytes[0]);
}

std::optional<QColor> parseAnyColorText(const QString& text) {
    if (auto hex = parseHexColorText(text)) return hex;
    const QColor c = QColor::fromString(text.trimmed());
    if (!c.isValid()) return std::nullopt;
    return c;
}

QString fullColorText(const QString& text) {
    if (!isHexColorText(text)) return text;
    const QString digits = text.mid(1).toUpper();
    if (digits.size() > 4) return QLatin1Char('#') + digits;
    QString full = QStringLiteral("#");
    for (QChar ch : digits) full += QString(2, ch);
    return full;
}

QString colorTextOf(const QColor& color) {
    // Padding to two digits keeps the length fixed: a red of 5 is written "05".
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace tv
