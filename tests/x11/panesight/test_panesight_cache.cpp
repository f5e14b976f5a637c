// The window list Panesight keeps current from X events against a fresh full
// pass: a test client takes random steps (map, unmap, retitle with odd text,
// also through WM_NAME alone, full screen on and off, move, resize, restack,
// destroy, a new owner), and after each step the kept list answers what a full pass answers, byte for
// byte, in modes 0 to 3. Built with AddressSanitizer together with the
// library's own sources. PANESIGHT_CACHE_STEPS sets the number of steps.
#include <unistd.h>
#include <xcb/xcb.h>

#include <random>
#include <thread>

#include "PanesightHarness.h"
#include "WndList.h"
#include "X11Source.h"
#include "panesight.h"

using namespace pstest;
using namespace std::chrono_literals;

namespace {

QByteArray cachedText(int mode) {
    const char* p = getWndInfos(mode);
    QByteArray t(p ? p : "");
    FreeMemory(const_cast<char*>(p));
    return t;
}

QByteArray freshText(int mode) {
    auto source = panesight::x11::makeUncachedSource();
    return QByteArray::fromStdString(panesight::wndInfosText(*source, mode).value_or(""));
}

// A clock window of this process: override-redirect, titled like the clock.
class OwnClock {
public:
    OwnClock() {
        m_c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_w = xcb_generate_id(m_c);
        const uint32_t values[] = {1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_w, screen->root, 40, 40, 200, 70, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 7, "Tarnvel");
        const char cls[] = "tarnvel\0Tarnvel";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
        sync();
    }
    ~OwnClock() { xcb_disconnect(m_c); }
    void show(bool on) {
        if (on)
            xcb_map_window(m_c, m_w);
        else
            xcb_unmap_window(m_c, m_w);
        sync();
    }
    void move(int x, int y) {
        const uint32_t v[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(m_c, m_w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_w = 0;
};

} // namespace

class TestPanesightCache : public QObject {
    Q_OBJECT
private slots:
    void keptListAnswersLikeAFullPass() {
        const int steps = qEnvironmentVariableIsSet("PANESIGHT_CACHE_STEPS")
                              ? qEnvironmentVariableIntValue("PANESIGHT_CACHE_STEPS") : 1000;
        // Short, so that some pauses outlast it: the library stops listening
        // and starts again with a full pass.
        panesight::x11::setIdleLimit(300ms);
        TestClient client;
        QVERIFY(client.start());
        OwnClock clock;

        const QList<QByteArray> titles = {
            "deck.pdf", "Presenting: talk", "PowerPoint Slide Show - [Plan.pptx]", "WPS Presentation Slide Show - [a]",
            "\"Q\\4\" \xE6\xBC\x94\xE7\xA4\xBA \xF0\x9F\x8E\x89", "bad \xFF\xFE end", "", "   ", "Tarnvel",
            "review.pdf \xE2\x80\x94 Quarterly Review", "Roadmap - Google Slides - Chromium", "x\tpdf\x01 .PDF",
            QByteArray(1500, 'w') + ".pdf", "deck.pdf - 2/9 (100 dpi)"};
        const QList<QByteArray> classes = {"pstest PsTest", "libreoffice LibreOffice", "evince Evince",
                                           "okular okular", "chromium Chromium", "wpp Wpp"};
        std::mt19937 rng(20261217);
        auto pick = [&](const auto& list) { return list[int(rng() % list.size())]; };
        QList<QByteArray> keys;
        int made = 0;
        QMap<QByteArray, int> kinds;
        int mismatches = 0;

        for (int step = 0; step < steps; ++step) {
            QByteArray cmd;
            const int op = int(rng() % 100);
            const QByteArray key = keys.isEmpty() ? QByteArray() : pick(keys);
            if (keys.size() < 3 || (op < 12 && keys.size() < 14)) {
                const QByteArray k = "w" + QByteArray::number(made++);
                const bool over = rng() % 8 == 0;
                cmd = (over ? "over " : "new ") + k + " " + QByteArray::number(200 + int(rng() % 600)) + " "
                      + QByteArray::number(100 + int(rng() % 500)) + " " + pick(titles);
                keys << k;
            } else if (op < 20) {
                cmd = "del " + key;
                keys.removeOne(key);
            } else if (op < 35) {
                cmd = (op < 32 ? "title " : "oldtitle ") + key + " " + pick(titles);
            } else if (op < 45) {
                cmd = "fs " + key + " " + QByteArray::number(int(rng() % 2));
            } else if (op < 52) {
                cmd = (rng() % 2 ? "map " : "unmap ") + key;
            } else if (op < 59) {
                cmd = "move " + key + " " + QByteArray::number(int(rng() % 900)) + " " + QByteArray::number(int(rng() % 700));
            } else if (op < 65) {
                cmd = "size " + key + " " + QByteArray::number(60 + int(rng() % 1900)) + " " + QByteArray::number(60 + int(rng() % 1100));
            } else if (op < 71) {
                cmd = (rng() % 2 ? "lower " : "raise ") + key;
            } else if (op < 77) {
                const QList<QByteArray> pids = {QByteArray::number(client.pid()), "1", QByteArray::number(::getpid()), "0"};
                cmd = "pid " + key + " " + pick(pids);
            } else if (op < 83) {
                cmd = "class " + key + " " + pick(classes);
            } else if (op < 87) {
                cmd = "opacity " + key + " " + (rng() % 2 ? "0.005" : "0.8");
            } else if (op < 90) {
                cmd = "strip " + key;
            } else if (op < 95) {
                clock.show(rng() % 2);
                cmd = "clock";
            } else {
                clock.move(int(rng() % 1500), int(rng() % 900));
                cmd = "clock move";
            }
            if (!cmd.startsWith("clock")) {
                const QByteArray answer = client.send(cmd);
                QVERIFY2(answer.startsWith("ok"), qPrintable("step " + QString::number(step) + ": " + cmd + " -> " + answer));
            }
            ++kinds[cmd.left(cmd.indexOf(' '))];

            // A random short pause; now and then one longer than the idle limit. These
            // pauses are the steps' pace the test takes, not waits on work: they stay fixed.
            const int pause = rng() % 40 == 0 ? 400 : int(rng() % 15);
            if (pause)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));

            // The fresh pass goes first: its round trips also bring in every
            // event of the step. The window manager may still be acting on
            // the step, so a difference must last to count: up to 2 s (scaled).
            for (int mode = 0; mode <= 3; ++mode) {
                QByteArray fresh, kept;
                bool same = false;
                QElapsedTimer acting;
                acting.start();
                for (;;) {
                    fresh = freshText(mode);
                    kept = cachedText(mode);
                    same = fresh == kept;
                    if (same || acting.elapsed() >= tvtest::scaled(2000))
                        break;
                    std::this_thread::sleep_for(25ms);
                }
                if (!same) {
                    ++mismatches;
                    qWarning("step %d (%s), mode %d:\nfresh: %s\nkept:  %s", step, cmd.constData(), mode,
                             fresh.constData(), kept.constData());
                }
                QVERIFY(QJsonDocument::fromJson(kept).isArray());
            }
            QCOMPARE(mismatches, 0);
        }
        QString summary;
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            summary += QString::fromLatin1(it.key()) + ":" + QString::number(it.value()) + " ";
        qInfo("%d steps: %s", steps, qPrintable(summary));
    }
};

QTEST_GUILESS_MAIN(TestPanesightCache)
#include "test_panesight_cache.moc"
