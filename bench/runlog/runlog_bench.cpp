// The timing-log viewer on a 200 MiB month: time from opening the viewer until its text is
// shown, the worst delay of the UI thread meanwhile (a 5 ms timer measures how late it
// fires), and the process's peak resident memory. Offscreen; the month is written to a
// temporary data folder first.

#include "base/Localizer.h"
#include "settings/AppConfigManager.h"
#include "dialogs/RunInfoWnd.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    AppConfigManager::resetForTests();
    Localizer::Instance().LoadLanguage(QStringLiteral("en-US"));

    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 200) * 1024 * 1024;
    const QString folder = home.path() + QStringLiteral("/Tarnvel/runlog");
    QDir().mkpath(folder);
    {
        QFile f(folder + QStringLiteral("/runinfo202405.txt"));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray block;
        for (int i = 0; block.size() < (1 << 20); ++i)
            block += "[2024-05-01 09:" + QByteArray::number(10 + i % 50) +
                     ":00]Start Show: Quarterly review " + QByteArray::number(i) + ", Preset Duration: 600 Seconds\n";
        for (qint64 written = 0; written < size; written += block.size()) f.write(block);
    }

    qint64 worstLateMs = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worstLateMs = std::max(worstLateMs, tick.restart() - 5);
    });

    QElapsedTimer total;
    total.start();
    tick.start();
    probe.start(5);
    auto* w = new RunInfoWnd;
    const qint64 constructed = total.elapsed();
    while (w->isLoading()) app.processEvents(QEventLoop::AllEvents, 5);
    const qint64 shown = total.elapsed();
    probe.stop();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("month %lld MiB: viewer built in %lld ms, text shown after %lld ms (%lld characters), "
                "worst UI delay %lld ms, peak RSS %ld MiB\n",
                static_cast<long long>(size >> 20), static_cast<long long>(constructed), static_cast<long long>(shown),
                static_cast<long long>(w->RunInfos->toPlainText().size()), static_cast<long long>(worstLateMs),
                usage.ru_maxrss / 1024);
    delete w;
    return 0;
}
