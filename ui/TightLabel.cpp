/*
 * Lays out and paints plain text with lines one font pixel size apart. paintEvent() and
 * lineCount() both go through layOut(), with and without a painter, so the number reported is the
 * number drawn at the same width. Nothing is cached: each call reads the current text, font and
 * contents rectangle.
 */
#include "ui/TightLabel.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QTextLayout>

TightLabel::TightLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

TightLabel::TightLabel(const QString &text, QWidget *parent) : TightLabel(parent)
{
    setText(text);
}

TightLabel::~TightLabel() = default;

int TightLabel::linePitch() const
{
    return QFontInfo(font()).pixelSize();
}

int TightLabel::lineCount() const
{
    return layOut(nullptr);
}

int TightLabel::layOut(QPainter *painter) const
{
    const QRect area = contentsRect();
    const int em = QFontInfo(font()).pixelSize();
    const int pitch = linePitch();
    // Lines stand `pitch` apart; the first baseline sits one em down.
    const qreal lift = std::max<qreal>(0.0, QFontMetricsF(font()).ascent() - em);

    QTextOption option;
    option.setWrapMode(wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(em * 2);

    // "a\r\nb" becomes two paragraphs, "a\n" one and "a\n\nb" three, the middle one blank. An
    // empty text counts as one line.
    QString plain = text();
    plain.remove(QLatin1Char('\r'));
    const QStringList paragraphs = plain.split(QLatin1Char('\n'));
    int lines = 0;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        // The empty piece after a final line break is no line of its own.
        if (p == paragraphs.size() - 1 && paragraphs.at(p).isEmpty() && p > 0)
            break;
        QTextLayout layout(paragraphs.at(p), font());
        layout.setTextOption(option);
        layout.beginLayout();
        int inParagraph = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            line.setPosition(QPointF(0, (lines + inParagraph) * pitch - lift));
            ++inParagraph;
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, area.topLeft());
        lines += std::max(inParagraph, 1);
    }
    return lines;
}

void TightLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    layOut(&painter);
}
