// The drawn looks of SkinButton, checked pixel by pixel on the image the
// button paints: style 9 (every button of the program) and style 4 (the
// withdrawal amounts) exactly, the other styles by their shape.

#include "ui/SkinButton.h"
#include "ui/SkinButtonLooks.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>

namespace {

// Base of most expected colours. Style 9 at rest works with face − 15, (221, 218, 201), called C
// in the stroke comments below.
const QColor kFace(236, 233, 216);
// Base of the style 4 hover and pressed colours, and of their frame.
const QColor kHighlight(49, 106, 197);

// Starts from the application palette and fixes just the roles whose exact values are checked;
// others, such as Light or Dark, stay as the system has them.
QPalette testPalette()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, kFace);
    palette.setColor(QPalette::Highlight, kHighlight);
    palette.setColor(QPalette::ButtonText, Qt::black);
    // Must come after the line above: setColor() without a group writes all groups and would turn
    // the disabled text black again.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    return palette;
}

// A button of the program's size with the test palette and no caption.
std::unique_ptr<SkinButton> makeButton(int style, QSize size = QSize(137, 33))
{
    auto button = std::make_unique<SkinButton>();
    button->setPalette(testPalette());
    button->setStyle(style);
    // An empty caption keeps text off the pixels that are compared.
    button->setCaption(QString());
    button->resize(size);
    return button;
}

// A forced state of 1 to 4 is drawn whatever the input says; 0 leaves the button to its own state.
// It is written on each call, so a state forced by an earlier call does not linger.
QImage render(SkinButton &button, int forcedState = 0)
{
    button.setForcedButtonState(forcedState);
    return button.renderImage();
}

QString rgbText(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The position must lie inside the image; alpha is ignored. A failed QVERIFY2 returns from this
// helper only: the test is marked as failed, but its caller runs on and may report further pixels.
void comparePixel(const QImage &image, int x, int y, QColor expected)
{
    const QRgb actual = image.pixel(x, y);
    QVERIFY2((actual & 0xffffff) == (expected.rgb() & 0xffffff),
             qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                            .arg(x).arg(y).arg(rgbText(actual), rgbText(expected.rgb()))));
}

// Draws nothing at all, like a system without visual themes.
class NoThemeStyle final : public QProxyStyle
{
public:
    // The proxy takes ownership of the Fusion style and passes everything but drawControl() on to
    // it.
    NoThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement, const QStyleOption *, QPainter *, const QWidget *) const override {}
};

} // namespace

// There is no shared fixture: each test builds its own buttons, mostly never shown, and reads the
// image that renderImage() returns.
class tst_SkinButtonLooks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colourArithmetic_data();
    void colourArithmetic();
    void linesLeaveOutTheirEndPoint();
    void style9AtRest();
    void style9StrokeExtents_data();
    void style9StrokeExtents();
    void style9States_data();
    void style9States();
    void style9DisabledThroughEnabled();
    void style9SmallestSize();
    void style9RegionShowsParent();
    void style4_data();
    void style4();
    void style4CustomColours();
    void captionColour_data();
    void captionColour();
    void toggleDrawnPressed();
    void regions_data();
    void regions();
    void classicEdges();
    void style8ReversesWhenPressed();
    void style6DrawsWithTheApplicationStyle();
    void style6FallsBackWithoutTheme();
    void iconPlacement_data();
    void iconPlacement();
    void iconShadowOnStyle4Hover();
    void otherStylesDiffer();
};

// op selects the function under test. k is unused for "average", b for the other two.
void tst_SkinButtonLooks::colourArithmetic_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<int>("k");
    QTest::addColumn<QColor>("expected");
    // 250 + 10 = 260 is cut to 255, while the other channels simply add 10.
    QTest::newRow("shade clamps up") << "shade" << QColor(250, 10, 128) << QColor() << 10 << QColor(255, 20, 138);
    // 5 − 32 and 30 − 32 fall below zero and stop at 0; 100 − 32 gives 68.
    QTest::newRow("shade clamps down") << "shade" << QColor(5, 100, 30) << QColor() << -32 << QColor(0, 68, 0);
    // Each channel v becomes k + ((255 − k) × v) div 255. For red: 223 × 236 = 52628, div 255 =
    // 206, + 32 = 238. The division drops the fraction: blue gives 188.89, which counts as 188 and
    // ends at 220.
    QTest::newRow("lighten 32 of face") << "lighten" << kFace << QColor() << 32 << QColor(238, 235, 220);
    QTest::newRow("lighten 176 of highlight") << "lighten" << kHighlight << QColor() << 176 << QColor(191, 208, 237);
    QTest::newRow("lighten 128 of highlight") << "lighten" << kHighlight << QColor() << 128 << QColor(152, 180, 226);
    // 200 + (55 × 255) div 255 = 255: white stays white for this k without any clamping.
    QTest::newRow("lighten keeps white") << "lighten" << QColor(255, 255, 255) << QColor() << 200 << QColor(255, 255, 255);
    // (3 + 4) / 2 = 3.5 → 4, (4 + 5) / 2 = 4.5 → 4, (1 + 2) / 2 = 1.5 → 2
    QTest::newRow("average ties to even") << "average" << QColor(3, 4, 1) << QColor(4, 5, 2) << 0 << QColor(4, 4, 2);
}

// Any op other than "shade" or "lighten" runs the average, so a misspelt name in the data would
// silently test that.
void tst_SkinButtonLooks::colourArithmetic()
{
    QFETCH(QString, op);
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(int, k);
    QFETCH(QColor, expected);
    QRgb result = 0;
    if (op == QLatin1String("shade"))
        result = SkinLooks::ShadeColor(a.rgb(), k);
    else if (op == QLatin1String("lighten"))
        result = SkinLooks::LightenColor(a.rgb(), k);
    else
        result = SkinLooks::AverageColor(a.rgb(), b.rgb());
    // Comparing as text shows all three channels when it fails, and leaves alpha out.
    QCOMPARE(rgbText(result), rgbText(expected.rgb()));
}

void tst_SkinButtonLooks::linesLeaveOutTheirEndPoint()
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    SkinLooks::Surface s(image);
    // Paints x = 1 to 4; the end point (5, 1) stays black.
    s.line(1, 1, 5, 1, qRgb(255, 0, 0));
    // Runs backwards along the diagonal: (7, 7), (6, 6) and (5, 5) are painted, (4, 4) is not.
    s.line(7, 7, 4, 4, qRgb(0, 255, 0));
    comparePixel(image, 1, 1, Qt::red);
    comparePixel(image, 4, 1, Qt::red);
    comparePixel(image, 5, 1, Qt::black);
    comparePixel(image, 7, 7, Qt::green);
    comparePixel(image, 5, 5, Qt::green);
    comparePixel(image, 4, 4, Qt::black);
    // A gradient of n steps paints n + 1 rows from the first to the second colour.
    s.verticalGradient(qRgb(0, 0, 0), qRgb(10, 20, 30), 2, 4, 0, 2);
    // The gradient covers columns 2 and 3 and rows 0 to 2; its right bound 4 is left out. Two
    // steps put row 1 halfway, at (5, 10, 15), over the red line drawn there earlier.
    comparePixel(image, 2, 0, QColor(0, 0, 0));
    comparePixel(image, 3, 1, QColor(5, 10, 15));
    comparePixel(image, 2, 2, QColor(10, 20, 30));
    comparePixel(image, 4, 2, Qt::black);
}

// All colours come from C: the top row is C + 48 clamped, (255, 255, 249), and the dot at (1, H −
// 3) is C − 112, (109, 106, 89).
void tst_SkinButtonLooks::style9AtRest()
{
    auto button = makeButton(9);
    const QImage image = render(*button);
    QCOMPARE(button->ButtonState(), 1);
    QCOMPARE(image.size(), QSize(137, 33));
    for (int x = 3; x <= 133; ++x)
        comparePixel(image, x, 0, QColor(255, 255, 249));
    comparePixel(image, 6, 3, QColor(255, 255, 255));
    comparePixel(image, 1, 30, QColor(109, 106, 89));
    // The working colour itself shows where no stroke lies.
    comparePixel(image, 2, 27, QColor(221, 218, 201));
    comparePixel(image, 70, 1, QColor(221, 218, 201));
    // The image is a full rectangle; the cut corners exist only in the mask, so they are checked
    // there. Row 0 of the mask includes column 3, where the top line starts.
    QVERIFY(!button->mask().contains(QPoint(0, 0)));
    QVERIFY(!button->mask().contains(QPoint(136, 0)));
    QVERIFY(button->mask().contains(QPoint(3, 0)));
    QVERIFY(button->mask().contains(QPoint(68, 16)));
}

// The rows sit at the ends of strokes and where two meet, since an extent that is off by one row
// shows there first. All are for 137 x 33 at rest.
void tst_SkinButtonLooks::style9StrokeExtents_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QColor>("expected");
    // Stroke 3: column 2, rows 4 to 14, C to C−37 in ten steps (row 3 untouched).
    QTest::newRow("col 2 row 3 is C") << 2 << 3 << QColor(221, 218, 201);
    QTest::newRow("stroke 3 first row") << 2 << 4 << QColor(221, 218, 201);
    // One step of ten: −37 / 10 = −3.7, so 221 becomes 217.3 and is rounded to 217.
    QTest::newRow("stroke 3 row 5") << 2 << 5 << QColor(217, 214, 197);
    // Halfway is −18.5 and hits a tie in every channel: 202.5 goes to 202, 199.5 to 200 and 182.5
    // to 182.
    QTest::newRow("stroke 3 row 9 (ties to even)") << 2 << 9 << QColor(202, 200, 182);
    QTest::newRow("stroke 3 row 13") << 2 << 13 << QColor(188, 185, 168);
    // Stroke 7: column 2, rows 14 to 26, C−37 to C−32 in twelve steps.
    QTest::newRow("stroke 7 first row") << 2 << 14 << QColor(184, 181, 164);
    QTest::newRow("stroke 7 row 16") << 2 << 16 << QColor(185, 182, 165);
    // Six of twelve steps add 2.5 to C − 37: 186.5 goes to 186, 183.5 to 184 and 166.5 to 166.
    QTest::newRow("stroke 7 row 20 (ties to even)") << 2 << 20 << QColor(186, 184, 166);
    QTest::newRow("stroke 7 last row") << 2 << 26 << QColor(189, 186, 169);
    QTest::newRow("col 2 row 27 is C") << 2 << 27 << QColor(221, 218, 201);
    // Stroke 15: column 136, rows 0 to 16, C+128 to C−48 in sixteen steps.
    QTest::newRow("stroke 15 first row") << 136 << 0 << QColor(255, 255, 255);
    QTest::newRow("stroke 15 row 1") << 136 << 1 << QColor(250, 250, 249);
    QTest::newRow("stroke 15 row 8") << 136 << 8 << QColor(214, 212, 204);
    QTest::newRow("stroke 15 row 15") << 136 << 15 << QColor(178, 175, 159);
    // Stroke 16: column 136, rows 16 to 28, C−64 to C−8 in twelve steps; it
    // paints row 16 over stroke 15's last colour.
    QTest::newRow("stroke 16 first row") << 136 << 16 << QColor(157, 154, 137);
    // One of twelve steps from C − 64 to C − 8 adds 56 / 12 = 4.67: 157 becomes 162.
    QTest::newRow("stroke 16 row 17") << 136 << 17 << QColor(162, 159, 142);
    QTest::newRow("stroke 16 last row") << 136 << 28 << QColor(213, 210, 193);
    QTest::newRow("col 136 row 29 is C") << 136 << 29 << QColor(221, 218, 201);
    // Bottom edge and the cut corner.
    QTest::newRow("stroke 33") << 70 << 32 << QColor(205, 202, 185);
    QTest::newRow("stroke 34") << 70 << 31 << QColor(93, 90, 73);
    QTest::newRow("stroke 37") << 134 << 30 << QColor(109, 106, 89);
    QTest::newRow("stroke 38") << 133 << 32 << QColor(200, 197, 180);
    QTest::newRow("stroke 38 middle") << 134 << 31 << QColor(200, 197, 180);
}

void tst_SkinButtonLooks::style9StrokeExtents()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QColor, expected);
    auto button = makeButton(9);
    comparePixel(render(*button), x, y, expected);
}

// The working colour is the face shifted by −15, +1, +24 and +15 for states 1 to 4. Pressed is
// clamped first: 236 + 24 becomes 255, and the corner dot is 255 − 112 = 143, not 260 − 112 = 148.
void tst_SkinButtonLooks::style9States_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("working");
    QTest::addColumn<QColor>("cornerDot");   // (1, H − 3) = C − 112
    QTest::newRow("normal") << 1 << QColor(221, 218, 201) << QColor(109, 106, 89);
    QTest::newRow("hover") << 2 << QColor(237, 234, 217) << QColor(125, 122, 105);
    QTest::newRow("pressed") << 3 << QColor(255, 255, 240) << QColor(143, 143, 128);
    QTest::newRow("disabled") << 4 << QColor(251, 248, 231) << QColor(139, 136, 119);
}

void tst_SkinButtonLooks::style9States()
{
    QFETCH(int, state);
    QFETCH(QColor, working);
    QFETCH(QColor, cornerDot);
    auto button = makeButton(9);
    const QImage image = render(*button, state);
    QCOMPARE(button->ButtonState(), state);
    comparePixel(image, 2, 27, working);
    comparePixel(image, 70, 1, working);
    comparePixel(image, 1, 30, cornerDot);
    // This highlight pixel is white in all four states, as it does not follow the working colour.
    comparePixel(image, 6, 3, QColor(255, 255, 255));
}

// Reaches the disabled look through setEnabled() rather than a forced state. After enabling, the
// state must be 1 before anything is painted.
void tst_SkinButtonLooks::style9DisabledThroughEnabled()
{
    auto button = makeButton(9);
    button->setEnabled(false);
    const QImage image = render(*button);
    QCOMPARE(button->ButtonState(), 4);
    comparePixel(image, 2, 27, QColor(251, 248, 231));
    button->setEnabled(true);
    QCOMPARE(button->ButtonState(), 1);
    comparePixel(render(*button), 2, 27, QColor(221, 218, 201));
}

// At this height the strokes are at their shortest, so mistakes in the divisions by H show here.
// 20 x 20 is the smallest size the button accepts.
void tst_SkinButtonLooks::style9SmallestSize()
{
    auto button = makeButton(9, QSize(20, 20));
    const QImage image = render(*button);
    QCOMPARE(image.size(), QSize(20, 20));
    // H / 2 − 7 = 3: stroke 3 spans rows 4 to 7 of column 2 in three steps.
    comparePixel(image, 2, 4, QColor(221, 218, 201));
    // 221 − 12.33 = 208.67, rounded to 209.
    comparePixel(image, 2, 5, QColor(209, 206, 189));   // −37 / 3 = −12.33
    // Stroke 7 starts at H / 2 − 2 = 8 with C − 37.
    comparePixel(image, 2, 8, QColor(184, 181, 164));
}

// Grabs the parent, not the button, because only then does the mask take effect: the cut corners
// must let the parent's green through.
void tst_SkinButtonLooks::style9RegionShowsParent()
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette background = parent.palette();
    background.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(background);
    parent.resize(200, 80);
    // Owned by the parent on the stack and destroyed with it.
    auto *button = new SkinButton(&parent);
    button->setPalette(testPalette());
    button->setCaption(QString());
    button->setGeometry(20, 10, 137, 33);
    parent.show();
    const QImage shot = parent.grab().toImage();
    comparePixel(shot, 20, 10, QColor(10, 200, 30));        // (0, 0) of the button
    comparePixel(shot, 20 + 136, 10, QColor(10, 200, 30));  // (W − 1, 0)
    comparePixel(shot, 20 + 3, 10, QColor(255, 255, 249));  // row 0 of the face
    comparePixel(shot, 20 + 6, 10 + 3, QColor(255, 255, 255));
}

// The fill is the face lightened by 32 at rest and when disabled, and the highlight lightened by
// 176 on hover and by 128 when pressed. Only hover and pressed have a frame, in the plain
// highlight colour.
void tst_SkinButtonLooks::style4_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("inside");
    QTest::addColumn<QColor>("edge");
    QTest::newRow("normal") << 1 << QColor(238, 235, 220) << QColor(238, 235, 220);
    QTest::newRow("hover") << 2 << QColor(191, 208, 237) << kHighlight;
    QTest::newRow("pressed") << 3 << QColor(152, 180, 226) << kHighlight;
    QTest::newRow("disabled") << 4 << QColor(238, 235, 220) << QColor(238, 235, 220);
}

void tst_SkinButtonLooks::style4()
{
    QFETCH(int, state);
    QFETCH(QColor, inside);
    QFETCH(QColor, edge);
    auto button = makeButton(4);
    const QImage image = render(*button, state);
    const int W = image.width(), H = image.height();
    // (1, 1) and (W − 2, H − 2) already show the fill, so the frame checked below is exactly one
    // pixel wide.
    for (const QPoint p : {QPoint(1, 1), QPoint(W / 2, H / 2), QPoint(W - 2, H - 2)})
        comparePixel(image, p.x(), p.y(), inside);
    for (const QPoint p : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1), QPoint(W / 2, 0),
                           QPoint(0, H / 2), QPoint(W - 1, H / 2), QPoint(W / 2, H - 1)})
        comparePixel(image, p.x(), p.y(), edge);
    // Style 4 is not clipped.
    QVERIFY(button->mask().contains(QPoint(0, 0)));
    QVERIFY(button->mask().contains(QPoint(W - 1, H - 1)));
}

void tst_SkinButtonLooks::style4CustomColours()
{
    auto button = makeButton(4);
    button->setUseCustomColors(true);
    button->setBackColor(QColor(100, 150, 200));
    button->setHighlightColor(QColor(200, 50, 0));
    // BackColor replaces the face: 32 + (223 × 100) div 255 = 32 + 87 = 119 for red.
    comparePixel(render(*button, 1), 5, 5, QColor(119, 163, 206));
    // The frame takes HighlightColor as it is, the fill its lightened form.
    const QImage hover = render(*button, 2);
    comparePixel(hover, 0, 0, QColor(200, 50, 0));
    // 176 + (79 × v) div 255 for 200, 50, 0.
    comparePixel(hover, 5, 5, QColor(237, 191, 176));
}

// With custom colours, hover and pressed use the highlight font colour; with system colours they
// stay black. Disabled is the palette's grey in both cases, so it overrides the custom font
// colours.
void tst_SkinButtonLooks::captionColour_data()
{
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("system normal") << false << 1 << QColor(Qt::black);
    QTest::newRow("system hover") << false << 2 << QColor(Qt::black);
    QTest::newRow("system disabled grey") << false << 4 << QColor(128, 128, 128);
    QTest::newRow("custom normal") << true << 1 << QColor(0, 0, 200);
    QTest::newRow("custom hover") << true << 2 << QColor(200, 0, 0);
    QTest::newRow("custom pressed") << true << 3 << QColor(200, 0, 0);
    QTest::newRow("custom disabled grey") << true << 4 << QColor(128, 128, 128);
}

void tst_SkinButtonLooks::captionColour()
{
    QFETCH(bool, custom);
    QFETCH(int, state);
    QFETCH(QColor, expected);
    auto button = makeButton(4, QSize(120, 60));
    // The four colours are set in every row, also when custom is false; the system rows thereby
    // show that they are ignored until the switch is on.
    button->setUseCustomColors(custom);
    button->setBackColor(kFace);
    button->setHighlightColor(kHighlight);
    button->setFontColor(QColor(0, 0, 200));
    button->setFontHighlightColor(QColor(200, 0, 0));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    button->setFont(font);
    button->setCaption(QStringLiteral("\u2588"));   // a full block: solid caption colour at its middle
    // (60, 30) is the middle of the 120 x 60 button, inside the solid block, away from its
    // smoothed edges.
    comparePixel(render(*button, state), 60, 30, expected);
}

// The pressed look comes from Value() alone, with no input and no forced state. Clearing it in
// code does not bring the rest look back, whereas a click in the input tests does.
void tst_SkinButtonLooks::toggleDrawnPressed()
{
    auto button = makeButton(9);
    button->setButtonType(1);
    button->setValue(true);
    const QImage image = render(*button);
    QCOMPARE(button->ButtonState(), 3);
    comparePixel(image, 2, 27, QColor(255, 255, 240));
    button->setValue(false);
    comparePixel(render(*button), 2, 27, QColor(255, 255, 240));   // the state stays until input moves it
}

void tst_SkinButtonLooks::regions_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    const QSize s(100, 40);
    // These styles fill their whole rectangle, so both opposite corners belong to the region.
    for (int style : {0, 1, 2, 3, 4, 6}) {
        QTest::addRow("style %d corner", style) << style << QPoint(0, 0) << true;
        QTest::addRow("style %d far corner", style) << style << QPoint(s.width() - 1, s.height() - 1) << true;
    }
    // Column 2 is already inside the top edge here; styles 8 and 9 below are checked at column 3.
    for (int style : {5, 7}) {
        QTest::addRow("style %d corner", style) << style << QPoint(0, 0) << false;
        QTest::addRow("style %d top edge", style) << style << QPoint(2, 0) << true;
        QTest::addRow("style %d bottom right", style) << style << QPoint(s.width() - 1, s.height() - 1) << false;
    }
    for (int style : {8, 9}) {
        QTest::addRow("style %d corner", style) << style << QPoint(0, 0) << false;
        QTest::addRow("style %d top edge", style) << style << QPoint(3, 0) << true;
        QTest::addRow("style %d bottom left", style) << style << QPoint(1, s.height() - 1) << false;
    }
    // Style 10 is cut deeper than the others: (1, 1) and even (3, 0) lie outside, while the middle
    // of each tested edge reaches the border.
    QTest::newRow("style 10 corner") << 10 << QPoint(1, 1) << false;
    QTest::newRow("style 10 rounded top") << 10 << QPoint(3, 0) << false;
    QTest::newRow("style 10 top middle") << 10 << QPoint(50, 0) << true;
    QTest::newRow("style 10 left middle") << 10 << QPoint(0, 20) << true;
    QTest::newRow("style 10 bottom right") << 10 << QPoint(98, 38) << false;
}

void tst_SkinButtonLooks::regions()
{
    QFETCH(int, style);
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    auto button = makeButton(style, QSize(100, 40));
    // The mask is read after a paint. The line after the next asks WindowRegion() the same
    // question, so the widget and the plain function must agree.
    render(*button);
    QCOMPARE(button->mask().contains(point), inside);
    QCOMPARE(SkinLooks::WindowRegion(style, QSize(100, 40)).contains(point), inside);
}

void tst_SkinButtonLooks::classicEdges()
{
    auto button = makeButton(0, QSize(60, 30));
    // The edge colours are read from the palette, since testPalette() leaves them to the system;
    // fixed numbers would fail on another desktop.
    const QPalette p = testPalette();
    // At rest the edge is two pixels deep, light at the top left and dark at the bottom right.
    // Pressed turns the light round, with Dark first and Light last.
    const QImage rest = render(*button, 1);
    comparePixel(rest, 0, 0, p.color(QPalette::Midlight));
    comparePixel(rest, 1, 1, p.color(QPalette::Light));
    comparePixel(rest, 59, 29, p.color(QPalette::Shadow));
    comparePixel(rest, 58, 28, p.color(QPalette::Dark));
    comparePixel(rest, 30, 15, kFace);
    const QImage pressed = render(*button, 3);
    comparePixel(pressed, 0, 0, p.color(QPalette::Dark));
    comparePixel(pressed, 59, 29, p.color(QPalette::Light));
    // Style 2 is flat at rest and raised by one pixel on hover.
    auto flat = makeButton(2, QSize(60, 30));
    comparePixel(render(*flat, 1), 0, 0, kFace);
    comparePixel(render(*flat, 2), 0, 0, p.color(QPalette::Light));
    comparePixel(render(*flat, 2), 59, 29, p.color(QPalette::Dark));
}

void tst_SkinButtonLooks::style8ReversesWhenPressed()
{
    // 31 rows make 30 steps from +15 to −15, exactly one per row: row 1 is 15 − 1 = 14 and row 29
    // is 15 − 29 = −14, with no rounding involved.
    auto button = makeButton(8, QSize(60, 31));
    const QImage rest = render(*button, 1);
    const QImage pressed = render(*button, 3);
    // base + 15 at the top, base − 15 at the bottom; the other way round pressed.
    comparePixel(rest, 30, 1, QColor(SkinLooks::ShadeColor(kFace.rgb(), 14)));
    comparePixel(rest, 30, 29, QColor(SkinLooks::ShadeColor(kFace.rgb(), -14)));
    comparePixel(pressed, 30, 1, QColor(SkinLooks::ShadeColor(kFace.rgb(), -14)));
    comparePixel(pressed, 30, 29, QColor(SkinLooks::ShadeColor(kFace.rgb(), 14)));
}

// What the application style paints varies, so the test asks only for some pixel that is not the
// bare face, and for Style() still being 6, which means the fallback was not taken.
void tst_SkinButtonLooks::style6DrawsWithTheApplicationStyle()
{
    auto button = makeButton(6, QSize(80, 30));
    button->setNonThemeStyle(9);
    const QImage image = render(*button);
    QCOMPARE(button->Style(), 6);
    // Something other than the bare face was drawn.
    bool drawn = false;
    // The inner break leaves one row only; the test of drawn in this condition ends the whole
    // scan.
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != (kFace.rgb() & 0xffffff)) {
                drawn = true;
                break;
            }
        }
    }
    QVERIFY(drawn);
}

void tst_SkinButtonLooks::style6FallsBackWithoutTheme()
{
    auto button = makeButton(6);
    // Lives on the stack and is destroyed before the button, which was created earlier. setStyle()
    // takes no ownership, so the button has to let go of it at the end.
    NoThemeStyle noTheme;
    // The cast is needed because SkinButton's own setStyle(int) hides the QWidget function that
    // takes a QStyle.
    static_cast<QWidget *>(button.get())->setStyle(&noTheme);
    button->setPalette(testPalette());
    button->setNonThemeStyle(9);
    const QImage first = render(*button);
    // The first paint finds that nothing was drawn and switches Style() for good from 6 to the
    // NonThemeStyle value.
    QCOMPARE(button->Style(), 9);
    // This paint shows the face only; the next one the fallback style.
    comparePixel(first, 6, 3, kFace);
    comparePixel(render(*button), 6, 3, QColor(255, 255, 255));
    static_cast<QWidget *>(button.get())->setStyle(nullptr);
}

// The margin from the edge depends on the style: 7 for style 9, 4 for style 0 and 5 for style 5.
// The other axis stays centred.
void tst_SkinButtonLooks::iconPlacement_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("state");
    QTest::addColumn<QPoint>("topLeft");
    // 137 × 33, icon 16: (W − S) / 2 = 60.5 → 60, (H − S) / 2 = 8.5 → 8.
    QTest::newRow("centre") << 9 << 0 << 1 << QPoint(60, 8);
    QTest::newRow("left, style 9 margin 7") << 9 << 1 << 1 << QPoint(7, 8);
    QTest::newRow("right, style 9") << 9 << 2 << 1 << QPoint(137 - 16 - 7, 8);
    QTest::newRow("top, style 0 margin 4") << 0 << 3 << 1 << QPoint(60, 4);
    QTest::newRow("bottom, style 5 margin 5") << 5 << 4 << 1 << QPoint(60, 33 - 16 - 5);
    // An align value outside 0 to 4 puts the icon at the origin.
    QTest::newRow("unknown align") << 9 << 7 << 1 << QPoint(0, 0);
    QTest::newRow("pressed moves one down and right") << 9 << 1 << 3 << QPoint(8, 9);
}

void tst_SkinButtonLooks::iconPlacement()
{
    QFETCH(int, style);
    QFETCH(int, align);
    QFETCH(int, state);
    QFETCH(QPoint, topLeft);
    auto button = makeButton(style);
    // 16 x 16 matches the default IconSize, so the icon is drawn unscaled and keeps hard edges.
    QPixmap red(16, 16);
    red.fill(QColor(255, 0, 0));
    button->setIcon(QIcon(red));
    button->setIconAlign(align);
    const QImage image = render(*button, state);
    // The first and last pixels fix the position; the neighbours to the left and right must not be
    // red, which fixes the width at 16. At column 0 there is no left neighbour to read.
    comparePixel(image, topLeft.x(), topLeft.y(), QColor(255, 0, 0));
    comparePixel(image, topLeft.x() + 15, topLeft.y() + 15, QColor(255, 0, 0));
    if (topLeft.x() > 0)
        QVERIFY((image.pixel(topLeft.x() - 1, topLeft.y() + 8) & 0xffffff) != 0xff0000);
    QVERIFY((image.pixel(topLeft.x() + 16, topLeft.y() + 8) & 0xffffff) != 0xff0000);
}

// On hover the icon is drawn two pixels up and left, at (58, 6) to (73, 21). Columns 74 and 75 and
// rows 22 and 23 are then shadow alone, and (76, 24) is the plain hover fill again.
void tst_SkinButtonLooks::iconShadowOnStyle4Hover()
{
    auto button = makeButton(4);
    QPixmap red(16, 16);
    red.fill(QColor(255, 0, 0));
    button->setIcon(QIcon(red));
    button->setIconAlign(0);
    const QImage image = render(*button, 2);
    // The shadow stays at (60, 8) … (75, 23); the icon moves to (58, 6).
    comparePixel(image, 58, 6, QColor(255, 0, 0));
    comparePixel(image, 73, 21, QColor(255, 0, 0));
    comparePixel(image, 75, 23, QColor(128, 128, 128));
    comparePixel(image, 74, 10, QColor(128, 128, 128));
    comparePixel(image, 76, 24, QColor(191, 208, 237));
}

void tst_SkinButtonLooks::otherStylesDiffer()
{
    // Each style has a look of its own at rest, and pressing changes it.
    QList<QImage> atRest;
    for (int style = 0; style <= 10; ++style) {
        // Style 6 is left out because its look comes from the application style and may match
        // another one.
        if (style == 6)
            continue;
        auto button = makeButton(style, QSize(80, 30));
        const QImage rest = render(*button, 1);
        // QImage compares pixel by pixel, so one differing pixel is enough for both checks.
        QVERIFY2(rest != render(*button, 3), qPrintable(QStringLiteral("style %1 does not press").arg(style)));
        for (const QImage &other : std::as_const(atRest))
            QVERIFY2(rest != other, qPrintable(QStringLiteral("style %1 looks like another style").arg(style)));
        // Added after the comparison, so an image never meets itself while each pair of styles is
        // compared once.
        atRest.append(rest);
    }
}

QTEST_MAIN(tst_SkinButtonLooks)
#include "tst_skinbutton_looks.moc"
