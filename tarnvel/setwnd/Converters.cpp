/*
 * Turns setting values into what the controls display and edits back into settings, keeping no
 * state between calls. The forward conversions look at the exact stored type of their input
 * instead of letting QVariant convert it, and input of the wrong type gets a fixed fallback or
 * passes through unchanged, never an error. Where the way back must not write anything, it returns
 * a marker value that a binding can recognise with the matching test.
 */
#include "setwnd/Converters.h"

#include "base/Localizer.h"

#include <QRegularExpression>

namespace tv {

QVariant unsetValue() { return QVariant::fromValue(UnsetValue{}); }
// Only the type is compared, so the marker stays distinct from an invalid QVariant and from false,
// which converters here also return.
bool isUnset(const QVariant& v) { return v.metaType() == QMetaType::fromType<UnsetValue>(); }

}  // namespace tv

namespace {
bool isBool(const QVariant& v) { return v.metaType() == QMetaType::fromType<bool>(); }
bool isText(const QVariant& v) { return v.metaType() == QMetaType::fromType<QString>(); }
// Two is a minimum width: 5 becomes "05", while 100 stays "100".
QString twoDigits(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
}  // namespace

QVariant SecondsToTimeStringConverter::Convert(const QVariant& value, const QVariant&) {
    // Strictly int: a 64-bit integer or a double holding whole seconds also gives empty text.
    if (value.metaType() != QMetaType::fromType<int>()) return QString();
    const int n = value.toInt();
    // 3725 gives 3725 / 3600 = 1, 3725 % 3600 / 60 = 2 and 3725 % 60 = 5, so "01:02:05".
    return twoDigits(n / 3600) + QLatin1Char(':') + twoDigits(n % 3600 / 60) + QLatin1Char(':') + twoDigits(n % 60);
}

QVariant SecondsToTimeStringConverter::ConvertBack(const QVariant&, const QVariant&) { return QVariant(); }

QVariant TimingPropertiesConverter::Convert(const QVariantList& values, const QVariant&) {
    // The size is tested first because the indexing after it needs two entries.
    if (values.size() < 2 || !isBool(values[0]) || !isBool(values[1])) return QString();
    QString text;
    text += QChar(values[0].toBool() ? 0xE60D : 0xE60F);
    text += QChar(values[1].toBool() ? 0xE616 : 0xE600);
    return text;
}

QVariant AddinColorConverter::Convert(const QVariant& value, const QVariant&) {
    return isBool(value) && value.toBool() ? QStringLiteral("#00FF00") : QStringLiteral("#C0C0C0");
}

QVariant AddinColorConverter::ConvertBack(const QVariant&, const QVariant&) { return QStringLiteral("#C0C0C0"); }

QVariant AddinInfoConverter::Convert(const QVariant& value, const QVariant&) {
    // The text is looked up on each call, so a caption already shown changes language only when it
    // is converted again.
    return Localizer::Instance()[isBool(value) && value.toBool() ? "PageAddinOK_AddinInfoConverter"
                                                                 : "PageAddinCheck_AddinInfoConverter"];
}

QVariant AddinInfoConverter::ConvertBack(const QVariant&, const QVariant&) { return QString(); }

QStringList LanguageConverter::Options() {
    return {QStringLiteral("English(en-US)"), QStringLiteral("简体中文(zh-CN)"), QStringLiteral("繁體中文(zh-TW)")};
}

QVariant LanguageConverter::Convert(const QVariant& value, const QVariant&) {
    QString found = QStringLiteral("English(en-US)");
    if (!isText(value)) return found;
    const QString code = value.toString();
    // There is no early exit: "zh" is in both Chinese entries and ends as the zh-TW one, while a
    // code found in none keeps the English default.
    for (const QString& option : Options())
        if (option.contains(code)) found = option;  // the last entry that contains it
    return found;
}

QVariant LanguageConverter::ConvertBack(const QVariant& value, const QVariant&) {
    if (!isText(value)) return QStringLiteral("en-US");
    // from just after the first "(" to just before the last ")" on the same line
    static const QRegularExpression inBrackets(QStringLiteral("(?<=\\().+(?=\\))"));
    // The lookarounds keep the brackets out of the match, so "简体中文(zh-CN)" gives "zh-CN".
    const auto m = inBrackets.match(value.toString());
    return m.hasMatch() ? m.captured(0) : QStringLiteral("en-US");
}

QVariant EnumEqualsConverter::Convert(const QVariant& value, const QVariant& parameter) {
    // Two invalid values would otherwise pass the comparison below and show a button as checked.
    if (!value.isValid() || !parameter.isValid()) return false;
    // the same enumeration and the same member; two enumerations never compare equal by number
    return value.metaType() == parameter.metaType() && value == parameter;
}

QVariant EnumEqualsConverter::ConvertBack(const QVariant& value, const QVariant& parameter) {
    // When the choice moves between radio buttons, the newly checked one writes its value; the one
    // losing its check must not write over it.
    if (isBool(value) && value.toBool() && parameter.isValid()) return parameter;
    return tv::unsetValue();
}

QVariant InverseBoolConverter::Convert(const QVariant& value, const QVariant&) {
    return isBool(value) ? QVariant(!value.toBool()) : value;
}

QVariant InverseBoolConverter::ConvertBack(const QVariant& value, const QVariant& parameter) {
    // Negation is its own inverse, so both directions share one rule.
    return Convert(value, parameter);
}
