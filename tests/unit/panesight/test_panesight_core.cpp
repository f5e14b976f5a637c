// Table tests of Panesight's portable core over a fake window source.
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <random>
#include <regex>

#include "FakeSource.h"
#include "ProcFiles.h"
#include "Text.h"
#include "WndList.h"

using namespace panesight;
using namespace pstest;

namespace {

// Equals the display and screen that addMainDisplay adds, so a window with this frame counts as
// covering the display (StandardFS). If the size in addMainDisplay changes, this must change with
// it, or the full-screen expectations below stop holding.
const Frame kFull{0, 0, 1440, 900};
const std::wstring kLo = L"org.libreoffice.script";
const std::wstring kWps = L"com.kingsoft.wpsoffice.mac";
// Differs from kWps in one way the tests rely on: the close-button probe is not applied to it.
// FakeSource answers true for a process without an entry in closeButtons, so a full-screen window
// with this id can keep its flag without any set-up.
const std::wstring kWpsGlobal = L"com.kingsoft.wpsoffice.mac.global";

QString q(const std::wstring& s) { return QString::fromStdWString(s); }

// The tests mainly use two modes. Mode 1 gives the effective list: windows are filtered and a
// pre-filter is handed to the source. Mode 3 gives the raw list: no pre-filter, filtered windows
// stay in, and the records carry extra notes on what was changed.
std::vector<NativeWndInfo> collect(FakeSource& src, int mode) {
    return collectWndInfos(src, mode);
}

// Returns a pointer into the caller's vector, so the list must be held in a local variable for as
// long as the result is used. Null means the window is not listed; the alpha test uses that to
// show a removal, while other tests dereference at once and so count on the window being there.
const NativeWndInfo* find(const std::vector<NativeWndInfo>& list, uint64_t id) {
    for (const auto& r : list)
        if (r.WndH == id)
            return &r;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is no test itself: it fills the table for the slot of the same name, which then runs once per
// row and reads its columns with QFETCH. The class has no fields, and a test builds its own source
// or records, so the tests do not depend on one another.
class TestPanesightCore : public QObject {
    Q_OBJECT
private slots:
    // --- JSON text ---------------------------------------------------------
    void emptyListIsBrackets() {
        // The fake's default snapshot is empty and its query succeeds, so this is a finished look
        // that found no windows. It must still answer with a text, unlike the failed look in the
        // next test.
        FakeSource src;
        QCOMPARE(QString::fromStdString(wndInfosText(src, 1).value()), QStringLiteral("[]"));
        QCOMPARE(src.kept.size(), size_t(1));
        // The fake stores the limit it was given in query(), which makes the two-second bound on
        // one look visible here.
        QCOMPARE(src.lastLimit, std::chrono::milliseconds(2000));
    }

    // A look that did not finish answers nothing, never "[]" (which would tell that the
    // windows have closed), and leaves no text to be answered again by later calls.
    void anUnfinishedLookAnswersNothing_data() {
        // Selects where the look breaks off: 0 in query(), before the snapshot is copied out, and
        // 1 later, when openDocuments() throws LookUnfinished for the window's process.
        QTest::addColumn<int>("how");
        QTest::newRow("the query failed or ran out of time") << 0;
        QTest::newRow("a process's documents cannot be read now") << 1;
    }
    void anUnfinishedLookAnswersNothing() {
        QFETCH(int, how);
        for (int mode : {1, 3}) {
            FakeSource src;
            src.fileNames = true;
            addMainDisplay(src.snapshot, 0);
            // A full-screen window with a PDF title is listed in both modes, so the missing answer
            // below can come only from the failure and not from a filter that dropped the window.
            src.snapshot.windows.push_back(window(1, 10, L"evince", L"deck.pdf", kFull));
            if (how == 0) src.queryOk = false;
            else src.unreadablePid = 10;
            // LookUnfinished has to be caught inside wndInfosText and turned into an empty
            // optional. An ordinary runtime_error takes another way and passes through to the
            // caller, as failingWindowFailsTheLook expects.
            QVERIFY(!wndInfosText(src, mode).has_value());
            QVERIFY(src.kept.empty());
        }
    }

    // Pins the exact bytes of a record: member names, their order, and no spaces between them. A
    // reordered or renamed member fails here even though the text would still be valid JSON.
    void oneRecordGoldenText() {
        NativeWndInfo r;
        // One that does not fit in 32 bits: 4294967296 + 7 must be written as 4294967303. Cut to
        // 32 bits it would come out as 7.
        r.WndH = 4294967296ull + 7;
        r.PID = -3;
        r.BundleID = L"org.libreoffice.script";
        r.Layer = -20;
        r.AppName = L"LibreOffice 7.4";
        r.AppPath = L"/usr/lib/libreoffice/program/soffice.bin";
        r.DocPath = L"/home/u/talk.odp";
        r.WndTitle = L"Presenting: talk";
        r.WndTitleActual = L"talk";
        r.IsFullScreen = true;
        // The members are edges, not a size: left -1440 and right 0 describe a display 1440 wide
        // that lies to the left of the origin. Negative edges must therefore keep their sign in
        // the text.
        r.Rect = WndRect{-1440, 0, 0, 900};
        r.AddiInfos = L"[Match] TopBar:0 (StandardFS); OnScreen";
        const std::string golden =
            R"([{"WndH":4294967303,"ParentWndH":0,"PID":-3,"BundleID":"org.libreoffice.script","Layer":-20,)"
            R"("AppName":"LibreOffice 7.4","AppPath":"/usr/lib/libreoffice/program/soffice.bin",)"
            R"("DocPath":"/home/u/talk.odp","WndTitle":"Presenting: talk","WndTitleActual":"talk",)"
            R"("IsFullScreen":true,"WndRect":{"Left":-1440,"Top":0,"Right":0,"Bottom":900},)"
            R"("AddiInfos":"[Match] TopBar:0 (StandardFS); OnScreen"}])";
        QCOMPARE(QString::fromStdString(writeWndInfos({r}, false)), QString::fromStdString(golden));
    }

    void listOrderAndBackToFront() {
        NativeWndInfo a, b, c;
        a.WndH = 1;
        b.WndH = 2;
        c.WndH = 3;
        // Reads the ids back through Qt's JSON parser, so a text that is not valid JSON gives an
        // empty document and an empty string, and the comparison fails instead of passing by
        // chance.
        auto ids = [](const std::string& text) {
            QStringList out;
            const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
            for (const auto& v : doc.array())
                out << QString::number(v.toObject()["WndH"].toInteger());
            return out.join(',');
        };
        QCOMPARE(ids(writeWndInfos({a, b, c}, false)), QStringLiteral("1,2,3"));
        // The flag turns round the order of writing alone; the records are given in the same order
        // as in the line above.
        QCOMPARE(ids(writeWndInfos({a, b, c}, true)), QStringLiteral("3,2,1"));
        const std::string two = writeWndInfos({a, b}, false);
        // Checks the raw text for the separator between records and the closing bracket, which the
        // parsed ids cannot show byte for byte.
        QVERIFY(two.find("},{") != std::string::npos);
        QVERIFY(two.ends_with("}]"));
    }

    void escapes_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("quote") << "a\"b" << "a\\\"b";
        QTest::newRow("backslash") << "a\\b" << "a\\\\b";
        QTest::newRow("tab lf cr") << "\t\n\r" << "\\t\\n\\r";
        QTest::newRow("U+0001") << QString(QChar(1)) << "\\u0001";
        // The upper end of the control range: 0x1f is the last code that JSON does not allow raw
        // inside a string, and 0x20 is the plain space.
        QTest::newRow("U+001f") << QString(QChar(0x1f)) << "\\u001f";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Präsentation 演示") << QString::fromUtf8("Präsentation 演示");
        QTest::newRow("emoji") << QString::fromUtf8("deck \xF0\x9F\x8E\x89") << QString::fromUtf8("deck \xF0\x9F\x8E\x89");
        QTest::newRow("empty") << "" << "";
    }
    void escapes() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(q(escapeString(in.toStdWString())), out);
    }

    void everyTextMemberIsEscaped() {
        // A quote or a control character in any member must not break the list.
        NativeWndInfo r;
        r.BundleID = L"we\"ird\\class";
        r.AppName = L"name\"";
        r.AppPath = L"/p\"";
        r.DocPath = L"/d\"";
        r.WndTitle = L"t\"\x01";
        r.WndTitleActual = L"a\"";
        r.AddiInfos = L"note\"\n";
        // The record is written twice and the second copy is read back below. If an unescaped
        // quote in the first copy ended a string early, the parser would report an error or the
        // second record would not be found where it is expected.
        const std::string text = writeWndInfos({r, r}, false);
        QJsonParseError err;
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        const auto o = doc.array().at(1).toObject();
        QCOMPARE(o["BundleID"].toString(), QStringLiteral("we\"ird\\class"));
        QCOMPARE(o["WndTitle"].toString(), QStringLiteral("t\"\x01"));
        QCOMPARE(o["AddiInfos"].toString(), QStringLiteral("note\"\n"));
    }

    void unconvertibleTitleGetsReplacementCharacter() {
        // A lone surrogate or a value beyond Unicode becomes U+FFFD in its field
        // only; the rest of the list is written as usual.
        NativeWndInfo bad, good;
        bad.WndH = 1;
        // Two bad values sit between good letters, so the test shows that one bad value becomes
        // one U+FFFD and the letters around it survive: x, D800, y, 110000 reads back as x,
        // U+FFFD, y, U+FFFD. The value 0x110000 fits because wchar_t has 32 bits on Linux and
        // macOS.
        bad.WndTitle = std::wstring(L"x") + wchar_t(0xD800) + L"y" + wchar_t(0x110000);
        good.WndH = 2;
        good.WndTitle = L"fine";
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(writeWndInfos({bad, good}, false)));
        QCOMPARE(doc.array().size(), 2);
        QCOMPARE(doc.array().at(0).toObject()["WndTitle"].toString(), QString::fromUtf8("x\xEF\xBF\xBDy\xEF\xBF\xBD"));
        QCOMPARE(doc.array().at(1).toObject()["WndTitle"].toString(), QStringLiteral("fine"));
    }

    void textConversions() {
        QCOMPARE(q(utf8ToWide("ok \xC3\xA4")), QString::fromUtf8("ok ä"));
        // The literal is split because a hex escape takes in as many hex digits as follow it:
        // written as one literal, the b would become part of the number after \x.
        QCOMPARE(q(utf8ToWide("a\xFF" "b")), QString::fromUtf8("a\xEF\xBF\xBD" "b"));
        QCOMPARE(q(utf8ToWide("a\xE6\x96")), QString::fromUtf8("a\xEF\xBF\xBD"));  // cut sequence
        QCOMPARE(q(utf8ToWide("\xED\xA0\x80")), QString::fromUtf8("\xEF\xBF\xBD")); // encoded surrogate
        // Four UTF-8 bytes become one element, so the core counts one wchar_t per code point and
        // uses no surrogate pairs in its wide strings.
        QCOMPARE(utf8ToWide("\xF0\x9F\x8E\x89").size(), size_t(1));
        // Holds a letter, a valid surrogate pair and a low surrogate without its partner. The pair
        // joins to 0x10000 + (0x3C << 10) + 0x389 = 0x1F389 and the lone half becomes U+FFFD, so
        // four units give three characters.
        const char16_t pair[] = {u'a', 0xD83C, 0xDF89, 0xDC00};
        const std::wstring w = utf16ToWide(pair, 4);
        QCOMPARE(w.size(), size_t(3));
        QCOMPARE(uint32_t(w[1]), 0x1F389u);
        QCOMPARE(uint32_t(w[2]), 0xFFFDu);
        // An empty search text is found in any string. Callers that pass a document name have to
        // treat the empty name as its own case, as emptyNameKeepsDocPath shows for the path list.
        QVERIFY(containsIgnoreCase(L"abc", L""));
        QVERIFY(containsIgnoreCase(L"ABC.PDF", L".pdf"));
        QVERIFY(!containsIgnoreCase(L"ab", L"abc"));
        QVERIFY(is_blank(L""));
        QVERIFY(is_blank(L" \t\r\n"));
        QVERIFY(!is_blank(L" x "));
    }

    void rectangleIsTruncatedTowardZero() {
        FakeSource src;
        // The far edges are summed first and truncated afterwards. The bottom is 10.7 + 600.6 =
        // 611.3, so 611; truncating both parts first would give 610. The right edge is -1440.5 +
        // 1000 = -440.5, which becomes -440, toward zero and not down to -441.
        src.snapshot.windows.push_back(window(1, 10, kLo, L"a", Frame{-1440.5, 10.7, 1000, 600.6}));
        src.snapshot.windows.push_back(window(2, 10, kLo, L"b", Frame{0, 0, 1440.9, 900.2}));
        const auto list = collect(src, 3);
        QCOMPARE(find(list, 1)->Rect.Left, -1440);
        QCOMPARE(find(list, 1)->Rect.Top, 10);
        QCOMPARE(find(list, 1)->Rect.Right, -440);
        QCOMPARE(find(list, 1)->Rect.Bottom, 611);
        QCOMPARE(find(list, 2)->Rect.Right, 1440);
        QCOMPARE(find(list, 2)->ParentWndH, 0ull);
    }

    // --- Full-screen test ---------------------------------------------------
    void fullScreenTest_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("withScreen");
        QTest::addColumn<QString>("note"); // empty: no match
        // The note carries the height of the top bar, which comes from the screen and not from the
        // window: 900 high with 875 free gives 25. StandardFS means the window covered the whole
        // display, VisibleFS that it filled the area under the bar.
        QTest::newRow("covers display") << 0.0 << 0.0 << 1440.0 << 900.0 << true << "[Match] TopBar:25 (StandardFS); ";
        QTest::newRow("below the top bar") << 0.0 << 25.0 << 1440.0 << 875.0 << true << "[Match] TopBar:25 (VisibleFS); ";
        // Together with the next row this fixes the tolerance in width: a difference of 1 still
        // matches and a difference of 2 does not.
        QTest::newRow("1 narrower") << 0.0 << 0.0 << 1439.0 << 900.0 << true << "[Match] TopBar:25 (StandardFS); ";
        QTest::newRow("2 narrower") << 0.0 << 0.0 << 1438.0 << 900.0 << true << "";
        QTest::newRow("x off by 2") << 2.0 << 0.0 << 1440.0 << 900.0 << true << "";
        QTest::newRow("half height") << 0.0 << 0.0 << 1440.0 << 450.0 << true << "";
        // Without screen data the height of the bar is unknown, so a range of heights is accepted.
        // In these rows y plus height is 900, so the window reaches the bottom edge; a gap at the
        // top of 22 to 35 passes, and 21 and 36 fail.
        QTest::newRow("fallback exact") << 0.0 << 0.0 << 1440.0 << 900.0 << false << "[FallbackMatch]; ";
        QTest::newRow("fallback band 30") << 0.0 << 30.0 << 1440.0 << 870.0 << false << "[FallbackMatch]; ";
        QTest::newRow("fallback band 22") << 0.0 << 22.0 << 1440.0 << 878.0 << false << "[FallbackMatch]; ";
        QTest::newRow("fallback band 35") << 0.0 << 35.0 << 1440.0 << 865.0 << false << "[FallbackMatch]; ";
        QTest::newRow("fallback 36 off") << 0.0 << 36.0 << 1440.0 << 864.0 << false << "";
        QTest::newRow("fallback 21 off") << 0.0 << 21.0 << 1440.0 << 879.0 << false << "";
    }
    void fullScreenTest() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, withScreen);
        QFETCH(QString, note);
        SourceSnapshot s;
        addMainDisplay(s);
        // Removing the screens while keeping the display is what leads matchesDisplay into its
        // fallback.
        if (!withScreen)
            s.screens.clear();
        std::wstring notes;
        const bool matched = matchesDisplay(Frame{x, y, w, h}, s.displays, s.screens, notes);
        // An empty note in the table stands for no match, so one column decides both checks. A
        // failed match must also leave the notes untouched, since the string is compared as a
        // whole.
        QCOMPARE(matched, !note.isEmpty());
        QCOMPARE(q(notes), note);
    }

    void secondDisplayAndScreenPairing() {
        // The screen is paired with its display by x and width.
        SourceSnapshot s;
        addMainDisplay(s, 0);
        s.displays.push_back(SourceDisplay{Frame{1440, 0, 1920, 1080}});
        // The y values cannot serve for the pairing: the display has its top at 0 while the screen
        // has -1080, as screens are measured in another direction. With x 1440 and width 1920 the
        // two are paired, and the bar is 1080 - 1040 = 40, which is where the window below starts.
        s.screens.push_back(SourceScreen{Frame{1440, -1080, 1920, 1080}, Frame{1440, -1080, 1920, 1040}});
        std::wstring notes;
        QVERIFY(matchesDisplay(Frame{1440, 40, 1920, 1040}, s.displays, s.screens, notes));
        QCOMPARE(q(notes), QStringLiteral("[Match] TopBar:40 (VisibleFS); "));
    }

    void fullScreenFlagAndWpsCloseButton_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<int>("wmState"); // -1 none, 0 not full screen, 1 full screen
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<QString>("noteTail");
        QTest::newRow("plain") << "org.libreoffice.script" << true << -1 << true << "(StandardFS); OnScreen";
        // The window covers the display, yet the close button takes the flag away again. The plain
        // row above also has a button and keeps its flag, so the probe depends on the program's
        // id.
        QTest::newRow("WPS with close button") << "com.kingsoft.wpsoffice.mac" << true << -1 << false << "[hasCloseButton]; OnScreen";
        QTest::newRow("WPS without") << "com.kingsoft.wpsoffice.mac" << false << -1 << true << "(StandardFS); OnScreen";
        QTest::newRow("WPS global not probed") << "com.kingsoft.wpsoffice.mac.global" << true << -1 << true << "(StandardFS); OnScreen";
        QTest::newRow("manager says full screen") << "org.libreoffice.script" << true << 1 << true << "(StandardFS); OnScreen";
        // The window manager's word goes before the geometry: the frame matches the display, but a
        // stated "not full screen" clears the flag. In the rows with -1 nothing is stated and the
        // geometry decides.
        QTest::newRow("manager says not") << "org.libreoffice.script" << true << 0 << false << "[NoWMFullScreen]; OnScreen";
    }
    void fullScreenFlagAndWpsCloseButton() {
        QFETCH(QString, appId);
        QFETCH(bool, closeButton);
        QFETCH(int, wmState);
        QFETCH(bool, fullScreen);
        QFETCH(QString, noteTail);
        FakeSource src;
        addMainDisplay(src.snapshot);
        auto w = window(1, 700, appId.toStdWString(), L"WPS Presentation Slide Show - [Plan.pptx]", kFull);
        // The slide-show title must suit the program. With the WPS title this id would match none
        // of the title forms, and the title pass would clear the flag for a reason this test is
        // not about.
        if (appId == "org.libreoffice.script")
            w.title = L"Presenting: talk";
        // The field stays unset for -1, which differs from false: unset means the manager said
        // nothing.
        if (wmState >= 0)
            w.wmFullScreen = wmState == 1;
        src.snapshot.windows.push_back(w);
        src.closeButtons[700] = closeButton;
        const auto list = collect(src, 3);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].IsFullScreen, fullScreen);
        QVERIFY2(q(list[0].AddiInfos).contains(noteTail), qPrintable(q(list[0].AddiInfos)));
    }

    // --- Mode-1 filters ------------------------------------------------------
    void effectiveListFilters_data() {
        QTest::addColumn<int>("layer");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("inMode1");
        QTest::addColumn<bool>("inMode3");
        const QString lo = "org.libreoffice.script";
        QTest::newRow("layer 0") << 0 << lo << "Presenting: a" << 800.0 << 600.0 << false << true << true << true;
        QTest::newRow("layer 500") << 500 << lo << "Presenting: a" << 800.0 << 600.0 << false << true << true << true;
        QTest::newRow("layer 501") << 501 << lo << "Presenting: a" << 800.0 << 600.0 << false << true << false << true;
        QTest::newRow("layer -1") << -1 << lo << "Presenting: a" << 800.0 << 600.0 << false << true << false << true;
        // A window without an owner is the one case here that is dropped in mode 3 as well.
        QTest::newRow("no owner") << 0 << lo << "Presenting: a" << 800.0 << 600.0 << false << false << false << false;
        QTest::newRow("own clock") << 0 << lo << "Tarnvel" << 800.0 << 600.0 << false << true << false << true;
        QTest::newRow("50 wide") << 0 << lo << "Presenting: a" << 50.0 << 600.0 << false << true << false << true;
        QTest::newRow("50 high") << 0 << lo << "Presenting: a" << 600.0 << 50.0 << false << true << false << true;
        QTest::newRow("51 by 51") << 0 << lo << "Presenting: a" << 51.0 << 51.0 << false << true << true << true;
        QTest::newRow("unknown titled") << 0 << "xterm" << "notes.txt" << 800.0 << 600.0 << false << true << false << true;
        QTest::newRow("unknown PDF") << 0 << "xterm" << "deck.PDF - viewer" << 800.0 << 600.0 << false << true << true << true;
        // An untitled window of this program is worth keeping because its slide show has no title
        // of its own, but only at full screen. The next row has a title of one space, which counts
        // as untitled, and a smaller frame, so it is left out.
        QTest::newRow("WPS untitled full") << 0 << "com.kingsoft.wpsoffice.mac.global" << "" << 1440.0 << 900.0 << true << true << true << true;
        QTest::newRow("WPS untitled window") << 0 << "com.kingsoft.wpsoffice.mac.global" << " " << 800.0 << 600.0 << false << true << false << true;
        QTest::newRow("known untitled") << 0 << lo << "" << 1440.0 << 900.0 << true << true << false << true;
    }
    void effectiveListFilters() {
        QFETCH(int, layer);
        QFETCH(QString, appId);
        QFETCH(QString, title);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, full);
        QFETCH(bool, owner);
        QFETCH(bool, inMode1);
        QFETCH(bool, inMode3);
        FakeSource src;
        addMainDisplay(src.snapshot);
        auto win = window(5, 50, appId.toStdWString(), title.toStdWString(), full ? kFull : Frame{100, 100, w, h});
        win.layer = layer;
        win.hasOwner = owner;
        src.snapshot.windows.push_back(win);
        // The mode-1 look must come directly before the pre-filter checks. The fake clears
        // preFiltered and sets hadPreFilter anew in each successful query, so after the mode-3
        // call further down they describe that call instead.
        QCOMPARE(collect(src, 1).size(), size_t(inMode1 ? 1 : 0));
        // The pre-filter never rejects a window the effective list holds.
        QVERIFY(src.hadPreFilter);
        // The check runs in one direction. The pre-filter may let through windows that are
        // filtered out later, but a listed window it had refused could reach a real source's
        // result without its frame and state.
        if (inMode1)
            QCOMPARE(src.preFiltered.count(5), size_t(1));
        QCOMPARE(collect(src, 3).size(), size_t(inMode3 ? 1 : 0));
        QVERIFY(!src.hadPreFilter);
    }

    void lookupsOnlyForKeptWindows() {
        FakeSource src;
        src.snapshot.windows.push_back(window(1, 10, L"xterm", L"shell"));
        src.snapshot.windows.push_back(window(2, 20, kLo, L"talk.odp - LibreOffice Impress"));
        src.snapshot.windows.push_back(window(3, 20, kLo, L"Presenting: talk"));
        src.paths[20] = L"/usr/lib/libreoffice/program/soffice.bin";
        collect(src, 1);
        // Uses count() because operator[] would add the entry. The fake creates an entry on the
        // first path look-up of a process, so a count of 0 shows that the xterm window was dropped
        // before its process was examined.
        QCOMPARE(src.lookups.count(10), size_t(0));
        QCOMPARE(src.lookups[20], 1); // once per process and call
    }

    // A window that cannot be examined fails the whole look: a list without it would
    // report it closed. The call then answers nothing (getWndInfos: no text).
    void failingWindowFailsTheLook() {
        FakeSource src;
        src.snapshot.windows.push_back(window(1, 10, kLo, L"Presenting: a"));
        // The window that fails stands between two good ones, so skipping it would give a
        // plausible list of two. All three would be listed in mode 1, which is why the look-up for
        // this process is reached.
        src.snapshot.windows.push_back(window(2, 666, kLo, L"Presenting: b"));
        src.snapshot.windows.push_back(window(3, 30, kLo, L"Presenting: c"));
        src.throwingPid = 666;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, collect(src, 1));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)wndInfosText(src, 3));
        QVERIFY(src.kept.empty());
    }

    // --- Alpha and order -----------------------------------------------------
    void alpha() {
        FakeSource src;
        auto faint = window(1, 10, kLo, L"Presenting: a");
        // Low enough to count as invisible: mode 1 removes the window, while mode 3 keeps it and
        // writes the value with six decimals and the word Removed.
        faint.alpha = 0.009f;
        auto solid = window(2, 10, kLo, L"Presenting: b");
        auto unknown = window(3, 10, kLo, L"Presenting: c");
        // An unknown alpha is not treated as zero. The window stays in the mode-1 list, and its
        // mode-3 note ends without an alpha value.
        unknown.alpha.reset();
        src.snapshot.windows = {faint, solid, unknown};
        auto l1 = collect(src, 1);
        QCOMPARE(l1.size(), size_t(2));
        QVERIFY(!find(l1, 1));
        auto l3 = collect(src, 3);
        QCOMPARE(l3.size(), size_t(3));
        QVERIFY(q(find(l3, 1)->AddiInfos).endsWith("OnScreen(Alpha:0.009000,Removed)"));
        QVERIFY(q(find(l3, 2)->AddiInfos).endsWith("OnScreen(Alpha:1.000000)"));
        QVERIFY(q(find(l3, 3)->AddiInfos).endsWith("OnScreen"));
        // Other modes: no alpha notes, nothing removed.
        auto l7 = collect(src, 7);
        QCOMPARE(l7.size(), size_t(3));
        QVERIFY(!q(find(l7, 1)->AddiInfos).contains("Alpha"));
    }

    void order() {
        FakeSource src;
        auto a = window(1, 10, kLo, L"a");
        a.zIndex = 2;
        auto b = window(2, 10, kLo, L"b");
        b.zIndex = 0;
        auto off1 = window(3, 10, kLo, L"c");
        off1.zIndex.reset();
        off1.onScreen = false;
        off1.layer = 3;
        auto off2 = window(4, 10, kLo, L"d");
        off2.zIndex.reset();
        off2.onScreen = false;
        off2.layer = 0;
        auto c = window(5, 10, kLo, L"e");
        c.zIndex = 1;
        // The source delivers them mixed on purpose. On-screen windows come first by rising
        // zIndex: 2 (0), 5 (1), 1 (2). Those without a zIndex follow by rising layer: 4 (layer 0),
        // then 3 (layer 3).
        src.snapshot.windows = {off1, a, off2, b, c};
        const auto list = collect(src, 3);
        QStringList ids;
        for (const auto& r : list)
            ids << QString::number(r.WndH);
        QCOMPARE(ids.join(','), QStringLiteral("2,5,1,4,3"));
        QVERIFY(q(list[4].AddiInfos).contains("OffScreen/Space"));
    }

    // --- Titles ---------------------------------------------------------------
    void titles_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keepsFullScreen");
        QTest::newRow("PowerPoint") << "com.microsoft.Powerpoint" << "PowerPoint Slide Show - [Quarterly review.pptx]" << "Quarterly review.pptx" << true;
        // The title has two " - " separators, and the name is taken from the last one that opens a
        // bracket: "Deck" is passed over and "a" is the result.
        QTest::newRow("last bracket") << "com.microsoft.Powerpoint" << "PowerPoint Slide Show - Deck - [a]" << "a" << true;
        QTest::newRow("WPS") << "com.kingsoft.wpsoffice.mac.global" << "WPS Presentation Slide Show - [Plan.pptx]" << "Plan.pptx" << true;
        QTest::newRow("Presenting") << "com.google.Chrome" << "Presenting: Roadmap" << "Roadmap" << true;
        QTest::newRow("LibreOffice") << "org.libreoffice.script" << "Presenting: talk" << "talk" << true;
        // The part before " - Google " gives the name, but this form also fits an ordinary tab in
        // a browser window, so it does not count as a show and the flag is cleared.
        QTest::newRow("browser tab") << "com.google.Chrome" << "Roadmap - Google Slides - Google Chrome" << "Roadmap" << false;
        QTest::newRow("no pattern") << "org.libreoffice.script" << "talk.odp - LibreOffice Impress" << "talk.odp - LibreOffice Impress" << false;
        QTest::newRow("pdf title") << "com.google.Chrome" << "Slides.PDF" << "Slides.PDF" << true;
        QTest::newRow("Keynote") << "com.apple.iWork.Keynote" << "Anything at all" << "Anything at all" << true;
        QTest::newRow("case sensitive") << "com.google.Chrome" << "presenting: x" << "presenting: x" << false;
        QTest::newRow("unknown program") << "xterm" << "Presenting: x" << "Presenting: x" << true;
    }
    void titles() {
        QFETCH(QString, appId);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(bool, keepsFullScreen);
        FakeSource src;
        addMainDisplay(src.snapshot);
        src.snapshot.windows.push_back(window(1, 10, appId.toStdWString(), title.toStdWString(), kFull));
        const auto list = collect(src, 3);
        QCOMPARE(q(list.at(0).WndTitleActual), name);
        QCOMPARE(list.at(0).IsFullScreen, keepsFullScreen);
        // The note must be present exactly when the flag was taken away, so a cleared flag can be
        // explained from the mode-3 output.
        QCOMPARE(q(list.at(0).AddiInfos).contains(QString::fromUtf8("(未匹配BundleID，取消全屏标志)")), !keepsFullScreen);
        // The mode-3 note is not written in mode 1.
        if (!keepsFullScreen && list.at(0).BundleID != L"xterm") {
            const auto l1 = collect(src, 1);
            QVERIFY(!q(l1.at(0).AddiInfos).contains(QString::fromUtf8("未匹配")));
        }
    }

    void pdfShortcutIsDecidedPerRecord() {
        // The last window the system delivers has a PDF title; the slide show
        // before it still gets its document name and narrowed path.
        FakeSource src;
        addMainDisplay(src.snapshot);
        auto show = window(1, 10, kLo, L"Presenting: talk", kFull);
        auto pdf = window(2, 20, L"evince", L"handout.pdf", Frame{0, 0, 800, 600});
        src.snapshot.windows = {show, pdf};
        // Two documents are open in the process, and the name from the title picks one. "talk"
        // occurs in the file name talk.odp but not in notes.odt, so the path list shrinks to the
        // second entry; the PDF window's list shrinks by its own title in the same way.
        src.docs[10] = L"/home/u/notes.odt;/home/u/talk.odp";
        src.docs[20] = L"/home/u/a.pdf;/home/u/handout.pdf";
        const auto list = collect(src, 1);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(q(find(list, 1)->WndTitleActual), QStringLiteral("talk"));
        QCOMPARE(q(find(list, 1)->DocPath), QStringLiteral("/home/u/talk.odp"));
        QVERIFY(find(list, 1)->IsFullScreen);
        QCOMPARE(q(find(list, 2)->WndTitleActual), QStringLiteral("handout.pdf"));
        QCOMPARE(q(find(list, 2)->DocPath), QStringLiteral("/home/u/handout.pdf"));
    }

    // The title forms are read by linear scans; they must answer what the
    // ECMAScript patterns they replace answer, line terminators included.
    void titleFormsAgreeWithTheirPatterns() {
        // The patterns serve as the reference for the scans. In ECMAScript the dot does not match
        // line feed, carriage return, U+2028 or U+2029, so a name cannot run across one of these.
        const std::wregex primary[] = {std::wregex(LR"(^PowerPoint .*- \[(.*?)\]$)"),
                                       std::wregex(LR"(^WPS .*- \[(.*?)\]$)"),
                                       std::wregex(LR"(^Presenting: (.*?)$)")};
        // Has no anchor, so a match may begin in the middle of the title. In "a\nb - Google c" the
        // dot cannot cross the line feed, the search starts again after it, and the name is "b"
        // and not the text from the start.
        const std::wregex fallback(LR"((.*?) - Google .+)");
        // Expected document name and full-screen flag of a full-screen browser window.
        auto expected = [&](const std::wstring& title) {
            std::wsmatch m;
            for (const auto& re : primary)
                if (std::regex_search(title, m, re))
                    return std::pair(m[1].str(), true);
            if (std::regex_search(title, m, fallback))
                return std::pair(m[1].str(), false);
            return std::pair(title, false);
        };
        auto actual = [](const std::wstring& title) {
            std::vector<NativeWndInfo> list(1);
            list[0].BundleID = L"com.google.Chrome";
            list[0].WndTitle = title;
            // Set beforehand because the title pass can be seen here only by what it clears;
            // starting from false would hide a difference between scan and pattern. The pass works
            // on the record in place.
            list[0].IsFullScreen = true;
            runTitlePass(list, 1);
            return std::pair(list[0].WndTitleActual, list[0].IsFullScreen);
        };
        std::vector<std::wstring> titles = {
            L"PowerPoint - []", L"PowerPoint- [a]", L"PowerPoint x - [a] - [b]", L"PowerPoint x - [a]\n",
            L"PowerPoint \r- [a]", L"WPS - [a]]", L"WPS x - [", L"Presenting: ", L"Presenting: a\u2028b",
            L"x\nPresenting: a", L"Presenting: a\0b", L" - Google x", L"a - Google ", L"a - Google \nb",
            L"a\nb - Google c", L"a - Google \rb - Google c", L"a - Google - Google x", L"a\u2029 - Google x",
        };
        // Random titles built from the pieces the forms look for.
        const wchar_t* pieces[] = {L"PowerPoint ", L"WPS ", L"Presenting: ", L"- [", L"]", L"[", L" - Google ",
                                   L" - ", L"Google", L"a", L" ", L"-", L"\n", L"\r", L"\u2028", L"\u2029", L"x"};
        // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
        // failing title comes up again in each run. The remainder is used instead of a standard
        // distribution, whose results may differ between libraries.
        std::mt19937 rng(1703);
        for (int i = 0; i < 4000; ++i) {
            std::wstring t;
            // Takes 0 to 8 pieces, so the empty title is tested too.
            const int n = int(rng() % 9);
            for (int k = 0; k < n; ++k)
                t += pieces[rng() % std::size(pieces)];
            titles.push_back(t);
        }
        for (const auto& t : titles) {
            const auto want = expected(t);
            const auto got = actual(t);
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("title \"%1\": got \"%2\"/%3, patterns give \"%4\"/%5")
                                     .arg(q(t), q(got.first)).arg(got.second).arg(q(want.first)).arg(want.second)));
        }
    }

    // A long title costs time in proportion to its length: a backtracking
    // matcher overflowed the stack on this one (and took seconds for 4 KB).
    void longTitlesAreRead() {
        const std::wstring body(200000, L'a');
        FakeSource src;
        addMainDisplay(src.snapshot);
        src.snapshot.windows = {window(1, 10, kLo, L"Presenting: " + body, kFull),
                                window(2, 11, L"com.google.Chrome", body + L" - Google", kFull),
                                window(3, 12, kWpsGlobal, L"WPS " + body + L" - [Plan.pptx]", kFull)};
        const auto list = collect(src, 1);
        QCOMPARE(list.size(), size_t(3));
        QVERIFY(find(list, 1)->WndTitleActual == body && find(list, 1)->IsFullScreen);
        QVERIFY(find(list, 2)->WndTitleActual == body + L" - Google" && !find(list, 2)->IsFullScreen);
        QCOMPARE(q(find(list, 3)->WndTitleActual), QStringLiteral("Plan.pptx"));
    }

    // Linux: the document name is the file name, without the viewer's
    // decorations and folders (titles as the programs write them).
    void linuxFileNames_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<QString>("docs");
        QTest::addColumn<QString>("name");   // in mode 3
        QTest::addColumn<bool>("listed");    // in mode 1
        const QString one = "/home/u/talks/review.pdf";
        QTest::newRow("evince") << "evince" << "Evince" << "deck.pdf" << true << "" << "deck.pdf" << true;
        // The viewer puts the PDF's own title behind the file name. The name ends after the file
        // extension, so dashes before it stay and dashes after it go, as the next row shows with
        // both.
        QTest::newRow("evince, titled PDF") << "evince" << "Evince" << "review.pdf \u2014 Quarterly Review" << true << one << "review.pdf" << true;
        QTest::newRow("evince, dashes in both") << "evince" << "Evince" << "Q3 \u2014 x - y.pdf \u2014 A \u2014 B" << true << "" << "Q3 \u2014 x - y.pdf" << true;
        QTest::newRow("okular show") << "okular" << "okular" << "deck.pdf \u2013 Presentation \u2014 Okular" << true << "" << "deck.pdf" << true;
        QTest::newRow("okular window") << "okular" << "okular" << "deck.pdf  \u2014 Okular" << false << "" << "deck.pdf" << true;
        // The title names no file here, so the name is taken from the process's open documents.
        // That works while there is just one to choose: the log in the next row is not counted,
        // but with two PDFs or none the title text stays and the window is not listed.
        QTest::newRow("okular show, titled PDF") << "okular" << "okular" << "Quarterly Review \u2013 Presentation \u2014 Okular" << true << one << "review.pdf" << true;
        QTest::newRow("okular show, a log also open") << "okular" << "okular" << "Quarterly Review \u2013 Presentation \u2014 Okular" << true << "/h/run.log.tmp;" + one << "review.pdf" << true;
        QTest::newRow("okular show, two documents") << "okular" << "okular" << "Quarterly Review \u2013 Presentation \u2014 Okular" << true << "/h/a.pdf;/h/b.pdf" << "Quarterly Review" << false;
        QTest::newRow("okular show, no document") << "okular" << "okular" << "Quarterly Review \u2013 Presentation \u2014 Okular" << true << "" << "Quarterly Review" << false;
        // The same title as in the show, but in an ordinary window the single open document is not
        // used in its place.
        QTest::newRow("okular window, titled PDF") << "okular" << "okular" << "Quarterly Review  \u2014 Okular" << false << one << "Quarterly Review" << false;
        QTest::newRow("qpdfview show, untitled") << "qpdfview" << "qpdfview" << "" << true << one << "review.pdf" << true;
        // The list of documents is joined with ";", which may also occur in a file name. The path
        // must stay whole, or the name "a;b.pdf" would find no entry and DocPath would be lost.
        QTest::newRow("evince, \";\" in the file name") << "evince" << "Evince" << "a;b.pdf" << true << "/home/u/a;b.pdf;/home/u/notes.txt" << "a;b.pdf" << true;
        QTest::newRow("qpdfview show, \";\" in the file name, untitled") << "qpdfview" << "qpdfview" << "" << true << "/h/x; y;z.pdf;/h/w.txt" << "x; y;z.pdf" << true;
        // "deck" is the single open document's name without its extension, so the full file name
        // is put in. With deck2.pdf open as well, two rows further down, the name stays "deck".
        QTest::newRow("qpdfview show, the document's stem") << "qpdfview" << "qpdfview" << "deck - qpdfview" << true << "/home/u/deck.pdf" << "deck.pdf" << true;
        QTest::newRow("qpdfview window, the document's stem") << "qpdfview" << "qpdfview" << "deck - qpdfview" << false << "/home/u/deck.pdf" << "deck.pdf" << false;
        QTest::newRow("qpdfview show, stem of one of two") << "qpdfview" << "qpdfview" << "deck - qpdfview" << true << "/h/deck.pdf;/h/deck2.pdf" << "deck" << false;
        QTest::newRow("zathura") << "org.pwmt.zathura" << "Zathura" << "/home/u/talks/deck.pdf" << true << "" << "deck.pdf" << true;
        QTest::newRow("xpdf") << "xpdf" << "Xpdf" << "Xpdf: /home/u/deck.pdf" << true << "" << "deck.pdf" << true;
        QTest::newRow("mupdf") << "mupdf" << "MuPDF" << "deck.pdf - 1/2 (100 dpi)" << true << "" << "deck.pdf" << true;
        QTest::newRow("mupdf, name with a dash") << "mupdf" << "MuPDF" << "Q3 - results.pdf - 12/40 (72 dpi)" << true << "" << "Q3 - results.pdf" << true;
        // The page decoration is cut off only when it has the form with numbers. Here the part
        // after the last dash is not one, so the title stays whole.
        QTest::newRow("mupdf, no page") << "mupdf" << "MuPDF" << "a - b.pdf - (x dpi)" << true << "" << "a - b.pdf - (x dpi)" << true;
        QTest::newRow("LibreOffice window") << "org.libreoffice.script" << "LibreOffice" << "talk.odp - LibreOffice Impress" << false << "" << "talk.odp" << true;
        QTest::newRow("LibreOffice, name with a dash") << "org.libreoffice.script" << "LibreOffice" << "Q3 - talk.odp - LibreOffice Impress" << false << "" << "Q3 - talk.odp" << true;
        QTest::newRow("LibreOffice show") << "org.libreoffice.script" << "LibreOffice" << "Presenting: talk" << true << "" << "talk" << true;
        QTest::newRow("Chromium") << "com.google.Chrome" << "Chromium" << "deck.pdf - Chromium" << true << "" << "deck.pdf" << true;
        QTest::newRow("Chrome") << "com.google.Chrome" << "Google-chrome" << "deck.pdf - Google Chrome" << false << "" << "deck.pdf" << true;
        QTest::newRow("Google page") << "com.google.Chrome" << "Chromium" << "Roadmap - Google Slides - Chromium" << false << "" << "Roadmap" << true;
        // The page decoration belongs to one viewer, so another program's title with the same
        // ending is left alone. Folders in front of a document name are removed for other programs
        // too, as the next row shows.
        QTest::newRow("other program") << "gvim" << "Gvim" << "deck.pdf - 1/2 (100 dpi)" << false << "" << "deck.pdf - 1/2 (100 dpi)" << true;
        QTest::newRow("other program, path") << "gvim" << "Gvim" << "/home/u/deck.pdf" << false << "" << "deck.pdf" << true;
        QTest::newRow("not a document") << "xterm" << "XTerm" << "/home/u" << false << "" << "/home/u" << false;
    }
    void linuxFileNames() {
        QFETCH(QString, appId);
        QFETCH(QString, appName);
        QFETCH(QString, title);
        QFETCH(bool, fullScreen);
        QFETCH(QString, docs);
        QFETCH(QString, name);
        QFETCH(bool, listed);
        FakeSource src;
        src.fileNames = true;
        addMainDisplay(src.snapshot);
        SourceWindow w = window(1, 10, appId.toStdWString(), title.toStdWString(), fullScreen ? kFull : Frame{100, 100, 800, 600});
        w.appName = appName.toStdWString();
        src.snapshot.windows = {w};
        src.docs[10] = docs.toStdWString();
        // Mode 3 is looked at first because it also lists the windows that mode 1 drops, so the
        // name can be checked for the rows with listed set to false.
        const auto raw = collect(src, 3);
        QCOMPARE(q(raw.at(0).WndTitleActual), name);
        const auto list = collect(src, 1);
        QCOMPARE(list.size(), size_t(listed ? 1 : 0));
        if (listed) {
            QCOMPARE(q(list.at(0).WndTitleActual), name);
            // The path list is narrowed with the resolved name and not with the raw title. For a
            // show titled "Quarterly Review" the path is found only because the name has already
            // become review.pdf.
            if (!docs.isEmpty())
                QVERIFY(q(list.at(0).DocPath).endsWith("/" + name));
        }
        // Where titles name the file alone, the names stay whole.
        src.fileNames = false;
        // The 12 is the length of "Presenting: ". The remaining titles are expected unchanged,
        // "deck.pdf - Google Chrome" among them: it has the browser form, but as a PDF title it is
        // kept whole.
        QCOMPARE(q(collect(src, 3).at(0).WndTitleActual), title.startsWith("Presenting: ") ? title.mid(12)
                 : appId == "com.google.Chrome" && title.startsWith("Roadmap") ? QStringLiteral("Roadmap") : title);
    }

    void wpsTitleFill() {
        FakeSource src;
        addMainDisplay(src.snapshot);
        auto show = window(1, 700, kWpsGlobal, L"", kFull);
        auto other = window(2, 800, kWpsGlobal, L"Elsewhere.pptx");
        auto prefixed = window(3, 700, kWpsGlobal, L"WPS Presentation Slide Show - [Old.pptx]");
        auto donor = window(4, 700, kWpsGlobal, L"Plan.pptx");
        // The untitled show can borrow a title from one window only: window 2 belongs to another
        // process, and window 3 already carries a slide-show title and is passed over although it
        // comes before the donor.
        src.snapshot.windows = {show, other, prefixed, donor};
        src.docs[700] = L"/home/u/Old.pptx;/home/u/Plan.pptx";
        auto list = collect(src, 3);
        const NativeWndInfo* r = find(list, 1);
        // The borrowed title is wrapped in the slide-show form before the titles are read. The
        // ordinary steps then do the rest: the brackets give Plan.pptx as the name, the
        // full-screen flag stays, and the name picks the path.
        QCOMPARE(q(r->WndTitle), QStringLiteral("WPS Presentation Slide Show - [Plan.pptx]"));
        QCOMPARE(q(r->WndTitleActual), QStringLiteral("Plan.pptx"));
        QCOMPARE(q(r->DocPath), QStringLiteral("/home/u/Plan.pptx"));
        QVERIFY(r->IsFullScreen);
        QVERIFY(q(r->AddiInfos).contains(QString::fromUtf8("(WPS填充标题)")));
        // at(0) is the show because window() sets zIndex from the id and the list is sorted by it.
        QVERIFY(!q(collect(src, 1).at(0).AddiInfos).contains(QString::fromUtf8("WPS填充")));

        // Without a titled window of the same process it stays untitled.
        src.snapshot.windows = {show, other};
        list = collect(src, 3);
        QCOMPARE(q(find(list, 1)->WndTitle), QString());
        QCOMPARE(q(find(list, 1)->WndTitleActual), QString());
    }

    void narrowing_data() {
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("picks the match") << "/Users/a/x.pptx;/Users/a/Plan.pptx" << "Plan.pptx" << "/Users/a/Plan.pptx";
        // Without a match the result is empty and does not fall back to the whole list, so a path
        // of some other document is not reported for this window.
        QTest::newRow("no match") << "/Users/a/x.pptx;/Users/a/Plan.pptx" << "Other" << "";
        // Only the part after the last slash is compared; a folder called Plan does not count.
        QTest::newRow("file name only") << "/home/Plan/x.pptx" << "Plan" << "";
        QTest::newRow("ignores case") << "/h/TALK.ODP" << "talk" << "/h/TALK.ODP";
        // The blanks around a path are kept in the result, since they could belong to the file
        // name.
        QTest::newRow("untrimmed piece kept") << "/h/a.odp; /h/talk.odp ;" << "talk" << " /h/talk.odp ";
        QTest::newRow("empty pieces") << ";;  ;/h/talk.odp" << "talk" << "/h/talk.odp";
        QTest::newRow("no slash") << "talk.odp" << "talk" << "talk.odp";
        // Not every semicolon ends a path: " y.pdf " stays attached to "/h/x", and the match
        // returns that whole path with its trailing blank.
        QTest::newRow("\";\" inside file names") << "/h/a;b.pdf;/h/x; y.pdf ;;/h/c.pdf" << "y.pdf" << "/h/x; y.pdf ";
        // The name is searched for inside the file name, so "talk" is also found in talk-v1.odp,
        // and the first hit wins even though talk.odp would fit better.
        QTest::newRow("first of two") << "/h/talk-v1.odp;/h/talk.odp" << "talk" << "/h/talk-v1.odp";
    }
    void narrowing() {
        QFETCH(QString, paths);
        QFETCH(QString, name);
        QFETCH(QString, result);
        QCOMPARE(q(narrowDocPath(paths.toStdWString(), name.toStdWString())), result);
    }

    void emptyNameKeepsDocPath() {
        FakeSource src;
        addMainDisplay(src.snapshot);
        src.snapshot.windows.push_back(window(1, 700, kWpsGlobal, L"", kFull));
        src.docs[700] = L"/h/a.pptx;/h/b.pptx";
        // The window has no title and no other window lends it one, so there is no name to narrow
        // by. The full list is kept here, unlike a name that matches nothing, which gives an empty
        // path.
        QCOMPARE(q(collect(src, 1).at(0).DocPath), QStringLiteral("/h/a.pptx;/h/b.pptx"));
    }

    // --- /proc look-ups (Linux) ---------------------------------------------
    void documentCandidates_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("home document") << "/home/u/talk.odp" << true;
        // The folder for temporary files is not treated as a system folder, because documents
        // opened from a mail or a download often lie there.
        QTest::newRow("temp document") << "/tmp/x/talk.pdf" << true;
        QTest::newRow("system folder") << "/usr/share/fonts/a.ttf" << false;
        QTest::newRow("etc") << "/etc/passwd" << false;
        QTest::newRow("dev") << "/dev/null" << false;
        QTest::newRow("run") << "/run/user/1000/x" << false;
        QTest::newRow("hidden folder") << "/home/u/.cache/x.db" << false;
        QTest::newRow("lock file") << "/home/u/.~lock.talk.odp#" << false;
        QTest::newRow("lock suffix") << "/home/u/work/db.lock" << false;
        // Linux adds this ending to the link in /proc when an open file has been unlinked. Such a
        // path no longer leads to the document.
        QTest::newRow("deleted") << "/home/u/talk.odp (deleted)" << false;
        QTest::newRow("socket") << "socket:[1234]" << false;
    }
    void documentCandidates() {
        QFETCH(QString, path);
        QFETCH(bool, candidate);
        QCOMPARE(linux_proc::isDocumentCandidate(path.toStdString()), candidate);
    }

    void openDocumentsOfThisProcess() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray b = dir.filePath("b-deck.odp").toUtf8();
        const QByteArray a = dir.filePath("a-notes.pdf").toUtf8();
        const QByteArray gone = dir.filePath("gone.odp").toUtf8();
        QVERIFY(QDir(dir.path()).mkdir(".hidden"));
        const QByteArray hidden = dir.filePath(".hidden/secret.odp").toUtf8();
        // b-deck.odp is opened before a-notes.pdf, yet the expected list starts with a-notes.pdf,
        // so the result follows the path and not the order of opening.
        const int fb = ::open(b.constData(), O_CREAT | O_RDWR, 0600);
        const int fa = ::open(a.constData(), O_CREAT | O_RDWR, 0600);
        const int fg = ::open(gone.constData(), O_CREAT | O_RDWR, 0600);
        const int fh = ::open(hidden.constData(), O_CREAT | O_RDWR, 0600);
        QVERIFY(fb >= 0 && fa >= 0 && fg >= 0 && fh >= 0);
        ::unlink(gone.constData());
        // Must run while the four descriptors are open, since the documents are found through
        // them. They are closed before the checks, because a failing QCOMPARE returns from the
        // function at once.
        const QString docs = QString::fromStdString(linux_proc::openDocuments(::getpid()));
        ::close(fb);
        ::close(fa);
        ::close(fg);
        ::close(fh);
        // The test process may hold other files open, so only paths in the temporary folder are
        // compared. The unlinked file and the one in the hidden folder are open too and must be
        // missing from the result.
        const QStringList mine = docs.split(';').filter(dir.path());
        QCOMPARE(mine, QStringList({QString::fromUtf8(a), QString::fromUtf8(b)}));
        QVERIFY(!QString::fromStdString(linux_proc::executablePath(::getpid())).isEmpty());
        QVERIFY(linux_proc::openDocuments(0).empty());
    }

    // A process that has gone, or that /proc never shows this user, has no documents; a
    // read that fails for the moment (here: no file descriptor left) fails the look.
    void procReadsThatFailNowFailTheLook() {
        // Linux gives out no process number this high, so the entry in /proc surely does not
        // exist. That is a final answer, hence empty and no exception.
        QVERIFY(linux_proc::openDocuments(std::numeric_limits<int32_t>::max()).empty());  // no such process
        QVERIFY(linux_proc::executablePath(std::numeric_limits<int32_t>::max()).empty());
        // The errno decides between the two outcomes. No such entry and no permission will be the
        // same at the next try, so the process counts as having no documents; running out of
        // descriptors or memory may pass, so the look must not be answered from it.
        QVERIFY(linux_proc::isLastingAnswer(ENOENT));
        QVERIFY(linux_proc::isLastingAnswer(EACCES));
        QVERIFY(!linux_proc::isLastingAnswer(EMFILE));
        QVERIFY(!linux_proc::isLastingAnswer(ENOMEM));
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // Lowers the soft limit alone and keeps the hard one, so the saved value can be set again
        // without special rights. Descriptors that are already open go on working.
        rlimit none = saved;
        none.rlim_cur = 3;  // every descriptor a call opens now is over the limit
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
        // The outcome is stored and checked only after the old limit is back. QVERIFY leaves the
        // function when it fails, and a check made earlier would leave the rest of the run without
        // descriptors.
        bool unfinished = false;
        try {
            linux_proc::openDocuments(::getpid());
        } catch (const LookUnfinished&) {
            unfinished = true;
        }
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QVERIFY(unfinished);
    }
};

// Provides main() with a QCoreApplication, so the tests run without a display. The moc include has
// to follow the class, since a Q_OBJECT class defined in a .cpp file needs its generated code
// compiled in the same unit.
QTEST_GUILESS_MAIN(TestPanesightCore)
#include "test_panesight_core.moc"
