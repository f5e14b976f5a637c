// The settings window's appearance choices in the real program on Xvfb + openbox: a
// background colour pasted into the colour dialog and a font chosen in the font dialog
// change the clock (which shows the machine time, redrawn each second) before OK, and the
// clock on screen is what the renderer draws for those settings; Cancel brings the old
// clock back, OK writes the settings file; the blink-style preview blinks the clock and
// leaves it undecorated when it ends. Screenshots go to <build>/tests/screens/appearance/.

#include "DesktopSupport.h"
#include "../tools/PictureChecks.h"

#include "clock/ClockRenderer.h"

#include <QtTest>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

using namespace e2e;

namespace {

void keys(const QStringList& names) {
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")};
    xdo(args + names);
}

void type(const QString& text) { xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}); }

// Mean difference per channel (0..255) of two images of the same size, over their inside
// (a 3-pixel rim is left out: the window's edge).
double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.width() < 8 || a.height() < 8) return 255;
    qint64 sum = 0, n = 0;
    for (int y = 3; y < a.height() - 3; ++y)
        for (int x = 3; x < a.width() - 3; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return double(sum) / double(n);
}

// Share of the pixels within 12 of a colour (inside a rim of `rim` pixels).
double shareOf(const QImage& img, QColor c, int rim = 3) {
    qint64 hit = 0, n = 0;
    for (int y = rim; y < img.height() - rim; ++y)
        for (int x = rim; x < img.width() - rim; ++x) {
            const QRgb p = img.pixel(x, y);
            ++n;
            if (qAbs(qRed(p) - c.red()) <= 12 && qAbs(qGreen(p) - c.green()) <= 12 && qAbs(qBlue(p) - c.blue()) <= 12) ++hit;
        }
    return n ? double(hit) / double(n) : 0;
}

constexpr int kAppearanceTab = 2;  // in the settings window's tab strip
const QString kColourDialog = QStringLiteral("^Select Color\\(Background\\)$");
const QString kFontDialog = QStringLiteral("^Select Font\\(Timer\\)$");

}  // namespace

class TestAppearanceE2e : public QObject {
    Q_OBJECT

    e2e::Fixture m_fx{this};
    QString m_shots = QStringLiteral(TARNVEL_TEST_DIR "/screens/appearance");
    Geometry m_clock;
    QRect m_settings;

    QString settingsText() const {
        QFile f(m_fx.home().dataDir() + QStringLiteral("/tqsettings.json"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QImage shot(const QString& name, const QRect& area) {
        const QImage whole = screenshot(m_fx.filePath(QStringLiteral("root.png")));
        const QImage part = whole.copy(area);
        part.save(m_shots + QLatin1Char('/') + name + QStringLiteral(".png"));
        return part;
    }
    QImage clockNow() { return screenshot(m_fx.filePath(QStringLiteral("root.png"))).copy(m_clock.rect); }

    // The settings window opened from the clock's menu ("Settings") with the appearance tab
    // in front; false (said as a failed step) when a step did not take effect.
    bool openSettingsOnAppearance() {
        clickAt(m_clock.rect.center(), 3);
        if (!m_fx.stepDone(!waitMapped(QStringLiteral("^SharedMenuWnd$"), 15000).isEmpty(), QStringLiteral("clock-menu")) ||
            !m_fx.clickOn(QStringLiteral("setButton")))
            return false;
        m_settings = waitMapped(QStringLiteral("^Tarnvel Settings$"), 15000);
        return m_fx.stepDone(m_settings.size() == QSize(600, 480), QStringLiteral("settings-opens")) &&
               m_fx.showTab(QStringLiteral("SetTab"), kAppearanceTab);
    }

    // The background colour dialog opened, the colour pasted into its hex box (checked) and,
    // when `take`, Enter; false when a step did not take effect.
    bool pasteBackground(const QString& hex, bool take) {
        if (!m_fx.clickOn(QStringLiteral("WndBackColorButton"))) return false;
        const QRect colour = waitMapped(kColourDialog, 15000);
        if (!m_fx.stepDone(colour.size() == QSize(300, 270), QStringLiteral("colour-dialog")) ||
            !m_fx.focusOn(QStringLiteral("HexTextBox"), kColourDialog))
            return false;
        QGuiApplication::clipboard()->setText(hex);
        keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")});
        if (!m_fx.stepDone(QTest::qWaitFor([&] { return m_fx.textOf(QStringLiteral("HexTextBox")).compare(hex, Qt::CaseInsensitive) == 0; }, tvtest::scaled(20000)),
                           QStringLiteral("colour-pasted")))
            return false;
        if (take) keys({QStringLiteral("Return")});
        return true;
    }

    // The focus in that field of the font dialog, then keys, then the field's text waited for.
    bool typeIntoFontDialog(const QString& field, const std::function<void()>& input, const QString& expected) {
        if (!m_fx.focusOn(field, kFontDialog)) return false;
        input();
        return m_fx.stepDone(QTest::qWaitFor([&] { return m_fx.textOf(field) == expected; }, tvtest::scaled(20000)), QStringLiteral("typed-") + field);
    }

    // The renderer's image of the clock for the settings in the file and a machine time from
    // the second before `from` (the clock redraws each second) to `to`: the picture was taken
    // between the two.
    double differenceFromRenderer(const QImage& screen, const QJsonObject& cfg, const QDateTime& from, const QDateTime& to) {
        double best = 255;
        for (int back = 0; back <= 1 + from.secsTo(to); ++back) {
            tv::ClockRenderRequest r;
            r.timeStr = to.addSecs(-back).toString(QStringLiteral("HH:mm:ss"));
            r.foreColor = cfg.value(QStringLiteral("WndForeColor")).toString();
            r.backColor = cfg.value(QStringLiteral("WndBackColor")).toString();
            const QJsonObject f = cfg.value(QStringLiteral("WndShowFont")).toObject();
            r.wndFont = {f.value(QStringLiteral("FontFamily")).toString(), f.value(QStringLiteral("FontSize")).toDouble(),
                         f.value(QStringLiteral("FontWeight")).toInt(), f.value(QStringLiteral("IsItalic")).toBool(),
                         f.value(QStringLiteral("IsUnderline")).toBool()};
            r.wndWidth = screen.width();
            r.wndHeight = screen.height();
            r.fixedFont = false;
            r.fixedWnd = true;
            r.bgOpacity = 1.0;
            r.fgOpacity = 1.0;
            r.wndShape = 0;
            r.blinkBackColor = QStringLiteral("#FF0000");
            tv::ClockRenderer renderer;
            const QImage drawn = renderer.render(r).convertToFormat(QImage::Format_RGB32);
            drawn.save(m_fx.filePath(QStringLiteral("rendered%1.png").arg(back)));
            best = std::min(best, meanDifference(screen.convertToFormat(QImage::Format_RGB32), drawn));
        }
        return best;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.isValid());
        QDir().mkpath(m_shots);
        qputenv("TZ", "UTC");  // the program and the renderer here read the same time
        const QJsonObject cfg{{QStringLiteral("ShowIntroWnd"), false},   {QStringLiteral("ShowMachineTime"), true},
                              {QStringLiteral("bgOpacity"), 100},        {QStringLiteral("fgOpacity"), 100},
                              {QStringLiteral("WndShape"), 0},           {QStringLiteral("FixedFont"), false},
                              {QStringLiteral("FixedWnd"), true},        {QStringLiteral("BlinkStyle"), 0},
                              {QStringLiteral("BlinkShowMS"), 700},      {QStringLiteral("BlinkHideMS"), 700},
                              {QStringLiteral("BlinkBackColor"), QStringLiteral("#FF0000")}};
        QVERIFY(m_fx.writeSettings(cfg));
        QVERIFY(m_fx.startWithHand());
        m_clock = waitFor(mappedClock, 30000).value_or(Geometry{});
        QVERIFY2(m_clock.viewable, "the clock did not show");
    }

    void cleanupTestCase() {
        m_fx.stopProgram();
        m_fx.keepWorkIfFailed();
    }

    void colourAndFontShowBeforeOkAndCancelRestores() {
        // the machine time drawn (its text in the default colour) on the default background
        const auto text = picturechecks::shootUntil([&] { return shot(QStringLiteral("clock-before"), m_clock.rect); },
                                                    [](const QImage& clock) { return shareOf(clock, QColor(0xFA, 0xFC, 0xFF)); },
                                                    [](double share) { return share > 0.01; });
        QVERIFY2(text.measure > 0.01, qPrintable(QStringLiteral("%1 of the clock in the text colour").arg(text.measure)));
        QVERIFY(shareOf(text.picture, QColor(0x1A, 0x36, 0x5D)) > 0.5);
        QVERIFY(openSettingsOnAppearance());
        shot(QStringLiteral("appearance-tab"), m_settings);

        // background: pasted into the colour dialog's hex box, then Enter
        QVERIFY(pasteBackground(QStringLiteral("#2E7D32"), false));
        shot(QStringLiteral("color-dialog"), waitMapped(kColourDialog, 15000));
        keys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(shareOf(clockNow(), QColor(0x2E, 0x7D, 0x32)) > 0.5, tvtest::scaled(4000));

        // font: DejaVu Serif, 40, weight 400, italic
        QVERIFY(m_fx.clickOn(QStringLiteral("key:SetFont_SetWnd")));
        const QRect font = waitMapped(kFontDialog, 15000);
        QCOMPARE(font.size(), QSize(320, 380));
        // a blank would open the list: "DejaVu" finds DejaVu Math TeX Gyre, and DejaVu Serif
        // comes after DejaVu Sans and its Condensed and Mono faces
        QVERIFY(typeIntoFontDialog(
            QStringLiteral("FontComboBox"),
            [] {
                type(QStringLiteral("DejaVu"));
                keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
            },
            QStringLiteral("DejaVu Serif")));
        QVERIFY(typeIntoFontDialog(
            QStringLiteral("SizeBox"),
            [] {
                keys({QStringLiteral("ctrl+a")});
                type(QStringLiteral("40"));
            },
            QStringLiteral("40")));
        QVERIFY(typeIntoFontDialog(QStringLiteral("WeightComboBox"), [] { type(QStringLiteral("4")); }, QStringLiteral("400")));
        QVERIFY(m_fx.tick(QStringLiteral("ItalicCheck")));
        shot(QStringLiteral("font-dialog"), font);
        const QImage beforeFont = clockNow();
        QVERIFY(m_fx.clickOn(QStringLiteral("OkButton")));
        QTRY_VERIFY_WITH_TIMEOUT(mappedWindow(QStringLiteral("^Select Font")) == std::nullopt, tvtest::scaled(3000));
        // the renderer draws the same clock for these settings
        QJsonObject cfg{{QStringLiteral("WndForeColor"), QStringLiteral("#FAFCFF")},
                        {QStringLiteral("WndBackColor"), QStringLiteral("#2E7D32")},
                        {QStringLiteral("WndShowFont"), QJsonObject{{QStringLiteral("FontFamily"), QStringLiteral("DejaVu Serif")},
                                                                    {QStringLiteral("FontSize"), 40},
                                                                    {QStringLiteral("FontWeight"), 400},
                                                                    {QStringLiteral("IsItalic"), true},
                                                                    {QStringLiteral("IsUnderline"), false}}}};
        QDateTime from, to;  // when the last picture was taken
        const auto after = picturechecks::shootUntil(
            [&] {
                from = QDateTime::currentDateTime();
                const QImage clock = shot(QStringLiteral("clock-after"), m_clock.rect);
                to = QDateTime::currentDateTime();
                return clock;
            },
            [&](const QImage& clock) { return differenceFromRenderer(clock, cfg, from, to); }, [](double diff) { return diff < 4.0; });
        QVERIFY2(after.measure < 4.0, qPrintable(QString::number(after.measure)));
        QVERIFY(meanDifference(after.picture, beforeFont) > 0.5);

        // Cancel: the old clock again, and the file keeps the old colour
        QVERIFY(m_fx.clickOn(QStringLiteral("key:Cancel_SetWnd")));
        QTRY_VERIFY_WITH_TIMEOUT(shareOf(clockNow(), QColor(0x1A, 0x36, 0x5D)) > 0.5, tvtest::scaled(4000));
        QVERIFY(!settingsText().contains(QStringLiteral("#2E7D32")));
    }

    void okWritesTheSettingsFile() {
        QVERIFY(openSettingsOnAppearance());
        QVERIFY(pasteBackground(QStringLiteral("#2E7D32"), true));
        QTRY_VERIFY_WITH_TIMEOUT(shareOf(clockNow(), QColor(0x2E, 0x7D, 0x32)) > 0.5, tvtest::scaled(4000));
        QVERIFY(m_fx.clickOn(QStringLiteral("key:OK_SetWnd")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsText().contains(QStringLiteral("\"WndBackColor\": \"#2E7D32\"")), tvtest::scaled(5000));
    }

    void previewBlinksAndEndsUndecorated() {
        QVERIFY(openSettingsOnAppearance());
        const QImage plain = clockNow();
        QVERIFY(m_fx.clickOn(QStringLiteral("key:BlinkStylePreview_SetWnd")));
        // the blink border (red) shows in some screenshots and not in others
        bool on = false, off = false;
        waitFor([&] {
            const QImage now = clockNow();
            const bool red = shareOf(now, QColor(0xFF, 0, 0), 0) > 0.02;  // the border runs along the edge
            if (red && !on) now.save(m_shots + QStringLiteral("/preview-on.png"));
            (red ? on : off) = true;
            return on && off;
        });
        QVERIFY2(on && off, "the preview did not blink");
        QVERIFY(m_fx.clickOn(QStringLiteral("key:BlinkStylePreview_SetWnd")));
        const auto ended = picturechecks::shootUntil([&] { return clockNow(); },
                                                     [](const QImage& clock) { return shareOf(clock, QColor(0xFF, 0, 0), 0); },
                                                     [](double red) { return red < 0.005; });
        QVERIFY2(ended.measure < 0.005, qPrintable(QStringLiteral("%1 of the clock's edge still red").arg(ended.measure)));
        // and stays so past a whole blink (700 ms on, 700 off: the preview's own pace)
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(250);
            QVERIFY(shareOf(clockNow(), QColor(0xFF, 0, 0), 0) < 0.005);
        }
        Q_UNUSED(plain);
        QVERIFY(m_fx.clickOn(QStringLiteral("key:OK_SetWnd")));
    }
};

QTEST_MAIN(TestAppearanceE2e)
#include "test_appearance_e2e.moc"
