// The native panel's own rules over a fake AppKit layer: one panel per Show, top-left
// coordinates, the alpha range, clicks routed to their own panel, the pixel layout.

#include "clock/MacPanelProxy.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <map>

namespace {

class FakePanels final : public IMacPanelNative {
public:
    struct Panel {
        bool black = false, movable = false, front = false, closed = false;
        MacRect frame;
        double alpha = 1;
        QByteArray pixels;
        int w = 0, h = 0;
    };
    std::map<int, Panel> panels;  // by handle number
    std::map<int, std::function<void(Handle)>> monitors;
    int created = 0, nextMonitor = 0;

    static Handle handle(int n) { return reinterpret_cast<Handle>(std::intptr_t(n)); }
    static int number(Handle h) { return int(reinterpret_cast<std::intptr_t>(h)); }
    Panel& p(Handle h) { return panels.at(number(h)); }

    Handle createPanel(bool black, bool movable) override {
        ++created;
        Panel made;
        made.black = black;
        made.movable = movable;
        panels[created] = made;
        return handle(created);
    }
    void orderFront(Handle h) override { p(h).front = true; }
    void closePanel(Handle h) override { p(h).closed = true; }
    double mainScreenHeight() override { return 1080; }
    MacRect frame(Handle h) override { return p(h).frame; }
    void setFrame(Handle h, const MacRect& f) override { p(h).frame = f; }
    void setAlpha(Handle h, double a) override { p(h).alpha = a; }
    double alpha(Handle h) override { return p(h).alpha; }
    void setImage(Handle h, unsigned char* px, int w, int hgt) override {
        p(h).pixels = QByteArray(reinterpret_cast<const char*>(px), w * hgt * 4);
        p(h).w = w;
        p(h).h = hgt;
        std::free(px);
    }
    Handle addClickMonitor(std::function<void(Handle)> fn) override {
        monitors[++nextMonitor] = std::move(fn);
        return handle(nextMonitor);
    }
    void removeClickMonitor(Handle m) override { monitors.erase(number(m)); }
    // A left press in window n reaches every monitor of the program.
    void press(int window) {
        auto copy = monitors;
        for (auto& [n, fn] : copy) fn(handle(window));
    }
};

}  // namespace

class TestMacPanel : public QObject {
    Q_OBJECT
private slots:
    void placesAndReadsBack() {
        auto fake = std::make_shared<FakePanels>();
        MacPanelProxy panel(fake);
        // Without a panel: zeros, and nothing reaches the native side.
        QCOMPARE(panel.GetAlpha(), 0.0);
        QCOMPARE(panel.GetPosition(), MacRect{});
        panel.SetAlpha(0.5);
        panel.UpdatePosition(1, 2, 3, 4);
        panel.UpdateImageFromBitmap(QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
        QCOMPARE(fake->created, 0);

        panel.Show(100, 50, false, true, 200, 80);
        QCOMPARE(fake->created, 1);
        const auto& made = fake->panels.at(1);
        QVERIFY(made.front && made.movable && !made.black);
        QCOMPARE(made.frame, (MacRect{100, 950, 200, 80}));  // bottom-left corner at (100, 950)
        QCOMPARE(panel.GetPosition(), (MacRect{100, 50, 200, 80}));

        // A second Show changes nothing: no new panel, no new place.
        panel.Show(300, 300, true, false, 10, 10);
        QCOMPARE(fake->created, 1);
        QCOMPARE(fake->panels.at(1).frame, (MacRect{100, 950, 200, 80}));

        panel.SetAlpha(1.5);
        QCOMPARE(panel.GetAlpha(), 1.0);
        panel.SetAlpha(-0.2);
        QCOMPARE(panel.GetAlpha(), 0.0);

        panel.Close();
        QVERIFY(fake->panels.at(1).closed);
        QCOMPARE(panel.GetPosition(), MacRect{});
        panel.Show(0, 0, true, false, 5, 5);  // the same object can show a new panel
        QCOMPARE(fake->created, 2);
    }

    void clicksBelongToTheirPanel() {
        auto fake = std::make_shared<FakePanels>();
        MacPanelProxy a(fake), b(fake);
        a.StartListeningClicks();  // no panel yet: nothing installed
        QVERIFY(fake->monitors.empty());
        a.Show(0, 0, true, false, 100, 100);
        b.Show(100, 0, true, false, 100, 100);
        a.StartListeningClicks();
        a.StartListeningClicks();  // already listening
        b.StartListeningClicks();
        QCOMPARE(fake->monitors.size(), size_t(2));
        QSignalSpy clickedA(&a, &MacPanelProxy::Clicked), clickedB(&b, &MacPanelProxy::Clicked);
        fake->press(1);
        QCOMPARE(clickedA.count(), 1);
        QCOMPARE(clickedB.count(), 0);
        fake->press(99);  // another window of the program
        QCOMPARE(clickedA.count() + clickedB.count(), 1);
        // Closing one panel ends its listening only.
        a.Close();
        QCOMPARE(fake->monitors.size(), size_t(1));
        fake->press(2);
        QCOMPARE(clickedB.count(), 1);
        QCOMPARE(clickedA.count(), 1);
    }

    void pixelsAreRgbaPremultiplied() {
        // An opaque red and a half-transparent red pixel (premultiplied).
        QImage img(2, 1, QImage::Format_ARGB32_Premultiplied);
        img.setPixel(0, 0, qRgba(255, 0, 0, 255));
        img.setPixel(1, 0, qRgba(128, 0, 0, 128));
        auto fake = std::make_shared<FakePanels>();
        MacPanelProxy panel(fake);
        panel.Show(0, 0, false, true, 2, 1);
        panel.UpdateImageFromBitmap(img);
        const auto& shown = fake->panels.at(1);
        QCOMPARE(shown.w, 2);
        QCOMPARE(shown.h, 1);
        QCOMPARE(shown.pixels, QByteArray::fromHex("ff0000ff80000080"));
        // A straight-alpha image is premultiplied on the way.
        QImage straight(1, 1, QImage::Format_ARGB32);
        straight.setPixel(0, 0, qRgba(255, 0, 0, 128));
        int w = 0, h = 0;
        unsigned char* px = MacPanelProxy::pixelsForPanel(straight, w, h);
        QVERIFY(px);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(px), 4), QByteArray::fromHex("80000080"));
        std::free(px);
        QVERIFY(!MacPanelProxy::pixelsForPanel(QImage(), w, h));
    }

    void noPanelsOnThisSystem() {
        MacPanelProxy panel;
        panel.Show(0, 0, false, true, 10, 10);
        QVERIFY(!panel.hasPanel());
        QCOMPARE(panel.GetAlpha(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestMacPanel)
#include "test_mac_panel.moc"
