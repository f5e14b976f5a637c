// The Linux back end over a stand-in function table: what it forwards to Paneprobe,
// the rectangle presets, the image record, and the clock menu on a press.
#include "clock/ClockWndHelper.h"
#include "clock/linux/LinuxClockWndProvider.h"
#include "settings/WindowRect.h"

#include <QImage>
#include <QtTest>

#include <cstring>
#include <mutex>
#include "../../tools/TimeScale.h"

// Matches the record Paneprobe reads.
struct PaneprobeImage {
    // The record is read across a library boundary, so the order and the fixed 32-bit widths of
    // the fields are part of the contract.
    std::int32_t width;
    std::int32_t height;
    // The record has no field for a row length, so rows must follow each other without padding, 4
    // bytes to a pixel.
    const std::uint8_t* pixels;
};

namespace {

// Guards g_calls. It is not recursive, so record and takeCalls must not be called while it is
// held.
std::mutex g_mutex;
QStringList g_calls;
QByteArray g_pixels;
PaneprobeApi::ClickCallback g_callback = nullptr;
bool g_writeRect = false;

void record(const QString& s) {
    std::lock_guard lock(g_mutex);
    g_calls << s;
}

std::shared_ptr<const PaneprobeApi> fakeApi() {
    auto api = std::make_shared<PaneprobeApi>();
    api->ShowTopWnd = [](int i, int x, int y, int w, int h, double bg, double fg) {
        // Doubles are written in their shortest form, so an opacity of 1.0 appears as "1" and 0.8
        // as "0.8" in the expected lists.
        record(QStringLiteral("ShowTopWnd %1 %2 %3 %4 %5 %6 %7").arg(i).arg(x).arg(y).arg(w).arg(h).arg(bg).arg(fg));
    };
    api->SetMouseClickCallback = [](int i, PaneprobeApi::ClickCallback cb) {
        g_callback = cb;
        record(QStringLiteral("SetMouseClickCallback %1").arg(i));
    };
    api->UpdateImage = [](int i, const PaneprobeImage* img) {
        // Copies the bytes during the call, so the test can still inspect them after the provider
        // has let go of its image.
        g_pixels = QByteArray(reinterpret_cast<const char*>(img->pixels), img->width * img->height * 4);
        record(QStringLiteral("UpdateImage %1 %2x%3").arg(i).arg(img->width).arg(img->height));
    };
    api->closeWnd = [](int i) { record(QStringLiteral("closeWnd %1").arg(i)); };
    api->SetWndOpacity = [](int i, double o) { record(QStringLiteral("SetWndOpacity %1 %2").arg(i).arg(o)); };
    api->Show = [](int i) { record(QStringLiteral("Show %1").arg(i)); };
    api->Hide = [](int i) { record(QStringLiteral("Hide %1").arg(i)); };
    api->getClockRect = [](int i, std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) {
        record(QStringLiteral("getClockRect %1").arg(i));
        if (!g_writeRect) return;
        *x = 7;
        *y = 8;
        *w = 183;
        *h = 82;
    };
    return api;
}

// Copying and clearing happen under one lock, so a call recorded meanwhile is not lost. Each check
// then sees just the calls made since the one before.
QStringList takeCalls() {
    std::lock_guard lock(g_mutex);
    QStringList out = g_calls;
    g_calls.clear();
    return out;
}

class RecordingMenu final : public IClockMenu {
public:
    bool isClosed() const override { return closed; }
    void showAt(int x, int y) override { shownAt << QPoint(x, y); }
    void hideMenu() override { ++hides; }
    // Set by the test to act out a menu that has been closed for good.
    bool closed = false;
    QList<QPoint> shownAt;
    int hides = 0;
};

}  // namespace

class TestClockLinuxProvider : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and throws away calls left by an earlier one. The other globals keep
    // their values, so a test that depends on g_writeRect sets it itself.
    void init() { takeCalls(); }
    void forwardsShowAndClose();
    void rectanglesKeepPresetsWhenNothingIsWritten();
    void opacityZeroHidesBoth();
    void showNowSetsOpacityAndShowsBoth();
    void setImageHandsOverPixelsToBothWindows();
    void missingLibraryFailsToCaller();
    void pressesOpenAndHideTheMenu();
};

void TestClockLinuxProvider::forwardsShowAndClose() {
    LinuxClockWndProvider p(fakeApi());
    p.showClockWnd(300, 10, 183, 82, 0.8, 1);
    p.showClockWndEx(2000, 60, 183, 82, 0.5, 0.9);
    p.closeClockWnd();
    p.closeClockWndEx();
    p.EnterOrQuitFS(true);  // nothing on Linux
    // The click callback is registered right after its own window is shown, once per window. The
    // list is compared in order, so moving either call would fail.
    QCOMPARE(takeCalls(), (QStringList{"ShowTopWnd 0 300 10 183 82 0.8 1", "SetMouseClickCallback 0",
                                       "ShowTopWnd 1 2000 60 183 82 0.5 0.9", "SetMouseClickCallback 1", "closeWnd 0",
                                       "closeWnd 1"}));
    QVERIFY(g_callback);
}

void TestClockLinuxProvider::rectanglesKeepPresetsWhenNothingIsWritten() {
    LinuxClockWndProvider p(fakeApi());
    g_writeRect = false;
    auto r = p.getClockRect();
    QCOMPARE(QRect(r->X(), r->Y(), r->Width(), r->Height()), QRect(100, 100, 250, 80));
    g_writeRect = true;
    r = p.getClockRectEx();
    QCOMPARE(QRect(r->X(), r->Y(), r->Width(), r->Height()), QRect(7, 8, 183, 82));
    QCOMPARE(takeCalls(), (QStringList{"getClockRect 0", "getClockRect 1"}));
}

// Opacity 0 is turned into Hide and no opacity is sent. A small value such as 0.05 is forwarded as
// it is and does not bring a Show with it.
void TestClockLinuxProvider::opacityZeroHidesBoth() {
    LinuxClockWndProvider p(fakeApi());
    p.setWndOpacity(0);
    p.setWndOpacity(0.05);
    QCOMPARE(takeCalls(), (QStringList{"Hide 0", "Hide 1", "SetWndOpacity 0 0.05", "SetWndOpacity 1 0.05"}));
}

void TestClockLinuxProvider::showNowSetsOpacityAndShowsBoth() {
    LinuxClockWndProvider p(fakeApi());
    p.ShowWndNow(0, QStringLiteral("caller"), QStringLiteral("ShowWndNow"));
    // Unlike setWndOpacity, an opacity of 0 is passed on here and both windows are shown all the
    // same. The opacity goes first, so a window does not appear with its old value.
    QCOMPARE(takeCalls(), (QStringList{"SetWndOpacity 0 0", "SetWndOpacity 1 0", "Show 0", "Show 1"}));
}

void TestClockLinuxProvider::setImageHandsOverPixelsToBothWindows() {
    LinuxClockWndProvider p(fakeApi());
    // A null image has no pixels to point to, so neither window may get an update.
    p.SetImage(QImage());
    QVERIFY(takeCalls().isEmpty());

    // A non-premultiplied image arrives premultiplied, blue-green-red-alpha, rows without padding.
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(qRgba(200, 100, 50, 128));
    p.SetImage(img);
    QCOMPARE(takeCalls(), (QStringList{"UpdateImage 0 3x2", "UpdateImage 1 3x2"}));
    QCOMPARE(g_pixels.size(), 3 * 2 * 4);
    const auto* px = reinterpret_cast<const std::uint8_t*>(g_pixels.constData());
    QCOMPARE(px[3], std::uint8_t(128));
    // Stored colours are multiplied by 128 / 255: 200 becomes 100.4, 100 becomes 50.2 and 50
    // becomes 25.1. The tolerance of 1 allows for either way of rounding.
    QVERIFY(qAbs(px[2] - 100) <= 1 && qAbs(px[1] - 50) <= 1 && qAbs(px[0] - 25) <= 1);
}

void TestClockLinuxProvider::missingLibraryFailsToCaller() {
    // Constructing the provider with a folder that does not exist must succeed; the failure
    // belongs to the first call that needs the library.
    LinuxClockWndProvider p(QStringLiteral("/nonexistent-folder"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.showClockWnd(0, 0, 30, 30, 1, 1));
    // The image hand-over keeps its failure to itself.
    p.SetImage(QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
}

void TestClockLinuxProvider::pressesOpenAndHideTheMenu() {
    // Without a menu window plugged in, a press opens nothing.
    LinuxClockWndProvider::OnMouseClick(3, 500, 300, 183, 200);
    // Delivers the posted press while no factory is set. Left in the queue, it would open the menu
    // below and spoil its counts.
    QCoreApplication::processEvents();

    auto menu = std::make_shared<RecordingMenu>();
    int made = 0;
    // The factory refers to local variables of this test, so it has to be removed before the
    // function ends.
    ClockWndHelper::setClockMenuFactory([&] {
        ++made;
        return menu;
    });
    // The press comes from another thread. Joining that thread first means the empty list that
    // follows shows the call was queued, not merely late.
    std::thread library([] { LinuxClockWndProvider::OnMouseClick(3, 500, 300, 183, 200); });
    library.join();
    QVERIFY(menu->shownAt.isEmpty());  // posted to the UI thread
    // The menu opens at the clock's left edge and just below it: x is 500, y is 300 + 200 = 500.
    QTRY_COMPARE_WITH_TIMEOUT(menu->shownAt, (QList<QPoint>{QPoint(500, 500)}), tvtest::scaled(5000));
    LinuxClockWndProvider::OnMouseClick(1, 500, 300, 183, 200);
    LinuxClockWndProvider::OnMouseClick(2, 500, 300, 183, 200);
    QTRY_COMPARE_WITH_TIMEOUT(menu->hides, 1, tvtest::scaled(5000));
    // The later presses used the menu already made; the factory has still run once.
    QCOMPARE(made, 1);
    menu->closed = true;  // closed by the quit: the next right click makes a new one
    LinuxClockWndProvider::OnMouseClick(3, 10, 20, 183, 82);
    // The factory hands out the same object again, so the count and not the pointer shows that a
    // new menu was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(made, 2, tvtest::scaled(5000));
    ClockWndHelper::setClockMenuFactory({});
}

// Posted presses need an application and its event loop to arrive, so this test cannot run without
// one.
QTEST_MAIN(TestClockLinuxProvider)
#include "test_clock_linux_provider.moc"
