// Panesight.so with the real presentation programs under Xvfb + openbox:
// a LibreOffice Impress slide show and a PDF viewer's presentation mode.
#include <optional>

#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTemporaryFile>

#include "PanesightHarness.h"

using namespace pstest;

namespace {

const char* kFlatPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
   <draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
   <draw:text-box><text:p>Slide two</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document>
)";

// A PDF of the given pages with correct cross-reference offsets, with a
// document title in its information dictionary when one is given.
QByteArray smallPdf(int pages = 1, const QByteArray& title = {}) {
    const int font = 3 + 2 * pages;
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>",
    };
    for (int i = 0; i < pages; ++i) {
        const QByteArray content = "BT /F1 48 Tf 100 300 Td (Slide " + QByteArray::number(i + 1) + ") Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 600] /Contents " + QByteArray::number(4 + 2 * i)
                       + " 0 R /Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >> >>"
                << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    if (!title.isEmpty())
        objects << "<< /Title (" + title + ") >>";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    const QByteArray info = title.isEmpty() ? QByteArray() : " /Info " + QByteArray::number(objects.size()) + " 0 R";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" + info + " >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A program started in a session of its own, so that it and every process it
// starts can be ended together.
class Program {
public:
    ~Program() { stop(); }
    bool start(const QString& program, const QStringList& args) {
        m_proc.setProgram(program);
        m_proc.setArguments(args);
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_proc.setStandardErrorFile(m_errors.open() ? m_errors.fileName() : QProcess::nullDevice());
        m_proc.setChildProcessModifier([] { ::setsid(); });
        m_proc.start();
        return m_proc.waitForStarted(tvtest::scaled(10000));
    }
    // What a program that never showed its window said on leaving (its state, its last lines).
    QString account() {
        QString what = m_proc.state() == QProcess::NotRunning
                           ? QStringLiteral("it ended with code %1").arg(m_proc.exitCode())
                           : QStringLiteral("it still runs");
        QFile errors(m_errors.fileName());
        if (errors.open(QIODevice::ReadOnly))
            what += QStringLiteral("; its errors: ") + QString::fromLocal8Bit(errors.readAll().right(2000));
        return what;
    }
    bool run(int timeoutMs) { return m_proc.waitForFinished(tvtest::scaled(timeoutMs)) && m_proc.exitCode() == 0; }
    void stop() {
        if (m_proc.processId() > 0)
            ::kill(-pid_t(m_proc.processId()), SIGKILL);
        if (m_proc.state() != QProcess::NotRunning)
            m_proc.waitForFinished(tvtest::scaled(5000));
    }

private:
    QProcess m_proc;
    QTemporaryFile m_errors;   // the program's error output, told when it shows nothing
};

// The first full-screen record of the effective list, or an empty object.
QJsonObject fullScreenRecord(const Entry& ps) {
    for (const auto& v : ps.list(1))
        if (v.toObject()["IsFullScreen"].toBool())
            return v.toObject();
    return {};
}

// The identifier of the first window whose title begins with the text, in decimal.
QString windowOf(const Entry& ps, const QString& titleStart) {
    for (const auto& v : ps.list(3))
        if (v.toObject()["WndTitle"].toString().startsWith(titleStart))
            return QString::number(v.toObject()["WndH"].toInteger());
    return {};
}

void report(const QJsonObject& r) {
    qInfo("seen: title \"%s\", application \"%s\" / \"%s\", document \"%s\", full screen %d",
          qPrintable(r["WndTitle"].toString()), qPrintable(r["BundleID"].toString()),
          qPrintable(r["AppName"].toString()), qPrintable(r["DocPath"].toString()), r["IsFullScreen"].toBool());
}

} // namespace

class TestPanesightApps : public QObject {
    Q_OBJECT
    Entry ps;
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        ps = Entry::load();
        QVERIFY(dir.isValid());
    }

    void impressSlideShow() {
        QFile flat(dir.filePath("talk.fodp"));
        QVERIFY(flat.open(QIODevice::WriteOnly));
        flat.write(kFlatPresentation);
        flat.close();
        const QString profile = "-env:UserInstallation=file://" + dir.filePath("profile");
        {
            Program convert;
            QVERIFY(convert.start("soffice", {profile, "--headless", "--convert-to", "odp", "--outdir", dir.path(), flat.fileName()}));
            QVERIFY(convert.run(90000));
        }
        const QString odp = dir.filePath("talk.odp");
        QVERIFY(QFile::exists(odp));

        Program show;
        QVERIFY(show.start("soffice", {profile, "--norestore", "--nologo", "--show", odp}));
        QJsonObject r;
        QTRY_VERIFY_WITH_TIMEOUT(!(r = fullScreenRecord(ps)).isEmpty(), tvtest::scaled(60000));
        report(r);
        QCOMPARE(r["WndTitle"].toString(), QStringLiteral("Presenting: talk"));
        QCOMPARE(r["WndTitleActual"].toString(), QStringLiteral("talk"));
        QCOMPARE(r["DocPath"].toString(), odp);
        QCOMPARE(r["BundleID"].toString(), QStringLiteral("org.libreoffice.script"));
        QVERIFY(r["AppPath"].toString().contains("libreoffice"));
        show.stop();
        QTRY_VERIFY_WITH_TIMEOUT(fullScreenRecord(ps).isEmpty(), tvtest::scaled(10000));
    }

    void pdfPresentationMode() {
        const QString pdf = dir.filePath("talk.pdf");
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(smallPdf());
        f.close();

        Program viewer;
        QVERIFY(viewer.start("evince", {"--presentation", pdf}));
        // The viewer goes full screen under its generic title and names the
        // file a moment later, once the document has loaded.
        QJsonObject r;
        QTRY_VERIFY_WITH_TIMEOUT(!(r = fullScreenRecord(ps)).isEmpty()
                                     && r["WndTitle"].toString() != QLatin1String("Document Viewer"),
                                 tvtest::scaled(30000));
        report(r);
        QCOMPARE(r["WndTitle"].toString(), QStringLiteral("talk.pdf"));
        QCOMPARE(r["WndTitleActual"].toString(), QStringLiteral("talk.pdf"));
        QCOMPARE(r["DocPath"].toString(), pdf);
        QCOMPARE(r["AppName"].toString(), QStringLiteral("Evince"));
        viewer.stop();
    }

    // The viewers' titles carry more than the file name; the document name is
    // the file name all the same, so that per-document entries apply.
    void viewerTitlesNameTheFile() {
        const QString review = dir.filePath("review.pdf");
        const QString deck = dir.filePath("deck.pdf");
        for (const auto& [path, title] : {std::pair(review, QByteArray("Quarterly Review")), std::pair(deck, QByteArray())}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(smallPdf(3, title));
        }
        auto shows = [&](const QString& program, const QStringList& args, const QString& title) {
            // A viewer may go full screen under a generic title (evince: "Document Viewer")
            // and name the document once it has loaded it, later on a loaded machine. Now and
            // then, in a full suite run, evince opens its window and never loads the document
            // (no error output, the process alive): a viewer that shows no document after half
            // the wait is started once more, and the test says so. What is checked here is how
            // the window list names a loaded document, not the viewer's start.
            QJsonObject r;
            std::optional<Program> viewer;
            for (int start = 1; start <= 2; ++start) {
                viewer.emplace();
                QVERIFY(viewer->start(program, args));
                QElapsedTimer waited;
                waited.start();
                while (((r = fullScreenRecord(ps)).isEmpty() || r["WndTitle"].toString() != title) && waited.elapsed() < tvtest::scaled(30000))
                    QTest::qWait(200);
                if (!r.isEmpty()) break;
                for (const auto& v : ps.list(3))
                    report(v.toObject());
                if (start == 2) QFAIL(qPrintable(program + " shows no full-screen document; " + viewer->account()));
                qInfo("%s showed no full-screen document in its first start (%s): started again", qPrintable(program),
                      qPrintable(viewer->account()));
                viewer.reset();
            }
            report(r);
            QCOMPARE(r["WndTitle"].toString(), title);
            QCOMPARE(r["WndTitleActual"].toString(), QStringLiteral("review.pdf"));
            QCOMPARE(r["DocPath"].toString(), review);
            viewer->stop();
            QTRY_VERIFY_WITH_TIMEOUT(fullScreenRecord(ps).isEmpty(), tvtest::scaled(10000));
        };
        shows("evince", {"--presentation", review}, QString::fromUtf8("review.pdf \u2014 Quarterly Review"));
        if (QTest::currentTestFailed())
            return;
        // okular's show names the document title only: the file its process holds open.
        shows("okular", {"--presentation", review}, QString::fromUtf8("Quarterly Review \u2013 Presentation \u2014 Okular"));
        if (QTest::currentTestFailed())
            return;

        // mupdf puts the page into its title; a page turn keeps the name.
        Program viewer;
        QVERIFY(viewer.start("mupdf", {deck}));
        QString id;
        QTRY_VERIFY_WITH_TIMEOUT(!(id = windowOf(ps, "deck.pdf - 1/3")).isEmpty(), tvtest::scaled(30000));
        QVERIFY(QProcess::execute("xdotool", {"windowactivate", "--sync", id, "key", "f"}) == 0);
        QJsonObject r;
        QTRY_VERIFY_WITH_TIMEOUT(!(r = fullScreenRecord(ps)).isEmpty(), tvtest::scaled(10000));
        QCOMPARE(r["WndTitleActual"].toString(), QStringLiteral("deck.pdf"));
        QVERIFY(QProcess::execute("xdotool", {"windowactivate", "--sync", id, "key", "space"}) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(fullScreenRecord(ps)["WndTitle"].toString().startsWith("deck.pdf - 2/3"), tvtest::scaled(10000));
        r = fullScreenRecord(ps);
        QCOMPARE(r["WndTitleActual"].toString(), QStringLiteral("deck.pdf"));
        QCOMPARE(r["DocPath"].toString(), deck);
    }
};

QTEST_GUILESS_MAIN(TestPanesightApps)
#include "test_panesight_apps.moc"
