// Settings records: defaults, setter rules, change names, per-document lookups, copies.

#include "settings_tests.h"

#include "settings/Config.h"
#include "settings/TQJsonContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

// Collects argument 0 of each recorded emission in the order raised and keeps repeats, so
// comparing the result with a list checks order and count as well as names. Fits PropertyChanged,
// whose argument 0 is the name; GlobalConfigChanged carries the Config there and the name in
// argument 1.
QStringList names(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy) out << args.at(0).toString();
    return out;
}

// Goes through the setters, so their rules apply to entries built here too. Whatever is not passed
// in, such as DocPath and IsSelected, stays as the constructor made it.
std::shared_ptr<TimingFilesCfg> entry(const QString& title, int duration, bool down = true, bool onePage = false) {
    auto e = std::make_shared<TimingFilesCfg>();
    e->setFileTitle(title);
    e->setTiming_Duration(duration);
    e->setbTiming_Down(down);
    e->setbTiming_OnePage(onePage);
    return e;
}

// One member of the pinned text: a record's JSON text under its type's name.
QString pinnedMember(const char* type, const QString& objectText, bool last = false) {
    // The type name is filled in before the object text is joined on, so a percent sign inside the
    // JSON cannot be taken for a placeholder. The replace works on a copy and indents every line
    // after the first by two spaces, which nests the record's own text one level deeper.
    return QStringLiteral("  \"%1\": ").arg(QLatin1String(type)) + QString(objectText).replace(QLatin1Char('\n'), QLatin1String("\n  ")) +
           (last ? QStringLiteral("\n") : QStringLiteral(",\n"));
}

// Every default of every record as a new instance writes it: a new Config (its language
// derived for an unset culture), then each nested record and a timing-list entry as its
// own constructor makes it (the Config gives some of its records other values).
QString pinnedDefaults() {
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore below depends on that difference.
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", "C");
    const TQJsonContext& json = TQJsonContext::Default();
    // The order of the members is part of the pinned text: moving one here fails
    // everyDefaultPinned although no default changed. LC_ALL must already be "C" at this point,
    // because the language in the Config's text depends on it.
    const QString text = QStringLiteral("{\n") + pinnedMember("Config", json.Serialize(Config())) +
                         pinnedMember("PromptSettings", json.Serialize(PromptSettings())) +
                         pinnedMember("FontData", json.Serialize(FontData())) +
                         pinnedMember("WindowRect", json.Serialize(WindowRect())) +
                         pinnedMember("TimingFilesCfg", json.Serialize(TimingFilesCfg()), true) + QStringLiteral("}\n");
    // Puts LC_ALL back for the tests that run later in the same process. A variable that was unset
    // is removed again, not left behind as an empty one.
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
    return text;
}

}  // namespace

// Every default of every record, pinned byte for byte: a changed default fails here until
// tests/unit/settings/data/tqsettings-defaults.json is rewritten on purpose (the text the
// records write is left beside the test program for that; check it value by value against
// the tables of defaults before copying it over).
void TestConfigModel::everyDefaultPinned() {
    // The macro has to expand to a string literal, since it is joined with the path by the
    // preprocessor's literal concatenation. The path leads into the source tree, so the working
    // directory of the run does not matter.
    QFile file(QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/settings/data/tqsettings-defaults.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so line endings arrive as stored: a copy with CRLF
    // endings would differ from the written text, which uses bare line feeds.
    const QString pinned = QString::fromUtf8(file.readAll());
    const QString written = pinnedDefaults();
    // The file with the actual text is written only after a mismatch, so one found beside the
    // program may stem from an earlier failing run.
    if (written == pinned) return;
    const QString actualPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tqsettings-defaults.actual.json"));
    QFile actual(actualPath);
    // A failure to write this copy is passed over on purpose of the flow: the mismatch is still
    // reported by QFAIL below.
    if (actual.open(QIODevice::WriteOnly | QIODevice::Truncate)) actual.write(written.toUtf8());
    const QStringList want = pinned.split(QLatin1Char('\n'));
    const QStringList got = written.split(QLatin1Char('\n'));
    // Finds the first differing line, or stops at the end of the shorter text. If 40 lines agree
    // and one text ends there, line is 40, the message says 41, and value() yields an empty string
    // for the missing side where an index would be out of range.
    qsizetype line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
    // The last three texts go in through one arg() call, which fills %2 to %4 in a single pass.
    // Chained calls would search the inserted JSON again and could replace a percent sequence
    // inside it.
    QFAIL(qPrintable(QStringLiteral("A default differs from the pinned one at line %1: pinned \"%2\", written \"%3\" "
                                    "(the whole written text: %4)")
                         .arg(line + 1)
                         .arg(want.value(line).trimmed(), got.value(line).trimmed(), actualPath)));
}

// Reads defaults through the getters, where everyDefaultPinned compares the serialized text. The
// two prompts and the two fonts differ from each other, so a Config that mixed up its records
// would show here.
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
    // An optional with three states: nothing chosen yet is distinct from a stored false.
    QCOMPARE(c.HelpImprove(), std::nullopt);
    QVERIFY(c.Timing_Files()->isEmpty());
    // Checks for null only, so an empty but non-null text passes.
    QVERIFY(!c.EndMusicMusicFile().isNull());
}

// Both values stay within 0 to 100, and they may not both be 0: the setting that is not being set
// is lifted to 10. In the first row -5 becomes 0 for the background, the foreground is already 0
// and goes to 10, and its name is raised before "bgOpacity". The third row is the mirror case.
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
    // Storing the value already held must stay silent, or listeners would react to changes that
    // did not happen.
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
    // Confirms that the starting values were really stored. A row starting with both at 0 would
    // fail here, because the second setter would already have lifted the first value.
    QCOMPARE(c.fgOpacity(), fgBefore);
    QCOMPARE(c.bgOpacity(), bgBefore);
    // Attached after the setup, so names raised by the starting values do not count towards the
    // expected list.
    QSignalSpy spy(&c, &Config::PropertyChanged);
    if (setBg)
        c.setbgOpacity(value);
    else
        c.setfgOpacity(value);
    QCOMPARE(c.fgOpacity(), fgAfter);
    QCOMPARE(c.bgOpacity(), bgAfter);
    QCOMPARE(names(spy), raised);
}

// Switching one end action on switches the other off; switching one off leaves the other alone. No
// row starts with both on, since the second setter of the setup would clear the first.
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
    // The setup uses the same setters as the test, in a fixed order. It works for these rows
    // because at most one of the two starting values is true, and a false clears nothing.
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
    // -1 is brought to 0 before it is compared with the stored value, and a new Config already
    // holds 0, so nothing changes and nothing is raised.
    QCOMPARE(spy.count(), 0);
    c.setNotQuitTimingSec(5);
    // Here the stored 5 becomes 0, a real change, so the name is raised a second time.
    c.setNotQuitTimingSec(-7);
    QCOMPARE(c.NotQuitTimingSec(), 0);
    QCOMPARE(names(spy), (QStringList{"NotQuitTimingSec", "NotQuitTimingSec"}));
}

void TestConfigModel::windowRectMinimum() {
    Config c;
    // The Config keeps the caller's own object and applies the minimum of 30 inside it: width 10
    // and height 12 both read 30 through the caller's pointer after the set.
    auto small = std::make_shared<WindowRect>();
    small->setWidth(10);
    small->setHeight(12);
    QSignalSpy spy(&c, &Config::PropertyChanged);
    c.setWndRect(small);
    QCOMPARE(c.WndRect().get(), small.get());
    QCOMPARE(small->Width(), 30);
    QCOMPARE(small->Height(), 30);
    // Only asks that the name is among those raised, because the correction of width and height
    // may raise names of its own.
    QVERIFY(names(spy).contains("WndRect"));

    // A direct change of the stored rectangle is raised under its own name; the next read
    // of WndRect applies the minimum again.
    spy.clear();
    small->setWidth(10);
    QCOMPARE(names(spy), QStringList{"Width"});
    QCOMPARE(c.WndRect()->Width(), 30);
    // The getter itself writes to the record: the first "Width" is the direct change to 10, the
    // second is the read lifting it back to 30. Code that reads WndRect must therefore expect a
    // change signal.
    QCOMPARE(names(spy), (QStringList{"Width", "Width"}));

    // The second rectangle gets the minimum only when set.
    c.WndExRect()->setWidth(10);
    QCOMPARE(c.WndExRect()->Width(), 10);

    // Null is refused with an exception and the stored rectangle stays in place, unlike the
    // prompts, fonts and timing list, where null brings back the defaults.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, c.setWndRect(nullptr));
    QCOMPARE(c.WndRect().get(), small.get());
}

void TestConfigModel::nestedChangeNames() {
    Config c;
    // A change inside a nested record is passed on under the record's own property name. The name
    // does not tell which record it came from: "AdvanceSeconds" would read the same for either
    // prompt.
    QSignalSpy local(&c, &Config::PropertyChanged);
    // A shared object that repeats the Config's changes, with the Config as argument 0 and the
    // name as argument 1.
    QSignalSpy global(ConfigEvents::instance(), &ConfigEvents::GlobalConfigChanged);

    c.Prompt2()->setAdvanceSeconds(120);
    c.WndShowFont()->setIsItalic(true);
    c.PageInfoFont()->setFontFamily("Mono");
    c.WndExRect()->setX(5);
    {
        // The block limits the lock to the append, so it is released before the entry is changed
        // below.
        std::lock_guard lock(c.Timing_FilesLock);
        c.Timing_Files()->append(entry("Talk.pptx", 60));
    }
    // The entry was appended after the Config was built, so this shows that the Config starts
    // listening to entries as they are added.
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
    // Drops whatever the replacement itself raised, so the next count covers only the old record's
    // change.
    local.clear();
    oldPrompt->setEnabled(true);
    QCOMPARE(local.count(), 0);
    newPrompt->setEnabled(true);
    QCOMPARE(names(local), QStringList{"Enabled"});

    // A replaced list is listened to, entries included.
    auto list = std::make_shared<TimingFilesList>();
    // The entry goes into the list before the Config sees it, so the Config has to connect to
    // entries already present and not only to later additions.
    auto e = entry("A", 1);
    list->append(e);
    c.setTiming_Files(list);
    local.clear();
    e->setDocPath("/x/A.pptx");
    list->clear();
    QCOMPARE(names(local), (QStringList{"DocPath", "Timing_Files"}));
}

// A null record is replaced by one with the Config's values, not those of the record's own
// constructor. The slide-number font comes back at 14, while a plain FontData starts at 60.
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

// The culture is compared as a whole, case included, with no fallback by prefix: "zh-Hans-CN" is a
// listed form and gives "zh-CN", but "zh-Hant-TW" and "zh-cn" end at "en-US", as does a null
// culture.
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
    // Set before the Config exists, so the derived language comes from this value whether it is
    // worked out on construction or on first read. The expected result shows the underscore turned
    // into a hyphen and the encoding dropped.
    qputenv("LC_ALL", "zh_TW.UTF-8");
    Config c;
    // Attached before the first read, so a getter that announced the derived language as a change
    // would be caught.
    QSignalSpy spy(&c, &Config::PropertyChanged);
    QCOMPARE(c.LanguageSel(), QStringLiteral("zh-TW"));
    QCOMPARE(spy.count(), 0);
    c.setLanguageSel(QString());  // null stays null
    QVERIFY(c.LanguageSel().isNull());
    // An empty choice falls back to the default text, whereas the null language above is kept as
    // null.
    c.setPPTAppSel("");
    QCOMPARE(c.PPTAppSel(), QStringLiteral("System-defined default"));
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

// Both names lose their folder. If both then carry a known presentation ending, the whole names
// must agree, so "Talk.pptx" does not match "Talk.key"; if one has none, the other's ending is
// ignored. No row has more than three entries, so entry durations stay at 300 or less and never
// collide with the 480 that marks no match.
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
    // without an ending on either side the names are compared as they are, case included
    QTest::newRow("entry without extension, other case") << QStringList{"Talk"} << "talk.pptx" << 480;
    QTest::newRow("document without extension, other case") << QStringList{"Talk.pptx"} << "talk" << 480;
    QTest::newRow("neither with an extension, other case") << QStringList{"Talk"} << "talk" << 480;
    // every presentation ending the phone opens is one here too (PowerPoint's templates)
    QTest::newRow("template, show's name") << QStringList{"deck.potx"} << "deck" << 100;
    QTest::newRow("template, full name") << QStringList{"deck.potx"} << "deck.potx" << 100;
    QTest::newRow("template and deck differ") << QStringList{"deck.potx"} << "deck.pptx" << 480;
    // List order decides, not closeness: "Other" has 100, "Talk" 200 and "Talk.pptx" 300, and the
    // second entry wins although the third is the exact name.
    QTest::newRow("first match wins") << QStringList{"Other", "Talk", "Talk.pptx"} << "Talk.pptx" << 200;
    QTest::newRow("folders left out") << QStringList{"Talk"} << "/home/u/Talk.pptx" << 100;
    // The two texts are equal, yet an entry without a title must not apply to a document without a
    // name.
    QTest::newRow("empty title") << QStringList{""} << "" << 480;
    // Impress names its show after the file without its ending; a name may hold dots of
    // its own, which are no ending
    QTest::newRow("dotted deck, show's name") << QStringList{"review.v2.odp"} << "review.v2" << 100;
    QTest::newRow("dotted deck, full name") << QStringList{"review.v2.odp"} << "review.v2.odp" << 100;
    QTest::newRow("version with a dot") << QStringList{"Q3 review v2.1.odp"} << "Q3 review v2.1" << 100;
    QTest::newRow("dated deck") << QStringList{"2026.12.18 keynote.odp"} << "2026.12.18 keynote" << 100;
    QTest::newRow("title with a dot") << QStringList{"Dr. Smith talk.odp"} << "Dr. Smith talk" << 100;
    QTest::newRow("other version") << QStringList{"review.v2.odp"} << "review.v1" << 480;
    QTest::newRow("entry typed without ending") << QStringList{"review.v2"} << "review.v2.odp" << 100;
    QTest::newRow("a dot is no ending") << QStringList{"review.v2"} << "review" << 480;
    QTest::newRow("ending in capitals") << QStringList{"Talk.PPTX"} << "Talk" << 100;
    QTest::newRow("unknown ending, same text") << QStringList{"notes.txt"} << "notes.txt" << 100;
    QTest::newRow("unknown ending is part of the name") << QStringList{"notes.txt"} << "notes" << 480;
    QTest::newRow("prefix") << QStringList{"talk"} << "talk extra" << 480;
    QTest::newRow("longer entry") << QStringList{"talk extra"} << "talk" << 480;
    QTest::newRow("prefix with ending") << QStringList{"talk.pdf"} << "final talk.pdf" << 480;
    // The folder is removed from the entry's title as well, not only from the document's name.
    QTest::newRow("entry with folder") << QStringList{"/home/u/Talk.pptx"} << "Talk" << 100;
    QTest::newRow("empty list") << QStringList{} << "Talk.pptx" << 480;
}

void TestConfigModel::perDocumentLookups() {
    QFETCH(QStringList, titles);
    QFETCH(QString, document);
    QFETCH(int, duration);
    Config c;
    // Global direction is down, while the entries count up and have the per-page flag set. All
    // three lookups thus give different answers for a match and for the fallback. The global
    // duration is left at its default of 480.
    c.setTiming_Down(true);
    int d = 100;
    for (const auto& t : titles) {
        c.Timing_Files()->append(entry(t, d, false, true));
        d += 100;
    }
    // The rows carry only a duration; the expected direction and page flag follow from whether it
    // is the global value.
    const bool matched = duration != 480;
    QCOMPARE(c.getTiming_Duration(document), duration);
    QCOMPARE(c.getTiming_Dir(document), !matched);
    QCOMPARE(c.getTiming_OnPage(document), matched);
}

// The null title comes first, so a lookup that matched it would return 5 and one that stopped
// there would return 480. Only skipping it reaches the 7.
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
    // Moves the target away from the default shape, so that the 2 expected later can only have
    // come from the copy.
    target.setWndShape(3);
    // These pointers are taken before the copy and compared after it: CopyTo must write into the
    // target's records instead of replacing them, so that code holding a record sees the new
    // values.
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
    // The list object stays, but its entries are new objects with equal values, so a later edit of
    // a source entry does not reach the target.
    QVERIFY(list->at(0).get() != source.Timing_Files()->at(0).get());
    QVERIFY(list->at(0)->Equals(*source.Timing_Files()->at(0)));
    QCOMPARE(target.Timing_Duration(), 600);
    QCOMPARE(target.WndForeColor(), QStringLiteral("#000000"));
    QCOMPARE(rect->X(), 42);
    QCOMPARE(target.WndExRect()->Width(), 12);
    QCOMPARE(font->FontFamily(), QStringLiteral("Serif"));
    QCOMPARE(target.bgOpacity(), 0);
    // HelpImprove is left out of the copy: the source holds true, the target stays unset, and no
    // change is raised for it.
    QCOMPARE(target.HelpImprove(), std::nullopt);
    QCOMPARE(source.WndShape(), 2);  // -1 is outside the shapes: the source keeps its default
    QCOMPARE(target.WndShape(), 2);
    QCOMPARE(target.PageShowWhere(), 2);
    // The source stored an empty language. Only non-emptiness is checked because the derived
    // language depends on the culture of the machine running the test.
    QVERIFY(!target.LanguageSel().isEmpty());
    QVERIFY(names(spy).contains("Timing_Duration"));
    QVERIFY(!names(spy).contains("HelpImprove"));

    // Copying again changes nothing and raises only the list rebuild.
    spy.clear();
    source.CopyTo(&target);
    // Equal values raise nothing, but the list is rebuilt even when its content is the same. Two
    // names fit one clear and one append for the single entry, each of which raises "Timing_Files"
    // once.
    QCOMPARE(names(spy), (QStringList{"Timing_Files", "Timing_Files"}));

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, source.CopyTo(nullptr));
}

void TestConfigModel::recordRules() {
    FontData font;
    QSignalSpy fontSpy(&font, &FontData::PropertyChanged);
    // Neither NaN nor infinity is stored or brought to a bound: the old size stays and nothing is
    // raised. A large finite size is treated differently, as numberRules shows with 1e9 stored as
    // 2000.
    font.setFontSize(std::numeric_limits<double>::quiet_NaN());
    font.setFontSize(std::numeric_limits<double>::infinity());
    QCOMPARE(font.FontSize(), 60.0);
    QCOMPARE(fontSpy.count(), 0);
    font.setFontSize(12.5);
    QCOMPARE(names(fontSpy), QStringList{"FontSize"});

    TimingFilesCfg a;
    QSignalSpy aSpy(&a, &TimingFilesCfg::PropertyChanged);
    // QString's own comparison treats null and empty as equal, so two raised names mean the setter
    // also looks at nullness. The first one also shows that a new entry's title is not null.
    a.setFileTitle(QString());
    a.setFileTitle("");  // null and empty differ
    QCOMPARE(names(aSpy), (QStringList{"FileTitle", "FileTitle"}));

    TimingFilesCfg b;
    a.setFileTitle("T");
    b.setFileTitle("T");
    QVERIFY(a.Equals(b));
    // Entries that are equal must have equal hashes; a field added to one of the two methods needs
    // a matching look at the other.
    QCOMPARE(a.GetHashCode(), b.GetHashCode());
    QSignalSpy bSpy(&b, &TimingFilesCfg::PropertyChanged);
    a.CopyTo(&b);
    QCOMPARE(bSpy.count(), 0);
    // The selection mark takes part in equality, so two entries differing only in it are
    // different.
    b.setIsSelected(true);
    QVERIFY(!a.Equals(b));
    // The cast selects the overload taking a pointer; null there means unequal and must not be
    // dereferenced.
    QVERIFY(!a.Equals(static_cast<const TimingFilesCfg*>(nullptr)));

    TimingFilesList list;
    list.append(std::make_shared<TimingFilesCfg>());
    // A null entry is dropped silently, so the count stays at 1 and code walking the list need not
    // expect null from an append.
    list.append(nullptr);
    QCOMPARE(list.count(), 1);
    // The argument is a new object that was never in the list; the stored entry goes because its
    // values are equal.
    QVERIFY(list.remove(TimingFilesCfg()));  // found by value
    QVERIFY(list.isEmpty());

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, a.CopyTo(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PromptSettings().CopyTo(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, font.CopyTo(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, WindowRect().CopyTo(nullptr));
}

// Every colour setting takes the colour texts the colour dialog reads and the clock draws,
// and nothing else: anything else stores the setting's default.
void TestConfigModel::colourRule_data() {
    // Accepted is "#" followed by exactly 3, 4, 6 or 8 hex digits in either case. The text is
    // stored as given, neither trimmed nor changed in case.
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("kept");
    QTest::newRow("#RGB") << "#F80" << true;
    QTest::newRow("#ARGB") << "#8F80" << true;
    QTest::newRow("#RRGGBB") << "#2e7D32" << true;
    QTest::newRow("#AARRGGBB") << "#80FF8800" << true;
    QTest::newRow("words") << "not-a-colour" << false;
    QTest::newRow("colour name") << "red" << false;
    QTest::newRow("no #") << "FF8800" << false;
    QTest::newRow("five digits") << "#FF880" << false;
    QTest::newRow("nine digits") << "#FF8800001" << false;
    QTest::newRow("not hex") << "#FF88GG" << false;
    QTest::newRow("blank around") << " #FF8800" << false;
    // Has the right length of seven characters, so only the check of each character can refuse it.
    // A test for any Unicode digit would let it through; the digits must be ASCII.
    QTest::newRow("full-width digit") << QString::fromUtf8("#FF880\xEF\xBC\x90") << false;
    QTest::newRow("# alone") << "#" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("null") << QString() << false;
}

void TestConfigModel::colourRule() {
    QFETCH(QString, given);
    QFETCH(bool, kept);
    Config c;
    // Pairs each setter with its getter. The lambdas hold c by reference, and the order must match
    // that of the list of defaults below, since both are walked with one index.
    const QList<std::pair<std::function<void(const QString&)>, std::function<QString()>>> colours{
        {[&](const QString& v) { c.setWndForeColor(v); }, [&] { return c.WndForeColor(); }},
        {[&](const QString& v) { c.setWndBackColor(v); }, [&] { return c.WndBackColor(); }},
        {[&](const QString& v) { c.setAlertForeColor(v); }, [&] { return c.AlertForeColor(); }},
        {[&](const QString& v) { c.setAlertBackColor(v); }, [&] { return c.AlertBackColor(); }},
        {[&](const QString& v) { c.setBlinkBackColor(v); }, [&] { return c.BlinkBackColor(); }},
        {[&](const QString& v) { c.Prompt1()->setPromptFontColor(v); }, [&] { return c.Prompt1()->PromptFontColor(); }},
        {[&](const QString& v) { c.Prompt2()->setPromptFontColor(v); }, [&] { return c.Prompt2()->PromptFontColor(); }},
    };
    // A second, untouched Config supplies the defaults, so the loop compares against values that
    // no setter here has altered.
    const Config defaults;
    const QStringList before{defaults.WndForeColor(), defaults.WndBackColor(), defaults.AlertForeColor(),
                             defaults.AlertBackColor(), defaults.BlinkBackColor(), QStringLiteral("#ffffff"),
                             QStringLiteral("#ffffff")};
    for (qsizetype i = 0; i < colours.size(); ++i) {
        // Stores a valid colour first, so a refused text must actively bring the default back. A
        // setter that merely ignored bad input would leave #010203 and fail.
        colours[i].first(QStringLiteral("#010203"));
        colours[i].first(given);
        QCOMPARE(colours[i].second(), kept ? given : before[i]);
    }
}

// The sizes and times that have bounds: what a value at and past each bound stores.
void TestConfigModel::numberRules_data() {
    // Doubles let fractional font sizes share the table with the whole-number settings; a double
    // holds every 32-bit integer exactly, so the comparison loses nothing.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("stored");
    QTest::newRow("font size below") << "FontSize" << 7.5 << 8.0;
    QTest::newRow("font size smallest") << "FontSize" << 8.0 << 8.0;
    QTest::newRow("font size fraction") << "FontSize" << 48.5 << 48.5;
    QTest::newRow("font size largest") << "FontSize" << 2000.0 << 2000.0;
    QTest::newRow("font size above") << "FontSize" << 2000.5 << 2000.0;
    QTest::newRow("font size 1e9") << "FontSize" << 1e9 << 2000.0;
    QTest::newRow("font size negative") << "FontSize" << -60.0 << 8.0;
    QTest::newRow("weight below") << "FontWeight" << 99.0 << 100.0;
    QTest::newRow("weight thin") << "FontWeight" << 100.0 << 100.0;
    QTest::newRow("weight between") << "FontWeight" << 350.0 << 350.0;
    QTest::newRow("weight extra black") << "FontWeight" << 950.0 << 950.0;
    QTest::newRow("weight above") << "FontWeight" << 1000.0 << 950.0;
    QTest::newRow("slide-number width below") << "PageInfoWidth" << 19.0 << 20.0;
    // The slide-number sizes have a lower bound of 20, and 5000 is kept as given.
    QTest::newRow("slide-number width large") << "PageInfoWidth" << 5000.0 << 5000.0;
    QTest::newRow("slide-number height negative") << "PageInfoHeight" << -1.0 << 20.0;
    // The upper bound is 99 hours, 59 minutes and 59 seconds: 99 * 3600 + 59 * 60 + 59 = 359999.
    // One second more is brought back to it.
    QTest::newRow("prompt time 99:59:59") << "AdvanceSeconds" << 359999.0 << 359999.0;
    QTest::newRow("prompt time above") << "AdvanceSeconds" << 360000.0 << 359999.0;
    // The largest 32-bit integer: the bound has to be applied without arithmetic that would
    // overflow first.
    QTest::newRow("prompt blink above") << "BlinkWndSecond" << 2147483647.0 << 359999.0;
    QTest::newRow("prompt sound above") << "PlayMusicSecond" << 400000.0 << 359999.0;
    QTest::newRow("end sound above") << "PlayEndMusicSeconds" << 400000.0 << 359999.0;
    QTest::newRow("end sound negative") << "PlayEndMusicSeconds" << -1.0 << 0.0;
}

void TestConfigModel::numberRules() {
    QFETCH(QString, setting);
    QFETCH(double, given);
    QFETCH(double, stored);
    Config c;
    // Handled apart because the table below passes integers, which would cut 48.5 to 48. Both
    // fonts are checked, as the bounds belong to the record and not to one use of it.
    if (setting == QLatin1String("FontSize")) {
        for (const auto& font : {c.WndShowFont(), c.PageInfoFont()}) {
            font->setFontSize(given);
            QCOMPARE(font->FontSize(), stored);
        }
        return;
    }
    using Access = std::pair<std::function<void(int)>, std::function<int()>>;
    // The keys must match the names in the rows letter for letter. The timed settings are spread
    // over both prompts.
    const QHash<QString, Access> settings{
        {"FontWeight", {[&](int v) { c.WndShowFont()->setFontWeight(v); }, [&] { return c.WndShowFont()->FontWeight(); }}},
        {"PageInfoWidth", {[&](int v) { c.setPageInfoWidth(v); }, [&] { return c.PageInfoWidth(); }}},
        {"PageInfoHeight", {[&](int v) { c.setPageInfoHeight(v); }, [&] { return c.PageInfoHeight(); }}},
        {"AdvanceSeconds", {[&](int v) { c.Prompt1()->setAdvanceSeconds(v); }, [&] { return c.Prompt1()->AdvanceSeconds(); }}},
        {"BlinkWndSecond", {[&](int v) { c.Prompt2()->setBlinkWndSecond(v); }, [&] { return c.Prompt2()->BlinkWndSecond(); }}},
        {"PlayMusicSecond", {[&](int v) { c.Prompt1()->setPlayMusicSecond(v); }, [&] { return c.Prompt1()->PlayMusicSecond(); }}},
        {"PlayEndMusicSeconds", {[&](int v) { c.setPlayEndMusicSeconds(v); }, [&] { return c.PlayEndMusicSeconds(); }}},
    };
    const Access access = settings.value(setting);
    // An unknown name makes value() return a pair of empty functions. Checking here turns a
    // mistyped row into a plain test failure; calling the empty function would throw.
    QVERIFY(access.first);
    access.first(int(given));
    QCOMPARE(double(access.second()), stored);
}
