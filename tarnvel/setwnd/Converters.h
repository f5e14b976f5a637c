#pragma once
// The settings window's value converters: pure functions from a bound value (and an
// optional parameter) to what a control shows, and back. Target type and culture play no
// part, so they are not taken.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace tv {

// What a convert-back gives when the bound setting must be left as it is.
struct UnsetValue {
    bool operator==(const UnsetValue&) const { return true; }
};
QVariant unsetValue();
bool isUnset(const QVariant& v);

}  // namespace tv

Q_DECLARE_METATYPE(tv::UnsetValue)

// Seconds as "hh:mm:ss" (hours may have more digits); no convert back.
struct SecondsToTimeStringConverter {
    static QVariant Convert(const QVariant& value, const QVariant& parameter = {});
    static QVariant ConvertBack(const QVariant& value, const QVariant& parameter = {});
};

// (counts down, per-slide) as two icon-font glyphs: arrow down or up, then one page or several.
struct TimingPropertiesConverter {
    static QVariant Convert(const QVariantList& values, const QVariant& parameter = {});
};

// The add-in button's background: green when the add-in answered, else grey (as "#RRGGBB").
struct AddinColorConverter {
    static QVariant Convert(const QVariant& value, const QVariant& parameter = {});
    static QVariant ConvertBack(const QVariant& value, const QVariant& parameter = {});
};

// The add-in button's caption in the language of the moment.
struct AddinInfoConverter {
    static QVariant Convert(const QVariant& value, const QVariant& parameter = {});
    static QVariant ConvertBack(const QVariant& value, const QVariant& parameter = {});
};

// A language code ("zh-CN") and the language list's entry ("简体中文(zh-CN)").
struct LanguageConverter {
    // The entries of the language list, in order.
    static QStringList Options();
    static QVariant Convert(const QVariant& value, const QVariant& parameter = {});
    static QVariant ConvertBack(const QVariant& value, const QVariant& parameter = {});
};

// A radio button's checked state: the bound enumeration equals the button's own value.
// Back: checking writes the button's value; unchecking writes nothing (the unset marker).
struct EnumEqualsConverter {
    static QVariant Convert(const QVariant& value, const QVariant& parameter);
    static QVariant ConvertBack(const QVariant& value, const QVariant& parameter);
};

// A boolean's negation both ways; anything else unchanged.
struct InverseBoolConverter {
    static QVariant Convert(const QVariant& value, const QVariant& parameter = {});
    static QVariant ConvertBack(const QVariant& value, const QVariant& parameter = {});
};
