// The clock windows for real, under Xvfb + openbox, through the facade, the Linux back
// end and Paneprobe.so: title, place and size, hiding and showing, staying above a
// full-screen window without ever taking the focus, dragging, and the press report.
#include "clock/ClockRenderer.h"
#include "clock/ClockWndHelper.h"
#include "clock/linux/LinuxClockWndProvider.h"
#include "settings/FontData.h"
#include "settings/WindowRect.h"
#include "base/CommonFuns.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "../../tools/TimeScale.h"

namespace {

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Geometry&) const = default;
};

char* toString(const Geometry& g) {
    return qstrdup(QStringLiteral("%1,%2 %3x%4").arg(g.x).arg(g.y).arg(g.w).arg(g.h).toUtf8().constData());
}

class RecordingMenu final : public IClockMenu {
public:
    bool isClosed() const override { return false; }
    void showAt(int x, int y) override { shownAt << QPoint(x, y); }
    void hideMenu() override { ++hides; }
    QList<QPoint> shownAt;
    int hides = 0;
};

// A connection of the test's own, to look at the windows as any other client would.
class Inspector {
public:
    Inspector() {
        m_c = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~Inspector() { xcb_disconnect(m_c); }

    xcb_connection_t* c() const { return m_c; }
    xcb_window_t root() const { return m_screen->root; }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    // Children of the root, bottom to top.
    std::vector<xcb_window_t> stack() {
        std::vector<xcb_window_t> out;
        auto* r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, root()), nullptr);
        if (!r) return out;
        const xcb_window_t* w = xcb_query_tree_children(r);
        out.assign(w, w + xcb_query_tree_children_length(r));
        std::free(r);
        return out;
    }

    QString title(xcb_window_t w) {
        auto* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
        QString t;
        if (r) t = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(r)),
                                       xcb_get_property_value_length(r));
        std::free(r);
        return t;
    }

    std::vector<xcb_window_t> clocks() {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : stack())
            if (title(w) == QLatin1String("Tarnvel")) out.push_back(w);
        return out;
    }

    bool mapped(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool m = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return m;
    }

    Geometry geometry(xcb_window_t w) {
        Geometry g;
        auto* r = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        if (r) g = {r->x, r->y, r->width, r->height};
        std::free(r);
        return g;
    }

    xcb_window_t windowProperty(xcb_window_t w, const char* name) {
        auto* r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t v = 0;
        if (r && xcb_get_property_value_length(r) >= 4) v = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
        std::free(r);
        return v;
    }

    xcb_window_t focus() {
        auto* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t f = r ? r->focus : 0;
        std::free(r);
        return f;
    }

    // The root's child that holds w (its window-manager frame, or w itself).
    xcb_window_t topLevelOf(xcb_window_t w) {
        for (;;) {
            auto* r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
            if (!r) return w;
            const xcb_window_t parent = r->parent;
            std::free(r);
            if (parent == root() || parent == 0) return w;
            w = parent;
        }
    }

    // The colour on the screen at a root point (0xRRGGBB).
    quint32 pixel(int x, int y) {
        auto* r = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), x, y, 1, 1, ~0u), nullptr);
        quint32 v = 0;
        if (r && xcb_get_image_data_length(r) >= 4) std::memcpy(&v, xcb_get_image_data(r), 4);
        std::free(r);
        return v & 0xffffff;
    }

    // A rectangle of the screen as it is shown (RGB32).
    QImage grab(const QRect& r) {
        QImage out(r.size(), QImage::Format_RGB32);
        out.fill(0);
        auto* reply = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), r.x(), r.y(), r.width(), r.height(), ~0u),
            nullptr);
        if (reply && xcb_get_image_data_length(reply) >= r.width() * r.height() * 4)
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(out.scanLine(y), xcb_get_image_data(reply) + y * r.width() * 4, r.width() * 4);
        std::free(reply);
        return out;
    }

    // A managed window asking for full screen before it is mapped, filled white; it
    // listens to presses and keys.
    xcb_window_t createFullScreenWindow() {
        const xcb_window_t w = xcb_generate_id(m_c);
        const uint32_t values[] = {m_screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, root(), 0, 0, 640, 480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const char title[] = "Slide show";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                            title);
        const xcb_atom_t fs = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &fs);
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }

    // Presses (as "press X,Y") and key presses (as "key CODE") that reached w so far.
    QStringList inputOf(xcb_window_t w) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(m_c)) {
            const int type = ev->response_type & 0x7f;
            if (type == XCB_BUTTON_PRESS) {
                auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
                if (e->event == w) m_input << QStringLiteral("press %1,%2").arg(e->root_x).arg(e->root_y);
            } else if (type == XCB_KEY_PRESS) {
                auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
                if (e->event == w) m_input << QStringLiteral("key %1").arg(e->detail);
            }
            std::free(ev);
        }
        return m_input;
    }

    // Grabs the pointer and lets it go again; the grab's status (another client holding the
    // pointer makes it XCB_GRAB_STATUS_ALREADY_GRABBED).
    int grabPointer() {
        auto* r = xcb_grab_pointer_reply(m_c,
                                         xcb_grab_pointer(m_c, 0, root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                                          XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
        const int status = r ? r->status : -1;
        std::free(r);
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        return status;
    }

    int screenWidth() const { return m_screen->width_in_pixels; }
    int screenHeight() const { return m_screen->height_in_pixels; }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    QStringList m_input;
};

bool run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(tvtest::scaled(10000))) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Colours equal up to the rounding of premultiplied bytes.
bool near(quint32 a, quint32 b) {
    for (int shift : {0, 8, 16})
        if (qAbs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
    return true;
}

Geometry rectOf(const std::shared_ptr<WindowRect>& r) { return {r->X(), r->Y(), r->Width(), r->Height()}; }

}  // namespace

class TestClockX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void windowTitledTarnvelAtStoredRectAndImageSize();
    void rectMatchesXwininfo();
    void opacityZeroUnmapsAndShowWndNowMapsAgain();
    void staysAboveFullScreenWindowWithoutTakingFocus();
    void quitDocFullScreenActivatesTheShowAndPressesEscape();
    void clockOnScreenIsTheRenderedImage_data();
    void clockOnScreenIsTheRenderedImage();

private:
    tv::ClockRenderRequest request(const QString& text, int w, int h, int shape) const;
    void render(int w, int h);
    Inspector m_x;
    std::shared_ptr<FontData> m_font = std::make_shared<FontData>();
};

void TestClockX11::initTestCase() {
    QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
    ClockWndHelper::setProviderForTesting(std::make_shared<LinuxClockWndProvider>(QStringLiteral(TARNVEL_BIN_DIR)));
}

void TestClockX11::cleanup() {
    ClockWndHelper::CloseClockWnd();
    ClockWndHelper::CloseClockWndEx();
    QTRY_VERIFY_WITH_TIMEOUT(m_x.clocks().empty(), tvtest::scaled(5000));
    // The window manager's frames of a test's full-screen windows go a little later.
    auto fullScreenLeft = [&] {
        for (xcb_window_t w : m_x.stack())
            if (m_x.mapped(w) && m_x.geometry(w).w >= m_x.screenWidth()) return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!fullScreenLeft(), tvtest::scaled(5000));
}

tv::ClockRenderRequest TestClockX11::request(const QString& text, int w, int h, int shape) const {
    tv::ClockRenderRequest r;
    r.timeStr = text;
    r.foreColor = QStringLiteral("#FAFCFF");
    r.backColor = QStringLiteral("#1A365D");
    r.wndFont = tv::ClockFont::of(m_font);
    r.wndWidth = w;
    r.wndHeight = h;
    r.wndShape = shape;
    r.pageInfoFont = tv::ClockFont::of(std::make_shared<FontData>(14));
    r.pageInfoWidth = 60;
    r.pageInfoHeight = 20;
    r.blinkBackColor = QStringLiteral("0xff0000");
    return r;
}

void TestClockX11::render(int w, int h) { ClockWndHelper::SetWndImage(request(QStringLiteral("12:34"), w, h, 4)); }

// What the screen shows of a clock image without a compositing manager: the colour at
// full strength where the image is at least half opaque, what lies below elsewhere.
QImage onScreen(const QImage& clock, const QImage& below) {
    QImage out = below.copy();
    for (int y = 0; y < clock.height(); ++y)
        for (int x = 0; x < clock.width(); ++x) {
            const QRgb p = clock.pixel(x, y);  // ARGB32_Premultiplied read as stored
            const int a = qAlpha(p);
            if (a < 128) continue;
            auto full = [a](int c) { return a == 255 ? c : std::min(255, (c * 255 + a / 2) / a); };
            out.setPixel(x, y, qRgb(full(qRed(p)), full(qGreen(p)), full(qBlue(p))));
        }
    return out;
}

// Every image of a sequence reaches the screen exactly as rendered afresh: text ticks,
// a blink border coming and going, the window growing and shrinking with the text.
void TestClockX11::clockOnScreenIsTheRenderedImage_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("medium rounded (default)") << 2;
    QTest::newRow("rectangle") << 0;
    QTest::newRow("stadium") << 4;
}

void TestClockX11::clockOnScreenIsTheRenderedImage() {
    QFETCH(int, shape);
    const QPoint at(300, 10);
    const QRect area(at, QSize(400, 200));  // room for the largest image below
    const QImage background = m_x.grab(area);
    ClockWndHelper::ShowClockWnd(at.x(), at.y(), 183, 82, 0.8, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(m_x.clocks()[0]), tvtest::scaled(5000));

    struct Step {
        const char* name;
        const char* text;
        bool border;
        bool fixedFont;
    };
    const Step steps[] = {{"first", "12:34", false, false}, {"tick", "12:35", false, false},
                          {"blink", "12:35", true, false},  {"blink-off", "12:36", false, false},
                          {"grown", "1:02:03", false, true}, {"shrunk", "2:03", false, true},
                          {"again", "12:37", false, false}};
    tv::ClockRenderer fresh;
    const QByteArray shots = qgetenv("CLOCK_SHOTS");
    for (const Step& s : steps) {
        tv::ClockRenderRequest r = request(QString::fromLatin1(s.text), 183, 82, shape);
        r.fixedFont = s.fixedFont;
        r.fixedWnd = !s.fixedFont;
        r.blinkBorder = s.border;
        r.blinkStyle = 3;
        ClockWndHelper::SetWndImage(r);
        const QImage image = fresh.renderWhole(r);
        QVERIFY(!image.isNull());
        const QRect rect(at, image.size());
        const QImage want = onScreen(image, background.copy(QRect(QPoint(0, 0), image.size())));
        QImage got;
        auto differing = [&] {
            got = m_x.grab(rect);
            if (got.size() != want.size()) return -1;
            int n = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x) n += (got.pixel(x, y) & 0xffffff) != (want.pixel(x, y) & 0xffffff);
            return n;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(differing() == 0, qPrintable(QStringLiteral("%1: %2 pixels differ")
                                                                    .arg(QLatin1String(s.name))
                                                                    .arg(differing())),
                                  tvtest::scaled(10000));
        if (!shots.isEmpty())
            got.save(QStringLiteral("%1/shape%2-%3.png").arg(QString::fromLocal8Bit(shots)).arg(shape).arg(QLatin1String(s.name)));
    }
}

void TestClockX11::windowTitledTarnvelAtStoredRectAndImageSize() {
    ClockWndHelper::ShowClockWnd(300, 10, 183, 82, 0.8, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
    const xcb_window_t clock = m_x.clocks()[0];
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(clock), tvtest::scaled(5000));
    QCOMPARE(m_x.geometry(clock), (Geometry{300, 10, 183, 82}));

    // The window takes the image's size.
    render(240, 100);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(clock), (Geometry{300, 10, 240, 100}), tvtest::scaled(5000));
    QCOMPARE(rectOf(ClockWndHelper::getClockRect()), (Geometry{300, 10, 240, 100}));

    // The twin is a second window with the same title and the same image.
    ClockWndHelper::ShowClockWndEx(700, 300, 183, 82, 0.8, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(2), tvtest::scaled(5000));
    render(200, 90);
    QTRY_COMPARE_WITH_TIMEOUT(rectOf(ClockWndHelper::getClockRectEx()), (Geometry{700, 300, 200, 90}), tvtest::scaled(5000));
    ClockWndHelper::CloseClockWndEx();
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
}

void TestClockX11::rectMatchesXwininfo() {
    ClockWndHelper::ShowClockWnd(123, 45, 183, 82, 0.8, 1.0);
    render(183, 82);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(m_x.clocks()[0]), tvtest::scaled(5000));
    QString out;
    QVERIFY(run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Tarnvel")}, &out));
    auto field = [&](const char* name) {
        const auto m = QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name))).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const Geometry fromXwininfo{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                                field("Height")};
    QCOMPARE(rectOf(ClockWndHelper::getClockRect()), fromXwininfo);
    QCOMPARE(fromXwininfo, (Geometry{123, 45, 183, 82}));
}

void TestClockX11::opacityZeroUnmapsAndShowWndNowMapsAgain() {
    ClockWndHelper::ShowClockWnd(300, 10, 183, 82, 0.8, 1.0);
    render(183, 82);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
    const xcb_window_t clock = m_x.clocks()[0];
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(clock), tvtest::scaled(5000));

    ClockWndHelper::HideWndGradually(0, 0);  // straight to the final opacity 0
    QVERIFY(!ClockWndHelper::IsVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_x.mapped(clock), tvtest::scaled(5000));
    QCOMPARE(m_x.clocks().size(), size_t(1));  // hidden, not destroyed

    ClockWndHelper::ShowWndNow(1.0, QStringLiteral("test"));
    QVERIFY(ClockWndHelper::IsVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(clock), tvtest::scaled(5000));
    QCOMPARE(m_x.geometry(clock), (Geometry{300, 10, 183, 82}));
}

void TestClockX11::staysAboveFullScreenWindowWithoutTakingFocus() {
    auto menu = std::make_shared<RecordingMenu>();
    ClockWndHelper::setClockMenuFactory([menu] { return menu; });
    ClockWndHelper::ShowClockWnd(300, 10, 183, 82, 0.8, 1.0);
    render(183, 82);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
    const xcb_window_t clock = m_x.clocks()[0];
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(clock), tvtest::scaled(5000));

    // A full-screen window comes up later and takes the focus.
    const xcb_window_t show = m_x.createFullScreenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(m_x.topLevelOf(show)), (Geometry{0, 0, m_x.screenWidth(), m_x.screenHeight()}), tvtest::scaled(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_x.windowProperty(m_x.root(), "_NET_ACTIVE_WINDOW"), show, tvtest::scaled(5000));
    auto above = [&] {
        const auto s = m_x.stack();
        const auto ci = std::find(s.begin(), s.end(), clock), fi = std::find(s.begin(), s.end(), m_x.topLevelOf(show));
        return ci != s.end() && fi != s.end() && ci > fi;
    };
    QTRY_VERIFY_WITH_TIMEOUT(above(), 3000);  // how soon it is on top again: a promise, not scaled
    // What is on the screen there is the clock's background, not the white slide.
    QTRY_VERIFY2_WITH_TIMEOUT(near(m_x.pixel(300 + 10, 10 + 41), 0x1A365D), QByteArray::number(m_x.pixel(310, 51), 16), tvtest::scaled(5000));
    // Its transparent corner shows the slide.
    QCOMPARE(m_x.pixel(300, 10), quint32(0xFFFFFF));

    if (const QByteArray shot = qgetenv("CLOCK_SCREENSHOT"); !shot.isEmpty())
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(shot)});

    // A right press reports button 3 with the window's place: the menu opens at its lower-left corner.
    QVERIFY(run(QStringLiteral("xdotool"), {"mousemove", "380", "50", "mousedown", "3"}));
    QTRY_COMPARE_WITH_TIMEOUT(menu->shownAt, (QList<QPoint>{QPoint(300, 10 + 82)}), tvtest::scaled(5000));
    // While the button is still down the menu can take the pointer: the clock has let it go.
    QCOMPARE(m_x.grabPointer(), int(XCB_GRAB_STATUS_SUCCESS));
    QVERIFY(run(QStringLiteral("xdotool"), {"mouseup", "3"}));
    // Dragging with the left button moves the clock; it never becomes the active window.
    QVERIFY(run(QStringLiteral("xdotool"),
                {"mousemove", "380", "50", "mousedown", "1", "mousemove", "480", "250", "mouseup", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(rectOf(ClockWndHelper::getClockRect()), (Geometry{400, 210, 183, 82}), tvtest::scaled(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(clock), (Geometry{400, 210, 183, 82}), tvtest::scaled(5000));
    QTRY_COMPARE_WITH_TIMEOUT(menu->hides, 1, tvtest::scaled(5000));
    QCOMPARE(m_x.windowProperty(m_x.root(), "_NET_ACTIVE_WINDOW"), show);
    QVERIFY(m_x.focus() != clock);
    QVERIFY(above());

    // A second full-screen window later still stays below the clock.
    const xcb_window_t second = m_x.createFullScreenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_x.windowProperty(m_x.root(), "_NET_ACTIVE_WINDOW"), second, tvtest::scaled(5000));
    QTRY_VERIFY_WITH_TIMEOUT(near(m_x.pixel(400 + 10, 210 + 41), 0x1A365D), 3000);  // a promise, as above
    QVERIFY(m_x.focus() != clock);

    xcb_destroy_window(m_x.c(), show);
    xcb_destroy_window(m_x.c(), second);
    xcb_flush(m_x.c());
    ClockWndHelper::setClockMenuFactory({});
}

// No click (it would turn the slide): the window manager activates the show's window,
// which gets the Escape, even when another window was active.
void TestClockX11::quitDocFullScreenActivatesTheShowAndPressesEscape() {
    QWindow main;  // the screens are read through the program's main window
    commonFuns::SetMainWindow(&main);
    const xcb_window_t show = m_x.createFullScreenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_x.windowProperty(m_x.root(), "_NET_ACTIVE_WINDOW"), show, tvtest::scaled(5000));
    // The clock in the middle of the 1920 × 1080 screen.
    ClockWndHelper::ShowClockWnd(960 - 91, 540 - 41, 183, 82, 0.8, 1.0);
    render(183, 82);
    QTRY_COMPARE_WITH_TIMEOUT(m_x.clocks().size(), size_t(1), tvtest::scaled(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_x.mapped(m_x.clocks()[0]), tvtest::scaled(5000));
    const xcb_window_t other = m_x.createFullScreenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_x.windowProperty(m_x.root(), "_NET_ACTIVE_WINDOW"), other, tvtest::scaled(5000));

    bool done = false;
    ClockWndHelper::QuitDocFullScreen([&] { done = true; }, show);
    QTRY_VERIFY_WITH_TIMEOUT(done, tvtest::scaled(5000));
    QCOMPARE(m_x.windowProperty(m_x.root(), "_NET_ACTIVE_WINDOW"), show);
    // Escape is key code 9 in Xvfb's default key map.
    QTRY_COMPARE_WITH_TIMEOUT(m_x.inputOf(show), (QStringList{QStringLiteral("key 9")}), tvtest::scaled(5000));
    QVERIFY(m_x.focus() != m_x.clocks()[0]);

    xcb_destroy_window(m_x.c(), show);
    xcb_destroy_window(m_x.c(), other);
    xcb_flush(m_x.c());
    commonFuns::SetMainWindow(nullptr);
}

QTEST_MAIN(TestClockX11)
#include "test_clock_x11.moc"
