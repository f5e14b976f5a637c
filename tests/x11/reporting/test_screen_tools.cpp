// The real screenshot tools under Xvfb: scrot and ImageMagick's import each write a PNG of
// the screen at its size, found through a search path that holds only that tool.

#include "reporting/ScreenCapture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestScreenTools : public QObject {
    Q_OBJECT
private slots:
    void eachToolWritesTheScreen_data() {
        QTest::addColumn<QString>("tool");
        QTest::newRow("scrot") << "scrot";
        QTest::newRow("import") << "import";
    }
    void eachToolWritesTheScreen() {
        QFETCH(QString, tool);
        const QString real = QStandardPaths::findExecutable(tool);
        if (real.isEmpty()) QSKIP("tool not installed");
        QTemporaryDir bin;
        QVERIFY(QFile::link(real, bin.filePath(tool)));
        ScreenCapture::setToolSearchPath({bin.path()});
        QCOMPARE(ScreenCapture::GetLinuxScreenshotTool(), tool);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect bounds = screen->geometry();
        QTemporaryDir out;
        const QStringList written = ScreenCapture::captureScreensLinux({{bounds, screen->availableGeometry(), 1.0}}, out.path());
        QCOMPARE(written, QStringList{out.filePath("screen_0.png")});
        const QImage shot(written.first());
        QCOMPARE(shot.size(), bounds.size());
        // a rectangle of it, through the asynchronous entry
        QFuture<QString> part = ScreenCapture::CaptureRectAsync(QRect(10, 20, 100, 50), out.filePath("part/r.png"));
        QCOMPARE(part.result(), out.filePath("part/r.png"));
        QCOMPARE(QImage(part.result()).size(), QSize(100, 50));
        ScreenCapture::setToolSearchPath({});
    }
};

QTEST_MAIN(TestScreenTools)
#include "test_screen_tools.moc"
