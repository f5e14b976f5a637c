// The colour dialog's typing rules, the font dialog, the settings window's colour and font
// handlers, and the blink-style preview drawn on a recording clock back end.

#include "../clock/ClockTestSupport.h"
#include "base/Localizer.h"
#include "clock/ClockWndHelper.h"
#include "settings/AppConfigManager.h"
#include "settings/ColorScheme.h"
#include "settings/Config.h"
#include "settings/FontData.h"
#include "settings/WindowRect.h"
#include "controls/MessageBox.h"
#include "setwnd/CPickerDialog.h"
#include "setwnd/FontDialog.h"
#include "setwnd/SetWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include "../../tools/TimeScale.h"


namespace {

// Runs `act` on the dialog of type D once it is open (modal), from the event loop.
template <typename D>
void whenOpen(QObject* context, std::function<void(D*)> act) {
    // The zero timer fires on the next pass of the event loop, so the caller arms this first and
    // then calls the handler that blocks in the dialog's own loop. If the active modal widget is
    // of another type, or there is none, act is not run.
    QTimer::singleShot(0, context, [act] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) act(d);
    });
}

// Keeps a picture of a window for a person to look at.
void save(QWidget* window, const char* name) {
    // mkpath also succeeds when the directory is already there. TARNVEL_TEST_DIR has to be a
    // string literal, because it is joined to the rest of the path by literal concatenation.
    QDir().mkpath(QStringLiteral(TARNVEL_TEST_DIR "/screens/setwnd"));
    // The result of save is not looked at, so a picture that cannot be written fails no test.
    window->grab().save(QStringLiteral(TARNVEL_TEST_DIR "/screens/setwnd/%1.png").arg(QLatin1String(name)));
}

}  // namespace

// The tests share one settings window, one running configuration and one recording provider, and
// there is no per-test reset. A test therefore first sets the values it depends on, and what it
// leaves in the configuration is what the next test starts with.
class TestSetWndColors : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Both pointers are borrowed from the application's own instances, filled in by initTestCase
    // and not deleted here.
    SetWnd* w = nullptr;
    Config* c = nullptr;
    // Shared because it is also handed to ClockWndHelper; the test keeps its own reference to read
    // back what was recorded.
    std::shared_ptr<RecordingProvider> m_clock = std::make_shared<RecordingProvider>();
    // Counts from the last clear() of the record, so a test either clears first or compares with a
    // count taken earlier.
    int imageCount() const { return m_clock->count(QStringLiteral("SetImage")); }

private slots:
    // The order matters: the environment is set before the configuration is reset and read, and
    // the language and the recording provider are in place before the window is first asked for.
    void initTestCase() {
        // Sends the configuration to a temporary directory, which keeps the settings of the person
        // running the tests out of the results and unchanged by them.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        AppConfigManager::resetForTests();
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        ClockWndHelper::setProviderForTesting(m_clock);
        c = &AppConfigManager::RunConfig();
        w = SetWnd::Instance();
        QVERIFY(w);
        QCoreApplication::processEvents();
    }

    // Takes the recorder out again, so that ClockWndHelper does not go on using a provider that
    // belongs to this test object.
    void cleanupTestCase() { ClockWndHelper::setProviderForTesting(nullptr); }

    // ---- colour dialog ----

    void colorDialogOpens() {
        // The start colour is given in lower case on purpose: the box must show it in capitals, as
        // the check of HexTextBox below expects.
        CPickerDialog d(QStringLiteral("#ffffff"), QStringLiteral("Text Color"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Select Color(Text Color)"));
        QCOMPARE(d.size(), QSize(300, 270));
        QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(d.HexTextBox->text(), QStringLiteral("#FFFFFF"));
        QCOMPARE(d.colorPicker->color(), QColor(Qt::white));
        QVERIFY(!d.isMarkedInvalid());
        // ColorText is an optional that stays empty until the dialog is accepted, which is how a
        // caller tells "no choice" from a colour.
        QVERIFY(!d.ColorText);
        QVERIFY(d.ConfirmButton->isDefault());
        d.show();
        save(&d, "color-dialog");

        // A start text the dialog cannot read (empty, no leading #, two digits) gives an empty box
        // and a black picker, without the invalid mark. This is stricter than pasting, where
        // "ff8800" is taken and given its #.
        for (const QString& refused : {QString(), QStringLiteral("ffffff"), QStringLiteral("#12")}) {
            CPickerDialog e(refused, QStringLiteral("x"));
            QCOMPARE(e.HexTextBox->text(), QString());
            QVERIFY(!e.isMarkedInvalid());
            QCOMPARE(e.colorPicker->color(), QColor(Qt::black));
        }
    }

    // Steps: "t:<text>" types each character, "T:<text>" types it at once, "p:<text>" pastes,
    // "home" moves the caret to the start, "clear" empties the box, "pick:<#AARRGGBB>" chooses
    // in the picker, "leave" moves the focus out of the box.
    void typing_data() {
        // In the rows below, a text that is no colour leaves the picker at the last readable one,
        // so "invalid" and a sensible "picker" value can stand together. Besides the steps listed
        // above there is "all", which selects the whole text so that the next step replaces it.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<QString>("picker");  // #AARRGGBB
        // the box keeps what is typed (the picker follows it, never writes back into it); a
        // short form is written out in full once the box is left
        QTest::newRow("short form kept while typing") << "" << QStringList{"t:#F80"} << "#F80" << false << "#FFFF8800";
        // Growing doubles each digit: F, 8, 0 become FF, 88, 00. The picker already held that
        // colour before the box was left.
        QTest::newRow("short form grows when left") << "" << QStringList{"t:#F80", "leave"} << "#FF8800" << false << "#FFFF8800";
        QTest::newRow("lower case kept") << "#000000" << QStringList{"clear", "t:#ffffff"} << "#ffffff" << false << "#FFFFFFFF";
        QTest::newRow("capitals when left") << "#000000" << QStringList{"clear", "t:#ffffff", "leave"} << "#FFFFFF" << false << "#FFFFFFFF";
        // the fourth character makes a short form, which stays as typed
        QTest::newRow("typed, then limit") << "" << QStringList{"t:#1234567"} << "#123456" << false << "#FF123456";
        // With four digits the first one is alpha: 8, f, 0, 0 become 88, FF, 00, 00.
        QTest::newRow("short alpha form grows when left") << "" << QStringList{"t:#8f00", "leave"} << "#88FF0000" << false << "#88FF0000";
        QTest::newRow("cut text left as it is") << "" << QStringList{"t:#12", "leave"} << "#12" << true << "#FF000000";
        // The G is dropped and typing goes on, so "#G1" leaves "#1". One digit is no colour, hence
        // the mark and the picker still at its black start.
        QTest::newRow("G refused") << "" << QStringList{"t:#G1"} << "#1" << true << "#FF000000";
        // The caret stands at the end of the text here, so the # would land behind six digits; the
        // old text and its colour stay.
        QTest::newRow("# mid-text refused") << "#FFFFFF" << QStringList{"t:#"} << "#FFFFFF" << false << "#FFFFFFFF";
        QTest::newRow("# over the whole text") << "#FFFFFF" << QStringList{"all", "t:#"} << "#" << true << "#FFFFFFFF";
        // The box already starts with a #, so another one before it is refused. The mark comes
        // from "#FF" having just two digits, not from the refused key.
        QTest::newRow("second # at start") << "" << QStringList{"t:#FF", "home", "t:#"} << "#FF" << true << "#FF000000";
        // The first key gets both the # and a capital, giving "#A"; the b that follows is kept as
        // typed, giving "#Ab".
        QTest::newRow("digits first get #") << "" << QStringList{"t:ab"} << "#Ab" << true << "#FF000000";
        // Unlike typing, a paste is put into capitals at once, without waiting for the box to be
        // left.
        QTest::newRow("paste without #") << "" << QStringList{"p:ff8800"} << "#FF8800" << false << "#FFFF8800";
        // Characters that are no hex digits are skipped before counting. That leaves 1234, read as
        // the short form with alpha: 11, 22, 33, 44.
        QTest::newRow("paste with dashes") << "" << QStringList{"p:#12-34"} << "#1234" << false << "#11223344";
        // a paste whose digits do not fit is refused whole, never cut into another colour:
        // "zz#12;3456ab" holds eight digits
        QTest::newRow("paste of eight digits refused") << "" << QStringList{"p:zz#12;3456ab"} << "" << false << "#FF000000";
        // Two digits are in the box and seven more would make nine. The refused paste changes
        // nothing, so the mark is still the one "#12" had earned.
        QTest::newRow("paste past the room refused") << "" << QStringList{"p:#12", "p:3456789"} << "#12" << true << "#FF000000";
        // Two digits plus four make six, which just fits.
        QTest::newRow("paste into the room") << "" << QStringList{"p:#12", "p:3456"} << "#123456" << false << "#FF123456";
        // The selected digits are about to be replaced, so they do not count against the room.
        // Without the separators the paste is abcdef, six digits.
        QTest::newRow("paste over the selection") << "#000000" << QStringList{"all", "p:#ab;cd-ef"} << "#ABCDEF" << false << "#FFABCDEF";
        // With no digit to put in, the paste must not wipe the selection it would have replaced.
        QTest::newRow("paste without digits refused") << "#FF8800" << QStringList{"all", "p:zz;"} << "#FF8800" << false << "#FFFF8800";
        QTest::newRow("paste full form") << "#000000" << QStringList{"clear", "p:#2e7d32"} << "#2E7D32" << false << "#FF2E7D32";
        // Choosing in the picker is the one direction that writes to the box. The picker itself
        // ends opaque too: alpha 80 comes back as FF.
        QTest::newRow("alpha dropped") << "#000000" << QStringList{"pick:#80FF0000"} << "#FF0000" << false << "#FFFF0000";
        // A box emptied by the user is marked, unlike one that starts empty, and the picker keeps
        // the white it had.
        QTest::newRow("cleared") << "#FFFFFF" << QStringList{"clear"} << "" << true << "#FFFFFFFF";
    }
    void typing() {
        QFETCH(QString, start);
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        QFETCH(bool, invalid);
        QFETCH(QString, picker);
        CPickerDialog d(start, QStringLiteral("x"));
        d.show();
        // The focus steps depend on an active window: without one, setFocus does not give the box
        // the keyboard focus and "leave" would have nothing to take away.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.HexTextBox->setFocus();
        // Puts the caret at the end with nothing selected. The dialog selects its text when shown,
        // and a row that does not ask for "all" must add to the text, not replace it.
        d.HexTextBox->end(false);
        for (const QString& step : steps) {
            // Takes all that follows the first colon; for a step without one, such as "home", it
            // is empty.
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("t:")))
                for (QChar ch : arg) QTest::keyClicks(d.HexTextBox, QString(ch));
            else if (step.startsWith(QLatin1String("p:"))) d.HexTextBox->pasteText(arg);
            else if (step == QLatin1String("home")) d.HexTextBox->home(false);
            else if (step == QLatin1String("all")) d.HexTextBox->selectAll();
            else if (step == QLatin1String("clear")) d.HexTextBox->clear();
            else if (step.startsWith(QLatin1String("pick:"))) d.colorPicker->setColor(QColor::fromString(arg));
            else if (step == QLatin1String("leave")) {
                // Focus is moved to Cancel without pressing it, so the box runs its leaving rules
                // while the dialog stays open.
                d.CancelButton->setFocus();
                QTRY_VERIFY_WITH_TIMEOUT(!d.HexTextBox->hasFocus(), tvtest::scaled(5000));
            }
        }
        // a refused paste is told with the message of OK on a text that is no colour
        QString told;
        // The message box does not block pasteText, so it is still on screen here. It is read and
        // closed before the checks, as a failing check returns at once and would leave it open for
        // the next row.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageBox*>(top); box && box->isVisible()) {
                told = box->MessageText()->text();
                box->CloseWithResult(QStringLiteral("OK"));
            }
        QCOMPARE(d.HexTextBox->text(), text);
        QCOMPARE(d.isMarkedInvalid(), invalid);
        // HexArgb includes the alpha digits but is in lower case, hence toUpper to match the
        // column.
        QCOMPARE(d.colorPicker->color().name(QColor::HexArgb).toUpper(), picker);
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        // The expected message is worked out from the row's name: it must start with "paste" and
        // contain "refused". "G refused" and "# mid-text refused" thus expect no message. The text
        // quoted is the last paste alone, "3456789" in the row that pastes twice, so renaming a
        // row can change what is expected.
        const QString refused =
            tag.startsWith(QLatin1String("paste")) && tag.contains(QLatin1String("refused")) ? steps.last().section(QLatin1Char(':'), 1) : QString();
        QCOMPARE(told, refused.isEmpty() ? QString() : Localizer::Instance()["UnreadableColor_ColorDlg"].arg(refused));
    }

    // A colour typed one key at a time is the colour that comes out, on OK and when the
    // box is left: the box hands each readable text to the picker (three digits already
    // read as a colour), and the picker never writes its reading back into the box.
    void typedColourComesOut_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("colour");
        QTest::newRow("#FF0000") << "#FF0000" << "#FF0000";
        QTest::newRow("#123456") << "#123456" << "#123456";
        QTest::newRow("00ff88") << "00ff88" << "#00FF88";
        QTest::newRow("#abc") << "#abc" << "#AABBCC";
    }
    void typedColourComesOut() {
        QFETCH(QString, typed);
        QFETCH(QString, colour);
        // The first round leaves the box by focus, the second presses OK; both must give the same
        // full form, "#abc" coming out as "#AABBCC".
        for (const bool byOk : {false, true}) {
            CPickerDialog d(QStringLiteral("#000000"), QStringLiteral("x"));
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            // No setFocus call here: the dialog itself must give the box the focus when it opens,
            // with its text selected.
            QVERIFY(d.HexTextBox->hasFocus());
            QCOMPARE(d.HexTextBox->selectedText(), QStringLiteral("#000000"));  // typing replaces it
            for (QChar ch : typed) QTest::keyClicks(d.HexTextBox, QString(ch));
            // Checked before OK or leaving, since the picker has to follow the keys themselves. On
            // the way to "#123456" it passes through "#123" and "#1234", which are colours as
            // well, and must not stop at either.
            QCOMPARE(d.colorPicker->color(), QColor::fromString(colour));
            QVERIFY(!d.isMarkedInvalid());
            if (byOk) {
                d.ConfirmButton->click();
                QCOMPARE(d.result(), int(QDialog::Accepted));
                QCOMPARE(d.ColorText, std::optional<QString>(colour));
            } else {
                d.CancelButton->setFocus();
                QTRY_VERIFY_WITH_TIMEOUT(!d.HexTextBox->hasFocus(), tvtest::scaled(5000));
                QCOMPARE(d.HexTextBox->text(), colour);
                QCOMPARE(d.colorPicker->color(), QColor::fromString(colour));
            }
        }
    }

    // The message of a text that is no colour says how to enter one: every form it offers,
    // in every language, is one the box takes (entered whole, as a paste is) as a colour.
    void unreadableColourMessageOffersWhatTheBoxTakes() {
        // A guard rather than a last line, because a failing QVERIFY returns from the middle of
        // the loop and later tests compare English texts.
        const auto restore = qScopeGuard([] { Localizer::Instance().LoadLanguage(QStringLiteral("en-US")); });
        // digit counts the message names: numbers standing alone, not in "0-9", "%1" or "#F80"
        static const QRegularExpression count(QStringLiteral("(?<![\\w#%-])(\\d+)(?![\\w-])"));
        // In this pattern \w covers ASCII characters alone, as no Unicode option is set, so a
        // digit standing directly beside a Chinese character is still counted.
        for (const QString code : {"en-US", "zh-CN", "zh-TW"}) {
            QVERIFY(Localizer::Instance().LoadLanguage(code));
            const QString message = Localizer::Instance()["UnreadableColor_ColorDlg"];
            QList<int> offered;
            for (auto m = count.globalMatch(message); m.hasNext();) offered << m.next().captured(1).toInt();
            // Without this, a message that names no digit count would skip the loop below and pass
            // unchecked.
            QVERIFY2(!offered.isEmpty(), qPrintable(code + ": " + message));
            for (int digits : offered) {
                CPickerDialog d(QString(), QStringLiteral("x"));
                // Cuts the sample to the offered length: 3 gives "#2E7", 6 gives "#2E7D32". An
                // offer of 8 would give all eight digits, which the box refuses as a paste, and so
                // fail the test.
                const QString colour = QLatin1Char('#') + QStringLiteral("2E7D3280").left(digits);
                d.HexTextBox->pasteText(colour);
                bool told = false;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<MessageBox*>(top); box && box->isVisible()) {
                        told = true;
                        box->CloseWithResult(QStringLiteral("OK"));
                    }
                // The three conditions catch a refusal with a message, a text left marked, and a
                // paste that put nothing in the box.
                QVERIFY2(!told && !d.isMarkedInvalid() && !d.HexTextBox->text().isEmpty(),
                         qPrintable(QStringLiteral("%1 offers %2 digits: %3 gives \"%4\"").arg(code).arg(digits).arg(colour, d.HexTextBox->text())));
            }
        }
    }

    void enterIsOkAndALongColourStaysWhole() {
        // Eight digits are kept when they come from the caller, although the same text would be
        // refused as a paste. OK must hand them back with the alpha intact.
        CPickerDialog d(QStringLiteral("#80FFFFFF"), QStringLiteral("x"));
        QCOMPARE(d.HexTextBox->text(), QStringLiteral("#80FFFFFF"));
        // Queued beforehand because exec does not return until the dialog closes; Return in the
        // box acts as the default button.
        QTimer::singleShot(0, &d, [&d] { QTest::keyClick(d.HexTextBox, Qt::Key_Return); });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(d.ColorText, std::optional<QString>(QStringLiteral("#80FFFFFF")));

        CPickerDialog closed(QStringLiteral("#FFFFFF"), QStringLiteral("x"));
        QTimer::singleShot(0, &closed, [&closed] { closed.CloseButton_Click(); });
        QCOMPARE(closed.exec(), int(QDialog::Rejected));
        QVERIFY(!closed.ColorText);
    }

    // ---- the window's colour handlers ----

    // OK with a colour, Cancel, OK on the colour already set, OK on a cleared box or a cut
    // text (the user is told, the dialog stays open until cancelled).
    void colourHandler_data() {
        // An action is a verb and, after the colon, the text to enter. "type" enters it key by
        // key, the other verbs paste it, and the verb also decides which button ends the dialog;
        // "changes" is how often WndBackColor must be announced.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QString>("told");
        QTest::newRow("ok") << "ok:#2e7d32" << "#2E7D32" << 1 << "";
        QTest::newRow("typed") << "type:#ff0000" << "#FF0000" << 1 << "";
        QTest::newRow("typed short form") << "type:#abc" << "#AABBCC" << 1 << "";
        QTest::newRow("cancel") << "cancel:#2E7D32" << "#1A365D" << 0 << "";
        QTest::newRow("close") << "close:#2E7D32" << "#1A365D" << 0 << "";
        // With nothing after the colon the box is left alone, so OK returns the colour already set
        // and no change may be announced.
        QTest::newRow("unchanged") << "ok:" << "#1A365D" << 0 << "";
        QTest::newRow("cleared box") << "clear" << "#1A365D" << 0 << "";
        QTest::newRow("cut text") << "ok:#12" << "#1A365D" << 0 << "#12";
    }
    void colourHandler() {
        QFETCH(QString, action);
        QFETCH(QString, stored);
        QFETCH(int, changes);
        QFETCH(QString, told);
        c->setWndBackColor(QStringLiteral("#1A365D"));
        // Created after the start colour is set, so that this preparation is not counted as a
        // change.
        QSignalSpy spy(c, &Config::PropertyChanged);
        QString title;
        QString message;
        bool stayedOpen = false;
        // Capturing locals by reference works because OnWndBackColorClick returns only after the
        // dialog is closed, while they are still in scope.
        whenOpen<CPickerDialog>(this, [&](CPickerDialog* d) {
            title = d->windowTitle();
            const QString typed = action.section(QLatin1Char(':'), 1);
            // Emptied first, since a paste into "#1A365D" with nothing selected would find no room
            // and be refused.
            if (action == QLatin1String("clear") || !typed.isEmpty()) d->HexTextBox->clear();
            if (action.startsWith(QLatin1String("type:")))
                for (QChar ch : typed) QTest::keyClicks(d->HexTextBox, QString(ch));
            else if (!typed.isEmpty()) d->HexTextBox->pasteText(typed);
            if (action.startsWith(QLatin1String("cancel"))) d->CancelButton->click();
            else if (action.startsWith(QLatin1String("close"))) d->CloseButton_Click();
            else d->ConfirmButton->click();
            // A dialog that has not been finished also has the result Rejected, which is why
            // visibility is tested with it: still visible after the button means OK was turned
            // down.
            if (d->isVisible() && d->result() == QDialog::Rejected) {
                // An unreadable colour: a message box over the still open dialog.
                stayedOpen = true;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<MessageBox*>(top); box && box->isVisible()) {
                        message = box->MessageText()->text();
                        box->CloseWithResult(QStringLiteral("OK"));
                    }
                // Ends the dialog's loop; while it stays open the handler below does not return.
                d->CancelButton->click();
            }
        });
        w->OnWndBackColorClick();
        QCOMPARE(title, QStringLiteral("Select Color(Background)"));
        // The cleared box needs its own test because the text it quotes is empty, the same as in
        // the rows that expect no message.
        const bool unreadable = action == QLatin1String("clear") || !told.isEmpty();
        QCOMPARE(stayedOpen, unreadable);
        if (unreadable) QCOMPARE(message, Localizer::Instance()["UnreadableColor_ColorDlg"].arg(told));
        QCOMPARE(c->WndBackColor(), stored);
        int seen = 0;
        // Other properties may be announced along with the colour, so the signals are filtered by
        // name.
        for (const auto& args : spy) seen += args.at(0).toString() == QLatin1String("WndBackColor");
        QCOMPARE(seen, changes);
    }

    // After a colour is chosen or copied, the scheme list shows the scheme the five colours make.
    void schemeListFollowsChosenAndCopiedColours() {
        // Four colours are taken from the scheme at index 3 and the background is set to something
        // else. Choosing the missing colour in the dialog then completes the scheme, and the list
        // has to move to index 3.
        const ColorScheme s = ColorScheme::DefaultSchemes()->at(3);
        c->setWndForeColor(s.WndForeColor());
        c->setWndBackColor(QStringLiteral("#123456"));
        c->setAlertForeColor(s.AlertForeColor());
        c->setAlertBackColor(s.AlertBackColor());
        c->setBlinkBackColor(s.BlinkBackColor());
        whenOpen<CPickerDialog>(this, [&](CPickerDialog* d) {
            d->HexTextBox->clear();
            d->HexTextBox->pasteText(s.WndBackColor());
            d->ConfirmButton->click();
        });
        w->OnWndBackColorClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->ColorSchemeSel->currentIndex(), 3, tvtest::scaled(5000));

        // Copies the normal text and background colours over the alert ones. The five colours then
        // match no scheme, and the list falls to its last entry.
        w->SyncForeColor();
        w->SyncBackColor();
        QCOMPARE(c->AlertForeColor(), s.WndForeColor());
        QCOMPARE(c->AlertBackColor(), s.WndBackColor());
        QTRY_COMPARE_WITH_TIMEOUT(w->ColorSchemeSel->currentIndex(), w->ColorSchemeSel->count() - 1, tvtest::scaled(5000));  // custom
    }

    // ---- font dialog ----

    void fontDialogShowsAndReturns() {
        FontDialog d(QStringLiteral("DejaVu Serif"), 40, 650, true, false, QStringLiteral("Timer"), QStringLiteral("08:00"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Select Font(Timer)"));
        QCOMPARE(d.size(), QSize(320, 380));
        QCOMPARE(d.FontComboBox->currentText(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(d.SizeBox->value(), 40.0);
        QCOMPARE(d.WeightComboBox->currentText(), QStringLiteral("100"));  // 650 is not offered
        // The field follows the list's fallback, not the 650 that was passed in.
        QCOMPARE(d._FontWeight, 100);
        QVERIFY(d.ItalicCheck->isChecked());
        QVERIFY(!d.Underline->isChecked());
        QCOMPARE(d.PreviewBlock->text(), QStringLiteral("08:00"));
        QCOMPARE(d.PreviewBlock->font().pixelSize(), 40);
        QVERIFY(d.PreviewBlock->font().italic());
        d.show();
        save(&d, "font-dialog");

        d.WeightComboBox->setCurrentText(QStringLiteral("700"));
        d.SizeBox->setValue(3);  // below the minimum
        QTest::mouseClick(d.Underline, Qt::LeftButton);
        QCOMPARE(d._FontWeight, 700);
        // A value of 3 is raised to the minimum of 8 rather than ignored.
        QCOMPARE(d._FontSize, 8.0);
        QVERIFY(d.IsUnderline);
        QCOMPARE(d.PreviewBlock->font().weight(), QFont::Bold);
        QVERIFY(d.PreviewBlock->font().underline());

        // The size is bounded to what the clock can draw: typed, and as it comes from a file.
        d.SizeBox->selectAll();
        // The text is selected, so the nines replace the old size. Typing stops at the last digit
        // that fits, while setValue with the same number goes to the bound itself.
        QTest::keyClicks(d.SizeBox, QStringLiteral("99999999"));
        d.SizeBox->interpretText();
        QCOMPARE(d._FontSize, 999.0);  // the fourth digit would pass the bound: refused
        d.SizeBox->setValue(99999999);
        QCOMPARE(d._FontSize, double(tv::kMaxClockFontSize));
        FontDialog huge(QStringLiteral("DejaVu Serif"), 99999999, 400, false, false, QStringLiteral("x"), QStringLiteral("08:00"));
        QCOMPARE(huge._FontSize, double(tv::kMaxClockFontSize));
        QCOMPARE(huge.PreviewBlock->font().pixelSize(), tv::kMaxClockFontSize);

        // an unlisted family stays the one passed in
        FontDialog arial(QStringLiteral("No Such Family"), 60, 700, false, false, QStringLiteral("x"), QStringLiteral("8/31"));
        // Index -1 means no entry is selected. The family passed in must survive that, or opening
        // the dialog would lose a font that is not installed here.
        QCOMPARE(arial.FontComboBox->currentIndex(), -1);
        QCOMPARE(arial._FontFamily, QStringLiteral("No Such Family"));
    }

    void fontListInReadingOrderOnce() {
        const QStringList list = FontDialog::FontList();
        // Equal to its copy without duplicates means no name comes twice; with the set comparison
        // below, the list is exactly the installed families in another order.
        QStringList once = list;
        once.removeDuplicates();
        QCOMPARE(once, list);
        const QStringList installed = QFontDatabase::families();
        QCOMPARE(QSet<QString>(list.begin(), list.end()), QSet<QString>(installed.begin(), installed.end()));
        const qsizetype serif = list.indexOf(QStringLiteral("DejaVu Serif")), sans = list.indexOf(QStringLiteral("DejaVu Sans"));
        // The second condition also covers a missing DejaVu Serif, since its index of -1 cannot be
        // above a valid one.
        QVERIFY(sans >= 0 && serif > sans);
    }

    // The window's font handler stores the five values on "OK" only.
    void fontHandler_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stored");
        QTest::newRow("OK") << "OK" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("none") << "" << false;
    }
    void fontHandler() {
        QFETCH(QString, end);
        QFETCH(bool, stored);
        // This is the configuration's own font object, set to known values first, so a row that
        // must not store anything has something to be compared with.
        const auto font = c->WndShowFont();
        font->setFontFamily(QStringLiteral("Arial"));
        font->setFontSize(60);
        font->setFontWeight(700);
        font->setIsItalic(false);
        whenOpen<FontDialog>(this, [&](FontDialog* d) {
            d->FontComboBox->setCurrentText(QStringLiteral("DejaVu Serif"));
            d->SizeBox->setValue(1000);
            d->WeightComboBox->setCurrentText(QStringLiteral("400"));
            d->ItalicCheck->setChecked(true);
            if (end == QLatin1String("OK")) d->OkButton->click();
            else if (end == QLatin1String("Cancel")) d->CancelButton->click();
            else d->CloseButton_Click();
        });
        w->OnSelectFont();
        QCOMPARE(font->FontFamily(), stored ? QStringLiteral("DejaVu Serif") : QStringLiteral("Arial"));
        QCOMPARE(font->FontSize(), stored ? 1000.0 : 60.0);
        QCOMPARE(font->FontWeight(), stored ? 400 : 700);
        QCOMPARE(font->IsItalic(), stored);
    }

    // ---- blink-style preview ----

    void previewBlinksAndEndsUndecorated() {
        c->setBlinkStyle(0);
        c->setBlinkShowMS(100);
        c->setBlinkHideMS(100);
        c->setBlinkBackColor(QStringLiteral("#FF0000"));
        c->WndShowFont()->setFontSize(1000);  // a huge font still gives a clock image
        c->setFixedFont(true);
        // Cleared so that frames[0] is the first image of this preview and not one left by an
        // earlier test.
        m_clock->clear();
        w->OnStylePreview();
        QVERIFY(SetWnd::blinkPreviewRunning());
        QTRY_VERIFY_WITH_TIMEOUT(imageCount() >= 3, tvtest::scaled(5000));
        // Kept as a separate copy, because the record goes on growing and the last check needs the
        // undecorated frame again.
        const std::vector<QImage> frames = m_clock->images();
        QVERIFY(!frames[0].isNull());
        QVERIFY(frames[0] != frames[1]);  // on, off
        QCOMPARE(frames[2], frames[0]);

        // Taken before the stop, so the wait below is for an image drawn because of it. That image
        // must equal frames[1], the "off" phase, whichever phase the preview was in.
        const int before = imageCount();
        w->OnStylePreview();  // the second press stops it
        QVERIFY(!SetWnd::blinkPreviewRunning());
        QTRY_VERIFY_WITH_TIMEOUT(imageCount() > before, tvtest::scaled(5000));
        QCOMPARE(m_clock->images().back(), frames[1]);
        // The configuration is shared, so the huge font and the fixed-font switch are put back.
        c->WndShowFont()->setFontSize(60);
        c->setFixedFont(false);
    }

    void okAndCancelStopThePreview_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void okAndCancelStopThePreview() {
        QFETCH(bool, ok);
        w->OnStylePreview();
        QTRY_VERIFY_WITH_TIMEOUT(imageCount() >= 1, tvtest::scaled(5000));
        if (ok) w->OnOkClick();
        else w->OnCancelClick();
        QVERIFY(!SetWnd::blinkPreviewRunning());
        // Closing with no preview running has to be harmless, as the handlers above have already
        // ended it.
        SetWnd::closeBlinkPreview();  // nothing left to stop
    }

    // Pictures of both dialogs and of the unreadable-colour box in the three languages, with
    // the buttons' texts whole.
    void dialogsInEveryLanguage() {
        for (const char* language : {"en-US", "zh-CN", "zh-TW"}) {
            QVERIFY(Localizer::Instance().LoadLanguage(QString::fromLatin1(language)));
            CPickerDialog colour(QStringLiteral("#2E7D32"), QStringLiteral("x"));
            colour.show();
            // The temporary byte array lives until the end of the full expression, so the pointer
            // holds for the whole call to save.
            save(&colour, (QStringLiteral("colour-dialog-") + QLatin1String(language)).toLatin1().constData());
            colour.HexTextBox->clear();
            colour.HexTextBox->pasteText(QStringLiteral("#12"));
            // "#12" is no colour, so OK opens the message box and leaves the colour dialog open,
            // which the button check further down relies on.
            colour.ConfirmButton->click();
            MessageBox* box = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<MessageBox*>(top); b && b->isVisible()) box = b;
            // Stops here if no box came up, since the lines below use the pointer.
            QVERIFY(box);
            save(box, (QStringLiteral("unreadable-colour-") + QLatin1String(language)).toLatin1().constData());
            box->CloseWithResult(QStringLiteral("OK"));
            FontDialog font(QStringLiteral("DejaVu Sans"), 60, 400, false, false, QStringLiteral("x"), QStringLiteral("08:00"));
            font.show();
            save(&font, (QStringLiteral("font-dialog-") + QLatin1String(language)).toLatin1().constData());
            // Hidden buttons and buttons without text are passed over. For the others the width of
            // the translated text must not exceed that of the button.
            for (QPushButton* b : colour.findChildren<QPushButton*>() + font.findChildren<QPushButton*>())
                if (b->isVisible() && !b->text().isEmpty())
                    QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= b->width(), qPrintable(b->text()));
        }
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }

    void zeroWaitsDoNotSpin() {
        c->setBlinkShowMS(0);
        c->setBlinkHideMS(0);
        QCoreApplication::processEvents();  // renders still on their way from the tests before
        m_clock->clear();
        QElapsedTimer t;
        t.start();
        w->OnStylePreview();
        // Five images have four gaps between them. At 50 ms each that is 200 ms, and the check
        // below asks for 4 * 45 = 180 to allow for timer rounding; a preview that took the zeros
        // literally would be done far sooner.
        QTRY_VERIFY_WITH_TIMEOUT(imageCount() >= 5, tvtest::scaled(5000));  // the first at once, then one each 50 ms at least
        QVERIFY2(t.elapsed() >= 4 * 45, qPrintable(QString::number(t.elapsed())));
        SetWnd::closeBlinkPreview();
        c->setBlinkShowMS(500);
        c->setBlinkHideMS(500);
    }
};

QTEST_MAIN(TestSetWndColors)
#include "test_setwnd_colors.moc"
