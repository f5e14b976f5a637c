// The real renderer under the offscreen platform: a clock image of "12:34" in the
// capsule shape, see-through letters, the blink border, the hand-over to the back end
// on the UI thread, and the image log while issue tracking runs.
#include "ClockTestSupport.h"

#include "clock/ClockRenderer.h"
#include "clock/ClockWndHelper.h"
#include "clock/ShapeGenerator.h"
#include "settings/FontData.h"
#include "base/Clock.h"

#include <QGuiApplication>
#include <QtTest>

#include <thread>
#include "../../tools/TimeScale.h"

using namespace tv;

namespace {

// The common starting point, which tests change field by field. The fixed window makes the image
// exactly 183 × 82, so they can name pixels by coordinates, and the font is fitted to that window
// instead of staying at 60.
ClockRenderRequest clockRequest(const QString& text, int shape) {
    ClockRenderRequest r;
    r.timeStr = text;
    r.foreColor = QStringLiteral("#FAFCFF");
    r.backColor = QStringLiteral("#1A365D");
    r.wndFont = {QStringLiteral("DejaVu Sans"), 60, 700, false, false};
    r.wndWidth = 183;
    r.wndHeight = 82;
    r.fixedFont = false;
    r.fixedWnd = true;
    r.bgOpacity = 0.8;
    r.fgOpacity = 1.0;
    r.wndShape = shape;
    r.pageInfoFont = {QString(), 14, 400, false, false};
    r.blinkBackColor = QStringLiteral("#FF9500");
    return r;
}

int alphaAt(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)); }

// Pixels inside the path (well away from its edge) that are fully text-coloured.
int textPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // The limit of 240 lies just below the text colour (250, 252, 255), and full alpha is
            // required as well. Blended edge pixels over the 0.8 background are therefore not
            // counted.
            if (qAlpha(p) == 255 && qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240) ++n;
        }
    return n;
}

}  // namespace

class TestClockRender : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void rendersTimeInCapsuleWithTransparentCorners();
    void hugeSizeIsDrawnAtTheScreensSize();
    void textOpacityZeroLeavesSeeThroughLetters();
    void blinkBorderFollowsCapsuleAndStaysInside();
    void glowBorderKeepsItsColour();
    void slideNumberDrawnInItsArea();
    void badColoursFallBack();
    void keptLayersDrawWhatAWholeRenderDraws();
    void setWndImageRendersOnUiThreadInPostingOrder();
    void imageLogWhileIssueTracking();
};

// QTest calls this after each test, also after a failed one, so a provider or tracking probe set
// by one test does not act in the next.
void TestClockRender::cleanup() {
    ClockWndHelper::setProviderForTesting(nullptr);
    ClockWndHelper::setIssueTrackingProbe({});
}

// A size from a settings file that no image can have: drawn at the screen's size, the
// same picture as a clock of that size asks for (the font fitted to what is drawn).
void TestClockRender::hugeSizeIsDrawnAtTheScreensSize() {
    const QSize screen = ClockRenderer::largestScreen();
    // With an empty screen size the comparisons below would say nothing about the limit.
    QVERIFY(!screen.isEmpty());
    // The last size is too large in height alone, so the width of 183 must be kept while the
    // height is limited.
    for (const QSize wanted : {QSize(2147483647, 2147483647), QSize(40000, 40000), QSize(183, 2147483647)}) {
        for (const bool fixedFont : {false, true}) {
            ClockRenderRequest r = clockRequest(QStringLiteral("12:34"), 4);
            r.fixedFont = fixedFont;
            r.wndWidth = wanted.width();
            r.wndHeight = wanted.height();
            // A new renderer for each picture rules out that layers kept from an earlier size make
            // the two images alike.
            const QImage img = ClockRenderer().render(r);
            QVERIFY(!img.isNull());
            QVERIFY2(img.width() <= screen.width() && img.height() <= screen.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(img.width()).arg(img.height())));
            r.wndWidth = std::min(wanted.width(), screen.width());
            r.wndHeight = std::min(wanted.height(), screen.height());
            // The second request asks for the limited size directly. Equal pixels show that the
            // limit is applied before the font is fitted, not by cutting or scaling a finished
            // picture.
            QVERIFY2(img == ClockRenderer().render(r),
                     qPrintable(QStringLiteral("%1x%2, fixed font %3").arg(wanted.width()).arg(wanted.height()).arg(fixedFont)));
        }
    }
    // The time is drawn in glyphs, large ones: its letters cover a good part of the clock.
    ClockRenderRequest r = clockRequest(QStringLiteral("12:34"), 4);
    r.wndWidth = r.wndHeight = 2147483647;
    const QImage img = ClockRenderer().render(r);
    // At least 2 % of the pixels must be solid text, which fails if the digits are missing or were
    // drawn at a tiny size.
    QVERIFY2(textPixels(img) > img.width() * img.height() / 50, qPrintable(QString::number(textPixels(img))));
}

void TestClockRender::rendersTimeInCapsuleWithTransparentCorners() {
    ClockRenderer renderer;
    const QImage img = renderer.render(clockRequest(QStringLiteral("12:34"), 4));
    QCOMPARE(img.size(), QSize(183, 82));
    QCOMPARE(img.format(), QImage::Format_ARGB32_Premultiplied);
    // The ends are half circles of radius 41, so (5, 5) is also outside: it is about 50 away from
    // the centre (41, 41).
    for (QPoint corner : {QPoint(0, 0), QPoint(182, 0), QPoint(0, 81), QPoint(182, 81), QPoint(5, 5)})
        QCOMPARE(alphaAt(img, corner.x(), corner.y()), 0);
    // Background inside the capsule: #1A365D at 0.8, premultiplied.
    const QRgb bg = img.pixel(6, 41);
    QCOMPARE(qAlpha(bg), 204);
    // pixel() returns the stored premultiplied value for this format, so the blue of 93 reads as
    // 93 × 0.8 = 74.4, cut to 74.
    QCOMPARE(qBlue(bg), 74);
    // The digits are there, in the text colour and fully opaque.
    QVERIFY2(textPixels(img) > 300, QByteArray::number(textPixels(img)));
}

void TestClockRender::textOpacityZeroLeavesSeeThroughLetters() {
    ClockRenderer renderer;
    ClockRenderRequest r = clockRequest(QStringLiteral("88"), 0);
    r.fgOpacity = 0.0;
    const QImage img = renderer.render(r);
    int clear = 0;
    // The search keeps away from the edges of the image, so the clear pixels it finds are holes
    // cut by the digits and not part of the outline.
    for (int y = 10; y < 72; ++y)
        for (int x = 30; x < 153; ++x)
            if (alphaAt(img, x, y) == 0) ++clear;
    QVERIFY2(clear > 300, QByteArray::number(clear));
    QCOMPARE(alphaAt(img, 2, 2), 204);  // the background stays

    // The reverse case: with the background switched off the digits must stay solid and the space
    // around them clear.
    r.fgOpacity = 1.0;
    r.bgOpacity = 0.0;
    const QImage textOnly = renderer.render(r);
    QCOMPARE(alphaAt(textOnly, 2, 2), 0);
    QVERIFY(textPixels(textOnly) > 300);
}

void TestClockRender::blinkBorderFollowsCapsuleAndStaysInside() {
    ClockRenderer renderer;
    ClockRenderRequest r = clockRequest(QStringLiteral("12:34"), 4);
    r.blinkBorder = true;
    r.blinkStyle = 0;
    r.blinkBackColor = QStringLiteral("#FF0000");
    const QImage img = renderer.render(r);
    // The stroke's inner half lies along the top edge and around the ends.
    const QRgb top = img.pixel(91, 1);
    QCOMPARE(qAlpha(top), 255);
    // The limits leave room for blending but still tell the red border from the dark blue
    // background.
    QVERIFY(qRed(top) > 200 && qBlue(top) < 60);
    const QRgb leftEnd = img.pixel(1, 41);
    QVERIFY(qRed(leftEnd) > 200 && qBlue(leftEnd) < 60);
    // Nothing of the image outside the capsule (1 pixel of anti-aliasing allowed).
    const QPainterPath grown = ShapeGenerator::CreateCapsuleShape(183, 82);
    for (int y = 0; y < 82; ++y)
        for (int x = 0; x < 183; ++x) {
            // Pixel (x, y) covers a square, so its middle at + 0.5 is what gets compared with the
            // path.
            const QPointF c(x + 0.5, y + 0.5);
            bool nearEdge = false;
            // A pixel whose middle is outside still counts as edge if moving it one pixel left,
            // right, up or down brings it inside. Others outside must be fully clear, so the outer
            // half of the stroke must have been cut away.
            for (QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
                nearEdge |= grown.contains(c + d);
            if (!grown.contains(c) && !nearEdge) QVERIFY2(alphaAt(img, x, y) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
}

void TestClockRender::glowBorderKeepsItsColour() {
    ClockRenderer renderer;
    // Empty text and a clear background leave the border as the only thing drawn. With no earlier
    // size in this renderer, the image takes the requested 183 × 82.
    ClockRenderRequest r = clockRequest(QString(), 0);
    r.bgOpacity = 0.0;
    r.blinkBorder = true;
    r.blinkStyle = 3;  // fill at alpha 56 of #FF9500
    r.blinkBackColor = QStringLiteral("#FF9500");
    const QImage img = renderer.render(r);
    // Centre: only the fill. Premultiplied (56, 32, 0) at alpha 56, i.e. the full colour at 22 %.
    const QRgb p = img.pixel(91, 41);
    QCOMPARE(qAlpha(p), 56);
    QCOMPARE(qRed(p), 56);
    // The green of #FF9500 is 149, and 149 × 56 / 255 = 32.7, so 32 and 33 are both accepted.
    QVERIFY(qAbs(qGreen(p) - 32) <= 1);
    QCOMPARE(qBlue(p), 0);
}

void TestClockRender::slideNumberDrawnInItsArea() {
    ClockRenderer renderer;
    ClockRenderRequest r = clockRequest(QString(), 0);
    r.showPageInfo = true;
    r.pageInfo = QStringLiteral("8/8");
    r.pageInfoWidth = 60;
    r.pageInfoHeight = 20;
    r.pageInfoWhere = 0;
    const QImage img = renderer.render(r);
    auto lightIn = [&](QRect a) {
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // <= in both loops.
        for (int y = a.top(); y <= a.bottom(); ++y)
            for (int x = a.left(); x <= a.right(); ++x)
                if (qRed(img.pixel(x, y)) > 200) ++n;
        return n;
    };
    // A 60 × 20 area at the bottom right starts at (183 − 60, 82 − 20) = (123, 62). The
    // background's red is about 20, so values over 200 can come only from the light characters.
    QVERIFY(lightIn(QRect(123, 62, 60, 20)) > 20);
    // The clock text is empty, so any light pixel up here would mean that the slide number left
    // its area.
    QCOMPARE(lightIn(QRect(0, 0, 120, 60)), 0);
}

void TestClockRender::badColoursFallBack() {
    QCOMPARE(ClockRenderer::parseColor(QStringLiteral("0xff0000"), QColor(0xFF, 0, 0)), QColor(0xFF, 0, 0));
    QCOMPARE(ClockRenderer::parseColor(QStringLiteral("nonsense"), QColor(0x1F, 0x2B, 0x38)), QColor(0x1F, 0x2B, 0x38));
    QCOMPARE(ClockRenderer::parseColor(QStringLiteral("#C0392B"), Qt::black), QColor(0xC0, 0x39, 0x2B));
    ClockRenderer renderer;
    ClockRenderRequest r = clockRequest(QString(), 0);
    r.backColor = QStringLiteral("not a colour");
    r.bgOpacity = 1.0;
    // The renderer has its own fallback for the background, #1F2B38. At opacity 1 the stored value
    // equals the plain colour, so it can be compared exactly.
    QCOMPARE(renderer.render(r).pixel(91, 41), qRgba(0x1F, 0x2B, 0x38, 255));
}

// The kept layers never show: every image of a sequence equals the one drawn whole,
// through ticks, texts of other widths, fonts whose glyphs overhang their cells, blink
// phases, colour, opacity, shape and size changes and slide numbers.
void TestClockRender::keptLayersDrawWhatAWholeRenderDraws() {
    struct Step {
        const char* text;
        // Applied to a fresh request for each step, so a setting lasts only for the steps that
        // name it and the following step also tests its removal.
        void (*change)(ClockRenderRequest&);
    };
    // The order of the rows is part of the test. Some neighbours differ only in the text, such as
    // 9:59 and 9:58 with the same border, and some only in a setting, such as border style 3 and
    // then 5, so both reuse and renewal of layers come up.
    const Step steps[] = {
        {"12:34", [](ClockRenderRequest&) {}},
        {"12:35", [](ClockRenderRequest&) {}},
        {"1:02:03", [](ClockRenderRequest&) {}},
        {"9:59", [](ClockRenderRequest& r) { r.blinkBorder = true, r.blinkStyle = 3; }},
        {"9:58", [](ClockRenderRequest& r) { r.blinkBorder = true, r.blinkStyle = 3; }},
        {"9:58", [](ClockRenderRequest& r) { r.blinkBorder = true, r.blinkStyle = 5; }},
        {"9:57", [](ClockRenderRequest& r) { r.foreColor = QStringLiteral("#C0392B"); }},
        {"9:56", [](ClockRenderRequest& r) { r.wndFont.italic = true, r.wndFont.underline = true; }},
        {"W:MM", [](ClockRenderRequest& r) { r.wndFont.italic = true; }},
        {"-0:05", [](ClockRenderRequest& r) { r.bgOpacity = 0.3, r.fgOpacity = 0.6; }},
        {"-0:06", [](ClockRenderRequest& r) { r.showPageInfo = true, r.pageInfo = QStringLiteral("3/10"); }},
        {"-0:07", [](ClockRenderRequest& r) { r.showPageInfo = true, r.pageInfo = QStringLiteral("4/10"); }},
        {"12:00", [](ClockRenderRequest& r) { r.wndShape = 0; }},
        {"12:01", [](ClockRenderRequest& r) { r.wndWidth = 300, r.wndHeight = 120; }},
        {"12:02", [](ClockRenderRequest& r) { r.fixedFont = true, r.fixedWnd = false; }},
        {"", [](ClockRenderRequest&) {}},
        {"12:03", [](ClockRenderRequest&) {}},
    };
    // kept lives through all the steps and carries its layers from one to the next, while whole
    // draws through renderWhole. Making kept anew in the loop would leave no reuse to test.
    ClockRenderer kept, whole;
    int k = 0;
    for (const Step& s : steps) {
        ClockRenderRequest r = clockRequest(QString::fromLatin1(s.text), 2);
        s.change(r);
        const QImage a = kept.render(r);
        const QImage b = whole.renderWhole(r);
        // The images must match to the last pixel, with no tolerance. A null image is ruled out
        // first because two null images would count as equal.
        QVERIFY2(!a.isNull() && a == b, qPrintable(QStringLiteral("step %1 (%2)").arg(k).arg(QLatin1String(s.text))));
        ++k;
    }
}

// Two requests are posted from a worker thread, and the wider text comes second so that the image
// widths reveal the order in which they were drawn.
void TestClockRender::setWndImageRendersOnUiThreadInPostingOrder() {
    auto provider = std::make_shared<RecordingProvider>();
    ClockWndHelper::setProviderForTesting(provider);
    std::thread worker([&] {
        for (const char* text : {"0:01", "10:02"}) {
            ClockRenderRequest r = clockRequest(QString::fromLatin1(text), 2);
            r.wndFont = ClockFont::of(std::make_shared<FontData>());
            r.fixedFont = true;
            r.fixedWnd = false;
            ClockWndHelper::SetWndImage(r);
        }
    });
    worker.join();
    // The worker has ended and this thread has not returned to its event loop yet, so a count
    // above 0 could only come from drawing on the worker.
    QCOMPARE(provider->count("SetImage"), 0);  // queued, not drawn on the caller's thread
    QTRY_COMPARE_WITH_TIMEOUT(provider->count("SetImage"), 2, tvtest::scaled(5000));
    for (const auto& c : provider->calls("SetImage")) QCOMPARE(c.thread, QThread::currentThread());
    // Fixed font without fixed window: the window follows the text, so "10:02" is wider.
    const auto images = provider->images();
    // If the two requests had changed places, the second image would be the narrower one.
    QVERIFY(images[1].width() > images[0].width());
    // The height follows the font and not the text, so it is the same for both.
    QCOMPARE(images[1].height(), images[0].height());
}

void TestClockRender::imageLogWhileIssueTracking() {
    QTemporaryDir home;
    // Has to be set before the image is requested, so the picture is written below the temporary
    // folder and not into the user's own settings.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    ManualClock clock;
    const QDateTime when(QDate(2026, 1, 31), QTime(9, 15, 2, 348));
    // The wall time is fixed to the millisecond because the file name is made from it. It is built
    // from local time, which is also how the name shows it.
    clock.setWall(std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch())));
    // The installed pointer refers to a local object, so it is taken back below, but only once the
    // image has been drawn and its time read.
    setClock(&clock);
    LogCapture log;
    auto provider = std::make_shared<RecordingProvider>();
    ClockWndHelper::setProviderForTesting(provider);
    ClockWndHelper::setIssueTrackingProbe([] { return true; });

    ClockRenderRequest r = clockRequest(QStringLiteral("12:34"), 4);
    r.showPageInfo = true;
    r.pageInfo = QStringLiteral("3/10");
    r.pageInfoWidth = 60;
    r.pageInfoHeight = 20;
    r.pageInfoWhere = 1;
    ClockWndHelper::SetWndImage(r);
    // The request is queued, so the test has to wait for the drawing. Once SetImage has been
    // counted the file is expected to be there without a further wait.
    QTRY_COMPARE_WITH_TIMEOUT(provider->count("SetImage"), 1, tvtest::scaled(5000));
    setClock(nullptr);

    const QString file = home.path() + QStringLiteral("/Tarnvel/imageLogs/2026-01-31 09:15:02.348.png");
    QVERIFY2(QFile::exists(file), qPrintable(file));
    // Reading the picture back shows that a complete image was written and not just a file with
    // the right name.
    QCOMPARE(QImage(file).size(), QSize(183, 82));
    QVERIFY(log.text().contains(QStringLiteral(
        "【SetWndImage】timeStr: 12:34, foreColor: #FAFCFF, backColor: #1A365D, wndWidth: 183, wndHeight: 82, "
        "showPageInfo: True, pageInfo: 3/10, pageInfoFontSize: 14, pageInfoWhere: 1")));
    // Environment variables belong to the whole process, so this one is removed again for whatever
    // runs later.
    qunsetenv("XDG_CONFIG_HOME");
}

// Fonts need a GUI application, and queued image requests need its event loop.
QTEST_MAIN(TestClockRender)
#include "test_clock_render.moc"
