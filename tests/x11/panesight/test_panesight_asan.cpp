// Eight threads asking for the window list at once while windows come and go.
// Built with AddressSanitizer together with the library's own sources.
#include <atomic>
#include <thread>
#include <vector>

#include "PanesightHarness.h"
#include "panesight.h"

using namespace pstest;

// Worker threads request the window list in mixed modes and count replies that are not JSON
// arrays, until the main thread has the client's answer to the churn and stops them.
class TestPanesightAsan : public QObject {
    Q_OBJECT
private slots:
    void eightThreadsAtOnce() {
        TestClient client;
        QVERIFY(client.start());
        for (int i = 0; i < 10; ++i)
            QVERIFY(client.newWindow("w" + QByteArray::number(i), 200 + i, 200, i % 2 ? "Presenting: deck" : "deck.pdf"));
        const Entry ps{&getWndInfos, &FreeMemory};

        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::atomic<int> passes{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // Ten passes run even if stop is set early, which guarantees the 80 checked below.
                for (int i = 0; !stop || i < 10; ++i) {
                    // Thread 2 alternates modes 7, 3, 7; thread 1 alternates 1, 3, 1.
                    const QByteArray text = ps.text(i % 2 ? 3 : (t % 2 ? 1 : 7));
                    if (!QJsonDocument::fromJson(text).isArray())
                        ++bad;
                    ++passes;
                }
            });
        }
        client.post("churn 300");
        const QByteArray answer = client.readLine(90000);
        // Joined before the checks: a failing QCOMPARE returns, and destroying a joinable
        // std::thread terminates the process.
        stop = true;
        for (auto& th : threads)
            th.join();
        QCOMPARE(answer, QByteArray("ok"));
        QCOMPARE(bad.load(), 0);
        QVERIFY(passes.load() >= 80);
        EnsureAXPermission();
        FreeMemory(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestPanesightAsan)
#include "test_panesight_asan.moc"
