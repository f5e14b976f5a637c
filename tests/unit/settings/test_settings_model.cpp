// Settings records: defaults, setter rules, change names, per-document lookups, copies.

#include "settings_tests.h"

#include "settings/Config.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

QStringList names(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy) out << args.at(0).toString();
    return out;
}

std::shared_ptr<TimingFilesCfg> entry(const QString& title, int duration, bool down = true, bool onePage = false) {
    auto e = std::make_shared<TimingFilesCfg>();
    e->setFileTitle(title);
    e->setTiming_Duration(duration);
    e->setbTiming_Down(down);
    e->setbTiming_OnePage(onePage);
    return e;
}

}  // namespace

void TestConfigModel::defaults() {
    Config c;
    QCOMPARE(c.Timing_Duration(), 480);
    QVERIFY(c.Timing_Down());
    QCOMPARE(c.Prompt1()->AdvanceSeconds(), 300);
    QCOMPARE(c.Prompt2()->AdvanceSeconds(), 180);
    QCOMPARE(c.WndShowFont()->FontSize(), 60.0);
    QCOMPARE(c.PageInfoFont()->FontSize(), 14.0);
    QCOMPARE(c.WndShowFont()->FontWeight(), 700);
    for (const auto& rect : {c.WndRect(), c.WndExRect()}) {
        QCOMPARE(rect->X(), 300);
        QCOMPARE(rect->Y(), 10);
        QCOMPARE(rect->Width(), 183);
        QCOMPARE(rect->Height(), 82);
    }
    QCOMPARE(c.NetPort(), 58717);
    QCOMPARE(c.NetIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.PPTAppSel(), QStringLiteral("System-defined default"));
    QCOMPARE(c.HelpImprove(), std::nullopt);
    QVERIFY(c.Timing_Files()->isEmpty());
    QVERIFY(!c.EndMusicMusicFile().isNull());
}

void TestConfigModel::opacityRules_data() {
    QTest::addColumn<int>("fgBefore");
    QTest::addColumn<int>("bgBefore");
    QTest::addColumn<bool>("setBg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fgAfter");
    QTest::addColumn<int>("bgAfter");
    QTest::addColumn<QStringList>("raised");
    QTest::newRow("bg -5 while fg 0") << 0 << 80 << true << -5 << 10 << 0 << QStringList{"fgOpacity", "bgOpacity"};
    QTest::newRow("bg 150 clamped") << 100 << 80 << true << 150 << 100 << 100 << QStringList{"bgOpacity"};
    QTest::newRow("fg 0 while bg 0") << 100 << 0 << false << 0 << 0 << 10 << QStringList{"bgOpacity", "fgOpacity"};
    QTest::newRow("fg -3 while bg 50") << 100 << 50 << false << -3 << 0 << 50 << QStringList{"fgOpacity"};
    QTest::newRow("bg 0 while fg 100") << 100 << 80 << true << 0 << 100 << 0 << QStringList{"bgOpacity"};
    QTest::newRow("same value raises nothing") << 100 << 80 << true << 80 << 100 << 80 << QStringList{};
}

void TestConfigModel::opacityRules() {
    QFETCH(int, fgBefore);
    QFETCH(int, bgBefore);
    QFETCH(bool, setBg);
    QFETCH(int, value);
    QFETCH(int, fgAfter);
    QFETCH(int, bgAfter);
    QFETCH(QStringList, raised);
    Config c;
    c.setbgOpacity(bgBefore);
    c.setfgOpacity(fgBefore);
    QCOMPARE(c.fgOpacity(), fgBefore);
    QCOMPARE(c.bgOpacity(), bgBefore);
    QSignalSpy spy(&c, &Config::PropertyChanged);
    if (setBg)
        c.setbgOpacity(value);
    else
        c.setfgOpacity(value);
    QCOMPARE(c.fgOpacity(), fgAfter);
    QCOMPARE(c.bgOpacity(), bgAfter);
    QCOMPARE(names(spy), raised);
}

void TestConfigModel::endActionsExclusive_data() {
    QTest::addColumn<bool>("exitBefore");
    QTest::addColumn<bool>("blackBefore");
    QTest::addColumn<bool>("setExit");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("exitAfter");
    QTest::addColumn<bool>("blackAfter");
    QTest::newRow("exit clears black") << false << true << true << true << true << false;
    QTest::newRow("black clears exit") << true << false << false << true << false << true;
    QTest::newRow("exit false touches nothing") << false << true << true << false << false << true;
    QTest::newRow("black false touches nothing") << true << false << false << false << true << false;
}

void TestConfigModel::endActionsExclusive() {
    QFETCH(bool, exitBefore);
    QFETCH(bool, blackBefore);
    QFETCH(bool, setExit);
    QFETCH(bool, value);
    QFETCH(bool, exitAfter);
    QFETCH(bool, blackAfter);
    Config c;
    c.setExitPresentationWhenTimingUp(exitBefore);
    c.setBlackScreenWhenTimingUp(blackBefore);
    if (setExit)
        c.setExitPresentationWhenTimingUp(value);
    else
        c.setBlackScreenWhenTimingUp(value);
    QCOMPARE(c.ExitPresentationWhenTimingUp(), exitAfter);
    QCOMPARE(c.BlackScreenWhenTimingUp(), blackAfter);
}

void TestConfigModel::notQuitTimingSecNeverNegative() {
    Config c;
    QSignalSpy spy(&c, &Config::PropertyChanged);
    c.setNotQuitTimingSec(-1);
    QCOMPARE(c.NotQuitTimingSec(), 0);
    QCOMPARE(spy.count(), 0);
    c.setNotQuitTimingSec(5);
    c.setNotQuitTimingSec(-7);
    QCOMPARE(c.NotQuitTimingSec(), 0);
    QCOMPARE(names(spy), (QStringList{"NotQuitTimingSec", "NotQuitTimingSec"}));
}

void TestConfigModel::windowRectMinimum() {
    Config c;
    auto small = std::make_shared<WindowRect>();
    small->setWidth(10);
    small->setHeight(12);
    QSignalSpy spy(&c, &Config::PropertyChanged);
    c.setWndRect(small);
    QCOMPARE(c.WndRect().get(), small.get());
    QCOMPARE(small->Width(), 30);
    QCOMPARE(small->Height(), 30);
    QVERIFY(names(spy).contains("WndRect"));

    // A direct change of the stored rectangle is raised under its own name; the next read
    // of WndRect applies the minimum again.
    spy.clear();
    small->setWidth(10);
    QCOMPARE(names(spy), QStringList{"Width"});
    QCOMPARE(c.WndRect()->Width(), 30);
    QCOMPARE(names(spy), (QStringList{"Width", "Width"}));

    // The second rectangle gets the minimum only when set.
    c.WndExRect()->setWidth(10);
    QCOMPARE(c.WndExRect()->Width(), 10);

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, c.setWndRect(nullptr));
    QCOMPARE(c.WndRect().get(), small.get());
}

void TestConfigModel::nestedChangeNames() {
    Config c;
    QSignalSpy local(&c, &Config::PropertyChanged);
    QSignalSpy global(ConfigEvents::instance(), &ConfigEvents::GlobalConfigChanged);

    c.Prompt2()->setAdvanceSeconds(120);
    c.WndShowFont()->setIsItalic(true);
    c.PageInfoFont()->setFontFamily("Mono");
    c.WndExRect()->setX(5);
    {
        std::lock_guard lock(c.Timing_FilesLock);
        c.Timing_Files()->append(entry("Talk.pptx", 60));
    }
    c.Timing_Files()->at(0)->setTiming_Duration(90);
    QCOMPARE(names(local),
             (QStringList{"AdvanceSeconds", "IsItalic", "FontFamily", "X", "Timing_Files", "Timing_Duration"}));
    QCOMPARE(global.count(), local.count());
    QCOMPARE(global.at(0).at(0).value<Config*>(), &c);
    QCOMPARE(global.at(0).at(1).toString(), QStringLiteral("AdvanceSeconds"));

    // A replaced record is no longer listened to; the new one is.
    auto oldPrompt = c.Prompt1();
    auto newPrompt = std::make_shared<PromptSettings>();
    c.setPrompt1(newPrompt);
    local.clear();
    oldPrompt->setEnabled(true);
    QCOMPARE(local.count(), 0);
    newPrompt->setEnabled(true);
    QCOMPARE(names(local), QStringList{"Enabled"});

    // A replaced list is listened to, entries included.
    auto list = std::make_shared<TimingFilesList>();
    auto e = entry("A", 1);
    list->append(e);
    c.setTiming_Files(list);
    local.clear();
    e->setDocPath("/x/A.pptx");
    list->clear();
    QCOMPARE(names(local), (QStringList{"DocPath", "Timing_Files"}));
}

void TestConfigModel::nullRecordsBecomeDefaults() {
    Config c;
    c.setPrompt1(nullptr);
    c.setPageInfoFont(nullptr);
    c.setTiming_Files(nullptr);
    QVERIFY(c.Prompt1());
    QCOMPARE(c.Prompt1()->AdvanceSeconds(), 300);
    QVERIFY(c.PageInfoFont());
    QCOMPARE(c.PageInfoFont()->FontSize(), 14.0);
    QVERIFY(c.Timing_Files());
    QCOMPARE(c.Timing_Files()->count(), 0);
}

void TestConfigModel::languageFromCulture_data() {
    QTest::addColumn<QString>("culture");
    QTest::addColumn<QString>("language");
    QTest::newRow("zh-CN") << "zh-CN" << "zh-CN";
    QTest::newRow("zh-Hans-CN") << "zh-Hans-CN" << "zh-CN";
    QTest::newRow("zh-TW") << "zh-TW" << "zh-TW";
    QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << "en-US";
    QTest::newRow("case matters") << "zh-cn" << "en-US";
    QTest::newRow("de-DE") << "de-DE" << "en-US";
    QTest::newRow("none") << QString() << "en-US";
}

void TestConfigModel::languageFromCulture() {
    QFETCH(QString, culture);
    QFETCH(QString, language);
    QCOMPARE(Config::languageForCulture(culture), language);
}

void TestConfigModel::languageDerivedSilently() {
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", "zh_TW.UTF-8");
    Config c;
    QSignalSpy spy(&c, &Config::PropertyChanged);
    QCOMPARE(c.LanguageSel(), QStringLiteral("zh-TW"));
    QCOMPARE(spy.count(), 0);
    c.setLanguageSel(QString());  // null stays null
    QVERIFY(c.LanguageSel().isNull());
    c.setPPTAppSel("");
    QCOMPARE(c.PPTAppSel(), QStringLiteral("System-defined default"));
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

void TestConfigModel::perDocumentLookups_data() {
    QTest::addColumn<QStringList>("titles");  // entries' FileTitle, durations 100, 200, ...
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("duration");  // 480: the global value
    QTest::newRow("same name") << QStringList{"Talk.pptx"} << "Talk.pptx" << 100;
    QTest::newRow("document without extension") << QStringList{"Talk.pptx"} << "Talk" << 100;
    QTest::newRow("both extensions differ") << QStringList{"Talk.pptx"} << "Talk.key" << 480;
    QTest::newRow("case differs") << QStringList{"Talk.pptx"} << "talk.pptx" << 480;
    QTest::newRow("entry without extension, pptx") << QStringList{"Talk"} << "Talk.pptx" << 100;
    QTest::newRow("entry without extension, key") << QStringList{"Talk"} << "Talk.key" << 100;
    QTest::newRow("first match wins") << QStringList{"Other", "Talk", "Talk.pptx"} << "Talk.pptx" << 200;
    QTest::newRow("folders left out") << QStringList{"Talk"} << "/home/u/Talk.pptx" << 100;
    QTest::newRow("empty title") << QStringList{""} << "" << 480;
    QTest::newRow("empty list") << QStringList{} << "Talk.pptx" << 480;
}

void TestConfigModel::perDocumentLookups() {
    QFETCH(QStringList, titles);
    QFETCH(QString, document);
    QFETCH(int, duration);
    Config c;
    c.setTiming_Down(true);
    int d = 100;
    for (const auto& t : titles) {
        c.Timing_Files()->append(entry(t, d, false, true));
        d += 100;
    }
    const bool matched = duration != 480;
    QCOMPARE(c.getTiming_Duration(document), duration);
    QCOMPARE(c.getTiming_Dir(document), !matched);
    QCOMPARE(c.getTiming_OnPage(document), matched);
}

void TestConfigModel::lookupSkipsNullTitles() {
    Config c;
    auto nullTitle = entry(QString(), 5);
    c.Timing_Files()->append(nullTitle);
    c.Timing_Files()->append(entry("Talk", 7));
    QCOMPARE(c.getTiming_Duration("Talk.pptx"), 7);
}

void TestConfigModel::copyToKeepsTargetObjects() {
    Config source;
    source.setTiming_Duration(600);
    source.Timing_Files()->append(entry("Talk.pptx", 300));
    source.Prompt1()->setEnabled(true);
    source.setWndForeColor("#000000");
    source.WndRect()->setX(42);
    source.WndExRect()->setWidth(12);  // copied as stored, without the minimum
    source.WndShowFont()->setFontFamily("Serif");
    source.setbgOpacity(0);
    source.setHelpImprove(true);
    source.setWndShape(-1);
    source.setPageShowWhere(2);
    source.setLanguageSel("");  // arrives derived

    Config target;
    target.setWndShape(3);
    const auto prompt = target.Prompt1();
    const auto list = target.Timing_Files();
    const auto rect = target.WndRect();
    const auto font = target.WndShowFont();
    QSignalSpy spy(&target, &Config::PropertyChanged);
    source.CopyTo(&target);

    QCOMPARE(target.Prompt1().get(), prompt.get());
    QCOMPARE(target.Timing_Files().get(), list.get());
    QCOMPARE(target.WndRect().get(), rect.get());
    QCOMPARE(target.WndShowFont().get(), font.get());
    QVERIFY(prompt->Enabled());
    QCOMPARE(list->count(), 1);
    QVERIFY(list->at(0).get() != source.Timing_Files()->at(0).get());
    QVERIFY(list->at(0)->Equals(*source.Timing_Files()->at(0)));
    QCOMPARE(target.Timing_Duration(), 600);
    QCOMPARE(target.WndForeColor(), QStringLiteral("#000000"));
    QCOMPARE(rect->X(), 42);
    QCOMPARE(target.WndExRect()->Width(), 12);
    QCOMPARE(font->FontFamily(), QStringLiteral("Serif"));
    QCOMPARE(target.bgOpacity(), 0);
    QCOMPARE(target.HelpImprove(), std::nullopt);
    QCOMPARE(source.WndShape(), 2);  // -1 is outside the shapes: the source keeps its default
    QCOMPARE(target.WndShape(), 2);
    QCOMPARE(target.PageShowWhere(), 2);
    QVERIFY(!target.LanguageSel().isEmpty());
    QVERIFY(names(spy).contains("Timing_Duration"));
    QVERIFY(!names(spy).contains("HelpImprove"));

    // Copying again changes nothing and raises only the list rebuild.
    spy.clear();
    source.CopyTo(&target);
    QCOMPARE(names(spy), (QStringList{"Timing_Files", "Timing_Files"}));

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, source.CopyTo(nullptr));
}

void TestConfigModel::recordRules() {
    FontData font;
    QSignalSpy fontSpy(&font, &FontData::PropertyChanged);
    font.setFontSize(std::numeric_limits<double>::quiet_NaN());
    font.setFontSize(std::numeric_limits<double>::infinity());
    QCOMPARE(font.FontSize(), 60.0);
    QCOMPARE(fontSpy.count(), 0);
    font.setFontSize(12.5);
    QCOMPARE(names(fontSpy), QStringList{"FontSize"});

    TimingFilesCfg a;
    QSignalSpy aSpy(&a, &TimingFilesCfg::PropertyChanged);
    a.setFileTitle(QString());
    a.setFileTitle("");  // null and empty differ
    QCOMPARE(names(aSpy), (QStringList{"FileTitle", "FileTitle"}));

    TimingFilesCfg b;
    a.setFileTitle("T");
    b.setFileTitle("T");
    QVERIFY(a.Equals(b));
    QCOMPARE(a.GetHashCode(), b.GetHashCode());
    QSignalSpy bSpy(&b, &TimingFilesCfg::PropertyChanged);
    a.CopyTo(&b);
    QCOMPARE(bSpy.count(), 0);
    b.setIsSelected(true);
    QVERIFY(!a.Equals(b));
    QVERIFY(!a.Equals(static_cast<const TimingFilesCfg*>(nullptr)));

    TimingFilesList list;
    list.append(std::make_shared<TimingFilesCfg>());
    list.append(nullptr);
    QCOMPARE(list.count(), 1);
    QVERIFY(list.remove(TimingFilesCfg()));  // found by value
    QVERIFY(list.isEmpty());

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, a.CopyTo(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PromptSettings().CopyTo(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, font.CopyTo(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, WindowRect().CopyTo(nullptr));
}
