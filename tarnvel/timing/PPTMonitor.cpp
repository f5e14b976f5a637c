// The slide-number monitor: while slide numbers are on (macOS), the automation script of
// the presentation program is asked every 200 ms and each new status goes to the clock.

#include "timing/MissionCenter.h"

#include "base/Clock.h"
#include "settings/JsonTypes.h"
#include "timing/LongTask.h"
#include "timing/PPTPageInfo.h"

#include <chrono>

void MissionCenter::StartPPTMonitor() {
#if defined(Q_OS_MACOS)
    PPTPageInfo* info = _pptPageInfo.get();
    startPPTMonitorWith([info](const QString& script) { return info->Query(script); });
#endif
}

void MissionCenter::StopPPTMonitor() { cancelAndRelease(_pptMonitorCts); }

void MissionCenter::startPPTMonitorWith(std::function<PPTStatus(const QString&)> query) {
    cancelAndRelease(_pptMonitorCts);
    const CancelSource source = install(_pptMonitorCts);
    m_pptMonitorLoops.fetch_add(1);
    tv::startLongTask([this, query = std::move(query), stop = source->get_token()] {
        QString script;
        PPTStatus last;
        try {
            while (!stop.stop_requested()) {
                // The program of the current show picks the script; any other program
                // (WPS reports through its add-in) keeps the one chosen before.
                const QString bundle = APP_BoundleID();
                if (bundle.compare(QStringLiteral("com.apple.iWork.Keynote"), Qt::CaseInsensitive) == 0)
                    script = PPTPageInfo::kKeynoteScript;
                else if (bundle.compare(QStringLiteral("com.Microsoft.Powerpoint"), Qt::CaseInsensitive) == 0)
                    script = PPTPageInfo::kPowerPointScript;
                if (!script.isEmpty()) {
                    const PPTStatus status = query(script);
                    if (stop.stop_requested()) break;
                    if (status.IsRunning && !status.Equals(last)) {
                        setCurDocPath(status.DocPath);
                        setCurPage(status.CurrentPage);
                        setTotalPage(status.TotalPage);
                        // Per-slide timing starts again at each slide change.
                        if (isTiming() && CurTiming_OnePage()) IF_ResetWnd();
                        IF_ShowDefault();
                        last = status;
                    }
                }
                if (!tv::clock().sleepFor(std::chrono::milliseconds(200), stop)) break;
            }
        } catch (...) {
            // A failing round ends the monitor quietly; the add-ins still report slides.
        }
        m_pptMonitorLoops.fetch_sub(1);
        m_pptMonitorLoops.notify_all();
    });
}

void MissionCenter::waitForPPTMonitors() {
    for (int n = m_pptMonitorLoops.load(); n != 0; n = m_pptMonitorLoops.load()) m_pptMonitorLoops.wait(n);
}
