// The widget kit: what typing, leaving a box and the arrow buttons do to the number and
// time inputs, the icon strip's scrolling, the icon font's glyphs and the dialog frame's
// drag rules. Tip times are read from the controls' own timers.

#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/DialogFrame.h"
#include "controls/IconScroller.h"
#include "controls/IntegerText.h"
#include "controls/NumberUD.h"
#include "controls/SpinParts.h"
#include "controls/MessageBox.h"
#include "controls/TimePickerControl.h"
#include "settings/AppConfigManager.h"
#include "setwnd/SetWnd.h"
#include "timing/GuideWindowViewModel.h"
#include "dialogs/ErrorReport.h"
#include "dialogs/GuideWindow.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <stdexcept>
#include "../../tools/TimeScale.h"

namespace {

// The active closing timers of a tip bubble, oldest first.
QList<QTimer*> activeTimers(QWidget* bubble) {
    // findChildren() lists direct children in the order they were added, which gives the age
    // order. Timers that have run out are skipped, so the size of the result is the number of tips
    // still counting down.
    QList<QTimer*> out;
    for (QTimer* t : bubble->findChildren<QTimer*>(QStringLiteral("closeTimer")))
        if (t->isActive()) out << t;
    return out;
}

// A window holding the control under test and a second box to tab to.
template <typename Control>
struct Host {
    // The window is a plain member and owns the control and the second box through Qt's parent
    // links, so both pointers are valid exactly as long as the host is.
    QWidget window;
    Control* control;
    QLineEdit* other;
    Host() {
        auto* layout = new QVBoxLayout(&window);
        control = new Control(&window);
        other = new QLineEdit(&window);
        other->setObjectName(QStringLiteral("other"));
        layout->addWidget(control);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus starts on the second box, so moving to the control later is a real focus change
        // that triggers whatever the control does on entry.
        other->setFocus();
        // focus moves only inside the active window
        if (!QTest::qWaitForWindowActive(&window)) qWarning("the host window did not become active");
        // Repeated after the window is active, because a request made before that may not have
        // given the box the focus yet.
        other->setFocus();
    }
};

void typeInto(QLineEdit* box, const QString& text) {
    // The mouse is given as the reason so the box sees an entry by click. The old text is then
    // selected and removed with a real key press, so an empty new text leaves an empty box. Real
    // keys also pass through the box's own limits, which setText() would go around.
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// Points the main log at a temporary folder; text() closes it and returns what was written.
class LogCapture {
public:
    // The log is redirected for as long as this object lives, so it must be created before the
    // action whose messages are wanted.
    LogCapture() { Log::Configure(m_dir.path(), quiet()); }
    ~LogCapture() { Log::CloseAndFlush(); }
    QString text() {
        // The log is closed before reading so that buffered lines have reached the file. Messages
        // written after this call are therefore not part of the capture. If the file cannot be
        // opened, the result is a null string.
        Log::CloseAndFlush();
        QFile f(m_dir.path() + QStringLiteral("/logs/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    // Starts from the default options and turns off only the console, so the expected error
    // messages do not mix with the test output.
    static Log::Options quiet() {
        Log::Options o;
        o.console = false;
        return o;
    }
    // Being a member, the folder exists before the constructor body points the log at it and is
    // removed only after the destructor body has closed the log.
    QTemporaryDir m_dir;
};

// Draws one character of the icon font in black on white, 48 px high in the middle of a 64 px
// square. The fixed size and place make two results comparable pixel by pixel.
QImage renderGlyph(char16_t code) {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f(tv::iconFontFamily());
    f.setPixelSize(48);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(img.rect(), Qt::AlignCenter, QString(QChar(code)));
    return img;
}

// Counts the pixels darker than mid-grey. The comparison yields 0 or 1 and is added directly, and
// the pale pixels of smoothed edges are left out.
int inkPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
}

}  // namespace

// The language and the shared configuration are set once for the whole class, so a test that
// changes either has to put it back.
class TestWidgetKit : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

private slots:
    void initTestCase() {
        m_home = std::make_unique<QTemporaryDir>();
        // The variable has to be set before the configuration is reset, so that the next load
        // looks in the empty temporary folder and finds only defaults.
        qputenv("XDG_CONFIG_HOME", m_home->path().toUtf8());
        AppConfigManager::resetForTests();
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
    }

    void integerText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("number");
        QTest::newRow("blanks") << " 42 " << 42 << true;
        QTest::newRow("leading zero") << "07" << 7 << true;
        QTest::newRow("signs") << "-12" << -12 << true;
        QTest::newRow("plus") << "+3" << 3 << true;
        // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
        // applied only after the literal has been read.
        QTest::newRow("lowest") << "-2147483648" << -2147483647 - 1 << true;
        // One above the largest int. It must be refused, not wrapped round to a negative number.
        QTest::newRow("above range") << "2147483648" << 0 << false;
        QTest::newRow("thousands") << "1,000" << 0 << false;
        QTest::newRow("decimal") << "1.5" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("sign only") << "-" << 0 << false;
        QTest::newRow("inner blank") << "4 2" << 0 << false;
        QTest::newRow("huge") << "99999999999999999999999" << 0 << false;
    }
    void integerText() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(bool, number);
        const auto v = tv::parseInteger(text);
        QCOMPARE(v.has_value(), number);
        // A refused text has no value, so reading it is left out; the 0 in those rows is only a
        // filler.
        if (number) QCOMPARE(*v, value);
    }

    // Typing, then Tab: the value kept, the text shown and the tip that opens.
    void numberTypedThenTab_data() {
        // Each row starts from the value 5. A number below the range is pulled to the nearest
        // limit, while text that is no number at all brings back the 5.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");       // the box's tool tip bubble, empty when none
        QTest::addColumn<int>("rangeTips");     // range pop-ups open (the focus one included)
        // The pop-up's text ends in a full stop; the standing tool tip compared in other tests has
        // the same words without one.
        const QString range = QStringLiteral("Valid range:  1 - 2147483647.");
        QTest::newRow("blanks around") << " 42 " << 42 << "42" << "" << 1;
        QTest::newRow("leading zero") << "07" << 7 << "7" << "" << 1;
        // Focusing the box opens one range pop-up, and correcting the number to 1 opens another,
        // hence two running timers. Accepted numbers leave just the first.
        QTest::newRow("below range") << "0" << 1 << "1" << "" << 2;
        QTest::newRow("negative") << "-7" << 1 << "1" << "" << 2;
        QTest::newRow("letters") << "abc" << 5 << "5" << "Please enter a valid number." << 1;
        // Too large for an int means unreadable, so the old 5 comes back. It is not cut to the
        // maximum the way a readable number out of range would be.
        QTest::newRow("above 32 bits") << "2147483648" << 5 << "5" << "Please enter a valid number." << 1;
        QTest::newRow("thousands") << "1,000" << 5 << "5" << "Please enter a valid number." << 1;
        QTest::newRow("empty") << "" << 5 << "5" << "Please enter a valid number." << 1;
    }
    void numberTypedThenTab() {
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        QFETCH(int, rangeTips);
        Host<NumberUD> h;
        NumberUD* n = h.control;
        n->setValue(5);
        typeInto(n->Number(), typed);
        // Typing alone does not settle the value. Leaving the box with Tab is what reads, corrects
        // and rewrites the text.
        QTest::keyClick(n->Number(), Qt::Key_Tab);
        QVERIFY(h.other->hasFocus());
        QCOMPARE(n->Value(), value);
        QCOMPARE(n->Number()->text(), shown);

        const auto popups = activeTimers(n->TipPopup());
        QCOMPARE(popups.size(), rangeTips);
        // The length of a tip is read from its timer, so the test need not wait 2.5 seconds and
        // cannot fail on a slow machine.
        for (QTimer* t : popups) QCOMPARE(t->interval(), 2500);
        QVERIFY(n->TipPopup()->isVisible());
        QCOMPARE(n->TipPopup()->text(), QStringLiteral("Valid range:  1 - 2147483647."));

        const auto tips = activeTimers(n->ToolTipBubble());
        QCOMPARE(tips.size(), tip.isEmpty() ? 0 : 1);
        if (!tip.isEmpty()) {
            QCOMPARE(tips[0]->interval(), 1500);
            QVERIFY(n->ToolTipBubble()->isVisible());
            QCOMPARE(n->ToolTipBubble()->text(), tip);
            QCOMPARE(n->Number()->toolTip(), tip);
        }
    }

    void numberTipClosesWithItsTimer() {
        Host<NumberUD> h;
        NumberUD* n = h.control;
        n->setValue(5);
        typeInto(n->Number(), QStringLiteral("x"));
        QTest::keyClick(n->Number(), Qt::Key_Tab);
        QVERIFY(n->ToolTipBubble()->isVisible());
        // Restarting the running timer with 0 ms makes it fire at the next turn of the event loop,
        // through the same path as a normal expiry.
        activeTimers(n->ToolTipBubble()).at(0)->start(0);  // its time is up
        QTRY_VERIFY_WITH_TIMEOUT(!n->ToolTipBubble()->isVisible(), tvtest::scaled(5000));
        // When the bubble closes, the error text also leaves the tool tip and the range
        // description comes back.
        QCOMPARE(n->Number()->toolTip(), QStringLiteral("Valid range:  1 - 2147483647"));
    }

    // Two boxes one below the other, both typed out of range and left: only the tips of the
    // box left last are open, so none lies over another box or its tips.
    void onlyTheLastBoxShowsItsTips() {
        Host<NumberUD> h;
        auto* second = new NumberUD(&h.window);
        h.window.layout()->addWidget(second);
        // The second box was added after the window was shown, so pending layout and show events
        // are handled first; a tip can appear only beside a visible, placed box.
        QCoreApplication::processEvents();
        NumberUD* first = h.control;
        first->ShowPopupTip(QStringLiteral("first"), 2500);
        first->ShowTip(QStringLiteral("not a number"));
        QVERIFY(first->TipPopup()->isVisible() && first->ToolTipBubble()->isVisible());
        // One box opening a tip closes both kinds of tip on the other box, so the boxes must share
        // knowledge of which one is showing tips.
        second->ShowPopupTip(QStringLiteral("second"), 2500);
        QVERIFY(second->TipPopup()->isVisible());
        QVERIFY(!first->TipPopup()->isVisible());
        QVERIFY(!first->ToolTipBubble()->isVisible());
    }

    void numberDefaultsAndRange() {
        NumberUD n;
        QCOMPARE(n.Value(), 0);
        QCOMPARE(n.Increment(), 1);
        QCOMPARE(n.Minimum(), 1);
        QCOMPARE(n.Maxmum(), 2147483647);
        QCOMPARE(n.TipText(), QStringLiteral("Valid range:  1 - 2147483647"));
        QCOMPARE(n.Number()->toolTip(), n.TipText());
        QStringList changes;
        connect(&n, &NumberUD::PropertyChanged, &n, [&](const QString& name) { changes << name; });
        n.setMinimum(10);
        n.setMaxmum(600);
        QCOMPARE(n.Number()->toolTip(), QStringLiteral("Valid range:  10 - 600"));
        // Each limit change is reported twice, first as itself and then as the range text built
        // from it. A listener gets four calls for the two changes, in this order.
        QCOMPARE(changes, (QStringList{"Minimum", "TipText", "Maxmum", "TipText"}));
        // a host's value outside the range is shown as it is
        n.setValue(5000);
        QCOMPARE(n.Number()->text(), QStringLiteral("5000"));
        // The range limits what the user enters, not what the program sets. Code that sets a value
        // has to keep to the range itself if it matters.
        QCOMPARE(n.Value(), 5000);
    }

    void numberArrows_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("increment");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("expected");
        QTest::newRow("up") << 5 << 1 << true << 6;
        QTest::newRow("up at the top stays") << 2147483647 << 1 << true << 2147483647;
        // Only 647 are left up to the maximum, so adding 1000 would overflow an int. The step must
        // stop at the limit and not wrap to a negative value.
        QTest::newRow("big step stops at the top") << 2147483000 << 1000 << true << 2147483647;
        QTest::newRow("down") << 5 << 2 << false << 3;
        QTest::newRow("down stops at the minimum") << 2 << 5 << false << 1;
        // Subtracting from the lowest int would overflow as well. The start lies below the
        // minimum, and the step brings it up to 1.
        QTest::newRow("down from the bottom of 32 bits") << -2147483647 - 1 << 1 << false << 1;
    }
    void numberArrows() {
        QFETCH(int, value);
        QFETCH(int, increment);
        QFETCH(bool, up);
        QFETCH(int, expected);
        NumberUD n;
        n.setValue(value);
        n.setIncrement(increment);
        // Both value and text are checked after the click, as an arrow has to update the two
        // together.
        QTest::mouseClick(up ? n.IncreaseButton() : n.DecreaseButton(), Qt::LeftButton);
        QCOMPARE(n.Value(), expected);
        QCOMPARE(n.Number()->text(), QString::number(expected));
    }

    void numberArrowChecksTypedTextFirst() {
        Host<NumberUD> h;
        NumberUD* n = h.control;
        n->setValue(5);
        n->setMaxmum(100);
        typeInto(n->Number(), QStringLiteral("500"));
        // The arrow is pressed while the typed text has not been settled by leaving the box, so
        // the click must read the text before it steps.
        QTest::mouseClick(n->DecreaseButton(), Qt::LeftButton);
        QCOMPARE(n->Value(), 99);  // 500 was pulled to 100 first, then stepped
        typeInto(n->Number(), QStringLiteral("abc"));
        QTest::mouseClick(n->IncreaseButton(), Qt::LeftButton);
        QCOMPARE(n->Value(), 100);  // the bad text went back to 99, then the step
    }

    void numberKeysAndWheelNeverStep() {
        Host<NumberUD> h;
        NumberUD* n = h.control;
        n->setValue(50);
        n->Number()->setFocus();
        // The range is wide around 50, so a step by any of these keys or the wheel would show up
        // in the value.
        for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) QTest::keyClick(n->Number(), Qt::Key(key));
        // An angle of 120 is one notch of a common mouse wheel, turned upwards.
        QWheelEvent wheel(QPointF(5, 5), n->Number()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(n->Number(), &wheel);
        // Leaving the box settles its text, so a number changed only on the surface would reach
        // the value and be noticed too.
        QTest::keyClick(n->Number(), Qt::Key_Tab);
        QCOMPARE(n->Value(), 50);
        QCOMPARE(n->Number()->text(), QStringLiteral("50"));
    }

    // Time picker: a start total, a box to focus, text typed there (null: none), an arrow.
    void timePicker_data() {
        // A total is hours × 3600 + minutes × 60 + seconds. The first row splits 3725 into 1 hour,
        // 2 minutes and 5 seconds.
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("expected");
        // A null string means nothing is typed, while an empty one means the box is cleared. The
        // two must stay apart, or the row with the cleared seconds would do nothing.
        const QString none;
        QTest::newRow("3725") << 3725 << "" << none << "" << "01:02:05" << 3725;
        QTest::newRow("0") << 0 << "" << none << "" << "00:00:00" << 0;
        // A total set by the program may exceed 99 hours and is shown with three digits, although
        // the arrow below stops at 99.
        QTest::newRow("100 hours") << 360000 << "" << none << "" << "100:00:00" << 360000;
        // 75 is cut to 59 and not carried into the hours: 3600 + 59 × 60 + 5 = 7145.
        QTest::newRow("minute 75") << 3725 << "m" << "75" << "" << "01:59:05" << 7145;
        QTest::newRow("hour -5") << 3725 << "h" << "-5" << "" << "00:02:05" << 125;
        QTest::newRow("second cleared") << 3725 << "s" << "" << "" << "01:02:00" << 3720;
        QTest::newRow("letters") << 3725 << "m" << "ab" << "" << "01:00:05" << 3605;
        // The box takes only two characters, so 12 remains and the total is 3600 + 720 + 5 = 4325.
        QTest::newRow("third character refused") << 3725 << "m" << "123" << "" << "01:12:05" << 4325;
        QTest::newRow("second 59 up wraps, no carry") << 59 << "s" << none << "+" << "00:00:00" << 0;
        // The seconds go from 0 to 59 and the minute stays at 1, so pressing down raises the total
        // from 60 to 119. Each box turns on its own.
        QTest::newRow("second 0 down wraps, no borrow") << 60 << "s" << none << "-" << "00:01:59" << 119;
        QTest::newRow("minute 59 up wraps") << 3540 << "m" << none << "+" << "00:00:00" << 0;
        // Hours stop at both ends where minutes and seconds wrap round.
        QTest::newRow("hour 99 up stays") << 356400 << "h" << none << "+" << "99:00:00" << 356400;
        QTest::newRow("hour 0 down stays") << 59 << "h" << none << "-" << "00:00:59" << 59;
        // The arrows act on the box that was focused last, so before any focus they have nothing
        // to change.
        QTest::newRow("arrows before any focus") << 3725 << "" << none << "+" << "01:02:05" << 3725;
        // No Tab is sent in this row. The arrow itself must take the typed 30 before stepping to
        // 31: 3600 + 1860 + 5 = 5465.
        QTest::newRow("typed then arrow") << 3725 << "m" << "30" << "+" << "01:31:05" << 5465;
    }
    void timePicker() {
        QFETCH(int, total);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, arrow);
        QFETCH(QString, shown);
        QFETCH(int, expected);
        Host<TimePickerControl> h;
        TimePickerControl* t = h.control;
        t->setTotalSeconds(total);
        QLineEdit* target = box == "h" ? t->HourBox() : box == "m" ? t->MinuteBox() : box == "s" ? t->SecondBox() : nullptr;
        if (target) target->setFocus(Qt::MouseFocusReason);
        if (target && !typed.isNull()) {
            typeInto(target, typed);
            // Tab is pressed only when no arrow follows, because it would settle the text and move
            // the focus to the next box.
            if (arrow.isEmpty()) QTest::keyClick(target, Qt::Key_Tab);
        }
        if (!arrow.isEmpty()) QTest::mouseClick(arrow == "+" ? t->IncreaseButton() : t->DecreaseButton(), Qt::LeftButton);
        const QString display = t->HourBox()->text() + ':' + t->MinuteBox()->text() + ':' + t->SecondBox()->text();
        QCOMPARE(display, shown);
        QCOMPARE(t->TotalSeconds(), expected);
    }

    void timePickerStartAndMaximum() {
        TimePickerControl t;
        QCOMPARE(t.HourBox()->text() + t.MinuteBox()->text() + t.SecondBox()->text(), QStringLiteral("000800"));
        t.setTotalSeconds(900);
        QSignalSpy spy(&t, &TimePickerControl::TotalSecondsChanged);
        // Lowering the maximum below the total cuts the total at once and reports it with a single
        // signal.
        t.setMaxTotalSeconds(600);
        QCOMPARE(t.TotalSeconds(), 600);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(t.HourBox()->text() + t.MinuteBox()->text() + t.SecondBox()->text(), QStringLiteral("001000"));
        // A maximum typed digit by digit dips and grows again: the cut value comes back,
        // in part while the maximum is still below it.
        t.setMaxTotalSeconds(0);
        t.setTotalSeconds(0);  // a host echoing what the cut wrote keeps the value to give back
        t.setMaxTotalSeconds(700);
        QCOMPARE(t.TotalSeconds(), 700);
        t.setMaxTotalSeconds(7200);
        QCOMPARE(t.TotalSeconds(), 900);
        QCOMPARE(t.HourBox()->text() + t.MinuteBox()->text() + t.SecondBox()->text(), QStringLiteral("001500"));
        t.setMaxTotalSeconds(9000);  // nothing left to give back: the total stays
        QCOMPARE(t.TotalSeconds(), 900);
        // A value set after a cut is the one that counts.
        t.setMaxTotalSeconds(60);
        t.setTotalSeconds(30);
        t.setMaxTotalSeconds(7200);
        QCOMPARE(t.TotalSeconds(), 30);
    }

    void timePickerDisabledIsGrey() {
        Host<TimePickerControl> h;
        h.control->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{h.control->HourBox(), h.control->MinuteBox(), h.control->SecondBox(),
                                                          h.control->IncreaseButton(), h.control->DecreaseButton()}) {
            QVERIFY(!w->isEnabled());
            // The grey is read from the palette's disabled group, so the check does not depend on
            // how the style paints the text.
            QCOMPARE(w->palette().color(QPalette::Disabled, QPalette::Text), QColor(0x80, 0x80, 0x80));
        }
    }

    void iconScroller() {
        IconScroller s;
        s.resize(200, 60);
        s.show();
        // The strip must be on screen first, as the next checks are about items added while it is
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QVERIFY(s.iconButtons().isEmpty());  // only the two buttons
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // The name holds markup characters on purpose. A tool tip would read it as rich text, so
        // it has to arrive escaped and appear letter for letter.
        s.Items().Add({red, QStringLiteral("<b>Office</b> & co")});
        QCOMPARE(s.iconButtons().size(), 1);  // an item added while shown appears at once
        QVERIFY(s.iconButtons()[0]->isVisible());
        QVERIFY(s.iconButtons()[0]->toolTip().contains(QStringLiteral("&lt;b&gt;Office&lt;/b&gt; &amp; co")));
        for (int i = 0; i < 9; ++i) s.Items().Add({red, QString::number(i)});
        QCOMPARE(s.iconButtons().size(), 10);
        QScrollBar* bar = s.scrollArea()->horizontalScrollBar();
        // The scroll range is known only after the layout has run. Above 300 there is room for the
        // steps from 0 to 100 without reaching the right end.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 300, tvtest::scaled(5000));
        s.LeftBtn()->click();
        QCOMPARE(bar->value(), 0);  // at the left end it stays there
        bar->setValue(30);
        s.LeftBtn()->click();
        QCOMPARE(bar->value(), 0);  // not -70
        s.RightBtn()->click();
        QCOMPARE(bar->value(), 100);
        // Twenty steps of 100 ask for 2000 in all; the bar must stop at its maximum.
        for (int i = 0; i < 20; ++i) s.RightBtn()->click();
        QCOMPARE(bar->value(), bar->maximum());
        // Removing an item takes its button away at once, without a rebuild by the caller.
        s.Items().RemoveAt(0);
        QCOMPARE(s.iconButtons().size(), 9);
    }

    // The nine glyphs draw ink, and no two draw the same picture.
    void iconFontGlyphs() {
        // The font has to be registered with the application. If it were not, Qt would silently
        // draw with another family.
        QVERIFY(QFontDatabase::families().contains(tv::iconFontFamily()));
        const QList<char16_t> codes{0xE688, 0xE689, 0xE762, 0xE601, 0xE61E, 0xE60D, 0xE60F, 0xE616, 0xE600};
        const QFontMetrics fm{QFont(tv::iconFontFamily())};
        QList<QImage> images;
        for (char16_t c : codes) {
            // Asking the font itself comes before drawing, because a missing glyph would be
            // replaced by a box or by another font's picture, and that has ink too.
            QVERIFY2(fm.inFont(QChar(c)), qPrintable(QString::number(c, 16)));
            images << renderGlyph(c);
            // The square has 4096 pixels; more than 150 dark ones rule out a blank glyph or a
            // stray dot.
            QVERIFY2(inkPixels(images.last()) > 150, qPrintable(QString::number(c, 16)));
        }
        // Starting the inner loop at i + 1 compares each pair once, 36 pairs for nine glyphs, and
        // never a picture with itself.
        for (int i = 0; i < images.size(); ++i)
            for (int j = i + 1; j < images.size(); ++j)
                QVERIFY2(images[i] != images[j], qPrintable(QString::number(codes[i], 16) + " " + QString::number(codes[j], 16)));
    }

    // Which presses start a move: variant x button x window state x visible x active.
    void frameDragTable_data() {
        // Seven situations for each of the three variants, 21 rows. All variants need the left
        // button; they differ in what they ask of the window.
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("moves");
        const int common = int(tv::DragVariant::Common), settings = int(tv::DragVariant::Settings),
                  prompt = int(tv::DragVariant::Prompt);
        const int left = Qt::LeftButton, right = Qt::RightButton, middle = Qt::MiddleButton;
        const int normal = Qt::WindowNoState, maximized = Qt::WindowMaximized, minimized = Qt::WindowMinimized;
        for (int v : {common, settings, prompt}) {
            const QByteArray name = v == common ? "common" : v == settings ? "settings" : "prompt";
            QTest::newRow(name + " left") << v << left << normal << true << true << true;
            QTest::newRow(name + " right") << v << right << normal << true << true << false;
            QTest::newRow(name + " middle") << v << middle << normal << true << true << false;
            // The prompt variant does not look at the window's state or visibility, while the
            // other two refuse anything but a visible, normal window.
            QTest::newRow(name + " maximized") << v << left << maximized << true << true << (v == prompt);
            QTest::newRow(name + " minimized") << v << left << minimized << true << true << (v == prompt);
            QTest::newRow(name + " hidden") << v << left << normal << false << false << (v == prompt);
            // Being active is asked for by the common variant only, so the other two can be
            // dragged from the background.
            QTest::newRow(name + " inactive") << v << left << normal << true << false << (v != common);
        }
    }
    void frameDragTable() {
        QFETCH(int, variant);
        QFETCH(int, button);
        QFETCH(int, state);
        QFETCH(bool, visible);
        QFETCH(bool, active);
        QFETCH(bool, moves);
        int starts = 0;
        // The starter is the step that hands the move to the window system. Replacing it by a
        // counter lets the rules be tested without a real drag, and the old one is kept for
        // putting back.
        const tv::MoveStarter previous = tv::setMoveStarter([&](QWidget*, QMouseEvent*) { ++starts; });
        QWidget other;
        QWidget window;
        window.resize(200, 100);
        if (visible) {
            other.show();
            // The second window is there to take the activation, since a single window could not
            // be made visible and inactive reliably.
            window.show();
            (active ? &window : &other)->activateWindow();
            QTRY_COMPARE_WITH_TIMEOUT(window.isActiveWindow(), active, tvtest::scaled(5000));
        }
        window.setWindowState(Qt::WindowState(state));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::MouseButton(button),
                          Qt::MouseButtons(button), Qt::NoModifier);
        tv::beginMoveDrag(&window, &press, tv::DragVariant(variant));
        // Put back before the check, because a failed QCOMPARE leaves the function and would keep
        // a starter that refers to a dead local.
        tv::setMoveStarter(previous);
        QCOMPARE(starts > 0, moves);
    }

    void frameDragFailuresAreLogged() {
        QWidget window;
        window.show();
        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), tvtest::scaled(5000));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        LogCapture log;
        tv::MoveStarter previous = tv::setMoveStarter([](QWidget*, QMouseEvent*) { throw std::logic_error("beginMoveDrag refused"); });
        tv::beginMoveDrag(&window, &press, tv::DragVariant::Common);
        // The type of the exception decides how it is logged: a logic_error becomes an ignored
        // piece of information, other failures are written as unhandled exceptions. Neither gets
        // out of the call.
        tv::setMoveStarter([](QWidget*, QMouseEvent*) { throw std::runtime_error("no display"); });
        tv::beginMoveDrag(&window, &press, tv::DragVariant::Settings);
        // the prompt variant leaves the failure to the caller
        tv::setMoveStarter([](QWidget*, QMouseEvent*) { throw std::logic_error("BeginMoveDrag refused"); });
        QVERIFY_THROWS_EXCEPTION(std::logic_error, tv::beginMoveDrag(&window, &press, tv::DragVariant::Prompt));
        tv::setMoveStarter(previous);
        // Reading the text closes the log, so it is done after all three attempts.
        const QString text = log.text();
        QVERIFY2(text.contains(QStringLiteral("[Information] BeginMoveDrag failed and ignored: beginMoveDrag refused")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Unhandled exception during BeginMoveDrag\nno display")), qPrintable(text));
    }

    // Presses on the bar, the badge and the title start a move; one on the close button does not.
    void frameTitleBarPresses() {
        QWidget window;
        int closes = 0;
        // The frame takes the window as parent and is deleted with it. Closing and pressing are
        // passed in as functions, so the frame itself decides neither what a close means nor which
        // drag rules hold.
        auto* frame = new tv::DialogFrame(&window, QChar(tv::GlyphInfo), [&] { ++closes; },
                                          [&](QMouseEvent* e) { tv::beginMoveDrag(&window, e, tv::DragVariant::Common); });
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), tvtest::scaled(5000));
        int starts = 0;
        const tv::MoveStarter previous = tv::setMoveStarter([&](QWidget*, QMouseEvent*) { ++starts; });
        // The point lies in the middle of the 300 px bar, close to its top edge. Each press is
        // followed by a release, so the next one starts with no button held.
        QTest::mousePress(frame->titleBar(), Qt::LeftButton, {}, QPoint(150, 5));
        QTest::mouseRelease(frame->titleBar(), Qt::LeftButton, {}, QPoint(150, 5));
        QTest::mousePress(frame->titleLabel(), Qt::LeftButton, {}, frame->titleLabel()->rect().center());
        QTest::mouseRelease(frame->titleLabel(), Qt::LeftButton, {}, frame->titleLabel()->rect().center());
        QLabel* badge = frame->findChild<QLabel*>(QStringLiteral("tvBadge"));
        QTest::mousePress(badge, Qt::LeftButton, {}, badge->rect().center());
        QTest::mouseRelease(badge, Qt::LeftButton, {}, badge->rect().center());
        // One start for each of the three presses; a press that reached both a child and the bar
        // would be counted twice.
        QCOMPARE(starts, 3);
        // A full click is needed, as the button acts on release. The number of starts must stay at
        // 3, so the press did not also reach the bar beneath.
        QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
        tv::setMoveStarter(previous);
        QCOMPARE(starts, 3);
        QCOMPARE(closes, 1);
    }

    void frameTitleFollowsLanguage() {
        QWidget window;
        // The text is bound to the window's title, not to the label. The frame copies the title,
        // so a language change reaches the label by way of the window.
        tv::bindText(&window, "windowTitle", QStringLiteral("settings_MainWindowStr"));
        auto* frame = new tv::DialogFrame(&window, QChar(tv::GlyphGear), {}, {});
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("Settings"));
        // 0.3 × 64 is 19.2 and is kept as 19, which reads back as about 0.297, so equality cannot
        // be asked for.
        QVERIFY(qAbs(frame->titleLabel()->font().letterSpacing() - 0.3) < 0.01);  // stored in 1/64 px
        QCOMPARE(frame->titleLabel()->font().letterSpacingType(), QFont::AbsoluteSpacing);
        // Plain text makes a title with markup characters appear as written.
        QCOMPARE(frame->titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-CN")));
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("设置"));
        // The localizer is shared by the whole program, so English is loaded again for the tests
        // that follow.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("Settings"));
    }

    // The badge of each kind of window: its glyph in the icon font, white on the red box.
    void windowsShowTheirBadges() {
        // These three live on the stack and end with the test. The settings window is a shared
        // instance and is not deleted here.
        MessageBox box;
        ErrorReport report(QStringLiteral("failure"));
        GuideWindow guide(std::make_unique<GuideWindowViewModel>());
        SetWnd* settings = SetWnd::Instance();
        QVERIFY(settings);
        const QList<std::pair<QWidget*, char16_t>> windows{
            {settings, tv::GlyphGear}, {&box, tv::GlyphNotice}, {&report, tv::GlyphNotice}, {&guide, tv::GlyphInfo}};
        for (const auto& [window, glyph] : windows) {
            auto* badge = window->findChild<QLabel*>(QStringLiteral("tvBadge"));
            QVERIFY(badge);
            QCOMPARE(badge->text(), QString(QChar(glyph)));
            QCOMPARE(badge->font().family(), tv::iconFontFamily());
            // The badge gets a fixed size before it is drawn, since the pixel positions below rely
            // on 22 × 22 and no window was shown to lay it out.
            badge->resize(22, 22);
            const QImage img = badge->grab().toImage();
            // The point is in the middle of the top edge, above the glyph and away from the
            // corners, so it shows the bare background.
            QCOMPARE(QColor(img.pixel(11, 1)), QColor(0xFF, 0x45, 0x3A));  // the red box
            int white = 0;
            // Only the inner 16 × 16 pixels are searched, which leaves out the border. The red box
            // has little green, so asking for high red and high green counts the white glyph
            // alone.
            for (int y = 3; y < 19; ++y)
                for (int x = 3; x < 19; ++x) white += qRed(img.pixel(x, y)) > 240 && qGreen(img.pixel(x, y)) > 240;
            QVERIFY2(white > 20, qPrintable(window->objectName()));  // the glyph is drawn
        }
    }

    // Pictures of each control for a person to look at, and the arrows pinned by pixels.
    void screenshots() {
        const QString dir = QStringLiteral(TARNVEL_TEST_DIR "/screens/kit");
        QVERIFY(QDir().mkpath(dir));
        QWidget panel;
        // The white background makes the dark pixels of the pictures stand out and keeps them
        // independent of the desktop's theme.
        panel.setStyleSheet(QStringLiteral("background: white;"));
        auto* v = new QVBoxLayout(&panel);
        auto* number = new NumberUD;
        number->setValue(42);
        number->setFixedWidth(90);
        auto* time = new TimePickerControl;
        time->setTotalSeconds(3725);
        auto* strip = new IconScroller;
        strip->setFixedWidth(220);
        // Five icons of 48 px are wider than the strip's 220 px, so the picture shows it with
        // something to scroll.
        for (QColor colour : {QColor(Qt::red), QColor(Qt::darkGreen), QColor(Qt::blue), QColor(Qt::darkYellow), QColor(Qt::magenta)}) {
            QImage img(48, 48, QImage::Format_ARGB32);
            img.fill(colour);
            strip->Items().Add({img, colour.name()});
        }
        v->addWidget(number);
        v->addWidget(time);
        v->addWidget(strip);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(number->grab().save(dir + QStringLiteral("/NumberUD.png")));
        QVERIFY(time->grab().save(dir + QStringLiteral("/TimePickerControl.png")));
        QVERIFY(strip->grab().save(dir + QStringLiteral("/IconScroller.png")));
        // the up arrow is widest at its foot, the down arrow at its head
        auto widestBelowNarrowest = [](QWidget* button) {
            // Returns the number of dark pixels and whether the row with the most lies below the
            // row with the fewest. A triangle pointing up grows downwards and gives true. Rows
            // without ink are ignored when looking for the narrowest, or the empty margin would
            // win.
            const QImage img = button->grab().toImage();
            int widest = -1, widestInk = 0, narrowest = -1, narrowestInk = 1 << 20, ink = 0;
            for (int y = 0; y < img.height(); ++y) {
                int row = 0;
                // A pixel must be both opaque and dark to count, because transparent pixels have
                // colour values of 0 and would pass for black.
                for (int x = 0; x < img.width(); ++x) row += qAlpha(img.pixel(x, y)) > 128 && qGray(img.pixel(x, y)) < 128;
                ink += row;
                if (row > widestInk) widestInk = row, widest = y;
                if (row > 0 && row < narrowestInk) narrowestInk = row, narrowest = y;
            }
            return std::pair{ink, widest > narrowest};
        };
        const auto [upInk, upPointsUp] = widestBelowNarrowest(number->IncreaseButton());
        const auto [downInk, downPointsUp] = widestBelowNarrowest(number->DecreaseButton());
        // Checked before the directions: without ink both rows stay at -1, and the down arrow
        // would pass by accident.
        QVERIFY2(upInk > 8 && downInk > 8, "the arrows draw ink");
        QVERIFY(upPointsUp);
        QVERIFY(!downPointsUp);

        // the frames and their badges
        for (const auto& [glyph, name] : {std::pair{tv::GlyphGear, "gear"}, std::pair{tv::GlyphInfo, "info"}, std::pair{tv::GlyphNotice, "notice"}}) {
            QWidget window;
            window.setWindowTitle(QStringLiteral("Dialog title"));
            // The window owns the frame and deletes it at the end of each turn. The close and
            // press functions may be left empty, as nothing is clicked here.
            new tv::DialogFrame(&window, QChar(glyph), {}, {});
            window.resize(260, 120);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.grab().save(dir + QStringLiteral("/frame-%1.png").arg(QLatin1String(name))));
        }
    }
};

// Provides main() and the QApplication that fonts, images of widgets and focus all depend on.
QTEST_MAIN(TestWidgetKit)
#include "test_widget_kit.moc"
