// The runner that starts firewall, capture and automation tools: a tool gets its arguments
// as they are, a closed stdin, a session of its own and no descriptor beyond 0-2 (not even
// a pipe that another thread opened for its own tool at the same moment); bounds kill the
// whole group, and the exit code, signals and streams come back as they were.

#include "platform/ProcessRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <chrono>

#include <signal.h>

#include "../../tools/TimeScale.h"

using namespace std::chrono_literals;
using tv::process::RunOptions;
using tv::process::run;

namespace {

RunOptions captured(std::chrono::milliseconds timeout = 10s) {
    RunOptions o;
    o.timeout = timeout;
    o.captureOutput = true;
    o.captureError = true;
    return o;
}

QString sh() { return QStringLiteral("/bin/sh"); }

}  // namespace

class TestProcessRunner : public QObject {
    Q_OBJECT
private slots:
    void whatTheToolGets();
    void exitCodesSignalsAndStartFailures();
    void noPipeOfAnotherRunLeaksIntoATool();
    void boundsKillTheWholeGroup();
};

void TestProcessRunner::whatTheToolGets() {
    // argv as given (no shell on our side), stdin at its end, own session (sid == pid),
    // only 0, 1 and 2 open (the listing's own handle on the folder is gone when it is tested).
    const QString odd = QStringLiteral("a b'c; touch pwned \"$HOME\"");
    const auto r = run(sh(), {QStringLiteral("-c"),
                              QStringLiteral("printf '%s|' \"$1\"; "
                                             "if [ -z \"$(cat)\" ]; then printf 'eof|'; fi; "
                                             "set -- $(cat /proc/$$/stat); [ \"$6\" = \"$$\" ] && printf 'own session|'; "
                                             "for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' \"${f##*/}\"; done; echo oops >&2"),
                              QStringLiteral("name"), odd},
                       captured());
    QVERIFY(r.succeeded());
    QCOMPARE(QString::fromUtf8(r.output), odd + QStringLiteral("|eof|own session|0 1 2 "));
    QCOMPARE(r.errorOutput, QByteArray("oops\n"));

    // Streams not captured go nowhere, and a full one cannot block the tool.
    const auto quiet = run(sh(), {QStringLiteral("-c"), QStringLiteral("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2")}, RunOptions{});
    QVERIFY(quiet.succeeded());
    QVERIFY(quiet.output.isEmpty() && quiet.errorOutput.isEmpty());

    // Both captured streams are read together: 300 KB on each, no stall.
    const auto both = run(sh(), {QStringLiteral("-c"), QStringLiteral("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero")}, captured());
    QVERIFY(both.succeeded());
    QCOMPARE(both.output.size(), 300000);
    QCOMPARE(both.errorOutput.size(), 300000);
}

void TestProcessRunner::exitCodesSignalsAndStartFailures() {
    const auto three = run(sh(), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    QVERIFY(three.exited() && !three.succeeded() && !three.crashed);
    QCOMPARE(three.exitCode, 3);

    const auto killed = run(sh(), {QStringLiteral("-c"), QStringLiteral("kill -TERM $$")});
    QVERIFY(killed.exited() && killed.crashed);
    QCOMPARE(killed.exitCode, 128 + SIGTERM);

    const auto missing = run(QStringLiteral("/nonexistent/tool"), {});
    QVERIFY(!missing.started && !missing.exited());
    QVERIFY(!missing.error.isEmpty());
}

void TestProcessRunner::noPipeOfAnotherRunLeaksIntoATool() {
    // Many runs at once on pool threads: a tool that inherited another run's write end would
    // show a descriptor above 2 (and would keep that run's stream open).
    QList<QFuture<QString>> runs;
    for (int i = 0; i < 24; ++i)
        runs << QtConcurrent::run([] {
            const auto r = run(sh(), {QStringLiteral("-c"), QStringLiteral("for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' \"${f##*/}\"; done")}, captured());
            return QString::fromUtf8(r.output);
        });
    for (auto& f : runs) QCOMPARE(f.result(), QStringLiteral("0 1 2 "));
}

void TestProcessRunner::boundsKillTheWholeGroup() {
    // The overall bound with nothing captured: the tool and the child it left behind die.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    QElapsedTimer t;
    t.start();
    RunOptions bounded;
    bounded.timeout = 300ms;
    const auto r = run(sh(), {QStringLiteral("-c"), QStringLiteral("sleep 60 & echo $! > \"$1\"; wait"), QStringLiteral("x"), pidFile}, bounded);
    QVERIFY(r.started && r.timedOut && !r.exited());
    QVERIFY(t.elapsed() < tvtest::scaled(5000));  // the child's own sleep would be past it
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const int child = f.readAll().trimmed().toInt();
    QVERIFY(child > 0);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(child, 0) != 0, tvtest::scaled(5000));

    // The time after the streams closed: a tool that closes them and lingers is ended after
    // it, while one that is quick keeps its exit code.
    RunOptions afterClose = captured(60s);
    afterClose.afterOutputClosed = 200ms;
    t.restart();
    const auto lingering = run(sh(), {QStringLiteral("-c"), QStringLiteral("echo hi; exec >&- 2>&-; sleep 30")}, afterClose);
    QVERIFY(lingering.timedOut);
    QCOMPARE(lingering.output, QByteArray("hi\n"));
    QVERIFY(t.elapsed() < tvtest::scaled(5000));  // the child's own sleep would be past it
    const auto quick = run(sh(), {QStringLiteral("-c"), QStringLiteral("echo hi; exit 4")}, afterClose);
    QVERIFY(quick.exited());
    QCOMPARE(quick.exitCode, 4);
}

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "test_process_runner.moc"
