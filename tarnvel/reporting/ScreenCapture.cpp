/*
 * Takes screenshots by working out pixel rectangles and handing them to a platform capture, on
 * Linux an external command-line tool. The asynchronous calls read the screen geometry on the
 * calling thread, then queue the slow work on the global thread pool and return a future. A
 * logical rectangle is first matched to a screen, then scaled to pixels and captured like any
 * other rectangle. Failures travel as exceptions: a single capture passes them into its future,
 * while the per-screen loop prints them and goes on. The tool search path and the time limit are
 * shared by all threads.
 */
#include "reporting/ScreenCapture.h"

#include "platform/ProcessRunner.h"
#include "base/CommonFuns.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Guards g_searchPath, which a caller may set while pool threads look for tools.
QMutex g_mutex;
QStringList g_searchPath;
// A screenshot takes well under a second; a tool that waits for a display or a portal
// answer that never comes is stopped here.
std::atomic<qint64> g_timeoutMs{30000};

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Runs work on the global pool and delivers its result, or the exception it threw, through the
// returned future. QPromise cannot be copied, so the task and this function share it through a
// pointer, which also keeps it alive until the task has run.
template <typename T, typename F>
QFuture<T> onPool(F work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            // An exception must not leave a pool task; stored here, it is thrown again to whoever
            // asks the future for its result.
            promise->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike, so the future ends in both cases.
        promise->finish();
    });
    return future;
}

QString findTool(const QString& name) {
    QStringList folders;
    {
        // The lock covers just the copy; the search through the folders runs without it.
        QMutexLocker lock(&g_mutex);
        folders = g_searchPath;
    }
    return QStandardPaths::findExecutable(name, folders);
}

}  // namespace

// Looks the tool up afresh on each call, so a changed search path takes effect at once. The checks
// run from the earliest failure to the latest: not found, not started, overrun, then a crash or a
// nonzero exit.
void ScreenCapture::runCaptureTool(const QString& tool, const QStringList& args, const QString& prefix) {
    const QString program = findTool(tool);
    if (program.isEmpty()) fail(prefix + tool + QStringLiteral(" not found"));
    tv::process::RunOptions o;
    o.timeout = toolTimeout();
    o.captureError = true;
    const tv::process::RunResult r = tv::process::run(program, args, o);
    if (!r.started) fail(prefix + r.error);
    // Tested before the crash check, because a killed tool can also look crashed and the message
    // should name the overrun. A limit of 30000 ms reads as "30 s".
    if (r.timedOut) fail(prefix + QStringLiteral("%1 did not finish within %2 s; killed").arg(tool).arg(o.timeout.count() / 1000.0));
    if (r.crashed || r.exitCode != 0) fail(prefix + QString::fromLocal8Bit(r.errorOutput).trimmed());
}

// A rectangle at 10,20 of 300 by 200 gives "-R10,20,300,200"; -x keeps the capture silent.
QStringList ScreenCapture::macToolArguments(const QRect& r, const QString& file) {
    return {QStringLiteral("-R%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()), QStringLiteral("-x"), file};
}

void ScreenCapture::setToolSearchPath(const QStringList& folders) {
    QMutexLocker lock(&g_mutex);
    g_searchPath = folders;
}

void ScreenCapture::setToolTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

std::chrono::milliseconds ScreenCapture::toolTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

QList<ScreenFacts> ScreenCapture::screens() {
    QList<ScreenFacts> list;
    // Never waits for the UI thread: the capture runs on pool threads.
    const auto screens = commonFuns::GetScreenGeometriesSafe();
    if (!screens) return list;
    for (const commonFuns::ScreenGeometry& s : *screens) {
        const double dpr = s.devicePixelRatio;
        // Position and size are both multiplied and cut to whole pixels: 1920 by 1080 at a ratio
        // of 1.5 becomes 2880 by 1620.
        auto px = [dpr](const QRect& r) {
            return QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
        };
        list << ScreenFacts{px(s.geometry), px(s.availableGeometry), dpr};
    }
    return list;
}

// Working areas are stored in pixels, so each is divided by its own scale before it is compared
// with the logical rectangle: 2880 by 1620 at 1.5 is 1920 by 1080 again. The largest overlap wins.
std::optional<int> ScreenCapture::GetScreenFromLogicRect(const QList<ScreenFacts>& screens, const QRectF& logical) {
    std::optional<int> best;
    double bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const ScreenFacts& s = screens[i];
        const QRectF area(s.workingArea.x() / s.scale, s.workingArea.y() / s.scale, s.workingArea.width() / s.scale,
                          s.workingArea.height() / s.scale);
        const QRectF overlap = area.intersected(logical);
        const double a = overlap.width() * overlap.height();
        // Starting from zero with a strict comparison leaves out screens that merely touch the
        // rectangle and keeps the earlier of two equals. A rectangle without area finds no screen.
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    return best;
}

// At a scale of 1.25 an x of 10.5 becomes 13.125 and then 13, while -10.5 becomes -13.
QRect ScreenCapture::pixelRect(const QRectF& l, double scale) {
    auto t = [scale](double v) { return int(std::trunc(v * scale)); };
    return QRect(t(l.x()), t(l.y()), t(l.width()), t(l.height()));
}

// The tools order the numbers differently. For 800 by 600 pixels at 100,50 scrot gets
// "100,50,800,600" and import gets "800x600+100+50". An unknown tool name gives an empty list.
QStringList ScreenCapture::linuxToolArguments(const QString& tool, const QRect& r, const QString& file) {
    if (tool == QLatin1String("scrot"))
        return {QStringLiteral("-a"), QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()), file};
    if (tool == QLatin1String("gnome-screenshot")) return {QStringLiteral("-f"), file};
    if (tool == QLatin1String("import"))
        return {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()), file};
    return {};
}

QString ScreenCapture::noToolMessage() {
    return QStringLiteral("未找到可用的截图工具。请安装以下工具之一：\n- scrot: sudo apt install scrot\n"
                          "- gnome-screenshot: sudo apt install gnome-screenshot\n"
                          "- import (ImageMagick): sudo apt install imagemagick");
}

QString ScreenCapture::GetLinuxScreenshotTool() {
    for (const char* tool : {"scrot", "gnome-screenshot", "import"})
        if (!findTool(QLatin1String(tool)).isEmpty()) return QLatin1String(tool);
    return QString();
}

QStringList ScreenCapture::captureEachScreen(const QList<ScreenFacts>& screens, const QString& folder,
                                             const std::function<void(const QRect&, const QString&)>& captureOne) {
    QStringList written;
    for (int i = 0; i < screens.size(); ++i) {
        // The number is the screen's index, not a count of successes: when the second of three
        // screens fails, screen_0.png and screen_2.png are returned.
        const QString file = QDir(folder).filePath(QStringLiteral("screen_%1.png").arg(i));
        try {
            captureOne(screens[i].bounds, file);
            // Reached only when captureOne returned without throwing, so a failed screen's path is
            // not listed.
            written << file;
        } catch (const std::exception& ex) {
            std::printf("截图失败 (屏幕 %d): %s\n", i, ex.what());
            std::fflush(stdout);
        }
    }
    return written;
}

QStringList ScreenCapture::captureScreensLinux(const QList<ScreenFacts>& screens, const QString& folder) {
    // Comes before the tool search, so having no screens is not reported as a missing tool.
    if (screens.isEmpty()) return {};
    const QString tool = GetLinuxScreenshotTool();
    // A missing tool stops the whole call here, rather than failing once for each screen inside
    // the loop.
    if (tool.isEmpty()) fail(noToolMessage());
    // Holding tool by reference works because captureEachScreen calls the function before it
    // returns and does not keep it.
    return captureEachScreen(screens, folder, [&tool](const QRect& bounds, const QString& file) {
        runCaptureTool(tool, linuxToolArguments(tool, bounds, file), QStringLiteral("截图命令执行失败: "));
    });
}

QStringList ScreenCapture::captureScreens(const QList<ScreenFacts>& screens, const QString& folder) {
#if defined(Q_OS_WIN)
    return captureScreensWindows(screens, folder);
#elif defined(Q_OS_LINUX)
    return captureScreensLinux(screens, folder);
#elif defined(Q_OS_MACOS)
    return captureScreensMac(screens, folder);
#else
    Q_UNUSED(screens);
    Q_UNUSED(folder);
    fail(QStringLiteral("当前操作系统不支持屏幕截图"));
#endif
}

QFuture<QStringList> ScreenCapture::CaptureAllScreensAsync(const QString& folder) {
    // The geometry is read before queueing and copied into the task, so a later change of screens
    // does not affect this capture.
    const QList<ScreenFacts> list = screens();
    return onPool<QStringList>([list, folder] {
        QDir().mkpath(folder);
        return captureScreens(list, folder);
    });
}

QFuture<QString> ScreenCapture::CaptureRectAsync(const QRect& pixels, const QString& file) {
    return onPool<QString>([pixels, file] {
        // The folder is made before any tool runs, as the tool is handed the full file path.
        const QString dir = QFileInfo(file).path();
        if (!dir.isEmpty()) QDir().mkpath(dir);
#if defined(Q_OS_WIN)
        captureRectWindows(pixels, file);
        return file;
#elif defined(Q_OS_MACOS)
        captureRectMac(pixels, file);
        return file;
#elif defined(Q_OS_LINUX)
        const QString tool = GetLinuxScreenshotTool();
        if (tool.isEmpty()) fail(QStringLiteral("未找到可用的 Linux 截图工具。"));
        if (tool == QLatin1String("gnome-screenshot"))
            fail(QStringLiteral("gnome-screenshot 不支持指定坐标截取，请安装 scrot 或 imagemagick"));
        runCaptureTool(tool, linuxToolArguments(tool, pixels, file), QStringLiteral("截图失败: "));
        return file;
#else
        fail(QStringLiteral("当前操作系统不支持屏幕截图"));
        return QString();
#endif
    });
}

QFuture<QString> ScreenCapture::CaptureLogicRect(const QString& file, double x, double y, double width, double height) {
    // Only the low side is tested here; a rectangle too far right or down overlaps no screen and
    // ends in the same empty result below.
    if (x < -10000 || y < -10000) return QtFuture::makeReadyFuture(QString());
    const QList<ScreenFacts> list = screens();
    const QRectF logical(x, y, width, height);
    const std::optional<int> screen = GetScreenFromLogicRect(list, logical);
    if (!screen) return QtFuture::makeReadyFuture(QString());
    // The chosen screen's scale applies to the whole rectangle, even where it reaches onto a
    // neighbour with another scale.
    return CaptureRectAsync(pixelRect(logical, list[*screen].scale), file);
}
