// Slots that run on the thread raising a signal, and the destruction of their object on
// another: the destructor waits for a running slot and none starts after it.

#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "../../tools/TimeScale.h"
#include "base/DirectSlots.h"

using namespace std::chrono_literals;

class Emitter : public QObject {
    Q_OBJECT
signals:
    void ping(int value);
};

namespace {

// What the slot and the destructor did, in order, and the hold on the slot.
struct Probe {
    std::mutex lock;
    QStringList events;
    std::binary_semaphore entered{0}, release{0};
    void add(const QString& e) {
        std::lock_guard l(lock);
        events << e;
    }
    QStringList all() {
        std::lock_guard l(lock);
        return events;
    }
};

// Takes ping directly; its slot is held mid-run until the probe lets it go, and then writes
// into the object.
class Receiver {
public:
    Receiver(Emitter& emitter, Probe& probe) : m_probe(probe) {
        m_slots.connect(&emitter, &Emitter::ping, [this](int v) {
            m_probe.entered.release();
            m_probe.release.acquire();
            m_value = v;
            m_probe.add(QStringLiteral("slot %1 done").arg(v));
        });
    }
    ~Receiver() {
        m_slots.close();
        m_probe.add(QStringLiteral("destroyed"));
    }
    std::shared_ptr<tv::SlotGate> gate() const { return m_slots.gate(); }

private:
    Probe& m_probe;
    int m_value = 0;
    tv::DirectSlots m_slots;
};

bool acquired(std::binary_semaphore& s) { return s.try_acquire_for(tvtest::scaled(5000ms)); }

}  // namespace

class TestDirectSlots : public QObject {
    Q_OBJECT
private slots:
    // The object is destroyed on one thread while its slot runs on another: the destructor
    // ends after the slot, which still finds the object whole.
    void destructionWaitsForTheRunningSlot() {
        Emitter emitter;
        Probe probe;
        auto* receiver = new Receiver(emitter, probe);
        const std::shared_ptr<tv::SlotGate> gate = receiver->gate();
        std::atomic<bool> destroyed{false};
        std::jthread destroyer;
        std::jthread raiser([&] { emit emitter.ping(7); });
        // Whatever fails, the slot is let go before the threads are joined.
        auto letGo = qScopeGuard([&] { probe.release.release(); });
        QVERIFY(acquired(probe.entered));
        destroyer = std::jthread([&] {
            delete receiver;
            destroyed = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return !gate->isOpen(); }, tvtest::scaled(5000)));
        // Room for a destructor that does not wait to end (a fault): it would have by now.
        QVERIFY2(!QTest::qWaitFor([&] { return destroyed.load(); }, 200), "destroyed while its slot ran");
        letGo.dismiss();
        probe.release.release();
        raiser.join();
        destroyer.join();
        QCOMPARE(probe.all(), (QStringList{"slot 7 done", "destroyed"}));
        // Once destroyed, a raise reaches nothing.
        std::jthread([&] { emit emitter.ping(8); }).join();
        QCOMPARE(probe.all().size(), 2);
    }

    // A GatedInstance runs nothing once its object's gate is closed, nor once cleared.
    void nothingRunsAfterTheClose() {
        int runs = 0;
        tv::GatedInstance<int> instance;
        int object = 5;
        {
            tv::DirectSlots connections;
            instance.set(&object, connections.gate());
            QVERIFY(instance.with([&](int& v) { runs += v; }));
            QCOMPARE(runs, 5);
        }
        QVERIFY(!instance.with([&](int&) { ++runs; }));
        instance.clear(&object);
        QVERIFY(!instance.with([&](int&) { ++runs; }));
        QCOMPARE(runs, 5);
    }

    // A slot that raises a signal it takes enters again; a close from inside a slot (the
    // object destroyed by its own call) waits for the other threads' calls only.
    void callsOnTheClosingThreadDoNotWaitForThemselves() {
        tv::SlotGate gate;
        int depth = 0;
        QVERIFY(gate.run([&] {
            ++depth;
            QVERIFY(gate.run([&] { ++depth; }));
            gate.close();
            QVERIFY(!gate.run([&] { ++depth; }));
        }));
        QCOMPARE(depth, 2);
        QVERIFY(!gate.isOpen());
    }
};

QTEST_MAIN(TestDirectSlots)
#include "test_direct_slots.moc"
