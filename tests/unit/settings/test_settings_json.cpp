// The JSON contract: key order, text-order setters, strictness, output form.

#include "settings_tests.h"

#include "settings/Config.h"
#include "settings/TQJsonContext.h"

#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

const TQJsonContext& json() { return TQJsonContext::Default(); }

// Gives a null pointer for the text null and throws TQJsonException for text it refuses; tests
// that pass a valid object use the result directly.
std::shared_ptr<Config> readConfig(const QByteArray& text) { return json().DeserializeConfig(text); }

// The keys of a JSON object text in written order (top level only).
QStringList topLevelKeys(const QString& text) {
    // Relies on the indented form that Serialize writes: a top-level key stands behind exactly two
    // spaces, nested ones behind four or more. An object written on a single line yields no keys.
    QStringList keys;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith(QLatin1String("  \"")) && !line.startsWith(QLatin1String("   "))) {
            // The key begins at index 3, after two spaces and a quote. For a line starting with
            // "NetIP" at that indent the closing quote is at index 8, and 8 - 3 = 5 characters are
            // taken.
            keys << line.mid(3, line.indexOf('"', 3) - 3);
        }
    }
    return keys;
}

// ---- every setting of every record, walked through the rows of the settings tables ----

QString show(int v) { return QString::number(v); }
QString show(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
// 17 significant digits tell any two different doubles apart, so even a last-bit change in a round
// trip shows as a difference.
QString show(double v) { return QString::number(v, 'g', 17); }
// Null and empty text must look different here (null against a bare pair of quotes), or a round
// trip that turned one into the other would pass. A text reading null is still told apart by its
// quotes.
QString show(const QString& v) { return v.isNull() ? QStringLiteral("null") : QLatin1Char('"') + v + QLatin1Char('"'); }
QString show(const OptBool& v) { return v ? show(*v) : QStringLiteral("null"); }

using Flat = QList<QPair<QString, QString>>;  // accessor path, value
// Declared ahead so that a nested record met in any settings table finds its own overload. For an
// equally good match a plain function wins over the template below, which would hand the pointer
// to show.
void flatten(const QString& at, const PromptPtr& r, Flat& out);
void flatten(const QString& at, const FontPtr& r, Flat& out);
void flatten(const QString& at, const RectPtr& r, Flat& out);
void flatten(const QString& at, const TimingFilesCfg& r, Flat& out);
// The count is an item of its own, so an added or dropped entry shows even apart from its fields.
// Entries must not be null, since each is dereferenced.
void flatten(const QString& at, const FilesPtr& list, Flat& out) {
    out.append({at, QString::number(list->count())});
    for (int i = 0; i < list->count(); ++i) flatten(at + QStringLiteral("[%1]").arg(i), *list->at(i), out);
}
template <typename T>
void flatten(const QString& at, const T& v, Flat& out) {
    out.append({at, show(v)});
}
// The accessor's C++ name, never the stored name: a misspelt stored name must not hide here.
#define TV_TEST_FLATTEN(name, stored, T, def, chk, copy, access) flatten(at + QStringLiteral("." #name), r.name(), out);
// The macro uses the names at, r and out from the function around it, so these functions must keep
// exactly those names.
void flatten(const QString& at, const PromptPtr& p, Flat& out) { const auto& r = *p; TV_PROMPT_SETTINGS(TV_TEST_FLATTEN) }
void flatten(const QString& at, const FontPtr& p, Flat& out) { const auto& r = *p; TV_FONT_SETTINGS(TV_TEST_FLATTEN) }
void flatten(const QString& at, const RectPtr& p, Flat& out) { const auto& r = *p; TV_RECT_SETTINGS(TV_TEST_FLATTEN) }
void flatten(const QString& at, const TimingFilesCfg& r, Flat& out) { TV_TIMING_FILE_SETTINGS(TV_TEST_FLATTEN) }
Flat flatten(const Config& r) {
    Flat out;
    // Stays empty so that paths begin with a dot: a plain setting becomes .NetPort, a nested one
    // .WndRect.Width and a list entry's one .Timing_Files[0].FileTitle. The expected lists in the
    // tests are written this way.
    const QString at;
    TV_CONFIG_SETTINGS(TV_TEST_FLATTEN)
    return out;
}

// A value other than v that the setting's rule accepts.
int other(int v, const tv::Rule& rule) { return (rule.kind == tv::Rule::None || v < rule.hi) ? v + 1 : v - 1; }
bool other(bool v, const tv::Rule&) { return !v; }
double other(double v, const tv::Rule&) { return v + 1.5; }
// Makes a difference only where the setting was unset or false.
OptBool other(const OptBool&, const tv::Rule&) { return true; }
// Settings with a checked format need a replacement that their rule accepts, or the setter could
// put back the default and the setting would look unvaried. Two candidates guarantee a change: F11
// becomes F12, and any other key becomes F11.
QString other(const QString& v, const tv::Rule& rule) {
    if (rule.kind == tv::Rule::FunctionKey) return v == QLatin1String("F11") ? QStringLiteral("F12") : QStringLiteral("F11");
    if (rule.kind == tv::Rule::Language) return QStringLiteral("zh-TW");
    if (rule.kind == tv::Rule::Color) return v == QLatin1String("#0A0B0C") ? QStringLiteral("#0d0e0f") : QStringLiteral("#0A0B0C");
    // Free text gets a non-ASCII letter and the characters < and &, so each such setting also
    // passes through the writer's escaping.
    return v + QString::fromUtf8("-\xC3\xA9<&");
}

// Needed before the template, whose calls for list entries and nested records have to find these
// overloads.
void vary(PromptSettings& r);
void vary(FontData& r);
void vary(WindowRect& r);
void vary(TimingFilesCfg& r);
// Changes one setting through its real getter and setter, so the setter's rule and side effects
// apply. The getter's type decides how: a list is filled in place, a nested record is varied field
// by field inside the object its parent holds, and any other value is replaced by what other()
// returns.
template <typename Record, typename T>
void vary(Record& r, T (Record::*get)() const, void (Record::*set)(tv::Arg<T>), const tv::Rule& rule) {
    if constexpr (std::is_same_v<T, FilesPtr>) {
        for (int i = 0; i < 2; ++i) {
            auto entry = std::make_shared<TimingFilesCfg>();
            vary(*entry);
            // Must follow vary, which gives both entries the same title. With Talk0.pptx and
            // Talk1.pptx a swapped pair shows up in the comparison.
            entry->setFileTitle(QStringLiteral("Talk%1.pptx").arg(i));
            (r.*get)()->append(entry);
        }
    } else if constexpr (std::is_same_v<tv::Slot<T>, T>) {  // a nested record
        vary(*(r.*get)());
    } else {
        (r.*set)(other((r.*get)(), rule));
    }
}
// Expects an alias Record in the function around it. The setter is found as set plus the
// accessor's name, so NetPort is changed through setNetPort, and the chk column picks the rule
// that other() has to respect.
#define TV_TEST_VARY(name, stored, T, def, chk, copy, access) vary<Record, T>(r, &Record::name, &Record::set##name, tv::rule::chk);
void vary(PromptSettings& r) { using Record = PromptSettings; TV_PROMPT_SETTINGS(TV_TEST_VARY) }
void vary(FontData& r) { using Record = FontData; TV_FONT_SETTINGS(TV_TEST_VARY) }
void vary(WindowRect& r) { using Record = WindowRect; TV_RECT_SETTINGS(TV_TEST_VARY) }
void vary(TimingFilesCfg& r) { using Record = TimingFilesCfg; TV_TIMING_FILE_SETTINGS(TV_TEST_VARY) }
void vary(Config& r) { using Record = Config; TV_CONFIG_SETTINGS(TV_TEST_VARY) }

// The paths whose value differs between two flattenings (the list's entries by position).
QStringList differing(const Flat& a, const Flat& b) {
    // Matching by path instead of position keeps one missing item from making everything after it
    // look different.
    QMap<QString, QString> left, right;
    for (const auto& [k, v] : a) left.insert(k, v);
    for (const auto& [k, v] : b) right.insert(k, v);
    QStringList keys = left.keys() + right.keys();
    // A path found on both sides stands twice in the joined list and would be reported twice.
    keys.removeDuplicates();
    QStringList out;
    // A path present on one side only reads as (none) on the other. No shown value can equal that,
    // because texts are shown in quotes, so the path always counts as different.
    for (const QString& k : keys)
        if (left.value(k, QStringLiteral("(none)")) != right.value(k, QStringLiteral("(none)"))) out << k;
    // Paths found only on the right come after all the left ones, so sorting is needed before
    // comparing with a fixed list.
    out.sort();
    return out;
}

// Sorted in the same way as differing, so what remains after striking paths out can be compared
// with a sorted list.
QStringList pathsOf(const Flat& flat) {
    QStringList out;
    for (const auto& [k, v] : flat) out << k;
    out.sort();
    return out;
}

}  // namespace

// The order in which Serialize writes the settings of a Config. A setting added to or moved in the
// written form has to be entered at the same place here, or configKeysAndRoundTrip fails.
const QStringList& configKeysInOrder() {
    static const QStringList keys{
        "Timing_Duration", "Timing_Down", "bTiming_OnePage", "Timing_Files", "HideWndWhenNoDocOpen",
        "ShowMachineTime", "HideWhenZero", "HideBeforePrompt", "NotShowPageTipInZeroTime", "PauseSilently",
        "NotQuitTimingSec", "Prompt1", "Prompt2", "ExitPresentationWhenTimingUp", "BlackScreenWhenTimingUp",
        "BlinkPromptWhenTimingUp", "BlinkWndTimingUp", "BlinkTextTimingUp", "PlayEndMusicWhenTimingUp",
        "EndMusicMusicFile", "ShowExClockWnd", "WndForeColor", "WndBackColor", "AlertForeColor", "AlertBackColor",
        "BlinkBackColor", "WndRect", "WndExRect", "BlinkShowMS", "BlinkHideMS", "FixedFont", "FixedWnd",
        "bgOpacity", "BlinkStyle", "fgOpacity", "OverTimePrefix", "BackgroundTransparent", "WndShowFont",
        "WndShape", "PageShowStyle", "PageInfoFont", "PageInfoWidth", "PageInfoHeight", "PageShowWhere",
        "EnablePageInfo", "PlayEndMusicSeconds", "EnabelManualCtrol", "cleanManualCtrol", "EnableManualStartStop",
        "StartStopKey", "EnablePauseToggle", "ToggleKey", "EnableReset", "ResetKey", "EnableIntoMenu", "NetIP",
        "NetPort", "UseVitualNet", "AutoRunWebServer", "AddinState", "LanguageSel", "PPTAppSel", "ShowIntroWnd",
        "HelpImprove"};
    return keys;
}

QStringList configFileKeys(const QString& text) { return topLevelKeys(text); }

void TestJsonContract::configKeysAndRoundTrip() {
    Config c;
    // One entry is enough to put a nested object into the text, whose indentation is checked
    // below.
    c.Timing_Files()->append(std::make_shared<TimingFilesCfg>());
    // The literal is split because the c of "ck" is a hex digit and would be read as part of the
    // preceding escape.
    c.Prompt2()->setMusicFile(QString::fromUtf8("/home/u/Gl\xC3\xBC" "ck.mp3"));
    c.setHelpImprove(false);
    const QString text = json().Serialize(c);
    QCOMPARE(configFileKeys(text), configKeysInOrder());
    QVERIFY(text.startsWith("{\n  \"Timing_Duration\": 480,\n"));
    // An entry of the list opens at four spaces and its fields stand at six, two for each level of
    // nesting.
    QVERIFY(text.contains("\n    {\n      \"IsSelected\": false,\n"));
    QVERIFY(text.contains("\"HelpImprove\": false\n}"));
    const auto back = readConfig(text.toUtf8());
    QVERIFY(back);
    QCOMPARE(json().Serialize(*back), text);
    // Equal texts would not reveal a letter already lost in the first writing, so the name is also
    // compared with the original object.
    QCOMPARE(back->Prompt2()->MusicFile(), c.Prompt2()->MusicFile());
}

// A file written by an earlier build with every setting away from its default: it reads
// without a change and is written back byte for byte.
void TestJsonContract::storedFileLoadsUnchanged() {
    // The source directory macro must expand to a string literal, since it is joined with the rest
    // of the path at compile time.
    QFile file(QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/settings/data/tqsettings-nondefault.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    const auto c = readConfig(stored);
    QVERIFY(c);
    // Comparing bytes makes indentation, line ends, key order and escapes part of the check, not
    // just the values.
    QCOMPARE(json().Serialize(*c).toUtf8(), stored);
    // Two settings swapped in both reading and writing would still give equal bytes, so a few
    // values are also checked through their accessors.
    QCOMPARE(c->Timing_Files()->count(), 2);
    QCOMPARE(c->BlinkHideMS(), 700);
    QCOMPARE(c->WndExRect()->X(), 1400);
    QCOMPARE(c->HelpImprove(), std::optional<bool>(true));
}

// Every setting of every record gets a value away from its default: it survives writing
// and reading, CopyTo carries it (HelpImprove excepted), and the stored file of an earlier
// build, read with the real stored names, gives every setting its non-default value.
void TestJsonContract::everySettingRoundTrips() {
    Config c;
    vary(c);
    Config withDefaultEntry;  // so that the list's first entry is compared with a new entry
    withDefaultEntry.Timing_Files()->append(std::make_shared<TimingFilesCfg>());
    // vary creates two list entries but only the first has a counterpart here. The paths of the
    // second read as (none) on this side and so count as changed without their values being
    // compared.
    const Flat defaults = flatten(withDefaultEntry);
    const Flat varied = flatten(c);
    // Only the end action set first was cleared again: the two are never true together.
    QStringList unchanged = pathsOf(varied);
    // Begins with every path and strikes out those that differ; whatever is left still has its
    // default value although vary tried to change it.
    for (const QString& k : differing(defaults, varied)) unchanged.removeAll(k);
    QCOMPARE(unchanged, (QStringList{".ExitPresentationWhenTimingUp"}));

    const auto back = readConfig(json().Serialize(c).toUtf8());
    // Compared with the values taken before writing, so a setting lost or altered on either the
    // way out or the way in is listed by its path.
    QCOMPARE(differing(flatten(*back), varied), QStringList());

    Config target;
    c.CopyTo(&target);
    // The exact list works in both directions: the test fails if CopyTo drops another setting and
    // also if it begins to carry HelpImprove.
    QCOMPARE(differing(flatten(target), varied), (QStringList{".HelpImprove"}));

    QFile file(QStringLiteral(TARNVEL_SOURCE_DIR "/tests/unit/settings/data/tqsettings-nondefault.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Flat stored = flatten(*readConfig(file.readAll()));
    unchanged = pathsOf(stored);
    // The same striking out as above, now for the values of the stored file; a stored name that
    // the reader did not recognise would leave its setting at the default and in this list.
    for (const QString& k : differing(defaults, stored)) unchanged.removeAll(k);
    // A saved file always holds AddinState false.
    QCOMPARE(unchanged, (QStringList{".AddinState", ".ExitPresentationWhenTimingUp"}));
}

void TestJsonContract::settersRunInTextOrder() {
    // The two opacities cannot both stay 0: setting one to 0 while the other is 0 raises the other
    // to 10. Here bgOpacity comes last, so it keeps 0 and fgOpacity becomes 10; the reversed text
    // below gives the mirror result. A reader that ran the setters in a fixed order would treat
    // both texts alike.
    auto c = readConfig(R"({"fgOpacity": 0, "bgOpacity": 0})");
    QCOMPARE(c->fgOpacity(), 10);
    QCOMPARE(c->bgOpacity(), 0);
    c = readConfig(R"({"bgOpacity": 0, "fgOpacity": 0})");
    QCOMPARE(c->bgOpacity(), 10);
    QCOMPARE(c->fgOpacity(), 0);
    // Setting the second end action to true clears the first, so the one later in the text wins.
    c = readConfig(R"({"ExitPresentationWhenTimingUp": true, "BlackScreenWhenTimingUp": true})");
    QVERIFY(!c->ExitPresentationWhenTimingUp());
    QVERIFY(c->BlackScreenWhenTimingUp());
    // A repeated key is no error: its setter runs once for each occurrence and the last value
    // stays.
    c = readConfig(R"({"NetPort": 1, "NetPort": 2})");
    QCOMPARE(c->NetPort(), 2);

    // Every value that differs from the default is raised while the text is read.
    QSignalSpy global(ConfigEvents::instance(), &ConfigEvents::GlobalConfigChanged);
    // 58717 is already NetPort's default, so setting it raises nothing and only NetIP is counted.
    // The returned object is not needed, because the signal arrives during the reading.
    readConfig(R"({"NetPort": 58717, "NetIP": "10.0.0.1"})");
    QCOMPARE(global.count(), 1);
    // The setting's name is the second argument of the signal, hence index 1.
    QCOMPARE(global.at(0).at(1).toString(), QStringLiteral("NetIP"));
}

void TestJsonContract::strictness_data() {
    QTest::addColumn<QByteArray>("text");
    // True means that reading the text must throw TQJsonException; false means only that a Config
    // must come back.
    QTest::addColumn<bool>("fails");
    QTest::newRow("number in a string") << QByteArray(R"({"NetPort": "58717"})") << true;
    // Refused although the value is whole: an integer setting takes no decimal point and, in the
    // next row, no exponent.
    QTest::newRow("number with fraction") << QByteArray(R"({"NetPort": 58717.0})") << true;
    QTest::newRow("exponent") << QByteArray(R"({"NetPort": 5e3})") << true;
    // The largest 32-bit int is 2147483647, so this is one too many; the row below is one under
    // the smallest.
    QTest::newRow("integer above range") << QByteArray(R"({"NetPort": 2147483648})") << true;
    QTest::newRow("integer below range") << QByteArray(R"({"NetPort": -2147483649})") << true;
    // Fits an int, so parsing accepts it although it is no usable port. What NetPort holds
    // afterwards is not checked here.
    QTest::newRow("integer at range end") << QByteArray(R"({"NetPort": -2147483648})") << false;
    // Plain numbers and flags refuse null, whereas texts, nested records, the list and the
    // optional HelpImprove accept it, as nullsAndMissingKeys shows.
    QTest::newRow("null integer") << QByteArray(R"({"NetPort": null})") << true;
    QTest::newRow("null flag") << QByteArray(R"({"FixedWnd": null})") << true;
    QTest::newRow("text for a flag") << QByteArray(R"({"FixedWnd": "true"})") << true;
    QTest::newRow("number for a text") << QByteArray(R"({"NetIP": 1})") << true;
    QTest::newRow("weight as name") << QByteArray(R"({"WndShowFont": {"FontWeight": "Bold"}})") << true;
    QTest::newRow("weight as number") << QByteArray(R"({"WndShowFont": {"FontWeight": 700}})") << false;
    // A fractional setting takes an integer literal, while an integer setting does not take
    // 58717.0.
    QTest::newRow("size as integer") << QByteArray(R"({"WndShowFont": {"FontSize": 20}})") << false;
    QTest::newRow("null font size") << QByteArray(R"({"WndShowFont": {"FontSize": null}})") << true;
    QTest::newRow("list of wrong kind") << QByteArray(R"({"Timing_Files": {}})") << true;
    QTest::newRow("record of wrong kind") << QByteArray(R"({"Prompt1": []})") << true;
    QTest::newRow("trailing comma") << QByteArray(R"({"NetPort": 1,})") << true;
    QTest::newRow("comment") << QByteArray("{\"NetPort\": 1 // port\n}") << true;
    QTest::newRow("NaN") << QByteArray(R"({"WndShowFont": {"FontSize": NaN}})") << true;
    QTest::newRow("trailing text") << QByteArray(R"({} {})") << true;
    QTest::newRow("not an object") << QByteArray(R"([1])") << true;
    // The byte C3 opens a two-byte UTF-8 sequence whose second byte must lie between 80 and BF; 28
    // does not.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"NetIP\": \"\xC3\x28\"}") << true;
    // Key names are matched with their case, so netport is as unknown as Foo, and the nested value
    // of Foo has to be skipped whole.
    QTest::newRow("unknown keys skipped") << QByteArray(R"({"Foo": [1, {"a": null}], "netport": 1})") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << false;
    // The outer object is one level and the 63 arrays make 64, the deepest nesting accepted; one
    // more array gives 65 and fails. The key x is unknown, so the limit holds inside skipped
    // values too.
    QTest::newRow("64 levels") << (QByteArray(R"({"x":)") + QByteArray(63, '[') + QByteArray(63, ']') + "}") << false;
    QTest::newRow("65 levels") << (QByteArray(R"({"x":)") + QByteArray(64, '[') + QByteArray(64, ']') + "}") << true;
}

void TestJsonContract::strictness() {
    QFETCH(QByteArray, text);
    QFETCH(bool, fails);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(TQJsonException, readConfig(text));
    } else {
        const auto c = readConfig(text);
        QVERIFY(c);
        // Applies to the row with unknown keys: NetPort must still hold its default, not the 1
        // given under the lower-case name.
        if (text.contains("netport")) QCOMPARE(c->NetPort(), 58717);
    }
}

void TestJsonContract::nullsAndMissingKeys() {
    // The text null is valid and yields a null pointer, not an exception, so callers have to tell
    // it from an object.
    QCOMPARE(readConfig("null"), nullptr);
    auto c = readConfig(R"({"HelpImprove": null, "EndMusicMusicFile": null,
        "Prompt1": null, "PageInfoFont": null, "WndRect": null, "Timing_Files": null})");
    QCOMPARE(c->HelpImprove(), std::nullopt);
    QVERIFY(c->EndMusicMusicFile().isNull());
    // A null record ends with the defaults that the Config gives it, which differ from those of a
    // record read from {} further down: AdvanceSeconds 300 against 180, FontSize 14 against 60,
    // Width 183 against 300.
    QCOMPARE(c->Prompt1()->AdvanceSeconds(), 300);
    QCOMPARE(c->PageInfoFont()->FontSize(), 14.0);
    QCOMPARE(c->WndRect()->Width(), 183);
    // A null list becomes an empty one, so the pointer can be used without a check.
    QVERIFY(c->Timing_Files());
    QVERIFY(c->Timing_Files()->isEmpty());

    // Records read from the text start from their own defaults, not the Config's.
    c = readConfig(R"({"HelpImprove": true, "Prompt1": {}, "PageInfoFont": {}, "WndRect": {"Height": 5},
        "Timing_Files": [null, {"FileTitle": "Talk.pptx", "Timing_Duration": 60}]})");
    QCOMPARE(c->HelpImprove(), std::optional<bool>(true));
    QCOMPARE(c->Prompt1()->AdvanceSeconds(), 180);
    QCOMPARE(c->PageInfoFont()->FontSize(), 60.0);
    QCOMPARE(c->WndRect()->Width(), 300);
    // The given height of 5 is below the minimum and is raised to 30, while the width left out of
    // the text takes the record's default.
    QCOMPARE(c->WndRect()->Height(), 30);
    // The null element is dropped, so the entry after it moves to index 0.
    QCOMPARE(c->Timing_Files()->count(), 1);
    // The entry is titled Talk.pptx and is found by the name without its ending; 60 is its own
    // duration, not the Config's 480.
    QCOMPARE(c->getTiming_Duration("Talk"), 60);
    // entries read from text are listened to
    QSignalSpy changed(c.get(), &Config::PropertyChanged);
    // The setter runs on the entry but the signal is expected from the Config, with the entry's
    // property name. A missing connection would give a count of 0 and a doubled one 2.
    c->Timing_Files()->at(0)->setbTiming_Down(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("bTiming_Down"));
}

void TestJsonContract::outputEscaping() {
    const CmdObj cmd("OpenAFile", QString::fromUtf8("/home/u/Vortr\xC3\xA4g <1> & 'x' + y.pptx"));
    const QString text = json().Serialize(cmd);
    // The comparison is exact down to the case of the hex digits: the letter outside ASCII is
    // written with lower-case digits, the characters <, > and + with upper-case ones.
    QCOMPARE(text, QStringLiteral("{\n  \"Cmd\": \"OpenAFile\",\n  \"DocPath\": "
                                  "\"/home/u/Vortr\\u00e4g \\u003C1\\u003E \\u0026 \\u0027x\\u0027 \\u002B y.pptx\"\n}"));
    QVERIFY(!text.contains(QChar(0xE4)));
    const auto back = json().DeserializeCmdObj(text.toUtf8());
    QVERIFY(back && back->Equals(cmd));
    const auto missing = json().DeserializeCmdObj(R"({"Cmd": "WhereThePlugin"})");
    // A key left out leaves the text null, which differs from an empty text.
    QVERIFY(missing->DocPath().isNull());

    // A number with an exponent and its "+" reads as any number (only strings are touched
    // when written); a font size that large is kept to the largest the clock draws.
    QCOMPARE(json().DeserializeFontData(R"({"FontSize": 1.5e+3})")->FontSize(), 1500.0);
    QCOMPARE(json().DeserializeFontData(R"({"FontSize": 1e+300})")->FontSize(), double(tv::kMaxClockFontSize));
}

void TestJsonContract::windowList() {
    // This is the largest unsigned 64-bit number; handles are read as signed, so their limit is
    // 9223372036854775807.
    const QByteArray text = R"([{"WndH":18446744073709551615}])";
    QVERIFY_THROWS_EXCEPTION(TQJsonException, json().DeserializeWndInfoList(text));
    const auto list = json().DeserializeWndInfoList(
        R"([{"WndH":4194311,"ParentWndH":0,"PID":77,"BundleID":"","Layer":3,"AppName":"soffice","AppPath":"/usr/lib/x",)"
        R"("DocPath":"/d/Talk.odp","WndTitle":"Presenting: Talk","WndTitleActual":"Talk","IsFullScreen":true,)"
        R"("WndRect":{"Left":-1440,"Top":0,"Right":0,"Bottom":900},"AddiInfos":""},{"WndH":1,"Layer":null},{"WndH":2}])");
    QVERIFY(list);
    QCOMPARE(list->size(), 3);
    const WndInfo& w = list->at(0);
    QCOMPARE(w.WndH, 4194311);
    QCOMPARE(w.Layer, std::optional<int>(3));
    // Negative coordinates must survive: from -1440 to 0 the window is 1440 wide.
    QCOMPARE(w.WndRect, (RECT{-1440, 0, 0, 900}));
    QVERIFY(w.IsFullScreen);
    QCOMPARE(w.WndTitleActual, QStringLiteral("Talk"));
    // A null Layer and, in the next element, a Layer left out both give an unset optional, which
    // stays distinct from a layer of 0.
    QCOMPARE(list->at(1).Layer, std::nullopt);
    QCOMPARE(list->at(2).Layer, std::nullopt);
    QVERIFY(list->at(2).WndTitle.isNull());
    QVERIFY(json().DeserializeWndInfoList("[]")->isEmpty());
    // The text null gives no list at all, whereas [] gives an empty one.
    QCOMPARE(json().DeserializeWndInfoList("null"), std::nullopt);
    QCOMPARE(json().DeserializeWndInfoList(json().Serialize(*list).toUtf8())->at(0).WndRect, w.WndRect);
    QVERIFY(w.Equals(list->at(0)));
}

void TestJsonContract::messagesAndTables() {
    const auto status = json().DeserializePPTStatus(
        R"({"DocPath":"Talk.key","IsPlaying":true,"CurrentPage":3,"TotalPage":9,"IsRunning":true,"ResultMessage":""})");
    QCOMPARE(status->CurrentPage, 3);
    QVERIFY(!status->IsEmpty());
    // An object without keys is accepted and counts as an empty status.
    QVERIFY(json().DeserializePPTStatus("{}")->IsEmpty());
    QVERIFY(json().DeserializePPTStatus(json().Serialize(*status).toUtf8())->Equals(*status));

    const auto slide = json().DeserializeSlideChange(
        R"({"Cmd":"SlideChange","CurrentApp":1,"CurrentPage":4,"TotalPage":12,"DocPath":"C:\\d\\T.pptx","cmd":"x"})");
    // The text also holds a lower-case cmd with the value x; it is skipped as unknown and does not
    // overwrite this one.
    QCOMPARE(slide->Cmd, QStringLiteral("SlideChange"));
    QCOMPARE(slide->CurrentApp, 1);
    QCOMPARE(slide->TotalPage, 12);
    // In the raw literal above, the doubled backslashes are JSON escapes, each pair read as a
    // single backslash.
    QCOMPARE(slide->DocPath, QStringLiteral("C:\\d\\T.pptx"));
    QVERIFY_THROWS_EXCEPTION(TQJsonException, json().DeserializeSlideChange(R"({"CurrentPage":"4"})"));
    QVERIFY(json().Serialize(*slide).startsWith("{\n  \"Cmd\": \"SlideChange\",\n  \"CurrentApp\": 1,"));

    const auto table = json().DeserializeDictionary(R"({"a":"1","b":null,"a":"2"})");
    QCOMPARE(table->value("a"), QStringLiteral("2"));
    // Looking up an absent key also gives a null text, so contains is needed to show that b was
    // stored with its null.
    QVERIFY(table->contains("b") && table->value("b").isNull());
    QVERIFY_THROWS_EXCEPTION(TQJsonException, json().DeserializeDictionary(R"({"a":1})"));

    TimingFilesList list;
    auto e = std::make_shared<TimingFilesCfg>();
    e->setFileTitle("Talk.pptx");
    list.append(e);
    const QString listText = json().Serialize(list);
    // As the outermost value the list has its entries at two spaces and their fields at four, one
    // level less than inside a Config.
    QVERIFY(listText.startsWith("[\n  {\n    \"IsSelected\": false,\n    \"FileTitle\": \"Talk.pptx\","));
    QCOMPARE(json().DeserializeTimingFiles(listText.toUtf8())->at(0)->FileTitle(), QStringLiteral("Talk.pptx"));
    QVERIFY(json().DeserializeTimingFiles("[]")->isEmpty());
    QCOMPARE(json().DeserializeTimingFiles("null"), nullptr);
}

// Each message type read from its written form and written again gives the same bytes:
// every key in its order, numbers at their range ends, null texts and escapes.
void TestJsonContract::messagesRoundTrip_data() {
    // Names the reader that messagesRoundTrip has to use. A name without a branch there leaves the
    // result empty, and the row fails.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    // Left and Right hold the smallest and the largest 32-bit int.
    const QString rect = QStringLiteral("{\n  \"Left\": -2147483648,\n  \"Top\": 0,\n  \"Right\": 2147483647,\n  \"Bottom\": 900\n}");
    // WndH is the largest signed 64-bit number. ParentWndH is -(2^53 + 1), which a double cannot
    // hold: a reader that went through double would give back a number ending in 992 instead of
    // 993.
    const QString window = QStringLiteral(
        "{\n  \"WndH\": 9223372036854775807,\n  \"ParentWndH\": -9007199254740993,\n  \"PID\": 77,\n"
        "  \"BundleID\": null,\n  \"Layer\": -3,\n  \"AppName\": \"soffice\",\n  \"AppPath\": \"/usr/lib/x\",\n"
        "  \"DocPath\": \"/d/D\\u00e9mo \\u003C1\\u003E.odp\",\n  \"WndTitle\": \"Presenting: Talk\",\n"
        "  \"WndTitleActual\": \"\",\n  \"IsFullScreen\": true,\n"
        "  \"WndRect\": {\n    \"Left\": -1440,\n    \"Top\": 0,\n    \"Right\": 0,\n    \"Bottom\": 900\n  },\n"
        "  \"AddiInfos\": \"a\\nb\"\n}");
    // The written form of an object that was given nothing: numbers 0, the flag false, texts and
    // Layer null, and the rectangle still written out in full.
    const QString bare = QStringLiteral(
        "{\n  \"WndH\": 0,\n  \"ParentWndH\": 0,\n  \"PID\": 0,\n  \"BundleID\": null,\n  \"Layer\": null,\n"
        "  \"AppName\": null,\n  \"AppPath\": null,\n  \"DocPath\": null,\n  \"WndTitle\": null,\n"
        "  \"WndTitleActual\": null,\n  \"IsFullScreen\": false,\n"
        "  \"WndRect\": {\n    \"Left\": 0,\n    \"Top\": 0,\n    \"Right\": 0,\n    \"Bottom\": 0\n  },\n"
        "  \"AddiInfos\": null\n}");
    // Moves an object one level deeper by adding two spaces after each line break; the first line
    // gets its indent from the caller. The escape inside AddiInfos is a backslash and an n, not a
    // real line break, so it is left alone. The copy is needed because replace changes the string
    // it is called on.
    auto indented = [](const QString& object) { return QString(object).replace(QLatin1String("\n"), QLatin1String("\n  ")); };
    QTest::newRow("RECT") << "RECT" << rect;
    QTest::newRow("WndInfo") << "WndInfo" << window;
    QTest::newRow("WndInfo, nothing given") << "WndInfo" << bare;
    QTest::newRow("ListWndInfo") << "ListWndInfo" << "[\n  " + indented(window) + ",\n  " + indented(bare) + "\n]";
    QTest::newRow("ListWndInfo, empty") << "ListWndInfo" << "[]";
    QTest::newRow("PPTStatus") << "PPTStatus"
                               << "{\n  \"DocPath\": \"Talk.key\",\n  \"IsPlaying\": true,\n  \"CurrentPage\": 3,\n"
                                  "  \"TotalPage\": 9,\n  \"IsRunning\": false,\n  \"ResultMessage\": null\n}";
    QTest::newRow("CmdObj") << "CmdObj" << "{\n  \"Cmd\": \"CloseAFile\",\n  \"DocPath\": \"/tmp/a \\u0026 b.pptx\"\n}";
    QTest::newRow("CmdObj, nothing given") << "CmdObj" << "{\n  \"Cmd\": null,\n  \"DocPath\": null\n}";
    QTest::newRow("CmdClass_SlideChange") << "CmdClass_SlideChange"
                                          << "{\n  \"Cmd\": \"SlideChange\",\n  \"CurrentApp\": 1,\n  \"CurrentPage\": -4,\n"
                                             "  \"TotalPage\": 12,\n  \"DocPath\": \"C:\\\\d\\\\T.pptx\"\n}";
}

void TestJsonContract::messagesRoundTrip() {
    QFETCH(QString, type);
    QFETCH(QString, text);
    const QByteArray utf8 = text.toUtf8();
    QString back;
    // value() throws if the reader returned an empty optional, so a missing result cannot pass for
    // an empty message.
    if (type == QLatin1String("RECT")) back = json().Serialize(json().DeserializeRECT(utf8).value());
    if (type == QLatin1String("WndInfo")) back = json().Serialize(json().DeserializeWndInfo(utf8).value());
    if (type == QLatin1String("ListWndInfo")) back = json().Serialize(json().DeserializeWndInfoList(utf8).value());
    if (type == QLatin1String("PPTStatus")) back = json().Serialize(json().DeserializePPTStatus(utf8).value());
    if (type == QLatin1String("CmdObj")) back = json().Serialize(json().DeserializeCmdObj(utf8).value());
    if (type == QLatin1String("CmdClass_SlideChange")) back = json().Serialize(json().DeserializeSlideChange(utf8).value());
    QCOMPARE(back, text);
}

// What the message readers accept and refuse: each key's value kind, unknown keys skipped,
// a key given twice set twice.
void TestJsonContract::messageStrictness_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fails");
    QTest::newRow("RECT text for a number") << "RECT" << QByteArray(R"({"Left": "1"})") << true;
    QTest::newRow("RECT null number") << "RECT" << QByteArray(R"({"Top": null})") << true;
    QTest::newRow("RECT above range") << "RECT" << QByteArray(R"({"Right": 2147483648})") << true;
    QTest::newRow("RECT fraction") << "RECT" << QByteArray(R"({"Bottom": 1.5})") << true;
    QTest::newRow("RECT not an object") << "RECT" << QByteArray(R"([])") << true;
    // The lower-case left is an unknown key, so its text value is skipped and not refused as a
    // wrong kind.
    QTest::newRow("RECT unknown and case") << "RECT" << QByteArray(R"({"left": "x", "Other": [1]})") << false;
    // One above the largest signed 64-bit number.
    QTest::newRow("WndInfo handle above range") << "WndInfo" << QByteArray(R"({"ParentWndH": 9223372036854775808})") << true;
    QTest::newRow("WndInfo layer as text") << "WndInfo" << QByteArray(R"({"Layer": "3"})") << true;
    QTest::newRow("WndInfo flag null") << "WndInfo" << QByteArray(R"({"IsFullScreen": null})") << true;
    QTest::newRow("WndInfo flag as number") << "WndInfo" << QByteArray(R"({"IsFullScreen": 1})") << true;
    QTest::newRow("WndInfo rect as list") << "WndInfo" << QByteArray(R"({"WndRect": []})") << true;
    // Refused here, unlike the WndRect of a Config, where null stands for the default rectangle.
    QTest::newRow("WndInfo rect null") << "WndInfo" << QByteArray(R"({"WndRect": null})") << true;
    QTest::newRow("WndInfo number for a text") << "WndInfo" << QByteArray(R"({"AppName": 5})") << true;
    QTest::newRow("WndInfo list of wrong kind") << "ListWndInfo" << QByteArray(R"({"WndH": 1})") << true;
    QTest::newRow("WndInfo list, null element") << "ListWndInfo" << QByteArray(R"([null, {"PID": 3}])") << false;
    QTest::newRow("PPTStatus flag as text") << "PPTStatus" << QByteArray(R"({"IsRunning": "true"})") << true;
    QTest::newRow("PPTStatus page null") << "PPTStatus" << QByteArray(R"({"TotalPage": null})") << true;
    QTest::newRow("CmdObj number for a text") << "CmdObj" << QByteArray(R"({"Cmd": 5})") << true;
    QTest::newRow("CmdObj twice") << "CmdObj" << QByteArray(R"({"Cmd": "a", "Cmd": "b", "cmd": "c"})") << false;
    QTest::newRow("SlideChange app as text") << "CmdClass_SlideChange" << QByteArray(R"({"CurrentApp": "1"})") << true;
}

void TestJsonContract::messageStrictness() {
    QFETCH(QString, type);
    QFETCH(QByteArray, text);
    QFETCH(bool, fails);
    // Gathers the choice of reader in one call that the exception check can take as its
    // expression. The results are dropped, since only throwing matters at this point. A type
    // without a branch reads nothing, so a new one has to be added here as well.
    const std::function<void()> read = [&] {
        if (type == QLatin1String("RECT")) json().DeserializeRECT(text);
        if (type == QLatin1String("WndInfo")) json().DeserializeWndInfo(text);
        if (type == QLatin1String("ListWndInfo")) json().DeserializeWndInfoList(text);
        if (type == QLatin1String("PPTStatus")) json().DeserializePPTStatus(text);
        if (type == QLatin1String("CmdObj")) json().DeserializeCmdObj(text);
        if (type == QLatin1String("CmdClass_SlideChange")) json().DeserializeSlideChange(text);
    };
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(TQJsonException, read());
    } else {
        read();
    }
    // Accepted texts are read a second time to check what they gave. Here the second Cmd replaced
    // the first, and the lower-case cmd after it was ignored.
    if (type == QLatin1String("CmdObj") && !fails) QCOMPARE(json().DeserializeCmdObj(text)->Cmd(), QStringLiteral("b"));
    // Only unknown keys were given, so all four sides must still be 0.
    if (type == QLatin1String("RECT") && !fails) QCOMPARE(json().DeserializeRECT(text).value(), RECT{});
    // The null element was dropped, which puts the window with PID 3 first.
    if (type == QLatin1String("ListWndInfo") && !fails) QCOMPARE(json().DeserializeWndInfoList(text)->at(0).PID, 3);
}
