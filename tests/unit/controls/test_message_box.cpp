// The message box: button sets, results, the time-out with its countdown title, and the
// processing variant. Time is driven by a manual clock.

#include "controls/MessageBox.h"
#include "base/Clock.h"
#include "base/Localizer.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include "../../tools/TimeScale.h"

using namespace std::chrono_literals;

namespace {

// Searches the visible top-level windows, since the static show functions return only a future and
// not the box. With several boxes open the last one in the list wins; nullptr means none is
// visible, which the tests also use as the sign that a box has closed.
MessageBox* openBox() {
    MessageBox* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<MessageBox*>(w); b && b->isVisible()) found = b;
    return found;
}

// Finds a button by its object name, which stays the same in every language, unlike its label. The
// result is nullptr if there is no such child.
QPushButton* button(MessageBox* box, const char* name) { return box->findChild<QPushButton*>(QString::fromLatin1(name)); }

// Asks whether the widget would be seen if its window were, so the answer depends only on what the
// box itself hides. A missing widget counts as not shown.
bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }

}  // namespace

// Boxes wait on a manual clock, so no test has to sit through a real time-out. The real waits that
// remain only give other threads and the event loop time to react.
class TestMessageBox : public QObject {
    Q_OBJECT
    tv::ManualClock* m_clock = nullptr;

private slots:
    // The tests compare titles in plain English, so the language must be loaded before the first
    // box is built.
    void initTestCase() { QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US"))); }
    void init() {
        // The clock is replaced before the test opens a box, and a new one for each test means
        // that leftover sleepers or passed time cannot carry over.
        m_clock = new tv::ManualClock;
        tv::setClock(m_clock);
    }
    void cleanup() {
        // Boxes left by a failed check are removed before the clock they may be waiting on goes
        // away. topLevelWidgets() returns a list of its own, so deleting inside the loop does not
        // change what is being walked.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MessageBox*>(w)) delete w;
        // The global pointer is taken back before the object is deleted, so nobody can fetch a
        // dead clock in between.
        tv::setClock(nullptr);
        delete m_clock;
    }

    void buttonSets_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("close");
        QTest::newRow("1 OK and Cancel") << 1 << true << true << false;
        QTest::newRow("2 OK only") << 2 << false << true << false;
        QTest::newRow("3 Close only") << 3 << false << false << true;
        // Numbers outside 1 to 3 are accepted and give a box without buttons. Such a box can still
        // be answered through the close button in its title bar.
        QTest::newRow("0 none") << 0 << false << false << false;
        QTest::newRow("4 none") << 4 << false << false << false;
        QTest::newRow("-1 none") << -1 << false << false << false;
    }
    void buttonSets() {
        QFETCH(int, set);
        QFETCH(bool, cancel);
        QFETCH(bool, ok);
        QFETCH(bool, close);
        // The call returns at once with an unfinished future while the box is already open, so the
        // test can look at the box and click in it.
        auto result = MessageBox::ShowModalAsync(QStringLiteral("Text"), set);
        MessageBox* box = openBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Notice"));
        QCOMPARE(box->MessageText()->text(), QStringLiteral("Text"));
        QCOMPARE(shown(button(box, "CancelButton")), cancel);
        QCOMPARE(shown(button(box, "OkButton")), ok);
        QCOMPARE(shown(button(box, "CloseButton")), close);
        QVERIFY(!shown(box->findChild<QProgressBar*>(QStringLiteral("waitBar"))));
        if (cancel && ok)  // Cancel sits left of OK in the right-aligned row
            QVERIFY(button(box, "CancelButton")->x() < button(box, "OkButton")->x());
        QVERIFY(!result.isFinished());
        // the title bar's close button always answers "Close"
        box->findChild<QPushButton*>(QStringLiteral("tvFrameClose"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("Close")));
        QCOMPARE(m_clock->sleepers(), 0u);  // no time-out given: nothing waits
    }

    // A long text wraps into a box of reading width in every language (a Chinese text has
    // no spaces to break at); a short one keeps its own width.
    void longTextsWrapShortOnesStayNarrow_data() {
        // Each row gives a text and whether it must take more than one line.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << "Copied to clipboard" << false;
        QTest::newRow("long English")
            << QString(QStringLiteral("The settings could not be saved because the disk refused to write the file. ")).repeated(4)
            << true;
        QTest::newRow("long Chinese") << QString(QStringLiteral("导入失败，配置文件已损坏或不是有效的压缩文件。")).repeated(5) << true;
    }
    void longTextsWrapShortOnesStayNarrow() {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        auto result = MessageBox::ShowModalAsync(text, 2);
        MessageBox* box = openBox();
        QVERIFY(box);
        // The width limit holds for both kinds of text. The failing width is printed, because it
        // depends on the fonts of the machine.
        QVERIFY2(box->width() <= 600, qPrintable(QString::number(box->width())));
        const QFontMetrics fm(box->MessageText()->font());
        // One line is about as high as the font and two lines about twice that, so one and a half
        // heights divides the cases: with a 16 px font the limit is 24 px.
        QCOMPARE(box->MessageText()->height() > fm.height() * 3 / 2, wraps);
        if (!wraps) QVERIFY(box->MessageText()->width() < 300);
        QDir().mkpath(QStringLiteral(TARNVEL_TEST_DIR "/screens/kit"));
        // The picture is saved under the row's name with blanks turned into hyphens, for example
        // MessageBox-long-Chinese.png. It is for looking at, and a failed save does not fail the
        // test.
        box->grab().save(QStringLiteral(TARNVEL_TEST_DIR "/screens/kit/MessageBox-%1.png").arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-')));
        // Answers the box from code, so the future ends inside this test and no box is left for
        // the next row.
        box->CloseWithResult(QStringLiteral("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
    }

    void eachButtonGivesItsResult_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("OK") << 1 << "OkButton" << "OK";
        QTest::newRow("Cancel") << 1 << "CancelButton" << "Cancel";
        QTest::newRow("Close") << 3 << "CloseButton" << "Close";
    }
    void eachButtonGivesItsResult() {
        QFETCH(int, set);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        auto result = MessageBox::ShowModalAsync(QStringLiteral("Question"), set);
        MessageBox* box = openBox();
        QVERIFY(box);
        // The temporary byte array lives until the end of this statement, so the pointer into it
        // is valid for the whole call.
        button(box, name.toLatin1().constData())->click();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult(expected));
        // The answer may arrive before the window is gone, so the disappearance is awaited
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!openBox(), tvtest::scaled(5000));
    }

    // Closing the window without any button still finishes the future, or a caller would wait
    // forever. The result is the empty one, which differs from the text "Close" given by the title
    // bar's button.
    void closedAnotherWayGivesNoResult() {
        auto result = MessageBox::ShowModalAsync(QStringLiteral("Q"), 1);
        MessageBox* box = openBox();
        QVERIFY(box);
        box->close();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult());
    }

    void timeoutCountsDownInTheTitleThenCloses() {
        // The title shows the whole seconds left, rounded down: 2.5 s gives 2, after one second
        // 1.5 gives 1, and after two seconds 0.5 gives no number at all.
        auto result = MessageBox::ShowModalAsync(QStringLiteral("Soon"), 2, 2500ms);
        MessageBox* box = openBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Notice (2s)"));
        // Both waits must have begun before the clock moves; one that started afterwards would
        // count from the later time and end too late.
        QVERIFY(m_clock->waitForSleepers(2, tvtest::scaled(std::chrono::seconds(5))));  // the countdown and the time-out
        m_clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(box->windowTitle(), QStringLiteral("Notice (1s)"), tvtest::scaled(5000));
        m_clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(box->windowTitle(), QStringLiteral("Notice"), tvtest::scaled(5000));
        QVERIFY(!result.isFinished());
        // Now 2.4 of the 2.5 seconds have passed. The title has had no number for a while, yet the
        // box must stay open until the rest is over.
        m_clock->advance(400ms);
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(!result.isFinished());
        // This reaches exactly 2500 ms, and the time-out counts as due at that moment, not only
        // after it.
        m_clock->advance(100ms);
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("Timeout")));
    }

    void zeroTimeoutMeansNone() {
        auto result = MessageBox::ShowModalAsync(QStringLiteral("Q"), 2, 0ns);
        MessageBox* box = openBox();
        QCOMPARE(box->windowTitle(), QStringLiteral("Notice"));
        // A zero time-out starts neither the countdown nor the closing wait. Were zero taken
        // literally, the box would vanish as soon as it opened.
        QCOMPARE(m_clock->sleepers(), 0u);
        button(box, "OkButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(result.result(), MessageBoxResult(QStringLiteral("OK")), tvtest::scaled(5000));
    }

    void firstResultWins() {
        auto result = MessageBox::ShowModalAsync(QStringLiteral("Q"), 1, 10s);
        MessageBox* box = openBox();
        QVERIFY(m_clock->waitForSleepers(2, tvtest::scaled(std::chrono::seconds(5))));
        box->CloseWithResult(QStringLiteral("OK"));
        // The second answer comes after the first has been stored and must be ignored, not written
        // over it.
        box->CloseWithResult(QStringLiteral("Cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("OK")));
        // the countdown and the time-out stopped with the answer
        QTRY_COMPARE_WITH_TIMEOUT(m_clock->sleepers(), 0u, tvtest::scaled(5000));
        // Goes past the full 10 s to show that a time-out which should have been stopped cannot
        // change the answer later.
        m_clock->advance(11s);
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("OK")));
    }

    void processingShowsWaitBarThenTheOutcome_data() {
        QTest::addColumn<int>("outcome");  // 1 true, 0 false, -1 throws, -2 no work
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shownText");    // empty: closes by itself
        QTest::addColumn<QString>("autoResult");
        // A text of blanks only counts as no text, so the box has nothing to tell the user and
        // answers by itself.
        QTest::newRow("success, blank text closes with OK") << 1 << "  " << "Failed" << "" << "OK";
        QTest::newRow("success text shown") << 1 << "Thanks" << "Failed" << "Thanks" << "";
        QTest::newRow("false shows failure text") << 0 << "Thanks" << "Failed" << "Failed" << "";
        // An exception in the work is treated as a failure and does not leave the box. With no
        // failure text to show, the result is "Error", so the caller can tell it from a success.
        QTest::newRow("throwing work, blank failure gives Error") << -1 << "Thanks" << "" << "" << "Error";
        QTest::newRow("no work shows the failure text") << -2 << "Thanks" << "Failed" << "Failed" << "";
    }
    void processingShowsWaitBarThenTheOutcome() {
        QFETCH(int, outcome);
        QFETCH(QString, success);
        QFETCH(QString, failure);
        QFETCH(QString, shownText);
        QFETCH(QString, autoResult);
        // The semaphore starts at zero and holds the work back until the test has seen the waiting
        // state. Without it the work could end before the checks on the wait bar.
        QSemaphore go;
        // Stays empty for the row without work, which tests that an empty function is handled as a
        // failure and not called.
        std::function<bool()> work;
        if (outcome != -2)
            work = [&go, outcome] {
                go.acquire();
                // Only -1 gets here with a negative value, as -2 never receives a work function.
                if (outcome < 0) throw std::runtime_error("upload broke");
                return outcome == 1;
            };
        auto result = MessageBox::ShowProcessingModalAsync(QStringLiteral("Wait..."), work, success, failure, 2);
        MessageBox* box = openBox();
        QVERIFY(box);
        QVERIFY(shown(box->findChild<QProgressBar*>(QStringLiteral("waitBar"))));
        // The whole button panel is hidden during the work, so the user cannot press OK before
        // there is an outcome.
        QVERIFY(!shown(box->findChild<QWidget*>(QStringLiteral("ButtonPanel"))));
        // For the row without work nobody takes this permit, and the outcome follows without it.
        go.release();
        if (!autoResult.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
            QCOMPARE(result.result(), MessageBoxResult(autoResult));
            return;
        }
        // With a text to show, the same box changes from waiting to asking: the text is swapped,
        // the wait bar goes and the buttons of set 2 appear. The future stays open until the user
        // presses one.
        QTRY_COMPARE_WITH_TIMEOUT(box->MessageText()->text(), shownText, tvtest::scaled(5000));
        QVERIFY(!shown(box->findChild<QProgressBar*>(QStringLiteral("waitBar"))));
        QVERIFY(shown(button(box, "OkButton")));
        QVERIFY(!result.isFinished());
        button(box, "OkButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("OK")));
    }

    // The outcome is for the user to answer: it comes in front of a window that came up
    // while the work ran (the remote dialog a report's screenshots hid and gave back).
    void processingOutcomeComesToTheFront() {
        // The work is held here too, so that the other window can come up and become active while
        // it is still running.
        QSemaphore go;
        auto result = MessageBox::ShowProcessingModalAsync(
            QStringLiteral("Wait..."), [&] { go.acquire(); return true; }, QStringLiteral("Thanks"), QStringLiteral("Failed"), 2);
        MessageBox* box = openBox();
        QVERIFY(box);
        QWidget later;
        // The rival window asks to stay on top, which makes it harder for the box to get in front
        // than with a plain window.
        later.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        later.show();
        later.activateWindow();
        // The box must really have lost its place before the work ends, otherwise the check for
        // the active window would pass without proving anything.
        QVERIFY(QTest::qWaitForWindowActive(&later));
        go.release();
        QTRY_COMPARE_WITH_TIMEOUT(box->MessageText()->text(), QStringLiteral("Thanks"), tvtest::scaled(5000));
        // Text and activation are awaited separately, since a window system may grant activation
        // some time after it was asked for.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(box), tvtest::scaled(5000));
        button(box, "OkButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
    }

    void processingClosedByUserAnswersAfterTheWork() {
        QSemaphore go;
        // Written by the work and read by the test, possibly on different threads, so it is
        // atomic. The lambda refers to locals of this function, which must stay alive until the
        // work has ended.
        std::atomic<bool> workDone{false};
        auto result = MessageBox::ShowProcessingModalAsync(
            QStringLiteral("Wait..."), [&] { go.acquire(); workDone = true; return true; }, QStringLiteral("Thanks"),
            QStringLiteral("Failed"), 2);
        MessageBox* box = openBox();
        // Closing during the work hides the box at once but does not cancel the work.
        box->findChild<QPushButton*>(QStringLiteral("tvFrameClose"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!openBox(), tvtest::scaled(5000));
        QTest::qWait(tvtest::scaled(20));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(!result.isFinished());  // handed back only once the work has ended
        go.release();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QVERIFY(workDone);
        // The user's answer is kept although the work later returned true; the outcome does not
        // replace it.
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("Close")));
    }

    void processingTimeoutWinsOverTheOutcome() {
        QSemaphore go;
        auto result = MessageBox::ShowProcessingModalAsync(
            QStringLiteral("Wait..."), [&] { go.acquire(); return true; }, QStringLiteral("Thanks"),
            QStringLiteral("Failed"), 2, 1s);
        MessageBox* box = openBox();
        // The box may be deleted once it has closed. The guarded pointer then turns null, where
        // the plain one would be left dangling.
        QPointer<MessageBox> guard(box);
        QVERIFY(m_clock->waitForSleepers(2, tvtest::scaled(std::chrono::seconds(5))));
        m_clock->advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), tvtest::scaled(5000));
        // If the box still exists, its text must be the waiting text: the time-out closes it
        // without first showing an outcome.
        QCOMPARE(guard ? guard->MessageText()->text() : QStringLiteral("Wait..."), QStringLiteral("Wait..."));
        // The work must be let go for the future to finish, since the result is handed over only
        // after the work has ended. Its true return then comes too late to matter.
        go.release();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        QCOMPARE(result.result(), MessageBoxResult(QStringLiteral("Timeout")));
    }

    // A box built directly, without a button set, offers OK and Cancel. It lives on the stack
    // here, so it is destroyed at the end of the test and cleanup() does not meet it.
    void directUseStartsWithOkAndCancel() {
        MessageBox box;
        box.MessageText()->setText(QStringLiteral("Sure?"));
        auto result = box.ShowAndAwaitResultAsync();
        QVERIFY(shown(button(&box, "OkButton")));
        QVERIFY(shown(button(&box, "CancelButton")));
        QVERIFY(!shown(button(&box, "CloseButton")));
        button(&box, "OkButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), tvtest::scaled(5000));
        // The answer can also be read from the box itself after it has closed, not only from the
        // future.
        QCOMPARE(box.ResultText(), MessageBoxResult(QStringLiteral("OK")));
    }
};

// Provides main() with a QApplication, which must exist before any widget is built.
QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
