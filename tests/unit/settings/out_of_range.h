#pragma once
// A settings file whose values lie outside their settings' rules, and what each setting
// must hold after it came in (through a file load or an imported archive).

#include "settings/Config.h"

#include <QtTest>

namespace tvtest {

inline const QByteArray kOutOfRangeSettings = R"({
  "Timing_Duration": -100, "NotQuitTimingSec": -3, "BlinkShowMS": 20, "BlinkHideMS": -5,
  "WndShape": 99, "BlinkStyle": -1, "PageShowStyle": 9, "PageShowWhere": 3, "bgOpacity": 150,
  "StartStopKey": "F99", "ToggleKey": "f3", "ResetKey": null, "LanguageSel": "xx-XX",
  "NetPort": 70000, "PlayEndMusicSeconds": -1,
  "WndRect": {"X": 5, "Y": 6, "Width": 250, "Height": 2147483647},
  "WndExRect": {"Width": 99999, "Height": 10},
  "Prompt1": {"AdvanceSeconds": -60, "BlinkWndSecond": -1, "PlayMusicSecond": -2, "PromptFontColor": "red"},
  "WndForeColor": "not-a-colour", "WndBackColor": null, "AlertForeColor": "#12", "AlertBackColor": "C0392B",
  "BlinkBackColor": "#FF95GG", "WndShowFont": {"FontSize": 1e9}, "PageInfoFont": {"FontWeight": 5000},
  "PageInfoWidth": -5, "PageInfoHeight": 0,
  "Timing_Files": [{"FileTitle": "Talk.pptx", "Timing_Duration": -30}, {"FileTitle": null}, {"FileTitle": ""}]
})";

// Keys whose value above was replaced, each worth one Warning.
inline const QStringList kOutOfRangeKeys{"Timing_Duration", "NotQuitTimingSec", "BlinkShowMS", "BlinkHideMS",
                                         "WndShape", "BlinkStyle", "PageShowStyle", "PageShowWhere", "bgOpacity",
                                         "StartStopKey", "ToggleKey", "ResetKey", "LanguageSel", "NetPort",
                                         "PlayEndMusicSeconds", "AdvanceSeconds", "BlinkWndSecond", "PlayMusicSecond",
                                         "PromptFontColor", "WndForeColor", "WndBackColor", "AlertForeColor",
                                         "AlertBackColor", "BlinkBackColor", "FontSize", "FontWeight", "PageInfoWidth",
                                         "PageInfoHeight"};

// Clamped to the nearest allowed value or replaced by the default, as each key's rule says.
inline void checkOutOfRangeAdopted(const Config& c) {
    QCOMPARE(c.Timing_Duration(), 480);
    QCOMPARE(c.NotQuitTimingSec(), 0);
    QCOMPARE(c.BlinkShowMS(), 100);
    QCOMPARE(c.BlinkHideMS(), 100);
    QCOMPARE(c.WndShape(), 2);
    QCOMPARE(c.BlinkStyle(), 0);
    QCOMPARE(c.PageShowStyle(), 0);
    QCOMPARE(c.PageShowWhere(), 0);
    QCOMPARE(c.bgOpacity(), 100);
    QCOMPARE(c.StartStopKey(), QStringLiteral("F2"));
    QCOMPARE(c.ToggleKey(), QStringLiteral("F3"));
    QCOMPARE(c.ResetKey(), QStringLiteral("F4"));
    QCOMPARE(c.LanguageSel(), Config().LanguageSel());
    QCOMPARE(c.NetPort(), 58717);
    QCOMPARE(c.PlayEndMusicSeconds(), 0);
    QCOMPARE(c.WndRect()->Width(), 250);
    QCOMPARE(c.WndRect()->Height(), 100);  // larger than every screen: the rectangle's default
    QCOMPARE(c.WndExRect()->Width(), 300);
    QCOMPARE(c.WndExRect()->Height(), 30);
    QCOMPARE(c.Prompt1()->AdvanceSeconds(), 0);
    QCOMPARE(c.Prompt1()->BlinkWndSecond(), 0);
    QCOMPARE(c.Prompt1()->PlayMusicSecond(), 0);
    QCOMPARE(c.Prompt1()->PromptFontColor(), QStringLiteral("#ffffff"));
    QCOMPARE(c.WndForeColor(), QStringLiteral("#FAFCFF"));
    QCOMPARE(c.WndBackColor(), QStringLiteral("#1A365D"));
    QCOMPARE(c.AlertForeColor(), QStringLiteral("#FFF5F5"));
    QCOMPARE(c.AlertBackColor(), QStringLiteral("#C0392B"));
    QCOMPARE(c.BlinkBackColor(), QStringLiteral("#FF9500"));
    QCOMPARE(c.WndShowFont()->FontSize(), double(tv::kMaxClockFontSize));  // as large as the font dialog goes
    QCOMPARE(c.PageInfoFont()->FontWeight(), 950);
    QCOMPARE(c.PageInfoWidth(), 20);  // the smallest slide-number area the window offers
    QCOMPARE(c.PageInfoHeight(), 20);
    QCOMPARE(c.Timing_Files()->count(), 1);  // the entries without a title were dropped
    QCOMPARE(c.Timing_Files()->at(0)->Timing_Duration(), 0);
}

// How many Warnings of the log name the key as replaced (an entry's also name the entry:
// "Setting Timing_Duration of "Talk.pptx" out of range").
inline int replacedWarnings(const QString& log, const QString& key) {
    return int(log.count(QRegularExpression(QStringLiteral("Setting %1( of \"[^\"]*\")? out of range").arg(key))));
}

}  // namespace tvtest
