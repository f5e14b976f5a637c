// Localized texts, the text binding, the language tables and the colour schemes.

#include "settings/ColorScheme.h"
#include "base/Localizer.h"
#include "base/Log.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The keys of a table in file order.
QStringList keysInOrder(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList keys;
    // The text is searched, not parsed, because a QJsonObject sorts its keys and drops repeats,
    // and both matter here. A key stands in quotes after exactly two spaces at a line start and
    // before a colon; escapes stay as they are written in the file.
    static const QRegularExpression re(QStringLiteral("^  \"((?:[^\"\\\\]|\\\\.)*)\"\\s*:"),
                                       QRegularExpression::MultilineOption);
    auto it = re.globalMatch(QString::fromUtf8(f.readAll()));
    while (it.hasNext()) keys.append(it.next().captured(1));
    return keys;
}

// A file that cannot be opened or parsed gives an empty object, so callers see absent keys and not
// an error.
QJsonObject table(const QString& code) {
    QFile f(Localizer::TablePath(code));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

const QStringList kCodes{"en-US", "zh-CN", "zh-TW"};

}  // namespace

// The slots share the one Localizer of the process, and Qt Test runs them in the order of
// declaration. Table and language code carry over from slot to slot, so a slot that reads texts
// loads its language first.
class TestLocalizer : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing has been loaded in this process yet.
    void lookupBeforeAnyLoad() { QCOMPARE(Localizer::Instance()[QStringLiteral("setButton_str")], QStringLiteral(":setButton_str")); }

    void loadAndLookup() {
        Localizer& loc = Localizer::Instance();
        QSignalSpy changed(&loc, &Localizer::PropertyChanged);
        QVERIFY(loc.LoadLanguage("en-US"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Item"));
        QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("Item[]"));
        QCOMPARE(loc.Language(), QStringLiteral("en-US"));
        QCOMPARE(loc["setButton_str"], QStringLiteral("Settings"));
        QCOMPARE(loc.Item("WndShapeOptions_SetWnd").split('|').size(), 5);

        // A code without table keeps the old table; missing keys name the new code.
        changed.clear();
        QVERIFY(!loc.LoadLanguage("fr-FR"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(loc.Language(), QStringLiteral("fr-FR"));
        QCOMPARE(loc["setButton_str"], QStringLiteral("Settings"));
        QCOMPARE(loc["no_such_key"], QStringLiteral("fr-FR:no_such_key"));
        QVERIFY(!loc.LoadLanguage("../i18n/en-US"));
    }

    void unusableChoiceFallsBackToEnglish() {
        QTemporaryDir dir;
        Log::Options quiet;
        quiet.console = false;
        Log::Configure(dir.path(), quiet);
        Localizer& loc = Localizer::Instance();
        // Starting from Chinese shows that the fallback really loads the English table: if only
        // the code changed, setButton_str would still read 设置.
        QVERIFY(loc.LoadLanguage("zh-CN"));
        QCOMPARE(loc.LoadLanguageOrDefault("de-DE"), QStringLiteral("en-US"));
        QCOMPARE(loc.Language(), QStringLiteral("en-US"));
        QCOMPARE(loc["setButton_str"], QStringLiteral("Settings"));
        QCOMPARE(loc["no_such_key"], QStringLiteral("en-US:no_such_key"));
        QCOMPARE(loc.LoadLanguageOrDefault("xx-BAD"), QStringLiteral("en-US"));  // a broken table too
        QCOMPARE(loc.LoadLanguageOrDefault("zh-TW"), QStringLiteral("zh-TW"));
        Log::CloseAndFlush();
        QFile f(dir.filePath("logs/log.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        // de-DE has no table and xx-BAD has one that makes LoadLanguage throw; both end in a
        // warning and English. zh-TW loads and adds no warning.
        QCOMPARE(log.count(QStringLiteral("[Warning]")), 2);  // one per unusable choice
        QVERIFY2(log.contains(QStringLiteral("Language \"de-DE\" cannot be used")), qPrintable(log));
    }

    void invalidTableThrowsAndKeepsOldTable() {
        Localizer& loc = Localizer::Instance();
        QVERIFY(loc.LoadLanguage("zh-CN"));
        // A table that exists but is invalid throws, whereas a missing one returns false. The old
        // texts must survive the exception.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, loc.LoadLanguage("xx-BAD"));
        QCOMPARE(loc["setButton_str"], QStringLiteral("设置"));
    }

    void literalBackslashNBecomesLineBreak() {
        Localizer& loc = Localizer::Instance();
        QVERIFY(loc.LoadLanguage("xx-TEST"));
        QCOMPARE(loc["Lines_Test"], QStringLiteral("first\nsecond"));
        QVERIFY(loc.LoadLanguage("en-US"));
        QCOMPARE(loc["additionalInfo_ProgramStr"].count('\n'), 3);
    }

    void boundTextFollowsLanguage() {
        Localizer& loc = Localizer::Instance();
        QVERIFY(loc.LoadLanguage("en-US"));
        auto* label = new QLabel;
        QLabel withContext;
        tv::bindText(label, "text", QStringLiteral("setButton_str"));
        tv::bindText(&withContext, "text", QStringLiteral("B"), QStringLiteral("A"));
        QCOMPARE(label->text(), QStringLiteral("Settings"));
        QVERIFY(loc.LoadLanguage("zh-TW"));
        QCOMPARE(label->text(), QStringLiteral("設定"));
        QCOMPARE(withContext.text(), QStringLiteral("zh-TW:A/B"));
        delete label;  // the binding ends with its target
        QVERIFY(loc.LoadLanguage("zh-CN"));
        QCOMPARE(withContext.text(), QStringLiteral("zh-CN:A/B"));
    }

    void tablesHoldSameKeysInSameOrder() {
        const QStringList en = keysInOrder(Localizer::TablePath("en-US"));
        // keysInOrder gives an empty list for an unreadable file, and two empty lists would
        // compare equal; the lower bound rules that out.
        QVERIFY(en.size() > 50);
        QCOMPARE(QSet<QString>(en.begin(), en.end()).size(), en.size());  // no key twice
        for (const QString& code : kCodes) {
            QCOMPARE(keysInOrder(Localizer::TablePath(code)), en);
            const QJsonObject t = table(code);
            // The parsed size must agree with the number of keys found by the text search, so a
            // key the pattern misses, such as one indented differently, shows up here.
            QCOMPARE(t.size(), en.size());
            for (const QString& key : en) {
                // value() of an absent key is not a string, so this one check covers missing,
                // non-text and empty entries.
                QVERIFY2(t.value(key).isString() && !t.value(key).toString().isEmpty(), qPrintable(code + ": " + key));
                // Option lists hold as many options in every language.
                QCOMPARE(t.value(key).toString().count('|'), table("en-US").value(key).toString().count('|'));
            }
            // A table with fewer names would shorten the list of colour schemes, as
            // shortNameListKeepsCustomLast shows.
            QCOMPARE(t.value("Name_ColorScheme").toString().split('|').size(), ColorScheme::BuiltInCount);
        }
    }

    // A text that sends the user to a tab names it as the tab's header reads, in brackets,
    // in every language.
    void textsNameTabsByTheirTitles() {
        const QList<std::pair<QString, QString>> refs{{"PptFeatureNotice_SetWndStr", "PageNumberDisplay_SetWnd"}};
        for (const QString& code : kCodes) {
            const QJsonObject t = table(code);
            for (const auto& [text, tab] : refs) {
                const QString title = t.value(tab).toString();
                const QString said = t.value(text).toString();
                // The title is tested for being empty first, since a bare [] in the text would
                // otherwise count as a match.
                QVERIFY2(!title.isEmpty() && (said.contains('[' + title + ']') || said.contains(u'【' + title + u'】')),
                         qPrintable(code + ": " + said));
            }
        }
    }

    // Searches the sources for lookups with a literal key and collects the keys absent from the
    // English table. English is enough, because tablesHoldSameKeysInSameOrder holds the other
    // languages to the same keys. A key put together at run time is not seen.
    void everyKeyTheCodeLooksUpExists() {
        const QJsonObject en = table("en-US");
        // Shared tail of the lookup and binding patterns: a quoted key, bare or in a Qt string
        // wrapper. Its group is the only capturing one in either, so captured(1) is the key; a
        // capturing group added in front would shift it.
        const QString literal = QStringLiteral("\\s*(?:QStringLiteral\\(|QString\\(|QLatin1String\\(|u)?\"([^\"]+)\"");
        // References to the localizer held in a variable: "Localizer& l = ..." or "auto& l = Localizer::Instance()".
        static const QRegularExpression alias(
            QStringLiteral("(?:Localizer\\s*&\\s*(\\w+)\\s*=|auto\\s*&\\s*(\\w+)\\s*=\\s*Localizer::Instance\\(\\))"));
        // The text binding: bindText(target, "property", key[, context]) or bindText(owner, key, setter).
        static const QRegularExpression bound(QStringLiteral("\\bbindText\\(\\s*[^,;]+,(?:\\s*\"\\w+\"\\s*,)?") + literal);
        int found = 0;
        QStringList missing;
        QDirIterator it(TARNVEL_SOURCE_DIR "/tarnvel", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            if (!text.contains(QLatin1String("Localizer")) && !text.contains(QLatin1String("bindText"))) continue;
            // Aliases are gathered anew for each file, so a variable named l in one file does not
            // turn l[...] in another into a lookup.
            QStringList holders{QStringLiteral("Localizer::Instance\\(\\)")};
            for (auto a = alias.globalMatch(text); a.hasNext();) {
                const auto m = a.next();
                holders << QRegularExpression::escape(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
            }
            // The character before a holder must not belong to a longer name or a member access:
            // with loc as holder, loc["setButton_str"] is found, while myloc[...] and
            // other.loc[...] are passed over.
            const QRegularExpression lookup(QStringLiteral("(?:^|[^\\w.>:])(?:") + holders.join('|') +
                                            QStringLiteral(")\\s*(?:\\[|\\.Item\\()") + literal);
            for (const QRegularExpression* re : {&lookup, &bound}) {
                for (auto m = re->globalMatch(text); m.hasNext();) {
                    const QString key = m.next().captured(1);
                    ++found;
                    if (!en.contains(key)) missing << QFileInfo(path).fileName() + ": " + key;
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        // Patterns that match nothing would leave the list of missing keys empty too, so at least
        // one lookup must have been found.
        QVERIFY(found > 0);
    }

    void colourSchemeOfDefaults() {
        QVERIFY(Localizer::Instance().LoadLanguage("en-US"));
        QCOMPARE(ColorScheme::DefaultSchemes()->size(), ColorScheme::BuiltInCount);
        QCOMPARE(ColorScheme::DefaultSchemes()->at(5).Name(), QStringLiteral("Finance · Morning Market"));
        // Each row gives five colours and the expected index. All five must match, in either
        // letter case: changing only #FF9500 to #FF9501 turns 5 into 22. Null strings are accepted
        // and also give 22.
        const struct { const char* c[5]; int index; } cases[] = {
            {{"#1A365D", "#FAFCFF", "#C0392B", "#FFF5F5", "#FF9500"}, 5},
            {{"#1a365d", "#fafcff", "#c0392b", "#fff5f5", "#ff9500"}, 5},
            {{"#1A365D", "#FAFCFF", "#C0392B", "#FFF5F5", "#FF9501"}, 22},
            {{"#A8D8FF", "#0A1628", "#FF6B35", "#1A0A00", "#39FF14"}, 0},
            {{"#000000", "#FFFFFF", "#FFFFFF", "#FF0000", "#FF0000"}, 22},
            {{nullptr, nullptr, nullptr, nullptr, nullptr}, 22},
        };
        for (const auto& c : cases)
            QCOMPARE(ColorScheme::GetSelIndex(QString::fromLatin1(c.c[0]), QString::fromLatin1(c.c[1]),
                                              QString::fromLatin1(c.c[2]), QString::fromLatin1(c.c[3]),
                                              QString::fromLatin1(c.c[4])),
                     c.index);
    }

    void colourSchemesFollowLanguage() {
        QVERIFY(Localizer::Instance().LoadLanguage("en-US"));
        const auto before = ColorScheme::DefaultSchemes();
        QSignalSpy notices(ColorSchemeEvents::instance(), &ColorSchemeEvents::StaticPropertyChanged);
        // Raises the signal without loading anything, under a name other than the Item and Item[]
        // of a load; the schemes must not be rebuilt for it.
        emit Localizer::Instance().PropertyChanged(QStringLiteral("Language"));
        QCOMPARE(ColorScheme::DefaultSchemes(), before);
        QCOMPARE(notices.size(), 0);

        QVERIFY(Localizer::Instance().LoadLanguage("zh-CN"));
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("DefaultSchemes"));
        const auto after = ColorScheme::DefaultSchemes();
        QVERIFY(after != before);
        QCOMPARE(after->last().Name(), QStringLiteral("自定义"));
        QCOMPARE(before->last().Name(), QStringLiteral("Custom"));  // an old list stays whole
    }

    void shortNameListKeepsCustomLast() {
        // xx-TEST names three schemes; a missing key gives a single name.
        QVERIFY(Localizer::Instance().LoadLanguage("xx-TEST"));
        auto list = ColorScheme::DefaultSchemes();
        QCOMPARE(list->size(), 3);
        QCOMPARE(list->at(1).Name(), QStringLiteral("Two"));
        QCOMPARE(list->at(1).WndBackColor(), QStringLiteral("#00FFB2"));
        QCOMPARE(list->at(2).Name(), QStringLiteral("Mine"));
        QCOMPARE(list->at(2).WndBackColor(), QStringLiteral("#000000"));
        // These colours gave 5 with the full list. The shortened list has no such entry, so the
        // answer is its last index, 2.
        QCOMPARE(ColorScheme::GetSelIndex("#1A365D", "#FAFCFF", "#C0392B", "#FFF5F5", "#FF9500"), 2);

        // a table without the names: the key's stand-in "code:key" is the one name left
        QVERIFY(Localizer::Instance().LoadLanguage("xx-MIN"));
        ColorScheme::InitializeDefaultSchemes();
        QCOMPARE(ColorScheme::DefaultSchemes()->size(), 1);
        QCOMPARE(ColorScheme::DefaultSchemes()->at(0).Name(), QStringLiteral("xx-MIN:Name_ColorScheme"));

        Localizer::Instance().setLanguage("xx-NONE");
        ColorScheme::InitializeDefaultSchemes();
        QVERIFY(Localizer::Instance().LoadLanguage("xx-TEST"));
        QVERIFY(!Localizer::Instance().LoadLanguage("xx-NONE"));
        ColorScheme::InitializeDefaultSchemes();
        QCOMPARE(ColorScheme::DefaultSchemes()->size(), 3);  // the old table still names three
    }
};

QTEST_MAIN(TestLocalizer)
#include "test_localizer.moc"
