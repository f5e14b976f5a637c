// The problem-report upload over a data folder that holds 31 months of timing logs: 30
// months of ordinary text (4 MiB each by default) and the newest month as a sparse 1 GiB
// file. Times the upload from the call until its answer, measures the worst delay of the
// UI thread meanwhile (a 5 ms timer measures how late it fires) and the process's peak
// resident memory, and prints the archive's size and how the newest month went in.
// The service is a stand-in on 127.0.0.1 in this process that reads and drops the form.
//
//   report_bench [MiB per ordinary month]

#include "reporting/ProblemReport.h"
#include "base/CommonFuns.h"
#include "base/Log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Accepts one connection after another, reads one request each (headers, then the body by
// its Content-Length), answers 200 and remembers the body's size.
class DropReceiver {
public:
    // keepFrom: the folder of the report's archive, which is hard-linked to keep.zip there
    // while the form arrives (the upload deletes its archive after success)
    explicit DropReceiver(const QString& keepFrom) : m_keepFrom(keepFrom) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~DropReceiver() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    long long lastBody() const { return m_lastBody; }

private:
    void run() {
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[65536];
            long long body = 0;
            long long length = -1;
            for (;;) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                if (length < 0) {
                    head.append(buf, size_t(n));
                    const size_t end = head.find("\r\n\r\n");
                    if (end == std::string::npos) continue;
                    std::string lower = head.substr(0, end);
                    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                    const size_t at = lower.find("content-length:");
                    length = at == std::string::npos ? 0 : std::stoll(lower.substr(at + 15));
                    body = (long long)(head.size() - end - 4);
                } else {
                    body += n;
                }
                if (body >= length) break;
            }
            m_lastBody = body;
            for (const QString& name : QDir(m_keepFrom).entryList({QStringLiteral("TQ_logs_*.zip")}, QDir::Files))
                ::link(QFile::encodeName(m_keepFrom + QLatin1Char('/') + name).constData(),
                       QFile::encodeName(m_keepFrom + QStringLiteral("/keep.zip")).constData());
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!::write(c, answer, sizeof answer - 1);
            ::close(c);
        }
    }
    QString m_keepFrom;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<long long> m_lastBody{0};
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    QTemporaryDir temp;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString data = commonFuns::DataFolder();
    const qint64 monthSize = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 4) * 1024 * 1024;

    // 31 months: 2024-01 to 2026-06 as text, 2026-07 as a sparse 1 GiB file
    const QString runlog = data + QStringLiteral("/runlog");
    QDir().mkpath(runlog);
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i)
        block += "[2025-05-01 09:" + QByteArray::number(10 + i % 50) + ":00]Start Show: Quarterly review " +
                 QByteArray::number(i) + ", Preset Duration: 600 Seconds\n";
    for (int m = 0; m < 30; ++m) {
        QFile f(runlog + QStringLiteral("/runinfo%1%2.txt").arg(2024 + m / 12).arg(m % 12 + 1, 2, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        for (qint64 written = 0; written < monthSize; written += block.size()) f.write(block);
    }
    {
        QFile f(runlog + QStringLiteral("/runinfo202607.txt"));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(1) << 30) || !f.seek((qint64(1) << 30) - 4)) return 1;
        f.write("END\n");
    }
    Log::Configure(data);
    Log::Information(QStringLiteral("a line before the report"));

    DropReceiver receiver(temp.path());
    ProblemReport::Options o;
    o.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/upInfoKWX.php").arg(receiver.port()));
    o.dataFolder = data;
    o.tempFolder = temp.path();

    qint64 worstLateMs = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { worstLateMs = std::max(worstLateMs, tick.restart() - 5); });

    QElapsedTimer total;
    total.start();
    tick.start();
    probe.start(5);
    QFuture<bool> done = ProblemReport::PostInformationToServer({{QStringLiteral("whereFrom"), QStringLiteral("ErrorOccur")}}, false, o);
    while (!done.isFinished()) app.processEvents(QEventLoop::AllEvents, 5);
    const qint64 answered = total.elapsed();
    probe.stop();

    // what went in: the entries of the kept archive and the newest month's share
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-l"), temp.path() + QStringLiteral("/keep.zip")});
    list.waitForFinished(60000);
    int months = 0;
    long long newest = -1;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() < 4 || !cols.last().startsWith("runinfo")) continue;
        ++months;
        if (cols.last() == "runinfo202607.txt") newest = cols.first().toLongLong();
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("31 months (30 x %lld MiB + a sparse 1 GiB): %s after %lld ms, form of %.1f MiB, %d months in, "
                "the newest with %.1f MiB, worst UI delay %lld ms, peak RSS %ld MiB\n",
                static_cast<long long>(monthSize >> 20), done.result() ? "accepted" : "FAILED", static_cast<long long>(answered),
                double(receiver.lastBody()) / (1024.0 * 1024.0), months, double(newest) / (1024.0 * 1024.0),
                static_cast<long long>(worstLateMs), usage.ru_maxrss / 1024);
    Log::CloseAndFlush();
    return done.result() ? 0 : 1;
}
