#pragma once
// Lists the user reads (sound names, font families) are ordered as people read them: by the
// user's language, letters before case; never by code points, which would put every capital
// before every small letter.

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace tv::setwnd {

inline void sortByCulture(QStringList& names) {
    QLocale locale;
    // the bare C locale compares code points; English is the neutral reading order
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

}  // namespace tv::setwnd
