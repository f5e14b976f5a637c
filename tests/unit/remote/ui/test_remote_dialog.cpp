// The remote-control dialog on the offscreen platform, with a server of the test's own:
// address lists, start results and firewall answers are the test's; config.js writes and
// start calls are recorded.

#include <atomic>
#include <QThreadPool>
#include "remote/ui/RemoteDialog.h"
#include "remote/QrCode.h"
#include "remote/WebServer.h"
#include "controls/MessageBox.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "base/Localizer.h"
#include "base/Log.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include "controls/NumberUD.h"
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

#include "../../../tools/TimeScale.h"

namespace {

// The fake webLink puts this key after "#key=" and the tests build their expected links from the
// same constant, so one comparison covers address, port and key.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// The lambdas from access() capture this object's address, so it must outlive each dialog and pool
// task that uses them. They read the fields at call time, which lets a test change an answer after
// the dialog is made.
struct FakeServer {
    QStringList all;
    QStringList physical;
    std::shared_ptr<QPromise<bool>> ready;  // none: the addresses are ready
    bool running = false;
    // Zero means started; anything else, such as the -30 of the "port held" row, leaves running
    // false.
    int startResult = 0;
    int startDelayMs = 0;
    bool firewall = true;
    QList<int> starts;
    QList<int> firewallCalls;
    // Kept in call order: last() is the newest write, and an unchanged size shows that nothing was
    // written.
    QStringList netCfgWrites;  // "address:port"
    std::atomic<int> refreshes = 0;  // counted on the pool thread the dialog refreshes from

    RemoteServerAccess access() {
        RemoteServerAccess a;
        a.allAddresses = [this] { return all; };
        a.physicalAddresses = [this] { return physical; };
        a.addressesReady = [this] { return ready ? ready->future() : QtFuture::makeReadyFuture(true); };
        a.refreshAddresses = [this] { ++refreshes; };
        a.isRunning = [this] { return running; };
        a.start = [this](int port) {
            starts << port;
            if (startDelayMs <= 0) {
                // The state is set before the future is made, so a continuation that runs at once
                // already sees it through isRunning.
                running = startResult == 0;
                return QtFuture::makeReadyFuture(startResult);
            }
            // A QPromise cannot be copied, so the timer's lambda shares ownership of it. That
            // keeps it alive until the timer fires; a promise destroyed unfinished would cancel
            // the future the dialog is waiting on.
            auto p = std::make_shared<QPromise<int>>();
            p->start();
            QTimer::singleShot(startDelayMs, [this, p] {
                // Until the timer fires isRunning still gives the old answer. The new state is in
                // place before the result is published.
                running = startResult == 0;
                p->addResult(startResult);
                p->finish();
            });
            return p->future();
        };
        a.stop = [this] {
            // The old state is taken before it is cleared, so the answer is true only if the
            // server was running.
            const bool was = running;
            running = false;
            return QtFuture::makeReadyFuture(was);
        };
        a.readyResources = [](const QString&, int) { return true; };
        a.updateNetCfg = [this](const QString& ip, int port) { netCfgWrites << QStringLiteral("%1:%2").arg(ip).arg(port); };
        a.webLink = [](const QString& ip, int port) { return QStringLiteral("http://%1:%2/#key=%3").arg(ip).arg(port).arg(kKey); };
        a.allowFirewall = [this](int port, const QString&) {
            // Recorded before the answer is given, so a refused request counts too.
            firewallCalls << port;
            return QtFuture::makeReadyFuture(firewall);
        };
        return a;
    }
};

// Returns the first visible message box, or null. Hidden boxes are passed over, because one that
// was already answered may still exist as a top-level widget.
MessageBox* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Waits for the box the operation shows, answers it and returns its text.
QString answerBox(RemoteDialog& d) {
    // The spy must exist before the box is answered, or a signal emitted inside CloseWithResult
    // would be missed.
    QSignalSpy finished(&d, &RemoteDialog::operationFinished);
    MessageBox* box = nullptr;
    // The predicate also stores the box it finds. On a timeout the marker text is returned, so the
    // caller's comparison fails with a readable reason instead of a null pointer being used.
    if (!QTest::qWaitFor([&] { return (box = openBox()) != nullptr; }, tvtest::scaled(10000))) return QStringLiteral("(no box)");
    const QString text = box->MessageText()->text();
    box->CloseWithResult(QStringLiteral("OK"));
    // The answer may finish the operation at once (its continuation runs on this thread),
    // so the signal is looked for before it is waited for.
    if (finished.isEmpty() && !finished.wait(tvtest::scaled(5000))) return QStringLiteral("(not finished)");
    return text;
}

// Needs the zbarimg program on the PATH. If the file cannot be written, the program does not start
// or no code is found, the result is empty and a comparison with a link fails. Trimming removes
// the line end printed after the decoded text.
QString decodeWithZbar(const QByteArray& png) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(png);
    // Closing flushes the buffered bytes; the other process could otherwise read an incomplete
    // picture.
    f.close();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    zbar.waitForFinished(tvtest::scaled(20000));
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestRemoteDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Made in init() and deleted in cleanup(), so no test sees another's records. Dialogs from
    // make() are locals of a test and are gone before cleanup() runs.
    FakeServer* m_server = nullptr;

    Config& cfg() { return AppConfigManager::RunConfig(); }
    std::unique_ptr<RemoteDialog> make() { return std::make_unique<RemoteDialog>(m_server->access()); }

private slots:
    void initTestCase() {
        // Set before init() first touches the settings, so that they go to the temporary folder
        // and not to the user's own configuration.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        Localizer::Instance().LoadLanguage(QStringLiteral("en-US"));
    }
    void init() {
        m_server = new FakeServer;
        m_server->physical = {QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2")};
        // The virtual address comes first, then the physical ones: three entries with virtual
        // networks allowed, two without. The order matters, since tests expect the first physical
        // address as the fallback.
        m_server->all = QStringList{QStringLiteral("172.17.0.1")} + m_server->physical;
        // The settings object is shared by the whole process, so values left by the previous test
        // are put back here before a dialog reads them.
        cfg().setUseVitualNet(false);
        cfg().setNetIP(QStringLiteral("192.168.1.5"));
        cfg().setNetPort(58717);
    }
    void cleanup() {
        // A failed check leaves its test early and may leave a box open, which openBox() would
        // then find in the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MessageBox*>(w)) delete w;
        // A dialog opened in the test refreshes the addresses on a pool thread through the fake
        // server: let that finish before the server goes.
        QThreadPool::globalInstance()->waitForDone(tvtest::scaled(10000));
        delete m_server;
    }

    void portIsClampedAndTextIgnored_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("port");
        // Numbers outside 49152 to 65535 move to the nearer limit: 80 becomes 49152 and 70000
        // becomes 65535.
        QTest::newRow("below") << "80" << 49152;
        QTest::newRow("above") << "70000" << 65535;
        QTest::newRow("inside") << "50001" << 50001;
        // Text without a number is not clamped to the minimum; the port stays at the 58717 stored
        // by init().
        QTest::newRow("text") << "abc" << 58717;
        QTest::newRow("empty") << "" << 58717;
    }
    void portIsClampedAndTextIgnored() {
        QFETCH(QString, typed);
        QFETCH(int, port);
        auto d = make();
        d->setNetPort(typed);
        QCOMPARE(cfg().NetPort(), port);
        QCOMPARE(d->NetPort(), QString::number(port));
        QCOMPARE(d->NetPortSet->Value(), port);
        QCOMPARE(d->WebLinkBox->text(), QStringLiteral("http://192.168.1.5:%1/#key=%2").arg(port).arg(kKey));
        // the box itself holds the same range
        QCOMPARE(d->NetPortSet->Minimum(), 49152);
        QCOMPARE(d->NetPortSet->Maxmum(), 65535);
    }

    void staleAddressGivesWayToTheFirst() {
        cfg().setNetIP(QStringLiteral("10.9.9.9"));
        auto d = make();
        QCOMPARE(d->NetIP(), QStringLiteral("192.168.1.5"));
        QCOMPARE(cfg().NetIP(), QStringLiteral("192.168.1.5"));
        QCOMPARE(d->NetSelector->currentText(), QStringLiteral("192.168.1.5"));
        QCOMPARE(d->WebLinkBox->text(), QStringLiteral("http://192.168.1.5:58717/#key=") + kKey);
        QCOMPARE(m_server->netCfgWrites.last(), QStringLiteral("192.168.1.5:58717"));
    }

    void clearingVirtualNetworksMovesToAPhysicalAddress() {
        cfg().setUseVitualNet(true);
        cfg().setNetIP(QStringLiteral("172.17.0.1"));
        auto d = make();
        QCOMPARE(d->NetSelector->count(), 3);
        QCOMPARE(d->NetIP(), QStringLiteral("172.17.0.1"));
        d->VirtualNetCheck->click();  // clear
        QCOMPARE(cfg().UseVitualNet(), false);
        QCOMPARE(cfg().NetIP(), QStringLiteral("192.168.1.5"));
        QCOMPARE(d->NetSelector->count(), 2);
        QCOMPARE(d->WebLinkBox->text(), QStringLiteral("http://192.168.1.5:58717/#key=") + kKey);

        // no physical address at all: the address becomes empty
        d->VirtualNetCheck->click();
        // The click above allowed virtual networks again, so this address is a valid choice until
        // the physical list is emptied and the option is cleared.
        cfg().setNetIP(QStringLiteral("172.17.0.1"));
        m_server->physical.clear();
        d->setUseVitualNet(false);
        QCOMPARE(cfg().NetIP(), QString());
        QCOMPARE(d->NetSelector->count(), 0);
        QCOMPARE(d->WebLink(), QStringLiteral("http://:58717/#key=") + kKey);
        QCOMPARE(d->WebLinkBox->text(), d->WebLink());
        QCOMPARE(m_server->netCfgWrites.last(), QStringLiteral(":58717"));
    }

    void eachLinkChangeRewritesConfigJs() {
        auto d = make();
        // Drops what opening the dialog wrote, so the exact list below proves that one pick causes
        // one write.
        m_server->netCfgWrites.clear();
        d->NetSelector->setCurrentText(QStringLiteral("10.0.0.2"));  // as a user's pick
        QCOMPARE(m_server->netCfgWrites, QStringList{QStringLiteral("10.0.0.2:58717")});
        d->NetPortSet->setValue(50000);
        QCOMPARE(m_server->netCfgWrites.last(), QStringLiteral("10.0.0.2:50000"));
        // a change made elsewhere (settings window, remote command) too
        cfg().setNetIP(QStringLiteral("192.168.1.5"));
        // Checked without running the event loop, so the dialog has to follow a settings change
        // before the setter returns. The port of 50000 from the step before is kept.
        QCOMPARE(m_server->netCfgWrites.last(), QStringLiteral("192.168.1.5:50000"));
        QCOMPARE(d->NetSelector->currentText(), QStringLiteral("192.168.1.5"));
        QCOMPARE(d->NetPortSet->Value(), 50000);
        // nothing changed: nothing written; the key never goes into the file
        const qsizetype n = m_server->netCfgWrites.size();
        d->setNetPort(QStringLiteral("50000"));
        QCOMPARE(m_server->netCfgWrites.size(), n);
        QCOMPARE(decodeWithZbar(d->qrPng()), d->WebLink());
    }

    void addressesArriveAfterOpening() {
        // The promise has to be in place before the dialog is made, or access() would hand out a
        // future that is already finished. Started but unfinished, it keeps the selector empty.
        m_server->ready = std::make_shared<QPromise<bool>>();
        m_server->ready->start();
        auto d = make();
        QCOMPARE(d->NetSelector->count(), 0);
        QSignalSpy changed(d.get(), &RemoteDialog::PropertyChanged);
        m_server->ready->addResult(true);
        m_server->ready->finish();
        QTRY_COMPARE_WITH_TIMEOUT(d->NetSelector->count(), 2, tvtest::scaled(5000));
        // Each spy entry is one emission's argument list. Other property changes may be among
        // them; one for "IPs" is enough.
        QVERIFY(changed.contains(QVariantList{QStringLiteral("IPs")}));
        QCOMPARE(d->NetSelector->currentText(), QStringLiteral("192.168.1.5"));
    }

    void serverStateShowsOnButtonAndPortBox() {
        auto d = make();
        d->show();
        QCOMPARE(d->RunServerButton->text(), QStringLiteral("Start Service"));
        QVERIFY(d->RunServerButton->styleSheet().contains(QStringLiteral("#ff0000")));
        QVERIFY(d->NetPortSet->isEnabled());
        // raised from a server thread
        std::thread([] { emit WebServer::events()->ServerStateChanged(true); }).join();
        // join() only ensures that the signal was emitted. Delivery to the dialog's thread is
        // queued and needs the event loop, hence the wait. The fake's running is still false, so
        // the button follows the signal's argument.
        QTRY_COMPARE_WITH_TIMEOUT(d->RunServerButton->text(), QStringLiteral("Stop Service"), tvtest::scaled(5000));
        QVERIFY(d->RunServerButton->styleSheet().contains(QStringLiteral("#00ff00")));
        QVERIFY(!d->NetPortSet->isEnabled());
        QCOMPARE(d->ServerStateColor(), QStringLiteral("#00ff00"));
        // Emitted on the dialog's own thread, so the slots run directly and the checks need no
        // wait.
        emit WebServer::events()->ServerStateChanged(false);
        QCOMPARE(d->RunServerButton->text(), QStringLiteral("Start Service"));
        QVERIFY(d->NetPortSet->isEnabled());
    }

    void startAndStop_data() {
        QTest::addColumn<bool>("firewall");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("warning");
        QTest::newRow("started") << true << 0 << 0 << "Service started successfully" << false;
        // With a delay of 3000 ms the box may not appear before 3000 * 95 / 100 = 2850 ms, which
        // shows that the dialog waited for the result.
        QTest::newRow("port held") << true << -30 << 3000
                                   << "Failed to start service，please try restarting your computer and try again" << false;
        QTest::newRow("firewall refused, started anyway") << false << 0 << 0 << "Service started successfully" << true;
    }
    void startAndStop() {
        QFETCH(bool, firewall);
        QFETCH(int, result);
        QFETCH(int, delayMs);
        QFETCH(QString, box);
        QFETCH(bool, warning);
        QTemporaryDir logs;
        // Each row logs to a fresh folder, so a warning from another row cannot be found here.
        Log::Configure(logs.path());
        m_server->firewall = firewall;
        m_server->startResult = result;
        m_server->startDelayMs = delayMs;
        auto d = make();
        d->show();
        d->NetPortSet->setValue(50123);
        QElapsedTimer t;
        // Started before the click, so the measured time includes the whole delay.
        t.start();
        d->RunServerButton->click();
        QCOMPARE(answerBox(*d), box);
        // The box waits for the server's answer. The stand-in answers from a single-shot timer
        // of delayMs, a coarse timer at that length, which Qt may fire up to 5 % early.
        if (delayMs)
            QVERIFY2(t.elapsed() >= delayMs * 95 / 100, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        // Exactly one firewall request and one start, both with the port from the box; a refusal
        // by the firewall does not hold back the start.
        QCOMPARE(m_server->firewallCalls, QList<int>{50123});
        QCOMPARE(m_server->starts, QList<int>{50123});
        QCOMPARE(d->isServerRunning(), result == 0);
        QCOMPARE(d->NetPortSet->isEnabled(), result != 0);
        // The log must be flushed and closed before it is read, or the warning might not be in the
        // file yet.
        Log::CloseAndFlush();
        QFile log(logs.path() + QStringLiteral("/logs/log.txt"));  // written on the first line only
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        QCOMPARE(text.contains("the firewall was not opened for port 50123; starting the server anyway"), warning);
        // After a failed start there is nothing to stop, and another click would ask for a start
        // again.
        if (result != 0) return;
        d->RunServerButton->click();
        QCOMPARE(answerBox(*d), QStringLiteral("Service stopped successfully"));
        QCOMPARE(d->RunServerButton->text(), QStringLiteral("Start Service"));
        QVERIFY(d->NetPortSet->isEnabled());
    }

    void openPortTellsWhatHappened() {
        auto d = make();
        d->show();
        m_server->firewall = false;
        d->OpenPortButton->click();
        QCOMPARE(answerBox(*d), QStringLiteral("Failed to configure Tarnvel through the firewall, please contact your administrator"));
        m_server->firewall = true;
        d->OpenPortButton->click();
        QCOMPARE(answerBox(*d), QStringLiteral("Tarnvel has been successfully allowed through the firewall"));
        // Opening the port, refused or allowed, does not start the server.
        QCOMPARE(m_server->starts, QList<int>{});
    }

    void connectingClientClosesOnlyAVisibleDialog() {
        // A plain pointer, because WA_DeleteOnClose makes the dialog delete itself; a unique_ptr
        // would delete it a second time. The guard turns null when that happens.
        auto* d = new RemoteDialog(m_server->access());
        QPointer<RemoteDialog> guard(d);
        d->setAttribute(Qt::WA_DeleteOnClose);
        QCOMPARE(RemoteDialog::Current(), d);
        RemoteDialog::CloseIfVisible();  // hidden: stays
        QTest::qWait(tvtest::scaled(50));  // quiet time (scaled): what the check below rules out would come within it
        QVERIFY(guard);
        QCOMPARE(RemoteDialog::Current(), d);
        d->show();
        RemoteDialog::CloseIfVisible();
        // Deletion on close is deferred to the event loop, so the guard does not turn null at
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(!guard, tvtest::scaled(5000));
        QCOMPARE(RemoteDialog::Current(), nullptr);
    }

    // A report's screenshots: the dialog leaves the screen and comes back where the user
    // left it; a client that connects meanwhile closes it, and then nothing comes back.
    void hiddenForAScreenshotAndGivenBack() {
        QVERIFY(!RemoteDialog::HideForCapture());  // no dialog: nothing to give back
        auto* d = new RemoteDialog(m_server->access());
        QPointer<RemoteDialog> guard(d);
        d->setAttribute(Qt::WA_DeleteOnClose);
        QVERIFY(!RemoteDialog::HideForCapture());  // not shown: the same
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // Moved away from its initial place, so a dialog that merely came back at the default
        // position would fail the check.
        d->move(d->pos() + QPoint(-123, 41));
        const QPoint placed = d->pos();
        std::function<void()> giveBack = RemoteDialog::HideForCapture();
        QVERIFY(giveBack);
        QVERIFY(!d->isVisible());
        giveBack();
        QVERIFY(d->isVisible());
        QCOMPARE(d->pos(), placed);

        giveBack = RemoteDialog::HideForCapture();
        // The dialog is hidden by the capture at this point and must still close, unlike one that
        // was never shown.
        RemoteDialog::CloseIfVisible();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, tvtest::scaled(5000));
        // Called after the dialog is destroyed: the function must cope with that and bring nothing
        // back.
        giveBack();
        QCOMPARE(RemoteDialog::Current(), nullptr);
    }

    void closingUnsubscribes() {
        auto d = make();
        d->show();
        d->CloseDialogButton->click();
        QVERIFY(!d->isVisible());
        // The unique_ptr still owns the object, so it can be examined after closing although it is
        // no longer the current dialog.
        QCOMPARE(RemoteDialog::Current(), nullptr);
        const qsizetype writes = m_server->netCfgWrites.size();
        // A port inside the allowed range, so a dialog still subscribed would show it unclamped
        // and write it out.
        cfg().setNetPort(51000);
        emit WebServer::events()->ServerStateChanged(true);
        QCOMPARE(m_server->netCfgWrites.size(), writes);
        QCOMPARE(d->isServerRunning(), false);
        QVERIFY(d->NetPortSet->Value() != 51000);
    }

    void copyAndQrCarryTheLink() {
        auto d = make();
        d->show();
        d->ToClipboard_Click();
        QCOMPARE(QGuiApplication::clipboard()->text(), d->WebLink());
        // 20 pixels per module with the quiet zone: a whole number of modules
        const QImage big = tv::qr::encode(d->WebLink());
        QCOMPARE(big.width() % 20, 0);
        QCOMPARE(decodeWithZbar(d->qrPng()), d->WebLink());
        // what the window shows decodes to the same link
        QByteArray shot;
        QBuffer buffer(&shot);
        buffer.open(QIODevice::WriteOnly);
        // Doubling the grabbed picture gives the reader more pixels for each module of the code.
        d->grab().toImage().scaled(d->size() * 2).save(&buffer, "PNG");
        QCOMPARE(decodeWithZbar(shot), d->WebLink());
    }
};

// Creates the QApplication that the widgets and clipboard need, then runs initTestCase() once and
// init() and cleanup() around each test or data row.
QTEST_MAIN(TestRemoteDialog)
#include "test_remote_dialog.moc"
