// Size rules, slide-number area, pixel composition, shapes and border styles:
// the pure parts of the clock image, checked without drawing.
#include "clock/AlertBorderStyles.h"
#include "clock/ClockLayout.h"
#include "clock/ClockPixels.h"
#include "clock/QuitPoint.h"
#include "clock/ShapeGenerator.h"

#include <QtTest>

#include <array>

using namespace tv;

Q_DECLARE_METATYPE(tv::ClockSizePlan::Status)

class TestClockLayout : public QObject {
    Q_OBJECT
private slots:
    void sizeRules_data();
    void sizeRules();
    void clockSizeClamp_data();
    void clockSizeClamp();
    void hugeFontSizeDoesNotOverflow();
    void emptyTextUsesFirstRequestThenLastSize();
    void invalidCharacterSizeStops();
    void pageInfoArea_data();
    void pageInfoArea();
    void pixelRules_data();
    void pixelRules();
    void unknownPixelOrderDropsRedAndBlue();
    void radii();
    void roundedRectangleCutsItsCorners();
    void capsule();
    void unknownShapeIsRectangle();
    void borderTable_data();
    void borderTable();
    void cornerMarks();
    void borderColoursOfStyle5();
    void quitPoint_data();
    void quitPoint();
};

// "8" measures 0.5 × size wide and hRatio × size high.
static DigitMeasure measureWith(double hRatio) {
    // Width and height both grow in proportion to the size, so a row can derive its expected
    // values by plain scaling: at size 60 with hRatio 50 / 60 a character is 30 wide and 50 high.
    // The ratio is captured by value because the returned function outlives this call.
    return [hRatio](double s) { return QSizeF(s * 0.5, s * hRatio); };
}

void TestClockLayout::sizeRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("fixedFont");
    QTest::addColumn<bool>("fixedWnd");
    QTest::addColumn<double>("hRatio");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("S");
    QTest::addColumn<double>("T");
    QTest::addColumn<QSize>("image");

    // digit 30 × 50 at size 60: T = 4 × 30 + 30 × 0.5 = 135
    QTest::newRow("fixed font and window") << "12:34" << 183 << 82 << true << true << 50.0 / 60 << 60.0 << 60.0
                                           << 135.0 << QSize(183, 82);
    // The requested 183 × 82 is not used here, because neither the font nor the window gives way
    // to it: the width is 135 + 30 = 165 and the height 50 × 1.2 = 60.
    QTest::newRow("fixed font: text + one digit, 1.2 lines")
        << "12:34" << 183 << 82 << true << false << 50.0 / 60 << 60.0 << 60.0 << 135.0 << QSize(165, 60);
    // ratio 2.23 <= 135 / 48: height (183 / 1.2) × 48 / 135 = 54.2, size 54.2 / 0.8 = 67
    QTest::newRow("fitted to a narrow window")
        << "12:34" << 183 << 82 << false << false << 0.8 << 60.0 << 67.0 << 4.5 * 33.5 << QSize(183, 82);
    // ratio 8 > 2.81: height 50 / 1.2 = 41.7, size 41.7 / 0.8 = 52
    QTest::newRow("fitted to a wide window")
        << "12:34" << 400 << 50 << false << true << 0.8 << 60.0 << 52.0 << 4.5 * 26 << QSize(400, 50);
    // font size 0: measured at 60 (h 48), but the height per unit of size is taken against 1,
    // so the fitted size is 83.3 / 48 = 1
    QTest::newRow("font size 0 fitted") << "8" << 100 << 100 << false << false << 0.8 << 0.0 << 1.0 << 0.5
                                        << QSize(100, 100);
}

// A wanted size is limited to the screen above and to 30 × 30 below, separately in width and
// height. The extreme rows use the ends of the int range, so a limit worked out by adding to or
// negating the wanted value would overflow here.
void TestClockLayout::clockSizeClamp_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("used");
    const QSize fullHd(1920, 1080);
    QTest::newRow("normal") << QSize(250, 80) << fullHd << QSize(250, 80);
    QTest::newRow("largest int") << QSize(2147483647, 2147483647) << fullHd << fullHd;
    QTest::newRow("40000 square") << QSize(40000, 40000) << QSize(3840, 2160) << QSize(3840, 2160);
    QTest::newRow("too small, negative") << QSize(-5, 0) << fullHd << QSize(30, 30);
    // Written as a subtraction because 2147483648 does not fit in an int, so putting a minus sign
    // before it would give a wider type. The height of 12 is also below the minimum and becomes
    // 30.
    QTest::newRow("smallest int") << QSize(-2147483647 - 1, 12) << fullHd << QSize(30, 30);
    // When the two limits contradict each other the minimum wins, so the result is 30 and not 10.
    // std::clamp may not be called with its bounds in that order.
    QTest::newRow("screen smaller than the minimum") << QSize(100, 100) << QSize(10, 10) << QSize(30, 30);
}

void TestClockLayout::clockSizeClamp() {
    QFETCH(QSize, wanted);
    QFETCH(QSize, screen);
    QFETCH(QSize, used);
    QCOMPARE(clampClockSize(wanted, screen), used);
}

// A font size from a settings file far past any screen: the plan stays within int.
void TestClockLayout::hugeFontSizeDoesNotOverflow() {
    ClockSizeCache cache;
    const auto measure = [](double size) { return QSizeF(size * 0.6, size * 1.2); };
    // At size 1e15 a digit is 6e14 wide, far past the largest int of about 2.1e9. Converting such
    // a double to int is undefined in C++, so the value has to be limited before it is converted.
    // The plan still reports Ok rather than refusing the size.
    const ClockSizePlan plan = planClockSize({QStringLiteral("12:34"), 250, 80, true, false, 1e15}, cache, measure);
    QCOMPARE(plan.status, ClockSizePlan::Ok);
    QVERIFY(plan.width > 0 && plan.width <= 1000000);
    QVERIFY(plan.height > 0 && plan.height <= 1000000);
}

void TestClockLayout::sizeRules() {
    QFETCH(QString, text);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, fixedFont);
    QFETCH(bool, fixedWnd);
    QFETCH(double, hRatio);
    QFETCH(double, fontSize);
    QFETCH(double, S);
    QFETCH(double, T);
    QFETCH(QSize, image);

    // A new cache for each row keeps the size planned for one row from reaching the next.
    ClockSizeCache cache;
    const ClockSizePlan plan = planClockSize({text, w, h, fixedFont, fixedWnd, fontSize}, cache, measureWith(hRatio));
    QCOMPARE(plan.status, ClockSizePlan::Ok);
    // QCOMPARE compares doubles with a small relative tolerance, so products such as 4.5 × 33.5
    // need not match to the last bit.
    QCOMPARE(plan.fontSize, S);
    QCOMPARE(plan.textWidth, T);
    QCOMPARE(QSize(plan.width, plan.height), image);
    // The plan also leaves its image size in the cache. Empty text depends on this, since it has
    // no width of its own to plan from.
    QCOMPARE(QSize(cache.width, cache.height), image);
}

// The three calls share one cache and their order matters: the first finds no earlier size, the
// second stores one, and the third must get that one back.
void TestClockLayout::emptyTextUsesFirstRequestThenLastSize() {
    ClockSizeCache cache;
    const auto m = measureWith(50.0 / 60);
    // With no text and no earlier size, the requested 183 × 82 is taken as it is, even though the
    // window is not fixed.
    ClockSizePlan p = planClockSize({"", 183, 82, true, false, 60}, cache, m);
    QCOMPARE(QSize(p.width, p.height), QSize(183, 82));
    p = planClockSize({"12:34", 183, 82, true, false, 60}, cache, m);
    QCOMPARE(QSize(p.width, p.height), QSize(165, 60));
    // The request is now 300 × 300, but the size kept from "12:34" wins, so a clock whose text
    // becomes empty does not change size.
    p = planClockSize({"", 300, 300, true, false, 60}, cache, m);
    QCOMPARE(QSize(p.width, p.height), QSize(165, 60));

    // Below 1 pixel: no image.
    ClockSizeCache fresh;
    // A width of 0 ends in Stop even though the height of 82 is usable. The cache is a new one, so
    // no earlier size can take the place of the bad request.
    QCOMPARE(planClockSize({"1", 0, 82, true, true, 60}, fresh, m).status, ClockSizePlan::Stop);
}

void TestClockLayout::invalidCharacterSizeStops() {
    ClockSizeCache cache;
    // The measure returns a character 0 wide and 50 high. Fitting divides by such measurements, so
    // one zero side is enough to refuse the plan.
    const ClockSizePlan p =
        planClockSize({"12", 183, 82, true, true, 60}, cache, [](double) { return QSizeF(0, 50); });
    QCOMPARE(p.status, ClockSizePlan::InvalidCharSize);
    // The "0x50" in the message is width 0, an x and height 50, not a hexadecimal number.
    QCOMPARE(p.warning, QStringLiteral("【SetWndImage2】Invalid character size: 0x50"));
    // A refused plan leaves the cached width at 0, so the failed measurement is not kept as a last
    // size.
    QCOMPARE(cache.width, 0);
}

// Position 0 is the right, 1 the centre and 2 the left of the bottom edge. An area larger than the
// 183 × 82 window is cut to it in the direction that does not fit, and its start in that direction
// becomes 0 rather than negative.
void TestClockLayout::pageInfoArea_data() {
    QTest::addColumn<bool>("show");
    QTest::addColumn<int>("pw");
    QTest::addColumn<int>("ph");
    QTest::addColumn<int>("where");
    QTest::addColumn<QRect>("area");
    // window 183 × 82
    QTest::newRow("bottom right") << true << 60 << 20 << 0 << QRect(123, 62, 60, 20);
    QTest::newRow("bottom right, larger than window") << true << 300 << 100 << 0 << QRect(0, 0, 183, 82);
    // (183 − 60) / 2 is 61.5 and the half pixel is dropped, giving 61. The top is 82 − 20 = 62.
    QTest::newRow("bottom centre") << true << 60 << 20 << 1 << QRect(61, 62, 60, 20);
    QTest::newRow("bottom centre, wider than window") << true << 300 << 20 << 1 << QRect(0, 62, 183, 20);
    QTest::newRow("bottom centre, taller than window") << true << 60 << 100 << 1 << QRect(61, 0, 60, 82);
    QTest::newRow("bottom left") << true << 60 << 20 << 2 << QRect(0, 62, 60, 20);
    QTest::newRow("bottom left, too big") << true << 300 << 100 << 2 << QRect(0, 0, 183, 82);
    QTest::newRow("unknown position") << true << 60 << 20 << 3 << QRect(0, 0, 0, 0);
    QTest::newRow("not shown") << false << 60 << 20 << 0 << QRect(0, 0, 0, 0);
    // One zero side empties the whole area: the result is 0, 0, 0, 0 and not a strip 20 high at
    // the right edge.
    QTest::newRow("zero width") << true << 0 << 20 << 0 << QRect(0, 0, 0, 0);
}

void TestClockLayout::pageInfoArea() {
    QFETCH(bool, show);
    QFETCH(int, pw);
    QFETCH(int, ph);
    QFETCH(int, where);
    QFETCH(QRect, area);
    // The tv:: prefix is needed: inside this class the plain name finds the test slot of the same
    // name first, and that takes no arguments.
    QCOMPARE(tv::pageInfoArea(show, pw, ph, where, 183, 82), area);
}

using Px = std::array<int, 4>;  // blue, green, red, alpha as stored

// The text layer comes in twice, drawn once over white and once over black. Where the two agree
// the text covers the pixel fully; where they differ by 255 there is no text. The difference
// between them therefore gives the coverage.
void TestClockLayout::pixelRules_data() {
    QTest::addColumn<Px>("white");
    QTest::addColumn<Px>("black");
    QTest::addColumn<Px>("border");
    QTest::addColumn<double>("F");
    QTest::addColumn<double>("B");
    QTest::addColumn<Px>("out");

    // onWhite and onBlack are the two bare backgrounds, so as a pair they mean a pixel without
    // text. none is a border pixel that was not drawn.
    const Px onWhite{255, 255, 255, 255}, onBlack{0, 0, 0, 255}, none{0, 0, 0, 0};
    const Px text{255, 252, 250, 255};  // #FAFCFF drawn fully
    // background #1A365D at 0.8: 93 × 0.8, 54 × 0.8, 26 × 0.8, alpha 204
    QTest::newRow("background") << onWhite << onBlack << none << 1.0 << 0.8 << Px{74, 43, 20, 204};
    QTest::newRow("text") << text << text << none << 1.0 << 0.8 << Px{255, 252, 250, 255};
    // With text opacity 0 the letter does not reveal the background. It cuts a hole through it, so
    // the result is fully clear although the background has opacity 0.8.
    QTest::newRow("see-through letter (text opacity 0)") << text << text << none << 0.0 << 0.8 << Px{0, 0, 0, 0};
    QTest::newRow("no background, no border: clear") << onWhite << onBlack << none << 1.0 << 0.0 << Px{0, 0, 0, 0};
    // The layers differ by 127, so coverage is 1 − 127 / 255 = 0.502. Alpha is (0.502 + 0.498 ×
    // 0.8) × 255 = 229.6, stored as 229; blue is 255 × 0.502 + 93 × 0.8 × 0.498 = 165.05, stored
    // as 165. Fractions are cut off, not rounded.
    QTest::newRow("half-covered edge")
        << Px{255, 253, 252, 255} << Px{128, 126, 125, 255} << none << 1.0 << 0.8 << Px{165, 148, 135, 229};
    QTest::newRow("border at full alpha covers the background")
        << onWhite << onBlack << Px{0, 0, 255, 255} << 1.0 << 0.8 << Px{0, 0, 255, 255};
    // Glow fill of #FF9500 at alpha 56, stored premultiplied (0, 32, 56, 56): the colour keeps
    // its strength (56 / 56 = full red), it is not darkened to 56 × 56 / 255.
    QTest::newRow("glow pixel, golden") << onWhite << onBlack << Px{0, 32, 56, 56} << 1.0 << 0.0
                                        << Px{0, 32, 56, 56};
    // The border leaves 1 − 56 / 255 = 0.78 of what lies below. Alpha is 56 + 204 × 0.78 = 215 and
    // red is 56 + 20.8 × 0.78 = 72. The border's own red is added as stored, without a second
    // multiplication by its alpha.
    QTest::newRow("glow over background")
        << onWhite << onBlack << Px{0, 32, 56, 56} << 1.0 << 0.8 << Px{58, 65, 72, 215};
}

void TestClockLayout::pixelRules() {
    QFETCH(Px, white);
    QFETCH(Px, black);
    QFETCH(Px, border);
    QFETCH(double, F);
    QFETCH(double, B);
    QFETCH(Px, out);
    // The casts have to be written out because braces do not accept a narrowing conversion from
    // int to an 8-bit type.
    auto bytes = [](const Px& p) {
        return std::array<std::uint8_t, 4>{std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]),
                                           std::uint8_t(p[3])};
    };
    const auto w = bytes(white), b = bytes(black), br = bytes(border);
    std::array<std::uint8_t, 4> o{};
    // The count of 1 makes each layer a single pixel, so the four-byte arrays are complete images.
    composeClockPixels(w.data(), b.data(), br.data(), PixelOrder::BGRA, 1,
                       {QColor("#FAFCFF"), QColor("#1A365D"), F, B}, o.data());
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    QCOMPARE((Px{o[0], o[1], o[2], o[3]}), out);
}

void TestClockLayout::unknownPixelOrderDropsRedAndBlue() {
    // In BGRA order this pair of layers would mean a pixel without text. With an unknown order
    // only the green bytes are read, while the colour difference is still divided by three, so the
    // same bytes count as two thirds text.
    const std::array<std::uint8_t, 4> w{255, 255, 255, 255}, b{0, 0, 0, 255}, br{200, 100, 50, 255};
    std::array<std::uint8_t, 4> o{};
    // White text at opacity 1 and a background at opacity 0 leave just the text and the border to
    // add up.
    composeClockPixels(w.data(), b.data(), br.data(), PixelOrder::Other, 1, {Qt::white, Qt::black, 1, 0}, o.data());
    // Only green differs between the layers: coverage 1 − (255 / 3) / 255 = 2/3; the border's
    // blue and red are dropped, its green (100) counts with weight 1/3.
    QCOMPARE(o[0], std::uint8_t(170));
    // The text gives 255 × 2/3 = 170 and the border 100 / 3 = 33.3; the sum of 203.3 is stored as
    // 203.
    QCOMPARE(o[1], std::uint8_t(203));
    QCOMPARE(o[2], std::uint8_t(170));
}

// The radius is a fraction of the shorter side. The first argument should not be taken for
// CreateShape's shape number: 2 gives 24.6 here, while shape 2 there has corners of 16.4, which is
// what 1 gives here.
void TestClockLayout::radii() {
    QCOMPARE(ShapeGenerator::CalculateRadius(1, 183, 82), 82 * 0.2);
    QCOMPARE(ShapeGenerator::CalculateRadius(0, 183, 82), 82 * 0.15);
    QCOMPARE(ShapeGenerator::CalculateRadius(2, 183, 82), 82 * 0.3);
    // The shorter side is now the width, so the radius is 10 × 0.3 = 3 and the height of 400 has
    // no effect.
    QCOMPARE(ShapeGenerator::CalculateRadius(2, 10, 400), 3.0);
}

void TestClockLayout::roundedRectangleCutsItsCorners() {
    const QPainterPath p = ShapeGenerator::CreateShape(2, 183, 82);  // r = 16.4
    QCOMPARE(p.boundingRect(), QRectF(0, 0, 183, 82));
    // From the corner centre (16.4, 16.4) this point is 14.4 × 1.414 = 20.4 away, outside the
    // radius, although it lies inside the bounding rectangle.
    QVERIFY(!p.contains(QPointF(2, 2)));
    QVERIFY(!p.contains(QPointF(181, 80)));
    // The straight top edge begins at x = 16.4, so a point just below it is inside. The next check
    // does the same for the left edge at half height.
    QVERIFY(p.contains(QPointF(16.4, 1)));
    QVERIFY(p.contains(QPointF(1, 41)));
    // corner centre (16.4, 16.4): a point just inside the arc
    QVERIFY(p.contains(QPointF(16.4 - 16.4 * 0.7, 16.4 - 16.4 * 0.7)));
    // On the diagonal a step of 0.75 r each way is 1.06 r from the corner centre, just outside,
    // while 0.7 r is 0.99 r, just inside. The two points together pin the radius to within a few
    // percent.
    QVERIFY(!p.contains(QPointF(16.4 - 16.4 * 0.75, 16.4 - 16.4 * 0.75)));
}

void TestClockLayout::capsule() {
    const QPainterPath p = ShapeGenerator::CreateShape(4, 183, 82);
    QCOMPARE(p.boundingRect(), QRectF(0, 0, 183, 82));
    // The straight bottom edge runs from x 41 to x 142.
    bool found = false;
    // A path element holds only its end point, so a straight edge is recognised from an element
    // and the one before it. That is why the loop starts at 1.
    for (int i = 1; i < p.elementCount(); ++i) {
        const auto a = p.elementAt(i - 1), b = p.elementAt(i);
        // The edge is matched in one direction only, from left to right. qFuzzyCompare is usable
        // here because none of the coordinates is 0, where its relative tolerance shrinks to
        // nothing.
        if (b.isLineTo() && qFuzzyCompare(a.x, 41.0) && qFuzzyCompare(a.y, 82.0) && qFuzzyCompare(b.x, 142.0) &&
            qFuzzyCompare(b.y, 82.0))
            found = true;
    }
    QVERIFY(found);
    // Half circles of radius 41 centred at (41, 41) and (142, 41).
    QVERIFY(p.contains(QPointF(1, 41)));
    QVERIFY(p.contains(QPointF(182, 41)));
    // 0.75 × 1.414 = 1.06 radii from the centre is outside the half circle, and 0.69 × 1.414 =
    // 0.98 radii is inside. The last check repeats the outer one at the opposite end.
    QVERIFY(!p.contains(QPointF(41 - 41 * 0.75, 41 - 41 * 0.75)));
    QVERIFY(p.contains(QPointF(41 - 41 * 0.69, 41 - 41 * 0.69)));
    QVERIFY(!p.contains(QPointF(142 + 41 * 0.75, 41 + 41 * 0.75)));
}

void TestClockLayout::unknownShapeIsRectangle() {
    for (int shape : {0, 5, -1}) {
        const QPainterPath p = ShapeGenerator::CreateShape(shape, 100, 40);
        // Half a pixel from the corner is inside only if the corner is square: even a radius of 8,
        // a fifth of the height, would cut this point off.
        QVERIFY(p.contains(QPointF(0.5, 0.5)));
        QCOMPARE(p.boundingRect(), QRectF(0, 0, 100, 40));
    }
}

// One expected drawing operation. Kind and cap are plain ints so that the BorderOp and Qt
// constants can be written straight into the rows.
struct OpRow {
    int kind;
    int alpha;
    // Rows with a fill put 0 here, and borderTable does not compare it for them.
    double thickness;
    int cap;
    int dashes;  // number of dash entries
};
// QTest stores column values in QVariant, which needs the type declared. The declaration has to
// follow OpRow and come before the first column that uses the vector.
Q_DECLARE_METATYPE(std::vector<OpRow>)

void TestClockLayout::borderTable_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<std::vector<OpRow>>("ops");
    const int S = BorderOp::Stroke, F = BorderOp::Fill, L = BorderOp::Line;
    const int R = Qt::RoundCap, Fl = Qt::FlatCap;
    // outline 300 × 100 (m = 100), colour (200, 100, 0), opacity factor 1
    QTest::newRow("0 solid") << 0 << std::vector<OpRow>{{S, 255, 4.5, R, 0}};
    QTest::newRow("7 unknown draws solid") << 7 << std::vector<OpRow>{{S, 255, 4.5, R, 0}};
    QTest::newRow("-1 unknown draws solid") << -1 << std::vector<OpRow>{{S, 255, 4.5, R, 0}};
    // Style 1 makes 17 operations: one outline, eight wide faint lines, then eight narrow strong
    // ones drawn over them. cornerMarks relies on this order for its indices.
    std::vector<OpRow> corner{{S, 38, 6, R, 0}};
    for (int i = 0; i < 8; ++i) corner.push_back({L, 89, 7, R, 0});
    for (int i = 0; i < 8; ++i) corner.push_back({L, 242, 2.5, R, 0});
    QTest::newRow("1 corner") << 1 << corner;
    QTest::newRow("2 dashed") << 2 << std::vector<OpRow>{{S, 51, 4, R, 0}, {S, 242, 3, R, 2}};
    QTest::newRow("3 filled glow") << 3 << std::vector<OpRow>{{F, 56, 0, R, 0}, {S, 45, 20, R, 0}, {S, 242, 1.5, R, 0}};
    QTest::newRow("4 layered") << 4
                               << std::vector<OpRow>{{S, 89, 12, R, 0}, {S, 12, 7, R, 0}, {S, 204, 3.5, R, 0},
                                                     {S, 249, 1.2, R, 0}};
    // This row expects flat caps for its three strokes; the other rows use round ones.
    QTest::newRow("5 outlined") << 5 << std::vector<OpRow>{{S, 216, 8, Fl, 0}, {S, 30, 5, Fl, 0}, {S, 255, 2, Fl, 0}};
    QTest::newRow("6 underline") << 6 << std::vector<OpRow>{{L, 229, 9, R, 0}};
}

void TestClockLayout::borderTable() {
    QFETCH(int, style);
    QFETCH(std::vector<OpRow>, ops);
    const auto got = AlertBorderStyles::Ops(QRectF(0, 0, 300, 100), QColor(200, 100, 0), style, 1.0);
    // The size is compared first because QCOMPARE leaves the function on failure, so the loop does
    // not index past a shorter result.
    QCOMPARE(got.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        // The index becomes the failure message, since one data row checks several operations and
        // the row name alone would not tell which one differed.
        const QByteArray at = QByteArray::number(static_cast<int>(i));
        QVERIFY2(got[i].kind == ops[i].kind, at);
        QVERIFY2(got[i].color.alpha() == ops[i].alpha, at + " alpha " + QByteArray::number(got[i].color.alpha()));
        if (ops[i].kind != BorderOp::Fill) QVERIFY2(qFuzzyCompare(got[i].thickness, ops[i].thickness), at);
        QVERIFY2(got[i].cap == ops[i].cap, at);
        QVERIFY2(got[i].join == Qt::RoundJoin, at);
        QCOMPARE(got[i].miterLimit, 10.0);
        QCOMPARE(got[i].dashes.size(), ops[i].dashes);
    }
    // The table holds just the number of dash entries, so the lengths are checked here: 10 drawn,
    // 6 left out.
    if (style == 2) QCOMPARE(got[1].dashes, (QVector<qreal>{10, 6}));
    if (style == 6) QCOMPARE(got[0].line, QLineF(30, 100, 270, 100));  // 80 % of the width, centred, bottom edge
}

void TestClockLayout::cornerMarks() {
    // Style 1 at 300 × 100: L = min(12, 24) = 12, marks inset by 3.
    const auto ops = AlertBorderStyles::Ops(QRectF(0, 0, 300, 100), Qt::red, 1, 1.0);
    // Two lines meet at each corner, going clockwise from the top left. The right corners lie at
    // 300 − 3 = 297 and the lower ones at 100 − 3 = 97, and a mark ends 12 further in, for example
    // at 297 − 12 = 285. QLineF equality includes direction, so swapped end points would fail.
    const std::vector<QLineF> expected{{3, 15, 3, 3},     {3, 3, 15, 3},     {285, 3, 297, 3},  {297, 3, 297, 15},
                                       {297, 85, 297, 97}, {297, 97, 285, 97}, {15, 97, 3, 97}, {3, 97, 3, 85}};
    for (size_t i = 0; i < 8; ++i) {
        // Index 0 is the outline, so the wide lines are at 1 to 8 and the narrow ones at 9 to 16,
        // both along the same marks.
        QCOMPARE(ops[1 + i].line, expected[i]);
        QCOMPARE(ops[9 + i].line, expected[i]);
    }
    // L is at most 24
    const auto big = AlertBorderStyles::Ops(QRectF(0, 0, 1000, 500), Qt::red, 1, 1.0);
    // From the inset of 3 the mark reaches 3 + 24 = 27, so it no longer grows with the outline.
    QCOMPARE(big[1].line, QLineF(3, 27, 3, 3));
}

void TestClockLayout::borderColoursOfStyle5() {
    const auto ops = AlertBorderStyles::Ops(QRectF(0, 0, 300, 100), QColor(200, 100, 0), 5, 1.0);
    // The lowest stroke is the border colour halved: 200 / 2, 100 / 2, 0.
    QCOMPARE(ops[0].color, QColor(100, 50, 0, 216));
    QCOMPARE(ops[1].color, QColor(255, 255, 255, 30));
    // The top stroke is the colour lightened by 60 in each channel. Red would be 260 and stops at
    // 255.
    QCOMPARE(ops[2].color, QColor(255, 160, 60, 255));
    // MakePen clamps the opacity
    QCOMPARE(AlertBorderStyles::MakePen(Qt::red, Qt::RoundJoin, 1.7, 2).color.alpha(), 255);
    QCOMPARE(AlertBorderStyles::MakePen(Qt::red, Qt::RoundJoin, -0.5, 2).color.alpha(), 0);
}

void TestClockLayout::quitPoint_data() {
    QTest::addColumn<bool>("hasScreen");
    QTest::addColumn<QRect>("clock");
    QTest::addColumn<QPoint>("target");
    // 183 / 2 and 82 / 2 are cut to 91 and 41, so this rectangle starts at (869, 499) and covers
    // the screen centre (960, 540).
    const QRect centred(1920 / 2 - 91, 1080 / 2 - 41, 183, 82);
    // Without a screen the result is the fixed point (100, 500), whatever the clock's rectangle
    // is.
    QTest::newRow("no primary screen") << false << centred << QPoint(100, 500);
    QTest::newRow("clock centred: one width right, one height down") << true << centred << QPoint(960 + 183, 540 + 82);
    QTest::newRow("clock elsewhere: the centre") << true << QRect(10, 10, 183, 82) << QPoint(960, 540);
    // A clock without a size still moves the point, by 1 each way, so the result differs from the
    // centre even then.
    QTest::newRow("zero-sized clock on the centre") << true << QRect(960, 540, 0, 0) << QPoint(961, 541);
}

void TestClockLayout::quitPoint() {
    QFETCH(bool, hasScreen);
    QFETCH(QRect, clock);
    QFETCH(QPoint, target);
    // The type is written out in the first branch because the conditional operator finds no common
    // type for a QRect and nullopt.
    const std::optional<QRect> screen = hasScreen ? std::optional<QRect>(QRect(0, 0, 1920, 1080)) : std::nullopt;
    QCOMPARE(quitClickPoint(screen, clock), target);
}

// No application object is created. The tests may therefore only use calls that work without one:
// sizes, colours and paths, but no fonts, windows or event loop.
QTEST_APPLESS_MAIN(TestClockLayout)
#include "test_clock_layout.moc"
