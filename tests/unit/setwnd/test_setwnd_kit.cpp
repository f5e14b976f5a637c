// The settings window's converters (both ways, with their odd inputs) and its looks: the
// one-row tab headers, the per-document list model fed from other threads, the colour
// buttons and the yellow notes.

#include "base/Localizer.h"
#include "settings/Config.h"
#include "setwnd/Converters.h"
#include "setwnd/SetWndModes.h"
#include "setwnd/Templates.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QDialog>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <mutex>
#include "../../tools/TimeScale.h"

Q_DECLARE_METATYPE(QVariantList)

namespace {

QVariant none() { return QVariant(); }
// Each argument is one UTF-16 unit, enough for the icon codes used here (0xE600 to 0xE616); a code
// point above 0xFFFF would not fit.
QString glyphs(char16_t a, char16_t b) { return QString(QChar(a)) + QChar(b); }

// Builds one list entry without any file on disk. The path is made from the title, so "talk" gives
// "/talks/talk.pptx", and markup or control characters in a title turn up in the path as well. The
// tooltip tests depend on that.
std::shared_ptr<TimingFilesCfg> entry(const QString& title, int duration, bool down, bool onePage) {
    auto e = std::make_shared<TimingFilesCfg>();
    e->setFileTitle(title);
    e->setTiming_Duration(duration);
    e->setbTiming_Down(down);
    e->setbTiming_OnePage(onePage);
    e->setDocPath(QStringLiteral("/talks/") + title + QStringLiteral(".pptx"));
    return e;
}

}  // namespace

// Checks the converters by calling their static functions directly, then the list model and the
// widgets by building fresh ones in each slot. The one state shared between slots is the
// process-wide Localizer: slots compare against English texts, so a slot that loads another
// language has to load en-US again before it ends.
class TestSetWndKit : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. Without a loaded language the add-in texts and the column
    // titles compared below would have nothing to come from.
    void initTestCase() { QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US"))); }

    // The value column is a QVariant rather than an int, so that the same test can also feed a
    // text and a missing value.
    void secondsToTimeString_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << QVariant(0) << "00:00:00";
        QTest::newRow("59") << QVariant(59) << "00:00:59";
        // 3661 = 1 * 3600 + 1 * 60 + 1, so every field shows its leading zero.
        QTest::newRow("3661") << QVariant(3661) << "01:01:01";
        QTest::newRow("86399") << QVariant(86399) << "23:59:59";
        // 360000 / 3600 = 100: hours neither wrap at 24 nor get cut to two digits, the field
        // simply grows.
        QTest::newRow("360000") << QVariant(360000) << "100:00:00";
        // A text is refused even when it spells a number; the result is empty, not "00:01:00".
        QTest::newRow("text") << QVariant(QStringLiteral("60")) << "";
        QTest::newRow("none") << none() << "";
    }
    void secondsToTimeString() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(SecondsToTimeStringConverter::Convert(value).toString(), text);
        // The conversion is one-way: even a well-formed time such as "01:01:01" gives back an
        // invalid value.
        QVERIFY(!SecondsToTimeStringConverter::ConvertBack(text).isValid());
    }

    // The first value picks the first glyph (true 0xE60D, false 0xE60F) and the second value picks
    // the second (true 0xE616, false 0xE600). The four well-formed rows cover both states of each.
    void timingProperties_data() {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("text");
        QTest::newRow("down, all slides") << QVariantList{true, false} << glyphs(0xE60D, 0xE600);
        QTest::newRow("up, per slide") << QVariantList{false, true} << glyphs(0xE60F, 0xE616);
        QTest::newRow("down, per slide") << QVariantList{true, true} << glyphs(0xE60D, 0xE616);
        // Values after the second are ignored, so a longer list still converts.
        QTest::newRow("three values") << QVariantList{false, false, 1} << glyphs(0xE60F, 0xE600);
        QTest::newRow("one value") << QVariantList{true} << QString();
        // One unusable value empties the whole text; a single glyph is never shown on its own.
        QTest::newRow("second missing") << QVariantList{true, none()} << QString();
        // The type counts, not the truth value: 1 and 0 are not accepted as true and false.
        QTest::newRow("not booleans") << QVariantList{1, 0} << QString();
        QTest::newRow("empty") << QVariantList{} << QString();
    }
    void timingProperties() {
        QFETCH(QVariantList, values);
        QFETCH(QString, text);
        QCOMPARE(TimingPropertiesConverter::Convert(values).toString(), text);
    }

    // Anything but a real boolean true gives the grey colour and the "click to check" text, so a
    // status that is not known yet looks the same as one that failed.
    void addin() {
        QCOMPARE(AddinColorConverter::Convert(true).toString(), QStringLiteral("#00FF00"));
        QCOMPARE(AddinColorConverter::Convert(false).toString(), QStringLiteral("#C0C0C0"));
        QCOMPARE(AddinColorConverter::Convert(none()).toString(), QStringLiteral("#C0C0C0"));
        // QVariant itself would turn the text "true" into a true boolean; the converter must not.
        QCOMPARE(AddinColorConverter::Convert(QStringLiteral("true")).toString(), QStringLiteral("#C0C0C0"));
        // The way back ignores its input: even the green of the working state returns the grey.
        QCOMPARE(AddinColorConverter::ConvertBack(QStringLiteral("#00FF00")).toString(), QStringLiteral("#C0C0C0"));
        QCOMPARE(AddinInfoConverter::Convert(true).toString(), QStringLiteral("Slide number add-in is working"));
        QCOMPARE(AddinInfoConverter::Convert(none()).toString(), QStringLiteral("Click to check add-in status"));
        QCOMPARE(AddinInfoConverter::ConvertBack(true).toString(), QString());
        // looked up at the moment of conversion
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-CN")));
        // Two checks are needed here: this one ties the text to its key in the new language, the
        // next one proves that it really changed and was not kept from the English call above.
        QCOMPARE(AddinInfoConverter::Convert(true).toString(), Localizer::Instance()["PageAddinOK_AddinInfoConverter"]);
        QVERIFY(AddinInfoConverter::Convert(true).toString() != QStringLiteral("Slide number add-in is working"));
        // Later slots compare English column titles, so the language is put back.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }

    // The value is matched against the entries of the language list, and a later match replaces an
    // earlier one. What matches nothing, or is no text, falls back to English.
    void language_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("entry");
        QTest::newRow("en-US") << QVariant(QStringLiteral("en-US")) << "English(en-US)";
        QTest::newRow("zh-TW") << QVariant(QStringLiteral("zh-TW")) << "繁體中文(zh-TW)";
        QTest::newRow("zh-CN") << QVariant(QStringLiteral("zh-CN")) << "简体中文(zh-CN)";
        QTest::newRow("fr-FR") << QVariant(QStringLiteral("fr-FR")) << "English(en-US)";
        // An empty text matches every entry, so the last one in the list wins rather than the
        // English fallback.
        QTest::newRow("empty: the last entry") << QVariant(QString()) << "繁體中文(zh-TW)";
        // "zh" fits both zh-CN and zh-TW. The result depends on zh-TW standing after zh-CN, so
        // reordering the list changes this row.
        QTest::newRow("zh: the last match") << QVariant(QStringLiteral("zh")) << "繁體中文(zh-TW)";
        QTest::newRow("not a text") << QVariant(3) << "English(en-US)";
        QTest::newRow("none") << none() << "English(en-US)";
    }
    void language() {
        QFETCH(QVariant, value);
        QFETCH(QString, entry);
        QCOMPARE(LanguageConverter::Convert(value).toString(), entry);
    }

    // The code is what stands between the brackets of an entry; without a usable pair of brackets
    // the result is en-US.
    void languageBack_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("简体中文(zh-CN)") << QVariant(QStringLiteral("简体中文(zh-CN)")) << "zh-CN";
        QTest::newRow("English") << QVariant(QStringLiteral("English")) << "en-US";
        // The match runs from the first "(" to the last ")", so the inner ")c(" stays part of the
        // code.
        QTest::newRow("a(b)c(d)") << QVariant(QStringLiteral("a(b)c(d)")) << "b)c(d";
        // Brackets with nothing between them do not count as a code.
        QTest::newRow("()") << QVariant(QStringLiteral("()")) << "en-US";
        // The text between the brackets may not span lines; a line break inside leads to the
        // fallback.
        QTest::newRow("line break") << QVariant(QStringLiteral("a(b\nc)")) << "en-US";
        QTest::newRow("not a text") << QVariant(1) << "en-US";
    }
    void languageBack() {
        QFETCH(QVariant, value);
        QFETCH(QString, code);
        QCOMPARE(LanguageConverter::ConvertBack(value).toString(), code);
    }

    // Convert answers whether the value equals the parameter, as a group of choices bound to one
    // setting needs it. ConvertBack gives the parameter for the choice that was switched on and an
    // unset marker otherwise.
    void enumEquals() {
        const QVariant down = QVariant::fromValue(TimingDir::Down), up = QVariant::fromValue(TimingDir::up);
        QCOMPARE(EnumEqualsConverter::Convert(down, down), QVariant(true));
        QCOMPARE(EnumEqualsConverter::Convert(down, up), QVariant(false));
        // A missing value on either side counts as unequal instead of failing.
        QCOMPARE(EnumEqualsConverter::Convert(none(), down), QVariant(false));
        QCOMPARE(EnumEqualsConverter::Convert(down, none()), QVariant(false));
        // same number, other enumeration
        QCOMPARE(EnumEqualsConverter::Convert(down, QVariant::fromValue(CleanMode::SemiManual)), QVariant(false));
        QCOMPARE(EnumEqualsConverter::ConvertBack(true, up), up);
        // The choice being switched off must not deliver a value, or it would compete with the one
        // that the newly chosen entry delivers.
        QVERIFY(tv::isUnset(EnumEqualsConverter::ConvertBack(false, up)));
        QVERIFY(tv::isUnset(EnumEqualsConverter::ConvertBack(true, none())));
        // Guards the two checks above: a test for "unset" that accepted everything would pass them
        // too.
        QVERIFY(!tv::isUnset(up));
    }

    // Only booleans are inverted, in both directions. Other values come back unchanged, and a
    // missing one stays missing.
    void inverseBool() {
        QCOMPARE(InverseBoolConverter::Convert(true), QVariant(false));
        QCOMPARE(InverseBoolConverter::ConvertBack(false), QVariant(true));
        QCOMPARE(InverseBoolConverter::Convert(QStringLiteral("x")), QVariant(QStringLiteral("x")));
        QVERIFY(!InverseBoolConverter::Convert(none()).isValid());
    }

    void tabHeadersStayInOneRow() {
        QTabWidget tabs;
        // Called while there are no tabs yet, so the setting has to hold for headers added
        // afterwards.
        tv::keepTabHeadersInOneRow(&tabs);
        // Fourteen headers of this length need far more than the 400 pixels set below, which
        // forces the bar either to wrap or to scroll. The tab widget takes ownership of the pages.
        for (int i = 0; i < 14; ++i) tabs.addTab(new QWidget, QStringLiteral("Header number %1").arg(i));
        tabs.resize(400, 200);
        tabs.show();
        // Tab positions and the scroll buttons are only dependable once the window has been laid
        // out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QTabBar* bar = tabs.tabBar();
        // Comparing each top edge with that of the first tab catches a wrapped header wherever the
        // break falls.
        for (int i = 1; i < bar->count(); ++i) QCOMPARE(bar->tabRect(i).top(), bar->tabRect(0).top());
        QVERIFY(bar->height() < 60);  // one row
        // it scrolls sideways: the scroll buttons show and the last tab can be reached
        bool scrollButtons = false;
        // The tab bar keeps its scroll buttons as child tool buttons and hides them while the
        // headers fit, so their mere existence proves nothing; visibility does.
        for (QToolButton* b : bar->findChildren<QToolButton*>()) scrollButtons |= b->isVisible();
        QVERIFY(scrollButtons);
        tabs.setCurrentIndex(13);
        // Making tab 13 current must scroll it fully into the bar; a partly cut header would not
        // be contained.
        QVERIFY(bar->rect().contains(bar->tabRect(13)));
        // Page 0 was laid out while it was current, so its position is still meaningful although
        // page 13 is showing now.
        QVERIFY(tabs.widget(0)->mapTo(&tabs, QPoint(0, 0)).y() >= bar->geometry().bottom());  // headers above the content
    }

    // The entries are added before the model is built, so this covers the initial reading of the
    // list; timingFilesModelFollowsOtherThreads covers later changes.
    void timingFilesModelCells() {
        Config config;
        config.Timing_Files()->append(entry(QStringLiteral("up per slide"), 3661, false, true));
        config.Timing_Files()->append(entry(QStringLiteral("<b>down</b>"), 59, true, false));
        tv::TimingFilesModel model(&config);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("File"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Duration"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Properties"));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("up per slide"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("01:01:01"));
        // Counting up (0xE60F) and per slide (0xE616): the cell shows the same pair that
        // TimingPropertiesConverter gives for {false, true}.
        QCOMPARE(model.index(0, 2).data().toString(), glyphs(0xE60F, 0xE616));
        QCOMPARE(model.index(1, 2).data().toString(), glyphs(0xE60D, 0xE600));
        // The codes are private-use characters with no meaning in an ordinary font, so the cell
        // has to bring the icon font along.
        QCOMPARE(model.index(1, 2).data(Qt::FontRole).value<QFont>().family(), QStringLiteral("iconfont"));
        // The tooltip is rich text: unescaped, the tags of the name would be taken as formatting
        // and vanish from the path shown. The plain cell needs no such escaping.
        QVERIFY(model.index(1, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("/talks/&lt;b&gt;down&lt;/b&gt;.pptx")));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    }

    // A name with a right-to-left override would read "budgetfdp.xls" and turn what follows
    // it around: the list shows the override (and its path's) as an escape.
    void timingFilesModelShowsBidiControlsEscaped() {
        Config config;
        const QString rlo(QChar(0x202E));
        config.Timing_Files()->append(entry(QStringLiteral("budget") + rlo + QStringLiteral("slx"), 35, true, false));
        // U+2067 and U+2069 open and close a right-to-left isolate. Only these controls are
        // escaped; the Hebrew letters between them are ordinary text and stay readable.
        config.Timing_Files()->append(entry(QString(QChar(0x2067)) + QStringLiteral("שלום") + QChar(0x2069), 35, true, false));
        tv::TimingFilesModel model(&config);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("budget\\u202eslx"));
        QVERIFY(model.index(0, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("/talks/budget\\u202eslx.pptx")));
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("\\u2067שלום\\u2069"));
    }

    void timingFilesModelFollowsOtherThreads() {
        Config config;
        // Built on an empty list, so both rows seen later can only come from change notices.
        tv::TimingFilesModel model(&config);
        QCOMPARE(model.rowCount(), 0);
        // Kept in a variable because the second half of the test changes this same object after
        // the model has taken it in.
        auto first = entry(QStringLiteral("talk"), 600, true, false);
        QThread* worker = QThread::create([&] {
            // The list is shared between threads, and its lock is held over both appends.
            std::lock_guard lock(config.Timing_FilesLock);
            config.Timing_Files()->append(first);
            config.Timing_Files()->append(entry(QStringLiteral("second"), 60, false, false));
        });
        worker->start();
        // The worker captures locals by reference and must have ended before they go away and
        // before the thread object is deleted. Waiting also blocks this thread's event loop, so
        // the model has had no chance to process a queued notice yet.
        QVERIFY(worker->wait(5000));
        delete worker;
        // The retrying compare runs the event loop, which is where notices from the other thread
        // arrive.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, tvtest::scaled(5000));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("00:10:00"));
        // a change inside an entry, made on another thread
        worker = QThread::create([&] { first->setTiming_Duration(1200); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        // The cell is read afresh on each try: 1200 s is 20 minutes, in place of the 10 shown
        // before.
        QTRY_COMPARE_WITH_TIMEOUT(model.index(0, 1).data().toString(), QStringLiteral("00:20:00"), tvtest::scaled(5000));
    }

    void colorButton_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("black") << "#000000" << true;
        QTest::newRow("white") << "#FFFFFF" << true;
        // Qt reads eight digits as alpha first: 0x80 is an alpha of 128, the rest is pure red.
        QTest::newRow("with alpha") << "#80FF0000" << true;
        // Text that would be meaningful inside a style sheet must be refused as a colour, and it
        // must not reach the style sheet either, which the test checks separately.
        QTest::newRow("style sheet injection") << "red; background-image: url(/etc/passwd)" << false;
        QTest::newRow("garbage") << "not a colour" << false;
        QTest::newRow("empty") << "" << false;
    }
    void colorButton() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        tv::ColorButton b;
        b.setCaption(QStringLiteral("Text Color"));
        b.setColorText(text);
        QCOMPARE(b.color().isValid(), valid);
        // The colour is painted, not styled, so no input text can ever become part of a style
        // sheet.
        QVERIFY(b.styleSheet().isEmpty());
        QCOMPARE(b.captionLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
        b.resize(120, 30);
        const QImage img = b.grab().toImage();
        // The pixel lies near the left edge at half the height, clear of the centred caption. A
        // translucent colour is left out, as it mixes with what is behind it and has no exact
        // expected value.
        if (valid && QColor::fromString(text).alpha() == 255) QCOMPARE(QColor(img.pixel(3, 15)).rgb(), QColor::fromString(text).rgb());
    }

    // The caption is black with a white glow on any colour; the glow shows on black.
    void colorButtonCaptionGlows() {
        // The pictures are kept on disk so that the look can also be judged by eye.
        const QString dir = QStringLiteral(TARNVEL_TEST_DIR "/screens/kit");
        QVERIFY(QDir().mkpath(dir));
        for (const char* colour : {"#000000", "#FFFFFF"}) {
            tv::ColorButton b;
            b.setCaption(QStringLiteral("Text Color"));
            b.setColorText(QString::fromLatin1(colour));
            b.resize(130, 34);
            b.show();
            QVERIFY(QTest::qWaitForWindowExposed(&b));
            const QImage img = b.grab().toImage();
            // Adding 1 to the pointer skips the "#", which gives names such as
            // ColorButton-000000.png.
            QVERIFY(img.save(dir + QStringLiteral("/ColorButton-%1.png").arg(QString::fromLatin1(colour + 1))));
            int black = 0, light = 0;
            // Four pixels on every side are left out so that the button's frame is not counted as
            // letters or glow.
            for (int y = 4; y < img.height() - 4; ++y)
                for (int x = 4; x < img.width() - 4; ++x) {
                    const int g = qGray(img.pixel(x, y));
                    black += g < 40;
                    light += g > 90;
                }
            // Only one count tells something for each colour: on black the dark pixels are mostly
            // background, so light ones must come from the glow; on white it is the other way
            // round, and dark pixels can only be letters.
            if (QByteArray(colour) == "#000000") QVERIFY2(light > 30, qPrintable(QStringLiteral("the glow shows on black: %1").arg(light)));
            else QVERIFY2(black > 30, "the letters show on white");
        }
    }

    void yellowTipIsPlainAndNeverFocused() {
        QWidget anchor;
        anchor.show();
        // A note shows itself only while its anchor's window is in front, so the anchor must be
        // active before popUp.
        QVERIFY(QTest::qWaitForWindowActive(&anchor));
        tv::YellowTip tip(&anchor);
        tip.setText(QStringLiteral("<b>not bold</b>"));
        tip.popUp();
        QVERIFY(tip.isVisible());
        // With plain text the tags appear as typed instead of turning the words bold.
        QCOMPARE(tip.label()->textFormat(), Qt::PlainText);
        // This and the next two checks belong together: no focus by keyboard or click, no
        // activation when shown, and no focus handed over by the window system. A note that took
        // the focus would deactivate its own anchor.
        QCOMPARE(tip.focusPolicy(), Qt::NoFocus);
        QVERIFY(tip.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(tip.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        // The width limit makes long notes wrap: 240 pixels normally, 400 when the second
        // constructor argument asks for a wide note.
        QCOMPARE(tip.label()->maximumWidth(), 240);
        tv::YellowTip wide(&anchor, true);
        QCOMPARE(wide.label()->maximumWidth(), 400);
    }

    // A note opens where its placement puts it (below its anchor without one), and a click
    // on it closes it for good: it lies over what is below it.
    void yellowTipPlacedAndClosedByAClick() {
        QWidget anchor;
        anchor.resize(200, 40);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowActive(&anchor));
        tv::YellowTip tip(&anchor);
        tip.setText(QStringLiteral("note"));
        // The placement gets the note's size and returns a screen position. This one lines up the
        // right edges and puts the note directly above the anchor: a note 60 wide and 20 high
        // would start at (140, -20) from the anchor's corner.
        tip.setPlacement([&anchor](const QSize& size) { return anchor.mapToGlobal(QPoint(anchor.width() - size.width(), -size.height())); });
        tip.popUp();
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.pos(), anchor.mapToGlobal(QPoint(anchor.width() - tip.width(), -tip.height())));
        // The click goes to the label, not to the note, because the label is what lies under the
        // mouse; the note has to react to clicks on its child.
        QTest::mouseClick(tip.label(), Qt::LeftButton);
        QVERIFY(!tip.isVisible());
        // Being open is separate from being visible: a note that merely steps back stays open, one
        // that was clicked does not.
        QVERIFY(!tip.isOpen());
        anchor.activateWindow();  // its window in front again: a closed note stays closed
        QCoreApplication::processEvents();
        QVERIFY(!tip.isVisible());
    }

    // A note stays above everything, so it steps back while another window is in front (a
    // dialog of the program, a file picker) and comes back with its own window; one closed
    // meanwhile stays closed.
    void yellowTipStepsBackBehindOtherWindows() {
        QWidget anchor;
        anchor.show();
        QVERIFY(QTest::qWaitForWindowActive(&anchor));
        tv::YellowTip tip(&anchor);
        tip.setText(QStringLiteral("note"));
        tip.popUp();
        QVERIFY(tip.isVisible());
        // Declared after the anchor and so destroyed before it; the anchor, its parent, never
        // tries to delete an object on the stack.
        QDialog dialog(&anchor);  // owned, as the program's dialogs are
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), tvtest::scaled(5000));
        // Hidden but still open: this is what lets the note return later without a new popUp.
        QVERIFY(tip.isOpen());
        tip.popUp();  // asked again while the dialog is in front: still held back
        QVERIFY(!tip.isVisible());
        dialog.close();
        anchor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&anchor));
        QTRY_VERIFY_WITH_TIMEOUT(tip.isVisible(), tvtest::scaled(5000));
        // Without a placement the note is left-aligned with its anchor and starts 2 pixels below
        // it.
        QCOMPARE(tip.pos(), anchor.mapToGlobal(QPoint(0, anchor.height() + 2)));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(!tip.isVisible(), tvtest::scaled(5000));
        // A hide from outside closes the note even though it is already invisible, so it must
        // clear the open state and not just the visibility.
        tip.hide();  // closed while held back
        QVERIFY(!tip.isOpen());
        dialog.close();
        anchor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&anchor));
        // Pending activation events are handled first. A retrying check would pass at once, since
        // the note is still hidden at this moment, and would miss a wrong return.
        QCoreApplication::processEvents();
        QVERIFY(!tip.isVisible());
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestSetWndKit)
#include "test_setwnd_kit.moc"
