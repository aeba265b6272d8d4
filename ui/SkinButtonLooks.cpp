/*
 * Paints the button background for one combination of style, state, colours and focus, and
 * supplies the matching window outline and icon margin. DrawBackground picks a style function,
 * which works out its colours from the button state (1 rest, 2 hover, 3 pressed, 4 disabled) and
 * draws through Surface. Surface's lines, fills and gradients all end in setPixel, which clips to
 * the image, so the looks need no size checks of their own. Nothing is kept between calls, so the
 * same input on the same image gives the same pixels. Within a look the order of the steps
 * matters, because later strokes overwrite earlier ones.
 */
#include "ui/SkinButtonLooks.h"

#include "ui/Twips.h"

#include <QPolygon>

#include <algorithm>
#include <cstdlib>

namespace SkinLooks {

namespace {

int clampChannel(int v)
{
    return std::clamp(v, 0, 255);
}

// a + (b − a) × i / n, rounded to nearest with ties to even. The quotient of
// two small integers is exact whenever it is a half, so the tie test is exact.
int interpolate(int a, int b, int i, int n)
{
    // A gradient of a single row or column has n = 0; it takes the start colour and the division
    // by zero is avoided.
    if (n == 0)
        return a;
    // Going from 0 to 5 in two steps, the middle is 2.5 and becomes 2; from 0 to 255 it is 127.5
    // and becomes 128.
    return RoundHalfEven(double(a) + double((b - a) * i) / double(n));
}

QRgb mix(QRgb a, QRgb b, int i, int n)
{
    return qRgb(interpolate(qRed(a), qRed(b), i, n), interpolate(qGreen(a), qGreen(b), i, n),
                interpolate(qBlue(a), qBlue(b), i, n));
}

// Windows edges (DrawEdge): top and left first, then bottom and right over the
// corners.
void edge(Surface &s, int x1, int y1, int x2, int y2, QRgb topLeft, QRgb bottomRight)
{
    // The corners are inclusive here while line() stops before its end point, hence the + 1.
    // Drawing bottom and right last gives the top-right and bottom-left pixels the bottomRight
    // colour.
    s.line(x1, y1, x2 + 1, y1, topLeft);
    s.line(x1, y1, x1, y2 + 1, topLeft);
    s.line(x1, y2, x2 + 1, y2, bottomRight);
    s.line(x2, y1, x2, y2 + 1, bottomRight);
}

void raisedDouble(Surface &s, const SystemColours &sys)
{
    const int r = s.width() - 1, b = s.height() - 1;
    edge(s, 0, 0, r, b, sys.midlight, sys.darkShadow);
    // The second edge sits one pixel inside the first, so the frame is two pixels thick on each
    // side.
    edge(s, 1, 1, r - 1, b - 1, sys.light, sys.shadow);
}

void sunkenDouble(Surface &s, const SystemColours &sys)
{
    const int r = s.width() - 1, b = s.height() - 1;
    edge(s, 0, 0, r, b, sys.shadow, sys.light);
    edge(s, 1, 1, r - 1, b - 1, sys.darkShadow, sys.midlight);
}

void raisedThin(Surface &s, const SystemColours &sys)
{
    edge(s, 0, 0, s.width() - 1, s.height() - 1, sys.light, sys.shadow);
}

void sunkenThin(Surface &s, const SystemColours &sys)
{
    edge(s, 0, 0, s.width() - 1, s.height() - 1, sys.shadow, sys.light);
}

// Background of styles 0 to 2: the base colour at rest, the highlight colour
// otherwise (custom colours), else the button face.
QRgb classicBase(const LookInput &in, bool backWhenDisabled)
{
    if (!in.useCustomColors)
        return in.system.face;
    // Style 0 passes false, so with custom colours its disabled state takes the highlight colour
    // as hover and pressed do; styles 1 and 2 pass true and keep the back colour.
    if (in.state == 1 || (backWhenDisabled && in.state == 4))
        return in.backColor;
    return in.highlightColor;
}

void style0(Surface &s, const LookInput &in)
{
    s.fill(0, 0, s.width() - 1, s.height() - 1, classicBase(in, false));
    if (in.state == 3)
        sunkenDouble(s, in.system);
    else
        raisedDouble(s, in.system);
}

void style1(Surface &s, const LookInput &in)
{
    s.fill(0, 0, s.width() - 1, s.height() - 1, classicBase(in, true));
    // The disabled state matches neither branch and stays flat, without an edge.
    if (in.state == 3)
        sunkenThin(s, in.system);
    else if (in.state != 4)
        raisedThin(s, in.system);
}

void style2(Surface &s, const LookInput &in)
{
    s.fill(0, 0, s.width() - 1, s.height() - 1, classicBase(in, true));
    // Only hover and pressed get an edge; at rest and disabled the button is a plain filled area.
    if (in.state == 2)
        raisedThin(s, in.system);
    else if (in.state == 3)
        sunkenThin(s, in.system);
}

void style3(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    const SystemColours &sys = in.system;
    QRgb area;
    if (in.useCustomColors) {
        area = in.state == 2 ? AverageColor(in.highlightColor, in.backColor)
             : in.state == 3 ? in.highlightColor
                             : in.backColor;
    } else {
        area = in.state == 2 ? AverageColor(sys.shadow, sys.face) : in.state == 3 ? sys.shadow : sys.face;
    }
    // The caption area (4, 4, W − 4, H − 4).
    s.fill(4, 4, W - 5, H - 5, area);
    // Two outlines offset by one pixel form an etched frame. They cross at (W − 2, 1) and (1, H −
    // 2), where the shadow colour wins because it is drawn second. The pixels between frame and
    // caption area are not painted, so they keep what the image held before.
    s.outline(1, 1, W - 1, H - 1, sys.window);
    s.outline(0, 0, W - 2, H - 2, sys.shadow);
}

void style4(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    const QRgb face = in.useCustomColors ? in.backColor : in.system.face;
    const QRgb highlight = in.useCustomColors ? in.highlightColor : in.system.highlight;
    if (in.state == 2 || in.state == 3) {
        // Hover is paler than pressed: a highlight channel of 0 becomes 176 on hover and 128 when
        // pressed, while 255 stays 255 in both. The fill may stop at W − 2 and H − 2 because the
        // outline covers the last column and row.
        s.fill(0, 0, W - 2, H - 2, LightenColor(highlight, in.state == 2 ? 176 : 128));
        s.outline(0, 0, W - 1, H - 1, highlight);
    } else {
        s.fill(0, 0, W - 1, H - 1, LightenColor(face, 32));
    }
}

// A rounded push button drawn pixel by pixel, with a rim for hover and focus.
void style5(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    QRgb border, top, bottom, hoverOuter, hoverInner, focusOuter, focusInner;
    if (in.useCustomColors) {
        const QRgb b = in.backColor;
        border = ShadeColor(b, -96);
        top = ShadeColor(b, 28);
        bottom = ShadeColor(b, -12);
        hoverOuter = LightenColor(in.highlightColor, 96);
        hoverInner = in.highlightColor;
        focusOuter = LightenColor(in.highlightColor, 160);
        focusInner = ShadeColor(in.highlightColor, 24);
    } else {
        border = qRgb(0, 60, 116);
        top = qRgb(255, 255, 255);
        bottom = qRgb(236, 235, 230);
        hoverOuter = qRgb(255, 240, 207);
        hoverInner = qRgb(248, 179, 48);
        focusOuter = qRgb(206, 231, 255);
        focusInner = qRgb(105, 130, 238);
    }
    // Equal top and bottom colours make the disabled gradient a flat fill.
    if (in.state == 4) {
        border = in.useCustomColors ? ShadeColor(in.backColor, -48) : qRgb(201, 199, 186);
        top = bottom = in.useCustomColors ? ShadeColor(in.backColor, 8) : qRgb(245, 244, 234);
    } else if (in.state == 3) {
        // Pressing turns the gradient upside down and then darkens its new top. With the fixed
        // colours the top goes from 255, 255, 255 to 222, 221, 216 and the bottom becomes white.
        std::swap(top, bottom);
        top = ShadeColor(top, -14);
    }
    // Covers rows 1 to H − 2 and columns 1 to W − 2, leaving the outermost ring to the border
    // lines.
    s.verticalGradient(top, bottom, 1, W - 1, 1, H - 3);
    // Border with cut corners, the corner pixels blended.
    s.line(2, 0, W - 2, 0, border);
    s.line(2, H - 1, W - 2, H - 1, border);
    s.line(0, 2, 0, H - 2, border);
    s.line(W - 1, 2, W - 1, H - 2, border);
    // Taken after the state changes above, so the blend follows the pressed or disabled top
    // colour. The lower corners use the same blend.
    const QRgb corner = AverageColor(border, top);
    s.setPixel(1, 1, corner);
    s.setPixel(W - 2, 1, corner);
    s.setPixel(1, H - 2, corner);
    s.setPixel(W - 2, H - 2, corner);

    // ShowFocus counts only with custom colours; with the fixed colours, focus alone is enough.
    const bool focusCue = in.hasFocus && (!in.useCustomColors || in.showFocus);
    QRgb outer = 0, inner = 0;
    bool rim = false;
    // Hover takes precedence over focus, and pressed and disabled buttons get no rim.
    if (in.state == 2) {
        outer = hoverOuter, inner = hoverInner, rim = true;
    } else if (in.state == 1 && focusCue) {
        outer = focusOuter, inner = focusInner, rim = true;
    }
    if (rim) {
        // The outer colour runs along the top and left, the inner along the right and bottom. The
        // last two lines make the rim two pixels thick at top and bottom, while the sides stay one
        // pixel wide.
        s.line(2, 1, W - 2, 1, outer);
        s.line(1, 2, 1, H - 2, outer);
        s.line(W - 2, 2, W - 2, H - 2, inner);
        s.line(2, H - 2, W - 2, H - 2, inner);
        s.line(2, 2, W - 3, 2, outer);
        s.line(2, H - 3, W - 3, H - 3, inner);
    }
}

void style7(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    const QRgb base = in.useCustomColors ? in.backColor : in.system.face;
    const QRgb highlight = in.useCustomColors ? in.highlightColor : in.system.highlight;
    // These are the rest colours; the switch replaces them for states 2 to 4. Pressed reverses the
    // direction of the gradient, dark at the top and lighter below.
    QRgb top = ShadeColor(base, 20), bottom = ShadeColor(base, -20), border = ShadeColor(base, -72);
    switch (in.state) {
    case 2:
        top = ShadeColor(base, 36), bottom = ShadeColor(base, -4);
        break;
    case 3:
        top = ShadeColor(base, -28), bottom = ShadeColor(base, 4);
        break;
    case 4:
        top = bottom = ShadeColor(base, 10), border = ShadeColor(base, -36);
        break;
    default:
        break;
    }
    s.verticalGradient(top, bottom, 1, W - 1, 1, H - 3);
    s.line(1, 0, W - 1, 0, border);
    // The bottom line is one pixel shorter at each end than the top line, matching the larger
    // lower corner cuts in WindowRegion for this style.
    s.line(2, H - 1, W - 2, H - 1, border);
    s.line(0, 1, 0, H - 2, border);
    s.line(W - 1, 1, W - 1, H - 2, border);
    if (in.state == 2)
        s.outline(1, 1, W - 2, H - 2, highlight);
}

void style8(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    QRgb base = in.system.face;
    if (in.useCustomColors)
        base = (in.state == 2 || in.state == 3) ? in.highlightColor : in.backColor;
    QRgb top = ShadeColor(base, 15), bottom = ShadeColor(base, -15);
    if (in.state == 3)
        std::swap(top, bottom);
    s.verticalGradient(top, bottom, 0, W, 0, H - 1);
    // Pressing exchanges the two edge colours as well as the gradient, so the button looks sunken.
    // The dark lines come last and own the top-right and bottom-left corners.
    const QRgb light = in.state == 3 ? in.system.shadow : in.system.light;
    const QRgb dark = in.state == 3 ? in.system.light : in.system.shadow;
    s.line(0, 0, W, 0, light);
    s.line(0, 0, 0, H, light);
    s.line(0, H - 1, W, H - 1, dark);
    s.line(W - 1, 0, W - 1, H, dark);
}

void style9(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    // The state enters this look only through C; every shade below is an offset from it.
    const QRgb C = Style9WorkingColour(in);
    auto c = [C](int k) { return ShadeColor(C, k); };
    // H / 2 + k, rounded half to even as one expression.
    auto h = [H](int k) { return RoundHalfEven(H / 2.0 + k); };
    // Inclusive column ranges: the gradient primitive stops before x2.
    auto vg = [&s](QRgb a, QRgb b, int firstColumn, int lastColumn, int y0, int n) {
        // The last argument is the distance from first to last row, so n + 1 rows are painted. A
        // negative n, such as h(−7) on a very low button, paints nothing.
        s.verticalGradient(a, b, firstColumn, lastColumn + 1, y0, n);
    };
    auto row = [&s](QRgb colour, int y, int firstColumn, int lastColumn) {
        s.line(firstColumn, y, lastColumn + 1, y, colour);
    };

    // The steps overlap and must keep their order: the fill and the body gradient come first, then
    // the side columns, then the edge rows and single pixels. Upper and lower side pieces are
    // fitted through h(): for H = 20, step 3 paints rows 4 to 7 of column 2 and step 7 continues
    // with rows 8 to 13.
    s.fill(0, 0, W - 1, H - 1, C);
    vg(c(32), c(-32), 5, W - 6, 2, H - 6);                      // 1
    vg(c(128), c(-128), 0, 0, 0, H - 4);                         // 2
    vg(C, c(-37), 2, 2, 4, h(-7));                               // 3
    vg(C, c(-53), 3, 3, 3, h(-7));                               // 4
    vg(C, c(-37), 4, 4, 2, h(-7));                               // 5
    vg(c(37), c(5), 5, 5, 2, h(-4));                             // 6
    vg(c(-37), c(-32), 2, 2, h(-2), h(-5));                      // 7
    vg(c(-53), c(-32), 3, 3, h(-3), h(-3));                      // 8
    vg(c(-37), c(-32), 4, 4, h(-4), h(-1));                      // 9
    vg(c(5), c(-5), 5, 5, h(-4), h(-3));                         // 10
    // Three rows that get shorter and start further left going up, which rounds the shading of the
    // lower left corner. Step 25 shades the lower right.
    s.horizontalGradient(c(-53), c(-32), 5, 12, H - 5);          // 11
    s.horizontalGradient(c(-56), c(-32), 4, 7, H - 6);           // 12
    s.horizontalGradient(c(-37), c(-32), 3, 5, H - 7);           // 13
    vg(c(128), c(-128), W - 2, W - 2, 0, H - 4);                 // 14
    vg(c(128), c(-48), W - 1, W - 1, 0, h(0));                   // 15
    vg(c(-64), c(-8), W - 1, W - 1, h(0), h(-4));                // 16
    vg(C, c(-37), W - 4, W - 4, 4, h(-5));                       // 17
    vg(C, c(-48), W - 5, W - 5, 3, h(-4));                       // 18
    vg(C, c(-37), W - 6, W - 6, 2, h(-3));                       // 19
    vg(c(37), c(5), W - 7, W - 7, 2, h(-4));                     // 20
    vg(c(-37), c(-21), W - 4, W - 4, h(0), h(-5));               // 21
    vg(c(-48), c(-37), W - 5, W - 5, h(0), h(-5));               // 22
    vg(c(-37), c(-53), W - 6, W - 6, h(0), h(-4));               // 23
    vg(c(-5), c(-37), W - 7, W - 7, h(0), h(-4));                // 24
    s.horizontalGradient(c(-32), c(-53), W - 15, W - 7, H - 4);  // 25
    row(c(48), 0, 3, W - 4);                                     // 26
    row(c(48), 1, 1, W - 2);                                     // 27
    row(C, 1, 5, W - 6);                                         // 28
    // Each row is one pixel shorter at both ends than the one above, giving a tapering shade in
    // the upper right corner.
    s.horizontalGradient(c(32), C, W - 11, W - 4, 2);            // 29
    s.horizontalGradient(c(32), C, W - 10, W - 5, 3);            // 30
    s.horizontalGradient(c(32), C, W - 9, W - 6, 4);             // 31
    s.setPixel(6, 3, c(128));                                    // 32
    row(c(-16), H - 1, 3, W - 4);                                // 33
    row(c(-128), H - 2, 2, W - 4);                               // 34
    row(C, H - 3, 7, W - 8);                                     // 35
    s.setPixel(1, H - 3, c(-112));                               // 36
    s.setPixel(W - 3, H - 3, c(-112));                           // 37
    // A diagonal of three pixels, (W − 4, H − 1), (W − 3, H − 2) and (W − 2, H − 3), as the end
    // point is not drawn. It overwrites the last pixel of step 33.
    s.line(W - 4, H - 1, W - 1, H - 4, c(-21));                  // 38
}

QRegion roundedRegion(QSize size)
{
    // CreateRoundRectRgn(0, 0, W + 1, H + 1, 18, 18), within the surface.
    const int w = size.width() + 1, h = size.height() + 1, e = 18;
    // Two crossing bars and four circles of diameter 18 make up the shape. For 100 × 30, w is 101
    // and h is 31, so the bars are 83 wide at full height and 13 high at full width. The max keeps
    // the bars from getting a negative size on small buttons.
    QRegion region(QRect(e / 2, 0, std::max(0, w - e), h));
    region += QRegion(QRect(0, e / 2, w, std::max(0, h - e)));
    region += QRegion(QRect(0, 0, e, e), QRegion::Ellipse);
    region += QRegion(QRect(w - e, 0, e, e), QRegion::Ellipse);
    region += QRegion(QRect(0, h - e, e, e), QRegion::Ellipse);
    region += QRegion(QRect(w - e, h - e, e, e), QRegion::Ellipse);
    // The shape was built one pixel larger in both directions; this trims it to the surface.
    return region & QRegion(QRect(QPoint(0, 0), size));
}

// Style 10: one fixed artwork in three variants, with a one-pixel border that
// follows the rounded region.
void style10(Surface &s, const LookInput &in)
{
    const int W = s.width(), H = s.height();
    const bool pressed = in.state == 3;
    // Focus at rest looks the same as hover. A disabled button gets the plain variant, since
    // neither flag is set for it.
    const bool lit = !pressed && (in.state == 2 || (in.state == 1 && in.hasFocus));
    QRgb border = qRgb(112, 112, 112), top = qRgb(252, 252, 252), bottom = qRgb(218, 218, 218),
         gloss = qRgb(255, 255, 255);
    if (lit)
        border = qRgb(60, 127, 177), top = qRgb(236, 247, 253), bottom = qRgb(186, 226, 250),
        gloss = qRgb(247, 252, 255);
    if (pressed)
        border = qRgb(44, 98, 139), top = qRgb(196, 229, 246), bottom = qRgb(150, 206, 237),
        gloss = qRgb(214, 238, 250);
    const int half = RoundHalfEven(H / 2.0);
    s.verticalGradient(gloss, top, 0, W, 0, half);
    // Both gradients paint row half and the second one wins. For H = 30 they cover rows 0 to 15
    // and 15 to 29, with a visible break in the middle that makes the gloss.
    s.verticalGradient(ShadeColor(bottom, 10), bottom, 0, W, half, H - 1 - half);
    const QRegion region = roundedRegion(QSize(W, H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (!region.contains(QPoint(x, y)))
                continue;
            // A pixel belongs to the border when one of its four direct neighbours lies outside
            // the region. Diagonal neighbours are not tested, which keeps the curve thin.
            const bool rim = x == 0 || y == 0 || x == W - 1 || y == H - 1 || !region.contains(QPoint(x - 1, y))
                          || !region.contains(QPoint(x + 1, y)) || !region.contains(QPoint(x, y - 1))
                          || !region.contains(QPoint(x, y + 1));
            if (rim)
                s.setPixel(x, y, border);
        }
    }
}

} // namespace

QRgb ShadeColor(QRgb colour, int k)
{
    // Each channel is limited separately, so a strong shift can change the hue: 250, 100, 10
    // shifted by 20 gives 255, 120, 30.
    return qRgb(clampChannel(qRed(colour) + k), clampChannel(qGreen(colour) + k), clampChannel(qBlue(colour) + k));
}

QRgb LightenColor(QRgb colour, int k)
{
    // Maps 0..255 onto k..255, for k from 0 to 255: black becomes k, white stays white, and 100
    // with k = 128 gives 128 + 49 = 177. The integer division drops the fraction.
    auto lighten = [k](int v) { return std::min(255, k + ((255 - k) * v) / 255); };
    return qRgb(lighten(qRed(colour)), lighten(qGreen(colour)), lighten(qBlue(colour)));
}

QRgb AverageColor(QRgb a, QRgb b)
{
    auto mean = [](int x, int y) { return RoundHalfEven((x + y) / 2.0); };
    return qRgb(mean(qRed(a), qRed(b)), mean(qGreen(a), qGreen(b)), mean(qBlue(a), qBlue(b)));
}

Surface::Surface(QImage &image) : m_image(image) {}

QRgb Surface::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return 0;
    return m_image.pixel(x, y);
}

void Surface::setPixel(int x, int y, QRgb colour)
{
    // The looks rely on this clipping: on small buttons coordinates such as W − 15 become
    // negative.
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return;
    // Rebuilding the colour from its channels makes it opaque whatever alpha came in.
    m_image.setPixel(x, y, qRgb(qRed(colour), qGreen(colour), qBlue(colour)));
}

void Surface::line(int x1, int y1, int x2, int y2, QRgb colour)
{
    // Bresenham, stopping before the end point.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    // The direction follows the end points, so a reversed range is drawn backwards rather than
    // skipped; equal points draw nothing.
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    while (x != x2 || y != y2) {
        setPixel(x, y, colour);
        // Both tests use the same doubled error, taken before either changes it. When both hold, x
        // and y move together in a diagonal step.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Surface::fill(int x1, int y1, int x2, int y2, QRgb colour)
{
    // Both corners are included, unlike the end point of line(), and a reversed range paints
    // nothing.
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x)
            setPixel(x, y, colour);
    }
}

void Surface::outline(int x1, int y1, int x2, int y2, QRgb colour)
{
    line(x1, y1, x2 + 1, y1, colour);
    line(x1, y2, x2 + 1, y2, colour);
    line(x1, y1, x1, y2 + 1, colour);
    line(x2, y1, x2, y2 + 1, colour);
}

void Surface::verticalGradient(QRgb a, QRgb b, int x1, int x2, int y0, int n)
{
    // Columns x1 to x2 − 1 and n + 1 rows, so both end colours appear exactly: 0 to 100 with n = 4
    // gives 0, 25, 50, 75, 100.
    for (int i = 0; i <= n; ++i)
        line(x1, y0 + i, x2, y0 + i, mix(a, b, i, n));
}

void Surface::horizontalGradient(QRgb a, QRgb b, int first, int last, int y)
{
    // Here last is included, while verticalGradient stops before x2.
    const int n = last - first;
    for (int i = 0; i <= n; ++i)
        setPixel(first + i, y, mix(a, b, i, n));
}

SystemColours SystemColoursFrom(const QPalette &palette)
{
    SystemColours s;
    const auto rgb = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role) {
        return palette.color(group, role).rgb() | 0xff000000u;
    };
    // Reading the Active group keeps the colours the same when the window loses activation. Only
    // the grey text comes from the Disabled group.
    s.face = rgb(QPalette::Active, QPalette::Button);
    s.highlight = rgb(QPalette::Active, QPalette::Highlight);
    s.light = rgb(QPalette::Active, QPalette::Light);
    s.midlight = rgb(QPalette::Active, QPalette::Midlight);
    // The names shift by one step: the palette's Dark is the shadow here, and its Shadow is the
    // darker outer edge.
    s.shadow = rgb(QPalette::Active, QPalette::Dark);
    s.darkShadow = rgb(QPalette::Active, QPalette::Shadow);
    s.window = rgb(QPalette::Active, QPalette::Window);
    s.buttonText = rgb(QPalette::Active, QPalette::ButtonText);
    s.greyText = rgb(QPalette::Disabled, QPalette::ButtonText);
    return s;
}

QRgb Style9WorkingColour(const LookInput &in)
{
    QRgb base = in.system.face;
    if (in.useCustomColors)
        base = (in.state == 2 || in.state == 3) ? in.highlightColor : in.backColor;
    // A base channel of 200 becomes 185 at rest, 201 on hover, 224 pressed and 215 disabled, so
    // this look gets brighter when pressed.
    switch (in.state) {
    case 2:
        return ShadeColor(base, 1);
    case 3:
        return ShadeColor(base, 24);
    case 4:
        return ShadeColor(base, 15);
    default:
        return ShadeColor(base, -15);
    }
}

void DrawBackground(QImage &image, const LookInput &input)
{
    if (image.width() <= 0 || image.height() <= 0)
        return;
    Surface s(image);
    switch (input.style) {
    case 0:
        style0(s, input);
        break;
    case 1:
        style1(s, input);
        break;
    case 2:
        style2(s, input);
        break;
    case 3:
        style3(s, input);
        break;
    case 4:
        style4(s, input);
        break;
    case 5:
        style5(s, input);
        break;
    case 7:
        style7(s, input);
        break;
    case 8:
        style8(s, input);
        break;
    case 9:
        style9(s, input);
        break;
    case 10:
        style10(s, input);
        break;
    // Style 6 and unknown numbers paint nothing and leave the image as it was.
    default:
        break;
    }
}

QRegion WindowRegion(int style, QSize size)
{
    const int W = size.width(), H = size.height();
    switch (style) {
    case 5:
    case 7:
        // The corners must agree with the cut corners drawn by styles 5 and 7. Coordinates run to
        // W and H, one past the last pixel.
        return QRegion(QPolygon({QPoint(0, 1), QPoint(1, 0), QPoint(W - 1, 0), QPoint(W, 1), QPoint(W, H - 2),
                                 QPoint(W - 2, H), QPoint(2, H), QPoint(0, H - 2)}),
                       Qt::OddEvenFill);
    case 8:
    case 9:
        return QRegion(QPolygon({QPoint(0, 2), QPoint(2, 0), QPoint(W - 3, 0), QPoint(W, 3), QPoint(W, H - 3),
                                 QPoint(W - 3, H), QPoint(4, H), QPoint(0, H - 4)}),
                       Qt::OddEvenFill);
    case 10:
        return roundedRegion(size);
    default:
        return QRegion(0, 0, W, H);
    }
}

int IconMargin(int style)
{
    switch (style) {
    case 5:
    case 7:
        return 5;
    case 9:
    case 10:
        return 7;
    // The default of 4 equals the inset of the caption area that style 3 fills.
    default:
        return 4;
    }
}

} // namespace SkinLooks
