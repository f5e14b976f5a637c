// End to end on Xvfb + openbox: the real viewers' full-screen titles carry more than the file
// name (a document title, the program's name, the page), yet each show is timed from its
// file's entry and has one start and one end record.
//  - evince showing a PDF with a metadata title ("review.pdf — Quarterly Review");
//  - okular showing it ("Quarterly Review – Presentation — Okular": no file name at all);
//  - mupdf full screen ("deck.pdf - 1/3 (… dpi)"), whose title changes with every page turn;
//  - evince showing "a;b.pdf" (a ";" in the file name, as in the list of the open paths);
//  - qpdfview full screen ("deck - qpdfview": the file name without its extension);
//  - evince showing a PDF whose name holds a right-to-left override (logged escaped).

#include "DesktopSupport.h"

#include <QtTest>

#include <QTemporaryDir>

class TestEndToEndNames : public QObject {
    Q_OBJECT

    static QString rloName() { return QStringLiteral("budget") + QChar(0x202E) + QStringLiteral("slx.pdf"); }

    e2e::Fixture m_fx{this};
    qsizetype m_logSeen = 0;  // the timing log before the running case

    // What the running case added to the timing log.
    QString newLog() const { return m_fx.home().runLog().mid(m_logSeen); }


    static void keyIn(const QString& id, const QString& key) {
        e2e::runOut(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id,
                                                QStringLiteral("key"), key});
    }

    // Leaves the show with key and checks the case's records: exactly one start with the
    // preset duration and one end, both under the file name.
    void leaveAndCheckOneShow(const QString& id, const QString& key, const QString& file, int preset) {
        keyIn(id, key);
        const QString end = QStringLiteral("End Show: ") + file + QStringLiteral(", Actual Duration: ");
        QTRY_VERIFY2_WITH_TIMEOUT(newLog().contains(end), qPrintable(newLog()), tvtest::scaled(10000));
        const QString log = newLog();
        QCOMPARE(log.count(QStringLiteral("Start Show: ")), 1);
        QCOMPARE(log.count(QStringLiteral("Start Show: %1, Preset Duration: %2 Seconds").arg(file).arg(preset)), 1);
        QCOMPARE(log.count(QStringLiteral("End Show: ")), 1);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        const QString exe = QStringLiteral(TARNVEL_BIN_DIR "/Tarnvel");
        QVERIFY(QFile::exists(exe));
        // The viewers start from settings of their own, the same on every machine (okular's
        // first presentation then always shows its information box).
        qputenv("XDG_CONFIG_HOME", m_fx.filePath(QStringLiteral("viewer-config")).toUtf8());
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("review.pdf")), 3, QStringLiteral("Quarterly Review"));
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("deck.pdf")), 3);
        e2e::writeColourPdf(m_fx.filePath(QStringLiteral("a;b.pdf")), 3);
        e2e::writeColourPdf(m_fx.filePath(rloName()), 3);
        QVERIFY(m_fx.writeTimingSettings(
                                         {{QStringLiteral("review.pdf"), 30}, {QStringLiteral("deck.pdf"), 40},
                                          {QStringLiteral("a;b.pdf"), 50}, {QStringLiteral("b.pdf"), 60}, {rloName(), 35}}));
        QVERIFY(m_fx.start());
    }

    void init() { m_logSeen = m_fx.home().runLog().size(); }

    void cleanup() {
        m_fx.stopViewer();
        // The next case starts with no show running.
        QTRY_VERIFY_WITH_TIMEOUT(newLog().count(QStringLiteral("Start Show: ")) == newLog().count(QStringLiteral("End Show: ")), tvtest::scaled(5000));
        m_fx.keepWorkIfFailed();
    }

    void cleanupTestCase() { m_fx.stopProgram(); }

    // The PDF's metadata title is in the viewer's title (evince: "review.pdf — Quarterly
    // Review"), or stands for the file (okular: "Quarterly Review – Presentation — Okular").
    void titledPdfTimedFromItsEntry_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("titlePattern");
        QTest::newRow("evince") << QStringLiteral("evince") << QStringLiteral("^review\\.pdf .*Quarterly Review$");
        QTest::newRow("okular") << QStringLiteral("okular") << QStringLiteral("^Quarterly Review .*Presentation");
    }

    void titledPdfTimedFromItsEntry() {
        QFETCH(QString, program);
        QFETCH(QString, titlePattern);
        const QString id = m_fx.startViewer(program, {QStringLiteral("--presentation"), m_fx.filePath(QStringLiteral("review.pdf"))},
                                       titlePattern);
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(newLog().contains(QStringLiteral("Start Show: review.pdf, Preset Duration: 30 Seconds")),
                                  qPrintable(newLog()), tvtest::scaled(5000));
        if (program == QStringLiteral("okular")) {
            // Its information box about leaving the show sits above it and takes the first Escape.
            const QString infoBox = QStringLiteral("^Information");
            QTRY_VERIFY_WITH_TIMEOUT(!e2e::windowsNamed(infoBox, true).isEmpty(), tvtest::scaled(10000));
            keyIn(e2e::windowsNamed(infoBox, true).constLast(), QStringLiteral("Escape"));
            QTRY_VERIFY_WITH_TIMEOUT(e2e::windowsNamed(infoBox, true).isEmpty(), tvtest::scaled(5000));
        }
        leaveAndCheckOneShow(id, QStringLiteral("Escape"), QStringLiteral("review.pdf"), 30);
    }

    // The title names the file in part; the show is timed from the file's own entry
    // (not from "b.pdf", the end of "a;b.pdf").
    void fileNameTimedFromItsEntry_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("titlePattern");
        QTest::addColumn<QString>("key");  // enters and leaves full screen; none: started as a show
        QTest::addColumn<int>("preset");
        QTest::newRow("evince, \";\" in the name") << QStringLiteral("evince") << QStringLiteral("a;b.pdf")
                                                   << QStringLiteral("^a;b\\.pdf") << QString() << 50;
        QTest::newRow("qpdfview, name without extension") << QStringLiteral("qpdfview") << QStringLiteral("deck.pdf")
                                                          << QStringLiteral("^deck - qpdfview$") << QStringLiteral("F11") << 40;
    }

    void fileNameTimedFromItsEntry() {
        QFETCH(QString, program);
        QFETCH(QString, file);
        QFETCH(QString, titlePattern);
        QFETCH(QString, key);
        QFETCH(int, preset);
        QStringList args{m_fx.filePath(file)};
        if (key.isEmpty()) args.prepend(QStringLiteral("--presentation"));
        const QString id = m_fx.startViewer(program, args, titlePattern);
        QVERIFY(!id.isEmpty());
        if (!key.isEmpty()) keyIn(id, key);
        QTRY_VERIFY2_WITH_TIMEOUT(newLog().contains(QStringLiteral("Start Show: %1, Preset Duration: %2 Seconds").arg(file).arg(preset)),
                                  qPrintable(newLog()), tvtest::scaled(10000));
        leaveAndCheckOneShow(id, key.isEmpty() ? QStringLiteral("Escape") : key, file, preset);
    }

    // A right-to-left override in the name ("budget" U+202E "slx.pdf", which reads as
    // "budgetfdp.xls"): the show is timed from its entry, and both logs write the override
    // as an escape, so no viewer of them turns the record around.
    void bidiOverrideInANameIsLoggedEscaped() {
        const QString id = m_fx.startViewer(QStringLiteral("evince"), {QStringLiteral("--presentation"), m_fx.filePath(rloName())},
                                       QStringLiteral("^budget"));
        QVERIFY(!id.isEmpty());
        const QString escaped = QStringLiteral("budget\\u202eslx.pdf");
        QTRY_VERIFY2_WITH_TIMEOUT(newLog().contains(QStringLiteral("Start Show: %1, Preset Duration: 35 Seconds").arg(escaped)),
                                  qPrintable(newLog()), tvtest::scaled(10000));
        leaveAndCheckOneShow(id, QStringLiteral("Escape"), escaped, 35);
        QVERIFY(!m_fx.home().runLog().contains(QChar(0x202E)));
        QFile mainLog(m_fx.home().dataDir() + QStringLiteral("/logs/log.txt"));
        QVERIFY(mainLog.open(QIODevice::ReadOnly));
        const QString main = QString::fromUtf8(mainLog.readAll());
        QVERIFY(main.contains(escaped));
        QVERIFY(!main.contains(QChar(0x202E)));
    }

    // Two page turns change mupdf's title twice: still the one show of deck.pdf.
    void mupdfPageTurns() {
        const QString id = m_fx.startViewer(QStringLiteral("mupdf"), {m_fx.filePath(QStringLiteral("deck.pdf"))},
                                       QStringLiteral("^deck\\.pdf - 1/3"));
        QVERIFY(!id.isEmpty());
        keyIn(id, QStringLiteral("f"));
        QTRY_VERIFY2_WITH_TIMEOUT(newLog().contains(QStringLiteral("Start Show: deck.pdf, Preset Duration: 40 Seconds")),
                                  qPrintable(newLog()), tvtest::scaled(5000));
        for (const char* page : {"^deck\\.pdf - 2/3", "^deck\\.pdf - 3/3"}) {
            keyIn(id, QStringLiteral("space"));
            QTRY_VERIFY_WITH_TIMEOUT(!e2e::windowsNamed(QString::fromLatin1(page), true).isEmpty(), tvtest::scaled(5000));
            // The program looks at the windows five times a second and logs nothing while
            // the show goes on; a second on each page lets it see every title (a new show
            // per title would show up as another start record).
            QTest::qWait(tvtest::scaled(1000));  // scaled: a loaded machine looks less often
        }
        leaveAndCheckOneShow(id, QStringLiteral("f"), QStringLiteral("deck.pdf"), 40);
    }
};

QTEST_MAIN(TestEndToEndNames)
#include "test_e2e_names.moc"
