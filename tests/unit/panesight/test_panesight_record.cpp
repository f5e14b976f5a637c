// The library's text read back through the program's window record: every
// member survives, in the order the program expects.
#include <QtTest>

#include <algorithm>

#include "FakeSource.h"
#include "Text.h"
#include "WndList.h"
#include "settings/JsonTypes.h"
#include "settings/TQJsonContext.h"

using namespace panesight;
using namespace pstest;

namespace {
// The text as the library hands it out (a value that is no character as U+FFFD).
QString out(const std::wstring& s) { return QString::fromStdString(wideToUtf8(s)); }
} // namespace

// Feeds a fake source of windows through collectWndInfos and writeWndInfos, then parses the JSON
// with the program's own deserializer and compares the result with the native records, field by
// field and against literal values. The parsed list is then serialized and parsed once more, so
// that writer and reader are held to the same text. A source without windows is covered
// separately. Each check returns from the test on failure, so later steps can rely on earlier
// ones.
class TestPanesightRecord : public QObject {
    Q_OBJECT
private slots:
    void roundTripThroughWndInfo() {
        FakeSource src;
        src.backToFront = true; // as on Linux: the program reverses the list
        addMainDisplay(src.snapshot, 0);
        auto show = window(0x3e00007, 4242, L"org.libreoffice.script", L"Presenting: Q\"4\\ \t review 演示 \U0001F389",
                           Frame{0, 0, 1440, 900});
        show.appName = L"LibreOffice 7.4";
        show.wmFullScreen = true;
        show.zIndex = 0;
        auto doc = window(0x3e00001, 4242, L"org.libreoffice.script", L"Q\"4\\ \t review.odp - LibreOffice Impress",
                          Frame{-1440.5, 20, 800.9, 600});
        doc.zIndex = 5;
        doc.parent = 0x3e00002;
        auto pdf = window(0x4a00003, 77, L"we\"ird", std::wstring(L"notes\x01.pdf") + wchar_t(0xDC00));
        // Without a stacking position this window sorts behind the ones that have one, so it is
        // expected at index 2.
        pdf.zIndex.reset();
        pdf.onScreen = false;
        // Handed over in neither stacking order: z-indexes 5, none, 0 must come out front-most
        // first as show, doc, pdf.
        src.snapshot.windows = {doc, pdf, show};
        src.paths[4242] = L"/usr/lib/libreoffice/program/soffice.bin";
        // Two candidates joined by a semicolon; the record must pick the one whose file name
        // matches the window title, here the first.
        src.docs[4242] = L"/home/u/Q\"4\\ \t review 演示 \U0001F389.odp;/home/u/other.odp";

        const auto records = collectWndInfos(src, 3);
        const std::string text = writeWndInfos(records, src.writesBackToFront());
        // The view carries an explicit length and does not own its bytes, so text has to stay
        // alive during the call.
        const auto parsed = TQJsonContext::Default().DeserializeWndInfoList(QByteArrayView(text.data(), qsizetype(text.size())));
        QVERIFY(parsed.has_value());
        QList<WndInfo> list = *parsed;
        // Only the copy is reversed, which lines it up with records; parsed keeps the order of the
        // text for the second round trip below.
        std::reverse(list.begin(), list.end());
        QCOMPARE(list.size(), qsizetype(records.size()));
        QCOMPARE(list.size(), 3);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const NativeWndInfo& r = records[size_t(i)];
            const WndInfo& w = list[i];
            QCOMPARE(w.WndH, qint64(r.WndH));
            QCOMPARE(w.ParentWndH, qint64(r.ParentWndH));
            QCOMPARE(w.PID, r.PID);
            QCOMPARE(w.BundleID, out(r.BundleID));
            QCOMPARE(w.Layer, std::optional<int>(r.Layer));
            QCOMPARE(w.AppName, out(r.AppName));
            QCOMPARE(w.AppPath, out(r.AppPath));
            QCOMPARE(w.DocPath, out(r.DocPath));
            QCOMPARE(w.WndTitle, out(r.WndTitle));
            QCOMPARE(w.WndTitleActual, out(r.WndTitleActual));
            QCOMPARE(w.IsFullScreen, r.IsFullScreen);
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(w.WndRect, (RECT{r.Rect.Left, r.Rect.Top, r.Rect.Right, r.Rect.Bottom}));
            QCOMPARE(w.AddiInfos, out(r.AddiInfos));
        }
        // Front-most first after the program's reversal.
        QCOMPARE(list[0].WndH, qint64(0x3e00007));
        // The emoji is spelled as its four UTF-8 bytes, so this expectation does not depend on the
        // wide-string conversion used by out().
        QCOMPARE(list[0].WndTitle, QString::fromUtf8("Presenting: Q\"4\\ \t review 演示 \xF0\x9F\x8E\x89"));
        QCOMPARE(list[0].WndTitleActual, QString::fromUtf8("Q\"4\\ \t review 演示 \xF0\x9F\x8E\x89"));
        QCOMPARE(list[0].DocPath, QString::fromUtf8("/home/u/Q\"4\\ \t review 演示 \xF0\x9F\x8E\x89.odp"));
        QVERIFY(list[0].IsFullScreen);
        // Edges are added first and then cut toward zero: left -1440.5 becomes -1440, and right
        // -1440.5 + 800.9 = -639.6 becomes -639. Cutting before adding would give -640.
        QCOMPARE(list[1].WndRect, (RECT{-1440, 20, -639, 620}));
        QCOMPARE(list[1].ParentWndH, qint64(0x3e00002));
        QCOMPARE(list[2].BundleID, QStringLiteral("we\"ird"));
        // The control character survives JSON escaping, while the lone surrogate 0xDC00 comes back
        // as U+FFFD, bytes EF BF BD.
        QCOMPARE(list[2].WndTitle, QString::fromUtf8("notes\x01.pdf\xEF\xBF\xBD"));
        QVERIFY(list[2].AddiInfos.contains("OffScreen/Space"));

        // The program's own writer and reader agree with it.
        const QString again = TQJsonContext::Default().Serialize(*parsed);
        const auto reparsed = TQJsonContext::Default().DeserializeWndInfoList(again.toUtf8());
        QVERIFY(reparsed.has_value());
        QCOMPARE(reparsed->size(), parsed->size());
        for (qsizetype i = 0; i < parsed->size(); ++i) {
            QVERIFY((*reparsed)[i].Equals((*parsed)[i]));
            // DocPath and AddiInfos are compared on their own, so the result does not hinge on
            // Equals looking at them.
            QCOMPARE((*reparsed)[i].DocPath, (*parsed)[i].DocPath);
            QCOMPARE((*reparsed)[i].AddiInfos, (*parsed)[i].AddiInfos);
        }
    }

    void emptyListText() {
        FakeSource src;
        // Having no windows must still yield a text; value() throws if there is none, which fails
        // the test.
        const std::string text = wndInfosText(src, 1).value();
        const auto parsed = TQJsonContext::Default().DeserializeWndInfoList(QByteArrayView(text.data(), qsizetype(text.size())));
        QVERIFY(parsed.has_value());
        // An empty list is a successful parse, distinct from the missing value that a failed one
        // returns.
        QVERIFY(parsed->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPanesightRecord)
#include "test_panesight_record.moc"
