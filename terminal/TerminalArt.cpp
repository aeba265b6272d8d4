/*
 * Draws the terminal's pictures with gradients, shapes and text instead of image files. One entry
 * point picks the paint function for a kind of art and saves and restores the painter around it,
 * because these functions change pen, brush, font and antialiasing without putting them back. Each
 * works from back to front, filling the whole area first, and mixes proportions of the area with
 * fixed pixel sizes. The widget uses the same functions, but gives the host picture the background
 * of its own palette.
 */
#include "terminal/TerminalArt.h"

#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// The pictures are artwork with colours of their own, not themed controls.
const QColor kNavy(12, 44, 84);
// Blended with the navy in both the banner and the host picture's disc, so a change here shows in
// both.
const QColor kTeal(24, 112, 150);
const QColor kGold(232, 182, 64);

void paintBanner(QPainter &p, const QRect &r)
{
    QLinearGradient sky(r.topLeft(), r.topRight());
    sky.setColorAt(0.0, kNavy);
    sky.setColorAt(0.65, kTeal);
    sky.setColorAt(1.0, QColor(40, 150, 176));
    p.fillRect(r, sky);

    // Light diagonal bands towards the right end.
    p.save();
    // The bands lean right by the full height: in a banner 64 high, the first one's top corner
    // lies 22 pixels past the right edge, and the clip cuts it off.
    p.setClipRect(r);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        QPainterPath band;
        // Each band starts 34 pixels further left and is slightly more opaque, with alpha going
        // from 16 to 31.
        const int x = r.right() - 60 - i * 34;
        band.moveTo(x, r.bottom());
        band.lineTo(x + 18, r.bottom());
        band.lineTo(x + 18 + r.height(), r.top());
        band.lineTo(x + r.height(), r.top());
        band.closeSubpath();
        p.setBrush(QColor(255, 255, 255, 16 + i * 3));
        p.drawPath(band);
    }
    p.restore();

    // Emblem: a gold ring with a card inside.
    const int d = r.height() - 20;
    // The diameter is the height less 20, which leaves 10 pixels above and below: a banner 64 high
    // gets a ring of 44.
    const QRectF ring(r.left() + 14, r.top() + 10, d, d);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kGold, 3));
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawEllipse(ring);
    // The offsets are half the card's width and height, which centres it in the ring at any banner
    // height.
    const QRectF card(ring.center().x() - d * 0.30, ring.center().y() - d * 0.19, d * 0.60, d * 0.38);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 3, 3);
    p.setBrush(kNavy);
    p.drawRect(QRectF(card.left(), card.top() + card.height() * 0.22, card.width(), card.height() * 0.2));
    p.setBrush(kGold);
    p.drawRoundedRect(QRectF(card.left() + card.width() * 0.12, card.top() + card.height() * 0.55,
                             card.width() * 0.22, card.height() * 0.28),
                      1.5, 1.5);

    // The program's name.
    const int textLeft = int(ring.right()) + 12;
    QFont name = MakeFont(QStringLiteral("Verdana"), 17, true);
    p.setFont(name);
    p.setPen(Qt::white);
    // The label macro must expand to a string literal, because it is joined to "ATM" at compile
    // time.
    const QString title = QStringLiteral(CORVAN_SITE_LABEL "ATM");
    // The title sits on the bottom of its box and the subtitle hangs from the top of the next. In
    // a banner 64 high both edges are at 42, so the two boxes have to be moved together.
    const QRect titleRect(textLeft, r.top() + 6, r.width() - textLeft, r.height() / 2 + 4);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom, title);
    p.setFont(SongFont(9));
    p.setPen(QColor(206, 232, 244));
    p.drawText(QRect(textLeft + 2, r.top() + r.height() / 2 + 10, r.width() - textLeft, r.height() / 2 - 10),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("银行ATM系统演示程序"));

    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    // QRect::bottom() is the last row inside the rectangle, so starting one above it covers
    // exactly the last two rows.
    p.drawRect(QRect(r.left(), r.bottom() - 1, r.width(), 2));
}

// A bank card seen at an angle, for the start screen.
void paintCard(QPainter &p, const QPointF &centre, qreal width, qreal angle)
{
    const qreal height = width * 0.63;
    p.save();
    p.translate(centre);
    p.rotate(angle);
    // The origin is now the card's centre, so the card turns about its own middle and everything
    // below is placed relative to it.
    const QRectF card(-width / 2, -height / 2, width, height);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow has to come before the face that covers most of it; its offset turns with the
    // card.
    p.drawRoundedRect(card.translated(5, 6), 10, 10);
    QLinearGradient face(card.topLeft(), card.bottomRight());
    face.setColorAt(0.0, QColor(30, 92, 150));
    face.setColorAt(1.0, QColor(14, 48, 92));
    p.setBrush(face);
    p.drawRoundedRect(card, 10, 10);
    QPainterPath outline;
    outline.addRoundedRect(card, 10, 10);
    p.save();
    // The highlight's centre is 20% of the width from the right edge but its radius is 35%, so it
    // would spill over the edge. The inner save and restore limit the clip to this one shape.
    p.setClipPath(outline);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(card.right() - width * 0.2, card.top() + height * 0.2), width * 0.35, width * 0.35);
    p.restore();
    // Chip.
    const QRectF chip(card.left() + width * 0.1, card.top() + height * 0.34, width * 0.16, height * 0.24);
    p.setBrush(kGold);
    p.drawRoundedRect(chip, 3, 3);
    p.setPen(QPen(QColor(160, 118, 30), 1));
    p.drawLine(QPointF(chip.left(), chip.center().y()), QPointF(chip.right(), chip.center().y()));
    p.drawLine(QPointF(chip.center().x(), chip.top()), QPointF(chip.center().x(), chip.bottom()));
    // Number groups.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    for (int group = 0; group < 4; ++group) {
        for (int dot = 0; dot < 4; ++dot) {
            // Groups start 21% of the width apart and dots 4%, so the last dot lies at 10 + 63 +
            // 12 = 85% of the width.
            const qreal x = card.left() + width * 0.1 + group * width * 0.21 + dot * width * 0.04;
            p.drawEllipse(QPointF(x, card.top() + height * 0.74), 2.2, 2.2);
        }
    }
    // Also takes back the move and the rotation; without it the caller's next shapes would be
    // drawn tilted.
    p.restore();
}

void paintStartPicture(QPainter &p, const QRect &r)
{
    QLinearGradient wash(r.topLeft(), r.bottomLeft());
    wash.setColorAt(0.0, QColor(248, 251, 255));
    wash.setColorAt(1.0, QColor(206, 224, 242));
    p.fillRect(r, wash);

    p.setRenderHint(QPainter::Antialiasing, true);
    // Two soft waves along the bottom.
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath wave;
        // The second wave starts 18 pixels lower and is painted over the first in a darker blue.
        const qreal base = r.bottom() - 40 + layer * 18;
        wave.moveTo(r.left(), base);
        wave.cubicTo(r.left() + r.width() * 0.3, base - 40 + layer * 10, r.left() + r.width() * 0.6,
                     base + 30, r.right(), base - 20);
        // One more than bottom(), which is the last row's index, so the fill reaches the real
        // lower edge.
        wave.lineTo(r.right(), r.bottom() + 1);
        wave.lineTo(r.left(), r.bottom() + 1);
        wave.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(layer == 0 ? QColor(120, 170, 214, 90) : QColor(40, 100, 160, 110));
        p.drawPath(wave);
    }

    // A card going into a slot, left of the buttons.
    const qreal slotX = r.left() + r.width() * 0.19;
    const qreal slotY = r.top() + r.height() * 0.44;
    // No pen is set here: the slot and the coins rely on the waves having switched outlines off,
    // and paintCard restores that state.
    p.setBrush(QColor(60, 72, 88));
    p.drawRoundedRect(QRectF(slotX - 70, slotY - 6, 140, 12), 6, 6);
    paintCard(p, QPointF(slotX, slotY + 58), 124, -4);

    // Coins at the right.
    const qreal coinX = r.left() + r.width() * 0.84;
    const qreal coinY = r.top() + r.height() * 0.62;
    for (int i = 0; i < 4; ++i) {
        // Coins are 22 high and rise by 11, so each covers the upper half of the one below, which
        // is why they are drawn from the bottom up. The darker ellipse 3 pixels lower forms the
        // rim.
        const QRectF coin(coinX - 34, coinY - i * 11, 68, 22);
        p.setBrush(QColor(168, 120, 28));
        p.drawEllipse(coin.translated(0, 3));
        p.setBrush(i == 3 ? QColor(246, 200, 84) : kGold);
        p.drawEllipse(coin);
    }
    p.setPen(QColor(150, 104, 20));
    p.setFont(MakeFont(QStringLiteral("Verdana"), 9, true));
    // This box is the top coin's rectangle, 3 * 11 = 33 above the lowest; another number of coins
    // or another step needs a new offset.
    p.drawText(QRectF(coinX - 34, coinY - 33, 68, 22), Qt::AlignCenter, QStringLiteral("¥"));
}

void paintKeypad(QPainter &p, const QRectF &pad)
{
    const int columns = 3;
    const int rows = 4;
    const qreal gap = 6;
    // Only the gaps between keys are taken off: a pad 120 wide gives (120 - 12) / 3 = 36 for each
    // key.
    const qreal keyW = (pad.width() - gap * (columns - 1)) / columns;
    const qreal keyH = (pad.height() - gap * (rows - 1)) / rows;
    // Row by row, and indexed that way below: row 3, column 1 is entry 10, the "0". The list must
    // hold columns * rows entries.
    static const char *const labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    p.setFont(MakeFont(QStringLiteral("Verdana"), 9, true));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRectF key(pad.left() + column * (keyW + gap), pad.top() + row * (keyH + gap), keyW, keyH);
            QLinearGradient face(key.topLeft(), key.bottomLeft());
            face.setColorAt(0.0, QColor(236, 242, 248));
            face.setColorAt(1.0, QColor(180, 196, 214));
            p.setPen(QPen(QColor(70, 96, 126), 1));
            p.setBrush(face);
            p.drawRoundedRect(key, 4, 4);
            p.setPen(QColor(30, 50, 76));
            p.drawText(key, Qt::AlignCenter, QString::fromLatin1(labels[row * columns + column]));
        }
    }
}

void paintLoginColumn(QPainter &p, const QRect &r)
{
    QLinearGradient metal(r.topLeft(), r.bottomLeft());
    metal.setColorAt(0.0, QColor(44, 92, 138));
    metal.setColorAt(1.0, QColor(18, 46, 82));
    p.fillRect(r, metal);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Card slot with a green light.
    const QRectF slot(r.left() + r.width() * 0.15, r.top() + 34, r.width() * 0.7, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 20, 34));
    p.drawRoundedRect(slot, 7, 7);
    p.setBrush(QColor(80, 220, 120));
    p.drawEllipse(QPointF(slot.right() - 10, slot.top() - 12), 4, 4);

    const qreal padW = r.width() * 0.7;
    // The pad takes 70% of the width and is centred; its height follows from its width, not from
    // the column's height, so a wide, short column would cut it off.
    paintKeypad(p, QRectF(r.left() + (r.width() - padW) / 2, r.top() + r.height() * 0.32, padW, padW * 1.2));

    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawLine(r.topRight() + QPointF(-0.5, 0), r.bottomRight() + QPointF(-0.5, 0));
}

void paintKeyColumn(QPainter &p, const QRect &r)
{
    QLinearGradient metal(r.topLeft(), r.topRight());
    metal.setColorAt(0.0, QColor(196, 210, 226));
    metal.setColorAt(0.5, QColor(222, 230, 240));
    metal.setColorAt(1.0, QColor(176, 194, 214));
    p.fillRect(r, metal);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Arrows from the keys towards the screen, as on a cash machine.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 140));
    // Offsets from the top in twips, 744 apart, converted to pixels below. They are fixed here, so
    // arrows do not follow when keys are moved.
    const int keyTop[] = {120, 864, 1608, 2352, 3096, 3840};
    for (int top : keyTop) {
        // The extra 247 twips lead from the offset to the arrow's centre line, around which head
        // and shaft are drawn symmetrically.
        const qreal y = r.top() + TwipsToPixels(top + 247);
        const qreal x = r.left() + TwipsToPixels(2430);
        QPainterPath arrow;
        arrow.moveTo(x, y - 7);
        arrow.lineTo(x + 12, y);
        arrow.lineTo(x, y + 7);
        arrow.closeSubpath();
        p.drawPath(arrow);
        p.drawRect(QRectF(x - 14, y - 2, 14, 4));
    }
    p.setPen(QPen(QColor(120, 140, 164), 1));
    p.drawLine(QPointF(r.right() - 0.5, r.top()), QPointF(r.right() - 0.5, r.bottom()));
}

void paintHostPicture(QPainter &p, const QRect &r, const QColor &background)
{
    p.fillRect(r, background);
    p.setRenderHint(QPainter::Antialiasing, true);

    // A glowing emblem in the middle of the display area.
    const QPointF centre(r.center().x() + 0.5, r.top() + r.height() * 0.52);
    // Measured by the shorter side so the disc fits either way: an area of 400 by 300 gives a
    // radius of 96, and a glow of about 154.
    const qreal radius = std::min(r.width(), r.height()) * 0.32;
    QRadialGradient glow(centre, radius * 1.6);
    glow.setColorAt(0.0, QColor(200, 228, 248, 200));
    // The same colour with no opacity, so the glow fades into the background without a visible
    // rim.
    glow.setColorAt(1.0, QColor(200, 228, 248, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius * 1.6, radius * 1.6);

    QLinearGradient disc(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    disc.setColorAt(0.0, kTeal);
    disc.setColorAt(1.0, kNavy);
    p.setBrush(disc);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(kGold, 4));
    // Without this the ring would be filled with the disc's gradient again, on a smaller circle.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius - 8, radius - 8);

    p.setPen(Qt::white);
    p.setFont(MakeFont(QStringLiteral("Verdana"), 40, true));
    p.drawText(QRectF(centre.x() - radius, centre.y() - radius * 0.75, radius * 2, radius), Qt::AlignCenter,
               QStringLiteral("¥"));
    p.setFont(MakeFont(QStringLiteral("Verdana"), 12, true));
    p.setPen(QColor(240, 214, 140));
    p.drawText(QRectF(centre.x() - radius, centre.y() + radius * 0.15, radius * 2, radius * 0.5), Qt::AlignCenter,
               QStringLiteral(CORVAN_SITE_LABEL " ATM"));
}

} // namespace

// Layouts should take the height from here so they agree with the art; a twip is 1/1440 inch,
// which makes 64 pixels at 96 per inch.
int BannerHeight()
{
    return TwipsToPixels(960);
}

void PaintTerminalArt(QPainter &painter, const QRect &area, TerminalArt art)
{
    painter.save();
    switch (art) {
    case TerminalArt::Banner:
        paintBanner(painter, area);
        break;
    case TerminalArt::StartPicture:
        paintStartPicture(painter, area);
        break;
    case TerminalArt::LoginColumn:
        paintLoginColumn(painter, area);
        break;
    case TerminalArt::KeyColumn:
        paintKeyColumn(painter, area);
        break;
    case TerminalArt::HostPicture:
        // No widget is known here, so the application's palette supplies the background.
        paintHostPicture(painter, area, QGuiApplication::palette().color(QPalette::Base));
        break;
    }
    painter.restore();
}

ArtPicture::ArtPicture(TerminalArt art, QWidget *parent) : QWidget(parent), m_art(art)
{
    // Qt then skips erasing the background before a paint, so every kind of art has to fill the
    // whole rectangle, as each does in its first step.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void ArtPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Handled apart so that a palette set on this widget or inherited from its parent decides the
    // background. The painter ends with this event, so its state needs no restoring.
    if (m_art == TerminalArt::HostPicture) {
        paintHostPicture(painter, rect(), palette().color(QPalette::Base));
        return;
    }
    PaintTerminalArt(painter, rect(), m_art);
}
