#include "tracking/wndInfoDetect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/Clock.h"
#include "base/CommonFuns.h"
#include "base/ExceptionText.h"
#include "base/FireAndForget.h"
#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "timing/MissionCenter.h"
#include "tracking/DetectionPass.h"
#include "tracking/IssueTrackingMode.h"

using namespace std::chrono_literals;

namespace {

const QString kSeparator = QString(40, QLatin1Char('=')) + QLatin1Char('\n');

// A registered detection thread and whether it has ended.
struct LoopThread {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    // A registration dropped without a stop (a second start) lets its thread run out on its own.
    ~LoopThread() {
        if (thread.joinable()) thread.detach();
    }
};

}  // namespace

struct wndInfoDetect::Impl {
    std::shared_ptr<IWndInfoProvider> provider;
    Hooks hooks;
    std::atomic<std::shared_ptr<std::stop_source>> source;
    std::mutex threadMutex;
    std::shared_ptr<LoopThread> loop;  // guarded by threadMutex
    std::mutex logLock;
    std::atomic<bool> enabled{true};
    std::atomic<bool> firstRun{true};
    // The window list the newest loop last reported, for the next loop to start from: a
    // restart (the settings' OK) then reports what changed, not every window as new, and a
    // running show is not started again. Each loop leaves it after every pass that changed
    // it, so a loop forgotten inside a slow look (or ended by a failure) still hands on what
    // the engine was told; an empty list would have the next loop report a running show as
    // new, which starts it again.
    std::mutex keptMutex;
    QList<WndInfo> kept;          // guarded by keptMutex
    std::uint64_t keptFrom = 0;   // the loop that left it; guarded by keptMutex
    std::atomic<std::uint64_t> loops{0};

    // What one look at the desktop came to.
    enum class Look {
        Done,        // the list holds the desktop as it is
        Unfinished,  // the library could not read the desktop this time: the list is as it was
        Broken,      // the library cannot be used (detection is disabled from now on)
    };
    // lastText: given by the loop, whose list keeps the records of the last text.
    Look look(int mode, QList<WndInfo>& list, QByteArray* lastText = nullptr);
    bool stop();
    void run(std::stop_token token, std::uint64_t loopNumber);
    QList<WndInfo> keptList();
    void keepList(const QList<WndInfo>& list, std::uint64_t loopNumber);
    void doMission(const QString& message, const QString& title, const QString& docName, qint64 wndId);
    void logWindowInformation(const QString& reason);
    QString debugInfo(int mode);
};

// ---- guarded query ----

wndInfoDetect::Impl::Look wndInfoDetect::Impl::look(int mode, QList<WndInfo>& list, QByteArray* lastText) {
    if (!provider || !enabled.load()) return Look::Broken;
    try {
        const bool finished = lastText ? provider->GetWndsInfoReusing(mode, list, *lastText) : provider->GetWndsInfo(mode, list);
        return finished ? Look::Done : Look::Unfinished;
    } catch (const tv::PlatformNotSupported& ex) {
        enabled = false;
        Log::Error(QStringLiteral("平台兼容错误: ") + tv::exceptionFullText(ex));
    } catch (const tv::LibraryLoadError& ex) {
        enabled = false;
        if (ex.code() == tv::LibraryLoadError::AccessDenied) {
            Log::Error(QStringLiteral("权限不足: ") + tv::exceptionFullText(ex));
            hooks.showAccessDenied();
        } else {
            Log::Error(QStringLiteral("动态库未找到: ") + tv::exceptionFullText(ex));
        }
    } catch (const std::exception& ex) {
        enabled = false;
        Log::Error(QStringLiteral("获取窗口信息异常: ") + tv::exceptionFullText(ex));
    }
    return Look::Broken;
}

// ---- start / stop ----

bool wndInfoDetect::Impl::stop() {
    if (auto s = source.exchange(nullptr)) s->request_stop();
    std::shared_ptr<LoopThread> t;
    {
        std::lock_guard lock(threadMutex);
        t = std::move(loop);
    }
    if (t) {
        if (t->thread.get_id() == std::this_thread::get_id()) {
            t->thread.detach();  // the loop itself: it ends after its pass
        } else {
            std::unique_lock lock(t->mutex);
            const bool ended = t->cv.wait_for(lock, 500ms, [&] { return t->finished; });
            lock.unlock();
            // A loop inside a slow query is forgotten; it ends when it next looks at its source.
            if (ended) t->thread.join();
            else t->thread.detach();
        }
    }
    firstRun = true;
    return true;
}

QList<WndInfo> wndInfoDetect::Impl::keptList() {
    std::lock_guard lock(keptMutex);
    return kept;
}

void wndInfoDetect::Impl::keepList(const QList<WndInfo>& list, std::uint64_t loopNumber) {
    std::lock_guard lock(keptMutex);
    // A loop forgotten inside a slow query may end after a newer one: the newer list stays.
    if (loopNumber < keptFrom) return;
    kept = list;
    keptFrom = loopNumber;
}

void wndInfoDetect::Impl::run(std::stop_token token, std::uint64_t loopNumber) {
    QList<WndInfo> current;
    QList<WndInfo> previous = keptList();  // what the loop before this one saw last
    QByteArray currentText;  // the library's text that filled current
    int unfinished = 0;      // looks in a row that did not finish
    try {
        while (!token.stop_requested()) {
            const Look result = look(1, current, &currentText);
            if (result == Look::Unfinished) {
                // Nothing is known of the desktop this time (the window system stalled):
                // the lists stay as they are and the next pass looks again. Only a look
                // that finished may report windows gone.
                if (unfinished++ == 0)
                    Log::Warning(QStringLiteral("[wndInfoDetect] The window list could not be read in time; the last one stands"));
                tv::clock().sleepFor(200ms, token);
                continue;
            }
            if (unfinished > 0) {
                Log::Information(QStringLiteral("[wndInfoDetect] The window list was read again after %1 unfinished looks")
                                     .arg(unfinished));
                unfinished = 0;
            }
            const bool queried = result == Look::Done;
            if (!queried) stop();

            if (auto update = tv::programPathUpdate(current, hooks.appPath())) hooks.setAppPath(update->first, update->second);

            bool first = firstRun.load();
            const tv::PassResult pass = tv::detectionPass(previous, current, first);
            firstRun = first;
            if (!pass.dumpReason.isEmpty() && IssueTrackingMode::IsActive()) logWindowInformation(pass.dumpReason);
            if (pass.message) doMission(pass.message->message, pass.message->title, pass.message->docName, pass.message->wndId);

            // previous := copy of current, reusing the records already there; a changed list
            // is handed on at once (a steady one already is)
            const bool changed = current.size() != previous.size() ||
                                 !std::equal(current.begin(), current.end(), previous.begin(),
                                             [](const WndInfo& a, const WndInfo& b) { return a.Equals(b); });
            for (qsizetype i = 0; i < current.size(); ++i) {
                if (i < previous.size()) current[i].CopyTo(previous[i]);
                else previous.append(current[i]);
            }
            previous.resize(current.size());
            if (changed) keepList(previous, loopNumber);

            if (!queried) break;  // a failed query ends this loop whoever holds the source now
            tv::clock().sleepFor(200ms, token);
        }
    } catch (...) {
        // A failure escaping a pass ends the loop silently; what it last reported stands.
    }
    keepList(previous, loopNumber);
    if (hooks.loopEnded) hooks.loopEnded();
}

void wndInfoDetect::Impl::doMission(const QString& message, const QString& title, const QString& docName, qint64 wndId) {
    Log::Information(QStringLiteral("doMission:【") + message + QStringLiteral("】【") + title + QStringLiteral("】【") + docName +
                     QStringLiteral("】"));
    hooks.doMission(message, docName, wndId);
}

// ---- window dumps ----

void wndInfoDetect::Impl::logWindowInformation(const QString& reason) {
    std::lock_guard lock(logLock);
    if (!IssueTrackingMode::IsActive()) return;
    const QString folder = commonFuns::DataFolder() + QStringLiteral("/wndLogs");
    QDir().mkpath(folder);
    for (int mode : {3, 1}) {
        const QString text = debugInfo(mode);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(tv::clock().wallNow().time_since_epoch()).count());
        const QString name = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('_') + reason +
                             QString::number(mode) + QStringLiteral(".txt");
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
            Log::Warning(QStringLiteral("Failed to save wnd Log: ") + f.errorString());
    }
}

QString wndInfoDetect::Impl::debugInfo(int mode) {
    QList<WndInfo> list;
    // A dump of a look that did not finish says so, rather than show an empty desktop.
    if (look(mode, list) == Look::Unfinished)
        return QStringLiteral("The window list could not be read: the look at the desktop did not finish.\n");
    return wndInfoDetect::getWndsDebugInfo(list);
}

// ---- message box ----

namespace {
std::mutex g_showerMutex;
wndInfoDetect::MessageBoxShower g_shower;  // guarded by g_showerMutex
}  // namespace

void wndInfoDetect::setMessageBoxShower(MessageBoxShower shower) {
    std::lock_guard lock(g_showerMutex);
    g_shower = std::move(shower);
}

bool wndInfoDetect::showMessageBox(const QString& text, int buttons, std::optional<std::chrono::milliseconds> timeout,
                                   std::function<void()> closed) {
    MessageBoxShower shower;
    {
        std::lock_guard lock(g_showerMutex);
        shower = g_shower;
    }
    if (!shower) return false;
    ui::post([shower, text, buttons, timeout, closed = std::move(closed)] {
        try {
            shower(text, buttons, timeout, closed);
        } catch (const std::exception& ex) {
            Log::Error(QStringLiteral("[wndInfoDetect.showMessageBox]") + tv::exceptionFullText(ex));
        }
    });
    return true;
}

// ---- wndInfoDetect ----

wndInfoDetect::wndInfoDetect() : wndInfoDetect(WndInfoProviderFactory::Create()) {}

wndInfoDetect::wndInfoDetect(std::shared_ptr<IWndInfoProvider> provider, Hooks hooks) : d(std::make_shared<Impl>()) {
    d->provider = std::move(provider);
    if (!hooks.doMission) {
        hooks.doMission = [](const QString& message, const QString& docName, qint64 wndId) {
            MissionCenter::withInstance([&](MissionCenter& engine) { engine.DoMission(message, docName, wndId); });
        };
    }
    if (!hooks.appPath) hooks.appPath = [] { return MissionCenter::APPPath(); };
    if (!hooks.setAppPath) {
        hooks.setAppPath = [](const QString& path, const QString& bundle) {
            MissionCenter::setAPPPath(path);
            MissionCenter::setAPP_BoundleID(bundle);
        };
    }
    if (!hooks.showAccessDenied) {
        hooks.showAccessDenied = [] {
            showMessageBox(Localizer::Instance()["MachinePolicyRestriction_MissionCenterStr"], 2, std::nullopt);
        };
    }
    d->hooks = std::move(hooks);
}

wndInfoDetect::~wndInfoDetect() { d->stop(); }

void wndInfoDetect::StartDetecting() {
    auto source = std::make_shared<std::stop_source>();
    d->source.store(source);
    auto t = std::make_shared<LoopThread>();
    const std::uint64_t loopNumber = ++d->loops;
    std::lock_guard lock(d->threadMutex);
    d->loop = t;
    // The thread keeps the detector's state alive, so a forgotten loop can finish safely.
    t->thread = std::thread([impl = d, t, token = source->get_token(), loopNumber] {
        tv::guardThread("wndInfoDetect", [&] { impl->run(token, loopNumber); })();
        std::lock_guard done(t->mutex);
        t->finished = true;
        t->cv.notify_all();
    });
}

bool wndInfoDetect::StopDetecting() { return d->stop(); }

bool wndInfoDetect::GetWndsInfo(int mode, QList<WndInfo>& list) { return d->look(mode, list) == Impl::Look::Done; }

int wndInfoDetect::getFSScreen(const QList<WndInfo>* list) { return list ? tv::firstFullScreen(*list) : -1; }

void wndInfoDetect::doMission(const QString& message, const QString& title, const QString& docName, qint64 wndId) {
    d->doMission(message, title, docName, wndId);
}

void wndInfoDetect::LogWindowInformation(const QString& reason) { d->logWindowInformation(reason); }

QString wndInfoDetect::getWndsDebugInfo(int mode) { return d->debugInfo(mode); }

bool wndInfoDetect::isEnabled() const { return d->enabled.load(); }

bool wndInfoDetect::isDetecting() const {
    std::lock_guard lock(d->threadMutex);
    return d->loop != nullptr;
}

// ---- window-list text ----

void wndInfoDetect::PrintWindowHierarchy(const WndInfo& r, const QHash<qint64, QList<const WndInfo*>>& childrenByParent,
                                         QString& sb, int depth, QSet<qint64>& printed) {
    printed.insert(r.WndH);
    const QString indent(4 * depth, QLatin1Char(' '));
    const auto line = [&](const QString& s) { sb += indent + s + QLatin1Char('\n'); };
    line(QStringLiteral("ParentWndH: ") + QString::number(r.ParentWndH));
    line(QStringLiteral("WndH: ") + QString::number(r.WndH));
    line(QStringLiteral("PID: ") + QString::number(r.PID));
    line(QStringLiteral("Layer: ") + (r.Layer ? QString::number(*r.Layer) : QString()));
    line(QStringLiteral("BundleID: ") + r.BundleID);
    line(QStringLiteral("AppName: ") + r.AppName);
    line(QStringLiteral("AppPath: ") + r.AppPath);
    line(QStringLiteral("DocPath: ") + r.DocPath);
    line(QStringLiteral("Title: ") + r.WndTitle);
    line(QStringLiteral("TitleActual: ") + r.WndTitleActual);
    line(QStringLiteral("Is Full Screen: ") + (r.IsFullScreen ? QStringLiteral("True") : QStringLiteral("False")));
    line(QStringLiteral("Rectangles(Left: %1, Top: %2, Right: %3, Bottom: %4)")
             .arg(r.WndRect.Left)
             .arg(r.WndRect.Top)
             .arg(r.WndRect.Right)
             .arg(r.WndRect.Bottom));
    line(QStringLiteral("AddiInfos: ") + r.AddiInfos);
    line(QString(40, QLatin1Char('-')));
    for (const WndInfo* child : childrenByParent.value(r.WndH)) {
        if (!printed.contains(child->WndH)) PrintWindowHierarchy(*child, childrenByParent, sb, depth + 1, printed);
        else sb += QString(4 * depth + 4, QLatin1Char(' ')) + QString(40, QLatin1Char('-')) + QLatin1Char('\n');
    }
}

QString wndInfoDetect::getWndsDebugInfo(const QList<WndInfo>& list) {
    QString sb;
    if (list.isEmpty()) return sb;
    try {
        QHash<qint64, const WndInfo*> byId;
        QHash<qint64, QList<const WndInfo*>> byParent;
        for (const WndInfo& w : list) {
            byId.insert(w.WndH, &w);
            byParent[w.ParentWndH].append(&w);
        }
        QList<const WndInfo*> roots;
        for (const WndInfo& w : list)
            if (!byId.contains(w.ParentWndH)) roots.append(&w);

        sb += QStringLiteral("窗口总数: ") + QString::number(list.size()) + QLatin1Char('\n');
        sb += QStringLiteral("根窗口数: ") + QString::number(roots.size()) + QLatin1Char('\n');
        sb += kSeparator;
        QSet<qint64> printed;
        for (const WndInfo* root : roots)
            if (!printed.contains(root->WndH)) PrintWindowHierarchy(*root, byParent, sb, 0, printed);

        QList<const WndInfo*> unprinted;
        for (const WndInfo& w : list)
            if (!printed.contains(w.WndH)) unprinted.append(&w);
        if (!unprinted.isEmpty()) {
            sb += kSeparator;
            sb += QStringLiteral("未在层级结构中处理的窗口数: ") + QString::number(unprinted.size()) + QLatin1Char('\n');
            QList<qint64> parents;
            for (const WndInfo* w : unprinted)
                if (!parents.contains(w->ParentWndH)) parents.append(w->ParentWndH);
            sb += QStringLiteral("未处理窗口的父窗口句柄数量: ") + QString::number(parents.size()) + QLatin1Char('\n');
            for (qint64 p : parents) {
                const auto children = std::count_if(unprinted.begin(), unprinted.end(), [&](const WndInfo* w) { return w->ParentWndH == p; });
                sb += QStringLiteral("父窗口句柄: %1, 子窗口数: %2, 父窗口在列表中: %3\n")
                          .arg(p)
                          .arg(children)
                          .arg(byId.contains(p) ? QStringLiteral("True") : QStringLiteral("False"));
            }
            sb += kSeparator;
            for (const WndInfo* w : unprinted) {
                if (printed.contains(w->WndH)) continue;
                sb += QStringLiteral("未处理窗口: Handle=%1, ParentHandle=%2, Title=%3\n")
                          .arg(QString::number(w->WndH), QString::number(w->ParentWndH), w->WndTitle);
                printed.insert(w->WndH);
                for (const WndInfo* child : byParent.value(w->WndH))
                    if (!printed.contains(child->WndH)) PrintWindowHierarchy(*child, byParent, sb, 1, printed);
            }
        }

        sb += kSeparator;
        sb += QStringLiteral("实际打印窗口数: ") + QString::number(printed.size()) + QLatin1Char('\n');
        sb += QStringLiteral("窗口总数: ") + QString::number(list.size()) + QLatin1Char('\n');
        if (printed.size() != list.size()) {
            sb += QStringLiteral("警告：打印窗口数与总窗口数不匹配，差异: ") + QString::number(list.size() - printed.size()) + QLatin1Char('\n');
            QList<qint64> order;
            QHash<qint64, int> counts;
            for (const WndInfo& w : list) {
                if (!counts.contains(w.WndH)) order.append(w.WndH);
                ++counts[w.WndH];
            }
            QList<qint64> duplicated;
            for (qint64 id : order)
                if (counts.value(id) > 1) duplicated.append(id);
            if (!duplicated.isEmpty()) {
                sb += QStringLiteral("发现重复的窗口句柄数量: ") + QString::number(duplicated.size()) + QLatin1Char('\n');
                for (qint64 id : duplicated) {
                    sb += QStringLiteral("重复句柄: %1, 出现次数: %2\n").arg(id).arg(counts.value(id));
                    for (const WndInfo& w : list)
                        if (w.WndH == id) // One call: a "%2" in the title stays text.
                        sb += QStringLiteral("  标题: %1, 父句柄: %2\n").arg(w.WndTitle, QString::number(w.ParentWndH));
                }
            }
        }
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[wndInfoDetect:getWndsDebugInfo]") + tv::exceptionFullText(ex));
    }
    return sb;
}
