// The Windows and macOS clock windows and their back end, as plain Qt widgets offscreen:
// showing, opacity, rectangles, closes from outside, the menu and the drag, the image
// size, the issue-tracking screenshots and the native full-screen hand-over to a panel
// (over a fake panel layer).

#include "base/Clock.h"
#include "base/WaitPool.h"
#include "clock/ClockWndHelper.h"
#include "clock/MacPanelProxy.h"
#include "clock/ui/WinClockWnd.h"
#include "clock/ui/WinClockWndProvider.h"
#include "settings/WindowRect.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "../../../tools/TimeScale.h"

namespace {

// One panel at a time; enough for one clock window.
class FakePanels final : public IMacPanelNative {
public:
    // The counters let a test tell how many panels were made and given back. The created count
    // also supplies the handles, so neither may be reset while a panel is in use.
    int created = 0, closed = 0;
    // The frame is kept in the panel layer's own coordinates, whose y is measured from the bottom
    // of the screen to the lower edge. A test writes it directly to act as a user who dragged the
    // panel.
    MacRect frameNow;
    double alphaNow = 1;
    int imageWidth = 0;
    // The count is raised before it is turned into a handle, so the first panel gets 1 and no
    // handle equals nullptr. The handle is a bare number and must not be dereferenced.
    Handle createPanel(bool, bool) override { return reinterpret_cast<Handle>(std::intptr_t(++created)); }
    void orderFront(Handle) override {}
    void closePanel(Handle) override { ++closed; }
    // A round height keeps the flip between bottom-up and top-down y easy to check: a window with
    // top 50 and height 80 has its panel at 1000 - 50 - 80 = 870.
    double mainScreenHeight() override { return 1000; }
    MacRect frame(Handle) override { return frameNow; }
    void setFrame(Handle, const MacRect& f) override { frameNow = f; }
    void setAlpha(Handle, double a) override { alphaNow = a; }
    double alpha(Handle) override { return alphaNow; }
    // This call takes over the pixel buffer and releases it with std::free, so the buffer must
    // come from the malloc family. The width is noted first, as proof that an image arrived.
    void setImage(Handle, unsigned char* px, int w, int) override {
        imageWidth = w;
        std::free(px);
    }
    // The callback is dropped and no monitor handle is given, so no click is ever reported through
    // this fake.
    Handle addClickMonitor(std::function<void(Handle)>) override { return nullptr; }
    void removeClickMonitor(Handle) override {}
};

// Stands in for the real menu and only notes where it was asked to open. The number of entries
// therefore equals the number of openings.
class RecordingMenu final : public IClockMenu {
public:
    // Answering false means the same menu object still counts as usable after it was shown, so one
    // instance can serve a whole test.
    bool isClosed() const override { return false; }
    void showAt(int x, int y) override { shownAt << QPoint(x, y); }
    void hideMenu() override {}
    QList<QPoint> shownAt;
};

// A filled image of an exact size. The tests look at its dimensions, since the window takes its
// size from the image; the colour carries no meaning.
QImage image(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    return img;
}

}  // namespace

// Each test gets a new provider and a new settings folder. The panel factory, quit handler,
// tracking probe and capture function are static hooks that outlive a provider, so cleanup() has
// to put them back or one test would leak into the next.
class TestWinClockWnd : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the folder, so it is also destroyed before it.
    std::unique_ptr<WinClockWndProvider> m_provider;

private slots:
    // The environment variable is set before the provider is built, so that settings paths worked
    // out from then on lead into the temporary folder and not into the user's own configuration.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
        m_provider = std::make_unique<WinClockWndProvider>();
    }
    void cleanup() {
        // The provider goes first, while the hooks its windows may still call are in place. Only
        // then are the static hooks cleared.
        m_provider.reset();
        WinClockWnd::setPanelFactory(nullptr);
        WinClockWnd::setQuitHandler(nullptr);
        ClockWndHelper::setIssueTrackingProbe(nullptr);
        WinClockWndProvider::setCapture(nullptr);
        // Objects released with deleteLater() are destroyed only when their DeferredDelete event
        // is delivered, and processEvents() does not do that outside a running event loop. Sending
        // the events by hand keeps a closed window from living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // closed windows
    }

    void showOnceUntilClosed() {
        QCOMPARE(m_provider->getClockRect()->X(), 0);  // no window: 0, 0, 300 × 100
        QCOMPARE(m_provider->getClockRect()->Width(), 300);
        QCOMPARE(m_provider->getClockRect()->Height(), 100);
        m_provider->showClockWnd(10, 20, 200, 80, 0.5, 0.5);
        WinClockWnd* first = m_provider->mainWindow();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->windowTitle(), QStringLiteral("Tarnvel"));
        QCOMPARE(first->windowOpacity(), 1.0);  // fully opaque whatever was asked
        QCOMPARE(first->focusPolicy(), Qt::NoFocus);
        auto r = m_provider->getClockRect();
        QCOMPARE(QRect(r->X(), r->Y(), r->Width(), r->Height()), QRect(10, 20, 200, 80));
        // While a window is open a second show request changes nothing: same object, and still 10,
        // 20, 200 × 80 although 50, 60, 300 × 90 was asked for.
        m_provider->showClockWnd(50, 60, 300, 90, 1, 1);
        QCOMPARE(m_provider->mainWindow(), first);
        QCOMPARE(first->pos(), QPoint(10, 20));
        QCOMPARE(first->size(), QSize(200, 80));
        m_provider->closeClockWnd();
        QVERIFY(!m_provider->mainWindow());
        // After a close the same request does count, since a new window is built from its
        // arguments.
        m_provider->showClockWnd(50, 60, 300, 90, 1, 1);
        QVERIFY(m_provider->mainWindow());
        QCOMPARE(m_provider->mainWindow()->pos(), QPoint(50, 60));
        // The window always takes the size of its image.
        m_provider->SetImage(image(240, 70));
        QCOMPARE(m_provider->mainWindow()->size(), QSize(240, 70));
    }

    void opacity() {
        m_provider->showClockWnd(0, 0, 100, 40, 1, 1);
        m_provider->showClockWndEx(500, 0, 100, 40, 1, 1);
        WinClockWnd* a = m_provider->mainWindow();
        WinClockWnd* b = m_provider->extendedWindow();
        // Zero opacity is carried out by hiding both windows, which is why visibility is checked
        // here and not the opacity value.
        m_provider->setWndOpacity(0);
        QVERIFY(!a->isVisible() && !b->isVisible());
        m_provider->ShowWndNow(1, QStringLiteral("test"), QStringLiteral("ShowWndNow"));
        QVERIFY(a->isVisible() && b->isVisible());
        // A small value above zero must keep the windows visible. Qt stores window opacity in 255
        // steps, so 0.05 reads back as about 0.047, and the comparison rounds to whole percent to
        // get 5.
        m_provider->setWndOpacity(0.05);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(a->windowOpacity() * 100), 5, tvtest::scaled(5000));
        QTRY_COMPARE_WITH_TIMEOUT(qRound(b->windowOpacity() * 100), 5, tvtest::scaled(5000));
        QVERIFY(a->isVisible() && b->isVisible());
        m_provider->ShowWndNow(0, QString(), QStringLiteral("ShowWndNow"));  // shown, then hidden again
        QVERIFY(!a->isVisible() && !b->isVisible());
    }

    void closeFromOutsideQuits() {
        std::atomic<int> quits{0};
        // The handler is static and captures a local by reference. cleanup() replaces it after the
        // test, and the waits below see to it that the one expected call comes while the counter
        // still exists.
        WinClockWnd::setQuitHandler([&] { ++quits; });
        m_provider->showClockWnd(0, 0, 100, 40, 1, 1);
        WinClockWnd* w = m_provider->mainWindow();
        QElapsedTimer t;
        t.start();
        // close() returns false when the close event was ignored. The window has to stay up,
        // because ending the program is left to the quit handler.
        QVERIFY(!w->close());  // refused
        QVERIFY(w->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(quits.load(), 0);  // not from within the close, nor at the next turn of the loop
        QTRY_COMPARE_WITH_TIMEOUT(quits.load(), 1, tvtest::scaled(5000));
        // A coarse timer of 200 ms may fire at 190 ms, so 180 leaves some room and still proves
        // that the call was delayed.
        QVERIFY(t.elapsed() >= 180);  // a Qt timer of 200 ms (which may fire up to 5 % early)
        QCOMPARE(m_provider->mainWindow(), w);
        QTest::qWait(tvtest::scaled(250));  // quiet time: a repeating timer would have fired again within it
        QCOMPARE(quits.load(), 1);
    }

    void minimisedComesBack() {
        m_provider->showClockWnd(0, 0, 100, 40, 1, 1);
        WinClockWnd* w = m_provider->mainWindow();
        // Minimising is undone by the window itself. The change back may come through the event
        // loop, hence the wait instead of a direct comparison.
        w->setWindowState(Qt::WindowMinimized);
        QTRY_COMPARE_WITH_TIMEOUT(w->windowState(), Qt::WindowNoState, tvtest::scaled(5000));
    }

    void pressesOpenTheMenuAndDrag() {
        auto menu = std::make_shared<RecordingMenu>();
        // The factory hands out the same shared menu on each call, so the test can read what was
        // recorded through its own pointer.
        ClockWndHelper::setClockMenuFactory([menu] { return menu; });
        m_provider->showClockWnd(100, 200, 120, 50, 1, 1);
        WinClockWnd* w = m_provider->mainWindow();
        QTest::mousePress(w, Qt::RightButton, {}, QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(menu->shownAt.size(), 1, tvtest::scaled(5000));
        // The menu opens at the lower left corner of the clock, wherever the press was: the window
        // is 50 high, so the local point is (0, 50) and not the pressed (10, 10).
        QCOMPARE(menu->shownAt.first(), w->mapToGlobal(QPoint(0, 50)));
        QTest::mousePress(w, Qt::MiddleButton, {}, QPoint(10, 10));
        // Delivering the queued calls now means the two checks below judge a handled middle press,
        // not one still waiting in the queue.
        QCoreApplication::sendPostedEvents(w, QEvent::MetaCall);  // presses are handled queued
        QCOMPARE(menu->shownAt.size(), 1);
        QCOMPARE(w->pos(), QPoint(100, 200));
        // A left-button drag moves the clock.
        const QPoint grab = w->mapToGlobal(QPoint(10, 10));
        // The events are built by hand because the drag depends on global positions. The grab
        // point is taken before the window moves, so the later positions don't shift along with
        // it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(grab), Qt::LeftButton, Qt::LeftButton,
                          {});
        QApplication::sendEvent(w, &press);
        QCoreApplication::sendPostedEvents(w, QEvent::MetaCall);
        // In a move event the changed button is NoButton, and the held one appears only in the
        // button state. The pointer goes 30 right and 20 down, so the window goes from (100, 200)
        // to (130, 220).
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(grab + QPoint(30, 20)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(w, &move);
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), QPoint(130, 220), tvtest::scaled(5000));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 30), QPointF(grab + QPoint(30, 20)),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(w, &release);
        // cleanup() does not touch the menu factory, so this test takes its own back.
        ClockWndHelper::setClockMenuFactory(nullptr);
    }

    void trackingCaptures() {
        std::atomic<bool> tracking{false};
        ClockWndHelper::setIssueTrackingProbe([&] { return tracking.load(); });
        QStringList names;
        QList<QRect> rects;
        std::mutex lock;
        // The capture stands in for the screenshot: it notes its arguments under the lock and
        // writes a three-byte file. It reports success only if all three bytes were written, and
        // these files are what the last check counts.
        WinClockWndProvider::setCapture([&](const QString& path, int x, int y, int w, int h) {
            std::lock_guard g(lock);
            names << QFileInfo(path).fileName();
            rects << QRect(x, y, w, h);
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("png") == 3;
        });
        // The pause before a capture runs on the program's clock: a hand-driven one here.
        tv::ManualClock clock;
        tv::setClock(&clock);
        // Declared after the clock, so it runs before the clock is destroyed, also when a check
        // fails and returns early. The order inside matters: wake the sleepers, wait for the pool
        // to empty, then detach the clock.
        const auto restoreClock = qScopeGuard([&clock] {
            clock.advance(std::chrono::hours(1));  // no pool thread is left asleep on it
            tv::waitPool().waitForDone(tvtest::scaled(30000));
            tv::setClock(nullptr);
        });
        // Every capture pending on the waiting pool has been taken (or dropped).
        const auto settled = [] {
            // The pool is drained first and the events handled afterwards, because finished work
            // may have posted something back to this thread.
            const bool done = tv::waitPool().waitForDone(tvtest::scaled(30000));
            QCoreApplication::processEvents();
            return done;
        };
        m_provider->showClockWnd(30, 40, 100, 40, 1, 1);
        m_provider->SetImage(image(160, 60));  // tracking off: no capture, now or later
        tracking = true;
        m_provider->SetImage(image(160, 60));
        // The clock may move only once the capture is asleep on it. Advanced earlier, the pause
        // would start from the later time and 80 ms would no longer be enough.
        QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(30))));
        clock.advance(std::chrono::milliseconds(79));
        QCOMPARE(clock.sleepers(), std::size_t(1));  // 80 ms after the image, not before
        QVERIFY(names.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE_WITH_TIMEOUT(names.size(), 1, tvtest::scaled(30000));
        // Draining the pool before counting again shows that exactly one capture was pending, so
        // the image set while tracking was off left nothing behind.
        QVERIFY(settled());
        QCOMPARE(names.size(), 1);
        // An image of the same size as the last one is captured again; the trigger is the setting
        // of an image, not a change in it.
        m_provider->SetImage(image(160, 60));
        QVERIFY(clock.waitForSleepers(1, tvtest::scaled(std::chrono::seconds(30))));
        clock.advance(std::chrono::milliseconds(80));
        QTRY_COMPARE_WITH_TIMEOUT(names.size(), 2, tvtest::scaled(30000));
        QVERIFY(settled());
        std::lock_guard g(lock);
        QCOMPARE(names.size(), 2);
        QVERIFY(names.first().endsWith(QStringLiteral("_capture.png")));
        // The suffix "_capture.png" has 12 characters. What remains after cutting it must parse as
        // a full date and time with milliseconds.
        QVERIFY(QDateTime::fromString(names.first().chopped(12), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid());
        // The position is the window's own, but the size is that of the image, 160 × 60, not the
        // 100 × 40 the window was opened with.
        QCOMPARE(rects.first(), QRect(30, 40, 160, 60));
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("Tarnvel/imageLogs"))).entryList(QDir::Files).size(), 2);
    }

    void nativeFullScreenHandOver() {
        auto fake = std::make_shared<FakePanels>();
        // Each proxy shares the one fake, so the test can still read the fake's counters after the
        // window has dropped its proxy.
        WinClockWnd::setPanelFactory([fake] { return std::make_unique<MacPanelProxy>(fake); });
        WinClockWnd w(100, 50, 200, 80, 1, 1);
        w.show();
        // Before any image there is no panel: the clock stays where it is (and is not lost).
        w.OnFullScreenStateChanged(true);
        QCOMPARE(fake->created, 0);
        QCOMPARE(w.pos(), QPoint(100, 50));
        QCOMPARE(w.windowOpacity(), 1.0);
        w.OnFullScreenStateChanged(false);
        QCOMPARE(w.pos(), QPoint(100, 50));

        w.SetImage(image(200, 80));
        w.setWindowOpacity(0.7);
        w.OnFullScreenStateChanged(true);
        QCOMPARE(fake->created, 1);
        // The y value is 870: the screen height less the window's top and its height, since the
        // panel's frame starts at its lower edge.
        QCOMPARE(fake->frameNow, (MacRect{100, 1000 - 50 - 80, 200, 80}));
        QCOMPARE(fake->imageWidth, 200);
        QCOMPARE(qRound(fake->alphaNow * 10), 7);
        // The Qt window is not hidden but moved far off the screen and made fully transparent
        // while the panel takes its place.
        QCOMPARE(w.pos(), QPoint(-50000, -50000));
        QCOMPARE(w.windowOpacity(), 0.0);
        // The user dragged the panel; leaving puts the clock there with the panel's alpha.
        fake->frameNow = MacRect{400, 1000 - 300 - 80, 200, 80};
        fake->alphaNow = 0.5;
        // On the way back y is flipped again: the panel's lower edge is at 620, so the window's
        // top is 1000 - 620 - 80 = 300. The position from before full screen is not restored, as
        // the panel's place is the newer one.
        w.OnFullScreenStateChanged(false);
        QCOMPARE(w.pos(), QPoint(400, 300));
        QCOMPARE(qRound(w.windowOpacity() * 100), 50);
        QCOMPARE(fake->closed, 1);
        w.setCloseGuard(false);
    }

    // No panel factory is installed here, so entering full screen must leave the window where it
    // was, even though it already has an image.
    void noFullScreenWithoutPanels() {
        m_provider->showClockWnd(10, 10, 100, 40, 1, 1);
        m_provider->SetImage(image(100, 40));
        m_provider->EnterOrQuitFS(true);
        QVERIFY(!m_provider->mainWindow()->nativePanel());
        QCOMPARE(m_provider->mainWindow()->pos(), QPoint(10, 10));
    }
};

// Supplies main() with a QApplication. The moc include below is needed because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_MAIN(TestWinClockWnd)
#include "test_win_clock_wnd.moc"
