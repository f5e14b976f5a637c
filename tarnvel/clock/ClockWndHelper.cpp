/*
 * Keeps one process-wide state behind S() and turns calls from the rest of the program into steps
 * on the UI thread, where the current back end does the drawing and showing. Window and image
 * requests are queued or run there at once, so a caller on another thread does not wait for them.
 * A fade runs on a pool thread that posts opacity steps, and its stop source, together with
 * opacityLock, decides whether a step may still land after the windows are shown again. Pluggable
 * parts (tray toggle, menu factory, input simulator, tracking probe) sit under hooksLock. Leaving
 * a full-screen show takes two stages: the UI thread gathers what is needed, then a worker sends
 * the timed input.
 */
#include "clock/ClockWndHelper.h"

#include "clock/AlertBorderStyles.h"
#include "clock/ClockRenderer.h"
#include "base/FireAndForget.h"
#include "clock/QuitPoint.h"
#include "clock/ShapeGenerator.h"
#include "platform/InputSimulator.h"
#include "settings/FontData.h"
#include "settings/WindowRect.h"
#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/Log.h"
#include "base/WaitPool.h"
#include "base/Ui.h"

#if defined(Q_OS_LINUX)
#include "clock/linux/LinuxClockWndProvider.h"
#endif

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace std::chrono_literals;

// With no window there is still a rectangle to return, all zeros and not null. Each call makes its
// own object, so a caller that changes it does not affect the next one.
std::shared_ptr<WindowRect> NullClockWndProvider::getClockRect() {
    auto r = std::make_shared<WindowRect>();
    r->setX(0);
    r->setY(0);
    r->setWidth(0);
    r->setHeight(0);
    return r;
}

std::shared_ptr<WindowRect> NullClockWndProvider::getClockRectEx() { return getClockRect(); }

namespace {

// The bare name of a function ("IF_ShowDefault") from the compiler's full signature.
QString shortFunctionName(const QString& signature) {
    // Cuts the parameter list first, because parameters may contain spaces and scopes of their
    // own. "void ClockWndHelper::CancelFade()" becomes "void ClockWndHelper::CancelFade", then
    // "ClockWndHelper::CancelFade" after the last space, then "CancelFade" after the last "::". A
    // text without "(" is used whole.
    QString s = signature.left(signature.indexOf(QLatin1Char('(')) < 0 ? signature.size()
                                                                       : signature.indexOf(QLatin1Char('(')));
    const int space = s.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) s = s.mid(space + 1);
    const int scope = s.lastIndexOf(QStringLiteral("::"));
    if (scope >= 0) s = s.mid(scope + 2);
    return s;
}

// An exception_ptr cannot be read directly, so it is thrown again to reach its message. A null
// pointer, or an exception not derived from std::exception, gives a null string.
QString what(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
    }
    return QString();
}

// Queues one fade step to the UI thread; the fade's thread never waits for it. A failure is
// logged there with the fade's own text.
void postFadeStep(std::function<void()> fn, QString failureText) {
    // Both values move into the queued closure, because the step runs after this function has
    // returned. The catch blocks keep a failing step from leaving the UI thread's event loop.
    ui::post([fn = std::move(fn), failureText = std::move(failureText)] {
        try {
            fn();
        } catch (const std::exception& ex) {
            Log::Warning(failureText + QString::fromUtf8(ex.what()));
        } catch (...) {
            Log::Warning(failureText + QStringLiteral("unknown failure"));
        }
    });
}

// The global hook's simulator of this platform, as QuitDocFullScreen uses it.
class PlatformInputSimulator final : public IClockInputSimulator {
public:
    void movePointer(std::int16_t x, std::int16_t y) override { sim().mouseMove(x, y); }
    void pressPrimaryButton() override { sim().mousePress(); }
    void releasePrimaryButton() override { sim().mouseRelease(); }
    void pressKey(std::uint16_t keyCode) override { sim().keyPress(keyCode); }
    void releaseKey(std::uint16_t keyCode) override { sim().keyRelease(keyCode); }
    bool activateWindow(std::uint64_t window) override { return sim().activateWindow(window); }

private:
    // Creates the platform simulator on the first input action, so a program run that never leaves
    // a show this way creates none. The lock covers only this creation; the action itself runs
    // after it is released.
    tv::InputSimulator& sim() {
        std::lock_guard lock(m_mutex);
        if (!m_sim) m_sim = tv::createInputSimulator();
        return *m_sim;
    }
    std::mutex m_mutex;
    std::unique_ptr<tv::InputSimulator> m_sim;
};

std::shared_ptr<IClockWndProvider> chooseProvider() {
#if defined(Q_OS_LINUX)
    return std::make_shared<LinuxClockWndProvider>();
#else
    // Windows and macOS: the shell installs the widget back end (setSystemProvider);
    // until then, and on every other system, nothing is shown.
    return std::make_shared<NullClockWndProvider>();
#endif
}

// Ticks each whole second (on the program's clock) once the first fade has started.
class TrayTicker {
public:
    // The stop request must come before the join, since the loop ends only on a stop or on a sleep
    // that reports one.
    ~TrayTicker() {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
    }
    void start() {
        // Every fade request calls start, so the lock and the joinable test keep it to a single
        // ticker thread.
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) return;  // already runs: nothing further
        m_thread = std::jthread(tv::guardThread("TrayIconTicker", [](std::stop_token stop) {
            const auto begin = tv::clock().now();
            for (long n = 1; !stop.stop_requested(); ++n) {
                // Each deadline is counted from begin and not from the previous tick, so small
                // delays do not add up. A false result means the sleep was stopped, which ends the
                // thread.
                if (!tv::clock().sleepUntil(begin + std::chrono::seconds(n), stop)) return;
                // Seconds missed by a late round are not delivered; the next one is.
                const auto late = tv::clock().now() - begin;
                // If the round for second 3 gets here 5.4 s after begin, n becomes 5 and the loop
                // goes on to 6, so seconds 4 and 5 are skipped instead of arriving in a burst. The
                // max keeps n from going backwards when the measured time is a little short.
                n = std::max<long>(n, std::chrono::duration_cast<std::chrono::seconds>(late).count());
                // Without an application object there is no event loop to take the tick, so it is
                // dropped and the count goes on.
                if (QCoreApplication::instance()) ui::post([] { ClockWndHelper::OnToggleTrayIcon(); });
            }
        }));
    }

private:
    std::mutex m_mutex;
    std::jthread m_thread;
};

struct HelperState {
    // Atomic, because any thread may load the back end while the shell installs another. It must
    // never be null: callers dereference it without a test.
    std::atomic<std::shared_ptr<IClockWndProvider>> provider{chooseProvider()};
    // Wins over provider while it is set; null means the system's own choice applies.
    std::atomic<std::shared_ptr<IClockWndProvider>> testProvider;

    std::atomic<bool> visible{true};
    // The extended window was asked for and not closed since (its rectangle means something).
    std::atomic<bool> exOpen{false};
    // The stop source of the latest fade. A fade that runs to its end does not clear it, so it
    // stays set until ShowWndNow or CancelFade takes it out or the next fade replaces it.
    std::atomic<std::shared_ptr<std::stop_source>> fadeSource;
    // Makes replacing the old fade by the new one a single step towards CancelFade and other fade
    // requests.
    std::mutex fadeLock;
    // Keeps the log entry and the queueing of one SetWndImage call together, so images are queued
    // in the order in which they are logged.
    std::mutex imageLock;
    // Serialises one fade step against ShowWndNow, so a step of a cancelled fade never
    // lands after the windows were shown again.
    std::mutex opacityLock;

    // Guards the hooks from here to issueTracking. The callables are copied out under it and
    // called after it is released, so a hook may itself use the setters without blocking on this
    // lock.
    std::mutex hooksLock;
    std::function<void(bool)> trayToggle;
    std::function<std::shared_ptr<IClockMenu>()> menuFactory;
    std::shared_ptr<IClockMenu> menu;
    std::shared_ptr<IClockInputSimulator> simulator = std::make_shared<PlatformInputSimulator>();
    std::optional<bool> quitByClick;  // tests only
    std::function<bool()> issueTracking;

    tv::ClockRenderer renderer;  // UI thread only
    QString shownText;           // the text of the last image handed to the window; UI thread only
    // Declared last and so destroyed first: its thread is joined while the other members still
    // exist.
    TrayTicker trayTicker;
};

HelperState& S() {
    // Built on first use, which C++ makes thread-safe, so a call during the start-up of another
    // static object also finds it ready.
    static HelperState s;
    return s;
}

// Returns shared ownership, so a back end replaced during a call lives until that call is over.
std::shared_ptr<IClockWndProvider> currentProvider() {
    auto& s = S();
    if (auto p = s.testProvider.load()) return p;
    return s.provider.load();
}

// Without a registered probe tracking counts as off.
bool issueTrackingOn() {
    std::function<bool()> probe;
    {
        std::lock_guard lock(S().hooksLock);
        probe = S().issueTracking;
    }
    return probe && probe();
}

// On the UI thread: directly when already there, else queued without waiting.
void marshal(const char* what, std::function<void()> fn) {
    // On the UI thread an exception from fn reaches the caller; a queued one is logged here
    // instead, as no caller is left to take it. The name is kept as a bare pointer until then, so
    // pass a string literal.
    if (ui::isUiThread()) {
        fn();
        return;
    }
    ui::post([fn = std::move(fn), what] {
        try {
            fn();
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("[ClockWndHelper.%1] ").arg(QLatin1String(what)), ex);
        } catch (...) {
            Log::Error(QStringLiteral("[ClockWndHelper.%1] unknown failure").arg(QLatin1String(what)));
        }
    });
}

// Sets lower limits only: 0 × 20 becomes 30 × 30 and a background opacity of 0 becomes 0.8, while
// an opacity above 1 passes unchanged. The upper size limit follows on the UI thread, where the
// screens may be asked.
void clampWindowArgs(int& width, int& height, double& bgOpacity, double& fgOpacity) {
    if (width < 30) width = 30;
    if (height < 30) height = 30;
    if (bgOpacity <= 0) bgOpacity = 0.8;
    if (fgOpacity <= 0) fgOpacity = 1.0;
}

// One fade step on the UI thread, skipped when the fade was cancelled meanwhile.
void applyFadeOpacity(const std::stop_token& token, double opacity) {
    // The stop test must be made under the lock. ShowWndNow requests the stop under the same lock,
    // so a step either finishes before the windows are shown or sees the stop and does nothing.
    std::lock_guard lock(S().opacityLock);
    if (token.stop_requested()) return;
    currentProvider()->setWndOpacity(opacity);
}

// Runs on a pool thread: waits out the delay, then lowers the opacity by 0.1 every 50 ms. A start
// of 0.25 posts about 0.15, 0.05 and 0.0, taking some 150 ms. The token is tested here to end the
// loop and again in each queued step, since a step may wait in the queue while the fade is
// cancelled.
void runFade(const std::stop_token& token, double opacity, int delayMs) {
    const QString cancelled = QStringLiteral("[HideWndGradually] Hide operation cancelled.");
    try {
        if (delayMs >= 1 && !tv::clock().sleepFor(std::chrono::milliseconds(delayMs), token)) {
            Log::Information(cancelled);
            return;
        }
        while (opacity > 0 && !token.stop_requested()) {
            opacity -= 0.1;
            // The last subtraction usually goes below zero, so the back end gets 0.0 instead of a
            // negative opacity.
            const double value = opacity > 0 ? opacity : 0.0;
            postFadeStep([token, value] { applyFadeOpacity(token, value); }, QStringLiteral("[HideWndGradually] UI error: "));
            if (!tv::clock().sleepFor(50ms, token)) {
                Log::Information(cancelled);
                return;
            }
        }
        // Needed when the start is 0 or less: the loop then posts nothing, and this step alone
        // brings the windows to 0.
        if (!token.stop_requested()) {
            postFadeStep([token] { applyFadeOpacity(token, 0.0); }, QStringLiteral("[HideWndGradually] Final hide failed: "));
        }
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[HideWndGradually] Background task error: ") + QString::fromUtf8(ex.what()));
        postFadeStep([] { currentProvider()->setWndOpacity(0.0); }, QStringLiteral("[HideWndGradually] Final hide failed: "));
    }
}

// Failures are thrown and caught inside this function and end as a warning, so a debug picture
// that cannot be written does not keep the image from reaching the window.
void saveImageLog(const QImage& image) {
    try {
        const QString dir = commonFuns::DataFolder() + QStringLiteral("/imageLogs");
        if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
        // The name takes its time from the program's clock, so it agrees with that clock even
        // where it differs from the system's.
        const auto wall = tv::clock().wallNow();
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
        const QString name =
            QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(".png");
        const QString path = dir + QLatin1Char('/') + name;
        if (!image.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("Failed to save debug image: ") + QString::fromUtf8(ex.what()));
    }
}

}  // namespace

// --- windows ---------------------------------------------------------------------------

void ClockWndHelper::ShowClockWnd(int x, int y, int width, int height, double bgOpacity, double fgOpacity) {
    clampWindowArgs(width, height, bgOpacity, fgOpacity);
    marshal("ShowClockWnd", [=] {
        // Done inside the queued step because largestScreen may be called on the UI thread only.
        const QSize size = tv::clampClockSize(QSize(width, height), tv::ClockRenderer::largestScreen());
        currentProvider()->showClockWnd(x, y, size.width(), size.height(), bgOpacity, fgOpacity);
    });
}

void ClockWndHelper::ShowClockWndEx(int x, int y, int width, int height, double bgOpacity, double fgOpacity) {
    clampWindowArgs(width, height, bgOpacity, fgOpacity);
    // Set on the calling thread before the show is queued, so IsClockWndExOpen can be true shortly
    // before the window appears. CloseClockWndEx clears it equally early.
    S().exOpen.store(true);
    marshal("ShowClockWndEx", [=] {
        const QSize size = tv::clampClockSize(QSize(width, height), tv::ClockRenderer::largestScreen());
        currentProvider()->showClockWndEx(x, y, size.width(), size.height(), bgOpacity, fgOpacity);
    });
}

void ClockWndHelper::CloseClockWnd() {
    marshal("CloseClockWnd", [] { currentProvider()->closeClockWnd(); });
}

void ClockWndHelper::CloseClockWndEx() {
    S().exOpen.store(false);
    marshal("CloseClockWndEx", [] { currentProvider()->closeClockWndEx(); });
}

std::shared_ptr<WindowRect> ClockWndHelper::getClockRect() { return currentProvider()->getClockRect(); }

std::shared_ptr<WindowRect> ClockWndHelper::getClockRectEx() { return currentProvider()->getClockRectEx(); }

bool ClockWndHelper::IsClockWndExOpen() { return S().exOpen.load(); }

// --- visibility --------------------------------------------------------------------------

bool ClockWndHelper::IsVisible() { return S().visible.load(); }

// Swaps in a new stop source, marks the clock as not visible and hands the timed work to the wait
// pool, so the caller returns at once.
void ClockWndHelper::HideWndGradually(int startOpacityPercent, int delayMs) {
    auto& s = S();
    std::shared_ptr<std::stop_source> source;
    {
        std::lock_guard lock(s.fadeLock);
        // A stop cannot be taken back, so each fade needs a source of its own. The older fade is
        // stopped first; otherwise two fades would set the opacity in turn.
        if (auto old = s.fadeSource.exchange(nullptr)) old->request_stop();
        source = std::make_shared<std::stop_source>();
        // Stored before the task starts, so a ShowWndNow right after this call finds the source
        // and can stop the fade even during its delay.
        s.fadeSource.store(source);
    }
    const double start = startOpacityPercent / 100.0;

    // The flag follows the request at once, so a ShowWndNow that comes right after
    // (from any thread) is never overwritten by a late clear.
    s.visible.store(false);

    // The delay may last seconds: never on the global pool, which the quit waits for.
    tv::waitPool().start([token = source->get_token(), start, delayMs] {
        try {
            runFade(token, start, delayMs);
        } catch (...) {
            // Catches what runFade lets through: exceptions of other types, and those thrown while
            // it handles an error.
            Log::Error(QStringLiteral("[HideWndGradually] Task faulted: ") + what(std::current_exception()));
        }
    });

    // The first fade starts the ticker; later calls find it running and change nothing.
    ui::post([] {
        try {
            S().trayTicker.start();
        } catch (const std::exception& ex) {
            Log::Warning(QStringLiteral("[HideWndGradually] Timer start failed: ") + QString::fromUtf8(ex.what()));
        }
    });
}

void ClockWndHelper::CancelFade() {
    auto& s = S();
    std::lock_guard lock(s.fadeLock);
    // Only stops the fade. The visible flag keeps its value, so after a fade request IsVisible
    // still answers false.
    if (auto old = s.fadeSource.exchange(nullptr)) old->request_stop();
}

void ClockWndHelper::ShowWndNow(double opacity, const QString& memberName, const std::source_location& caller) {
    // Tests for null and not for empty, so a caller can pass an empty tag on purpose. The default
    // source_location is evaluated at the call site, which makes it name the caller and not this
    // function.
    const QString member =
        memberName.isNull() ? shortFunctionName(QString::fromUtf8(caller.function_name())) : memberName;
    ShowWndNow(member, QString::fromUtf8(caller.file_name()), static_cast<int>(caller.line()), opacity);
}

void ClockWndHelper::ShowWndNow(const QString& memberName, const QString& filePath, int lineNumber, double opacity) {
    auto& s = S();
    {
        std::lock_guard lock(s.opacityLock);
        // A source is also present after a fade that has finished, so the call is logged then too.
        // Without a fade since the last show there is nothing to stop or log.
        if (s.fadeSource.load()) {
            Log::Information(QStringLiteral("[ClockWndHelper.ShowWndNow] 调用来自 ") + QFileInfo(filePath).fileName() +
                             QStringLiteral(" -> ") + memberName + QStringLiteral("() 第") +
                             QString::number(lineNumber) + QStringLiteral("行"));
            if (auto old = s.fadeSource.exchange(nullptr)) old->request_stop();
        }
        // Called with opacityLock still held: fade steps already queued run later, see the stop
        // and leave the new opacity alone.
        currentProvider()->ShowWndNow(opacity, memberName, QStringLiteral("ShowWndNow"));
    }
    // Reached only when the back end call returned normally; if it throws, the flag keeps its
    // value.
    s.visible.store(true);
}

// --- presentation ------------------------------------------------------------------------

void ClockWndHelper::EnterOrQuitFS(bool enter) {
    marshal("EnterOrQuitFS", [enter] { currentProvider()->EnterOrQuitFS(enter); });
}

namespace {
#if defined(Q_OS_LINUX)
constexpr bool kQuitByClick = false;  // X11: the window manager activates the show's window
#else
constexpr bool kQuitByClick = true;
#endif
}  // namespace

std::shared_future<void> ClockWndHelper::QuitDocFullScreen(std::function<void()> onDone, qint64 showWindow) {
    // A promise cannot be copied, but finish is copied into both the queued step and the worker,
    // so they share it through a pointer.
    auto promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = promise->get_future().share();
    auto finish = [promise, onDone = std::move(onDone)] {
        // The future becomes ready before onDone is queued, so onDone can read it without waiting.
        // It carries no error: failures are logged and the future completes all the same. A
        // promise accepts one value, so each path must call finish just once.
        promise->set_value();
        if (onDone) ui::post(onDone);
    };
    const QString failText = QStringLiteral("QuitDocFullScreen 执行失败: ");
    ui::post([finish, failText, showWindow] {
        try {
            std::shared_ptr<IClockInputSimulator> sim;
            bool byClick = kQuitByClick;
            {
                std::lock_guard lock(S().hooksLock);
                // The copy keeps this simulator alive for the whole sequence, even if
                // setInputSimulator replaces it meanwhile.
                sim = S().simulator;
                byClick = S().quitByClick.value_or(kQuitByClick);
            }
            // Goes to the catch below, which logs the failure and still calls finish, so nobody
            // waits for ever.
            if (!sim) throw std::runtime_error("no input simulator");

            // Where to click: a point of the primary screen outside the clock.
            QPoint target;
            if (byClick) {
                const auto rect = currentProvider()->getClockRect();
                const QRect r = rect ? QRect(rect->X(), rect->Y(), rect->Width(), rect->Height()) : QRect();
                // Stays empty when there is no screen list or the primary screen is not in it;
                // quitClickPoint is then called without a screen.
                std::optional<QRect> screen;
                const auto screens = commonFuns::GetScreensSafe();
                if (screens && !screens->isEmpty()) {
                    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && screens->contains(primary))
                        screen = commonFuns::ScreenPixels(primary);  // the clock's own unit
                }
                target = tv::quitClickPoint(screen, r);
            }

            // The waits between the actions run off the UI thread.
            QThreadPool::globalInstance()->start([sim, byClick, target, showWindow, finish, failText] {
                try {
                    // A default token has no stop source, so these waits cannot be cut short. They
                    // add up to 170 ms with the click and to 100 ms with the activation.
                    std::stop_token none;
                    if (byClick) {
                        // The hook takes 16-bit coordinates, so the point must lie between -32768
                        // and 32767 on both axes.
                        sim->movePointer(static_cast<std::int16_t>(target.x()), static_cast<std::int16_t>(target.y()));
                        tv::clock().sleepFor(50ms, none);
                        sim->pressPrimaryButton();
                        tv::clock().sleepFor(20ms, none);
                        sim->releasePrimaryButton();
                        // Leaves the show time to take the focus; a key sent too early would go to
                        // the window that had it before.
                        tv::clock().sleepFor(100ms, none);
                    } else if (showWindow != 0) {
                        // Without the show's window the key goes where the focus is: the clock
                        // never takes it, so that is normally the show.
                        if (!sim->activateWindow(static_cast<std::uint64_t>(showWindow)))
                            Log::Warning(QStringLiteral("QuitDocFullScreen: the show's window did not become active"));
                        // The wait and the key follow even when the activation failed, since the
                        // show may have the focus already.
                        tv::clock().sleepFor(100ms, none);
                    }
                    // Press and release go out as a pair, so Escape is not left held down.
                    sim->pressKey(27);
                    sim->releaseKey(27);
                } catch (const std::exception& ex) {
                    Log::Error(failText + QString::fromUtf8(ex.what()));
                } catch (...) {
                    Log::Error(failText);
                }
                // Stands after the try block, so the caller is told on success and on failure
                // alike.
                finish();
            });
        } catch (const std::exception& ex) {
            Log::Error(failText + QString::fromUtf8(ex.what()));
            finish();
        } catch (...) {
            Log::Error(failText);
            finish();
        }
    });
    return done;
}

void ClockWndHelper::setQuitByClickForTesting(std::optional<bool> byClick) {
    // An empty value brings back the system's own way, kQuitByClick.
    std::lock_guard lock(S().hooksLock);
    S().quitByClick = byClick;
}

// --- rendering -----------------------------------------------------------------------------

void ClockWndHelper::SetWndImage(tv::ClockRenderRequest r) {
    if (r.timeStr.isNull()) r.timeStr = QStringLiteral("");

    std::lock_guard lock(S().imageLock);
    // The probe is called here with imageLock held, so it must not call SetWndImage itself.
    const bool tracking = issueTrackingOn();
    if (tracking) {
        Log::Information(QStringLiteral("【SetWndImage】timeStr: %1, foreColor: %2, backColor: %3, wndWidth: %4, "
                                        "wndHeight: %5, showPageInfo: %6, pageInfo: %7, pageInfoFontSize: %8, "
                                        "pageInfoWhere: %9")
                             .arg(r.timeStr, r.foreColor, r.backColor)
                             .arg(r.wndWidth)
                             .arg(r.wndHeight)
                             .arg(r.showPageInfo ? QStringLiteral("True") : QStringLiteral("False"), r.pageInfo)
                             .arg(r.pageInfoFont.size)
                             .arg(r.pageInfoWhere));
    }
    ui::post([r = std::move(r)] {
        try {
            const QImage image = S().renderer.render(r);
            // A render that stops early leaves the window's last image and shownText as they were.
            if (image.isNull()) return;
            // Asked again because this step runs later, and tracking may have been switched on or
            // off since the request.
            if (issueTrackingOn()) saveImageLog(image);
            currentProvider()->SetImage(image);
            // Set after the hand-over, so it names an image the back end has received; if SetImage
            // throws, the former text stays.
            S().shownText = r.timeStr;
        } catch (const std::exception& ex) {
            // Nothing may leave a step of the UI thread's event loop.
            Log::Error(QStringLiteral("[ClockWndHelper.SetWndImage] render failed"), ex);
        }
    });
}

QString ClockWndHelper::shownText() { return S().shownText; }

QPainterPath ClockWndHelper::CreateWndGeometry(int wndShape, double width, double height) {
    return ShapeGenerator::CreateShape(wndShape, width, height);
}

void ClockWndHelper::DrawAlertBorder_ByStyle(QPainter& dc, const QPainterPath& geometry, const QColor& color,
                                             int blinkStyle, double opacity) {
    // The border parts are worked out from the outline's bounding rectangle and colour, then
    // painted along the outline itself.
    AlertBorderStyles::paint(dc, geometry, AlertBorderStyles::Ops(geometry.boundingRect(), color, blinkStyle, opacity));
}

// --- tray icon -----------------------------------------------------------------------------

void ClockWndHelper::OnToggleTrayIcon() {
    std::function<void(bool)> toggle;
    {
        std::lock_guard lock(S().hooksLock);
        toggle = S().trayToggle;
    }
    if (!toggle) return;
    // Passes true while the clock is meant to be visible and false from the fade request on. The
    // toggle runs after the lock is released, so it may register another one.
    toggle(S().visible.load());
}

void ClockWndHelper::setTrayIconToggle(std::function<void(bool)> toggle) {
    std::lock_guard lock(S().hooksLock);
    S().trayToggle = std::move(toggle);
}

// --- plug-in points ------------------------------------------------------------------------

std::shared_ptr<IClockMenu> ClockWndHelper::sharedMenu() {
    auto& s = S();
    std::function<std::shared_ptr<IClockMenu>()> factory;
    {
        std::lock_guard lock(s.hooksLock);
        // A closed menu is never returned again; the code below replaces it.
        if (s.menu && !s.menu->isClosed()) return s.menu;
        factory = s.menuFactory;
    }
    if (!factory) return nullptr;
    // Runs outside the lock, so the factory may use this class's hooks. If it returns null, null
    // is stored and returned, and the next call asks the factory again.
    auto menu = factory();
    std::lock_guard lock(s.hooksLock);
    s.menu = menu;
    return menu;
}

void ClockWndHelper::setClockMenuFactory(std::function<std::shared_ptr<IClockMenu>()> factory) {
    std::lock_guard lock(S().hooksLock);
    S().menuFactory = std::move(factory);
}

void ClockWndHelper::setInputSimulator(std::shared_ptr<IClockInputSimulator> simulator) {
    std::lock_guard lock(S().hooksLock);
    // With nullptr, QuitDocFullScreen sends no input, logs the failure and still completes.
    S().simulator = std::move(simulator);
}

// The probe must be callable from any thread: SetWndImage asks it on the caller's thread and again
// on the UI thread.
void ClockWndHelper::setIssueTrackingProbe(std::function<bool()> probe) {
    std::lock_guard lock(S().hooksLock);
    S().issueTracking = std::move(probe);
}

bool ClockWndHelper::IsIssueTracking() { return issueTrackingOn(); }

// The reference does not keep the back end alive, so use it at once and do not hold it across a
// change of provider.
IClockWndProvider& ClockWndHelper::provider() { return *currentProvider(); }

void ClockWndHelper::setSystemProvider(std::shared_ptr<IClockWndProvider> provider) {
    // Null is ignored, which keeps the stored back end non-null for the callers that dereference
    // it.
    if (provider) S().provider.store(std::move(provider));
}

void ClockWndHelper::setProviderForTesting(std::shared_ptr<IClockWndProvider> provider) {
    S().testProvider.store(std::move(provider));
}
