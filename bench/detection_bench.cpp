// The detection loop's own cost: the real loop on a manual clock, with a provider that
// parses a fixed 40-window text the way the Linux provider does (no X server involved).
// Prints the mean time of one pass and the resident memory after 2 000 and after
// 20 000 passes, which must not grow.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/Clock.h"
#include "tracking/wndInfoDetect.h"

using namespace std::chrono_literals;

namespace {

// The second field of statm counts resident pages, so the result is in KB for 4 KB pages: 2500
// pages give 10000. If the file cannot be read, both values stay 0 and so does the result.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

class TextProvider : public IWndInfoProvider {
public:
    QByteArray text;
    // Written by the detection loop and polled by main from another thread, hence atomic. It goes
    // up only after the parse and the reversal, so a changed count means that the list is filled.
    std::atomic<long> queries{0};
    bool GetWndsInfo(int, QList<WndInfo>& list) override {
        const bool parsed = JsonTextToObjet::getListFromJsonText(text, list);
        std::reverse(list.begin(), list.end());
        ++queries;
        return parsed;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto provider = std::make_shared<TextProvider>();
    QByteArray json = "[";
    for (int i = 0; i < 40; ++i) {
        if (i) json += ',';
        // The first arg fills every %1, the second %2: i = 3 gives handle 1003, PID 203 and
        // doc1003.pdf in the path and both titles.
        json += QStringLiteral(R"({"WndH":%1,"ParentWndH":0,"PID":%2,"BundleID":"evince","Layer":0,"AppName":"Evince",)"
                               R"("AppPath":"/usr/bin/evince","DocPath":"/home/u/doc%1.pdf","WndTitle":"doc%1.pdf",)"
                               R"("WndTitleActual":"doc%1.pdf","IsFullScreen":false,)"
                               R"("WndRect":{"Left":0,"Top":0,"Right":800,"Bottom":600},"AddiInfos":""})")
                    .arg(1000 + i)
                    .arg(200 + i)
                    .toUtf8();
    }
    json += "]";
    provider->text = json;

    tv::ManualClock clock;
    // Installed before the detector starts, so that its loop sleeps on this clock, and removed
    // only after StopDetecting, since the clock is a local of main.
    tv::setClock(&clock);
    long sent = 0;
    wndInfoDetect::Hooks hooks;
    hooks.doMission = [&sent](const QString&, const QString&, qint64) { ++sent; };
    hooks.appPath = [] { return QStringLiteral("/usr/bin/evince"); };
    hooks.setAppPath = [](const QString&, const QString&) {};
    hooks.showAccessDenied = [] {};
    wndInfoDetect detector(provider, hooks);
    detector.StartDetecting();

    const auto runPasses = [&](long n) {
        QElapsedTimer t;
        t.start();
        for (long i = 0; i < n; ++i) {
            // The loop must be asleep before time moves; an advance it missed would leave the spin
            // below waiting for a query that never comes. This wait also puts the rest of the
            // previous pass into the measured time.
            clock.waitForSleepers(1);
            const long before = provider->queries.load();
            clock.advance(200ms);
            while (provider->queries.load() == before) std::this_thread::yield();
        }
        return t.nsecsElapsed();
    };
    runPasses(2000);
    const long rssWarm = residentKb();
    const qint64 ns = runPasses(18000);
    const long rssEnd = residentKb();
    detector.StopDetecting();
    tv::setClock(nullptr);

    std::printf("passes: 20000, messages: %ld\n", sent);
    // Only the second run counts, without the warm-up: 900000000 ns over 18000 passes would print
    // 50.0 us.
    std::printf("mean pass (40 windows, parse + rules + copy, incl. hand-over): %.1f us\n", ns / 18000.0 / 1000.0);
    std::printf("resident after 2000 passes: %ld KB, after 20000: %ld KB, growth: %ld KB\n", rssWarm, rssEnd, rssEnd - rssWarm);
    return 0;
}
