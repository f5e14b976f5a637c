/*
 * Emits the whole seconds elapsed since a start, from a long task that sleeps from one second
 * boundary to the next. Start puts a stop source into m_run and launches the loop with its token;
 * Stop takes the source out and cancels it. Since each run has its own token, a new run can begin
 * while a stopped one is still winding down. Ticks are posted to the UI thread, which checks the
 * token again before emitting.
 */
#include "PreciseTimer.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "timing/LongTask.h"

#include <QFileInfo>
#include <QPointer>

#include <exception>

PreciseTimer::PreciseTimer(QObject* parent) : QObject(parent) {}

PreciseTimer::~PreciseTimer() {
    // A run outliving its timer only finds its token cancelled.
    if (auto run = m_run.exchange(nullptr)) run->request_stop();
}

QString tv::callerName(const std::source_location& caller) {
    // "void MissionCenter::DoMission(const QString&, ...)" -> "DoMission"
    QString name = QString::fromUtf8(caller.function_name());
    // The parameter list goes first, because a type such as std::chrono::seconds in it would
    // otherwise supply the last "::".
    const int paren = name.indexOf(QLatin1Char('('));
    if (paren >= 0) name.truncate(paren);
    const int scope = name.lastIndexOf(QStringLiteral("::"));
    if (scope >= 0) name = name.mid(scope + 2);
    // Drops the return type of a free function, which has no scope to cut at: "int main" becomes
    // "main".
    const int space = name.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) name = name.mid(space + 1);
    return name;
}

void PreciseTimer::logCaller(const char* what, const QString& name, const std::source_location& caller) {
    Log::Information(QStringLiteral("[PreciseTimer.%1] 调用来自 %2 -> %3() 第%4行")
                         .arg(QString::fromUtf8(what),
                              QFileInfo(QString::fromUtf8(caller.file_name())).fileName(), name)
                         .arg(caller.line()));
}

void PreciseTimer::Start(const std::source_location& caller) { Start(tv::callerName(caller), caller); }

void PreciseTimer::Start(const QString& callerName, const std::source_location& caller) {
    logCaller("Start", callerName, caller);
    if (m_run.load()) return;
    auto source = std::make_shared<std::stop_source>();
    std::shared_ptr<std::stop_source> expected;
    // Of several callers that passed the check above together, only one finds m_run still null, so
    // a single loop is started.
    if (!m_run.compare_exchange_strong(expected, source)) return;  // another caller was first
    const std::stop_token token = source->get_token();
    QPointer<PreciseTimer> self(this);
    try {
        tv::startLongTask([self, token] { RunTimerAsync(self, token); });
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[PreciseTimer.Start]计时器异常") + QString::fromUtf8(ex.what()));
    }
}

bool PreciseTimer::Stop(const std::source_location& caller) { return Stop(tv::callerName(caller), caller); }

bool PreciseTimer::Stop(const QString& callerName, const std::source_location& caller) {
    logCaller("Stop", callerName, caller);
    // The exchange lets just one of several concurrent calls get the source and return true; the
    // others find null.
    auto source = m_run.exchange(nullptr);
    if (!source) return false;
    source->request_stop();
    Log::Information(QStringLiteral("[PreciseTimer.RunTimerAsync]关闭计时"));
    return true;
}

void PreciseTimer::Dispose(const std::source_location& caller) { Stop(QStringLiteral("Dispose"), caller); }

// Milliseconds left until the next whole second, from 1 to 1000 for an elapsed time that is not
// negative. At 2.3004 s the remainder of 699.6 ms becomes 700; exactly on a boundary the answer is
// a full 1000.
qint64 PreciseTimer::waitToNextSecondMs(std::chrono::nanoseconds elapsed) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(elapsed);
    const nanoseconds remaining = (seconds + std::chrono::seconds(1)) - elapsed;
    // Round up: a wait that ends before the boundary would only go round again.
    return (remaining.count() + 999'999) / 1'000'000;
}

void PreciseTimer::RunTimerAsync(QPointer<PreciseTimer> self, std::stop_token token) {
    using namespace std::chrono;
    try {
        tv::Clock& clock = tv::clock();
        const auto start = clock.now();
        // Starts below zero so that second 0 is sent at once.
        int lastSecond = -1;
        Log::Information(QStringLiteral("[PreciseTimer.RunTimerAsync]启动计时"));
        while (!token.stop_requested()) {
            const auto elapsed = duration_cast<nanoseconds>(clock.now() - start);
            const int seconds = static_cast<int>(duration_cast<std::chrono::seconds>(elapsed).count());
            if (seconds > lastSecond) {
                // Delivered on the UI thread, and only while this run is still the active one.
                ui::post([self, token, seconds] {
                    // The second look at the token drops a tick that was queued before Stop but
                    // reaches the UI thread after it.
                    if (self && !token.stop_requested()) emit self->TimerElapsed(seconds);
                });
                // A late wake-up sends only the newest second: after 3, waking at 6.2 s sends 6,
                // and 4 and 5 are skipped. Receivers must cope with gaps.
                lastSecond = seconds;
            }
            const auto now = duration_cast<nanoseconds>(clock.now() - start);
            if (duration_cast<std::chrono::seconds>(now).count() > lastSecond) continue;  // next second began
            qint64 wait = waitToNextSecondMs(now);
            // Reached only if the clock reads earlier than the start: at -0.5 s the cast truncates
            // to 0 and the wait comes out as 1500 ms.
            if (wait > 1100) {
                Log::Warning(QStringLiteral("异常的等待时间: %1ms，降级处理").arg(wait));
                wait = 1000;
            }
            // The deadline comes from the reading above, not from a fresh one: time that passes
            // before the sleep begins must not push the next second back.
            clock.sleepUntil(start + duration_cast<tv::Clock::duration>(now + milliseconds(wait)), token);
        }
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("[PreciseTimer.RunTimerAsync]计时器异常") + QString::fromUtf8(ex.what()));
    } catch (...) {
        Log::Error(QStringLiteral("[PreciseTimer.RunTimerAsync]计时器异常"));
    }
}
