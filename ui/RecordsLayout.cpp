#include "ui/RecordsLayout.h"

#include "data/records/ExportRows.h"
#include "ui/Fonts.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// 9 points at 96 units to the inch, as the windows' own text.
constexpr int kFontPixels = 12;
constexpr qreal kPadX = 3;
constexpr qreal kPadY = 2;
// Column widths come from rows at the start, the end and spread in between
// (session numbers and dates grow down a ledger); a row wider than all of
// them wraps. Columns get up to half as much again from a page's spare width.
constexpr int kSampleRows = 100;
constexpr qreal kSpareShare = 0.5;
// The narrowest column still shows two characters.
constexpr int kMinColumnCharacters = 2;
// Between looks at the clock while laying out.
constexpr int kRowsPerClockCheck = 16;

QFont printFont()
{
    QFont font = SongFont(9);
    font.setPixelSize(kFontPixels);
    // Unhinted advances are the same on the screen and on a printer.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The rows whose texts size the columns.
QList<int> sampleRows(int rows)
{
    QList<int> sample;
    if (rows <= 3 * kSampleRows) {
        for (int r = 0; r < rows; ++r)
            sample.append(r);
        return sample;
    }
    for (int r = 0; r < kSampleRows; ++r)
        sample.append(r);
    for (int i = 1; i <= kSampleRows; ++i)
        sample.append(int(qint64(rows) * i / (kSampleRows + 1)));
    for (int r = rows - kSampleRows; r < rows; ++r)
        sample.append(r);
    return sample;
}

QString forLayout(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

RecordsLayout::RecordsLayout(std::shared_ptr<const ExportRows> rows, QSizeF paper, qreal margin)
    : m_rows(std::move(rows)), m_paper(paper), m_margin(margin), m_font(printFont()),
      m_metrics(std::make_unique<QFontMetricsF>(m_font))
{
    m_lineHeight = m_metrics->lineSpacing();
    const qreal footer = m_lineHeight + 2 * kPadY;
    m_bodyHeight = std::max(m_paper.height() - 2 * m_margin - footer, m_lineHeight + 2 * kPadY);
    measureColumns();
    if (rowCount() > 0)
        m_pageStarts.append(0);
}

RecordsLayout::~RecordsLayout() = default;

QSizeF RecordsLayout::a4Portrait()
{
    return QSizeF(210.0 / 25.4 * 96, 297.0 / 25.4 * 96);
}

bool RecordsLayout::narrowed() const
{
    return m_narrowed;
}

QSizeF RecordsLayout::paperSize() const
{
    return m_paper;
}

qreal RecordsLayout::margin() const
{
    return m_margin;
}

int RecordsLayout::rowCount() const
{
    return m_rows ? m_rows->rowCount() : 0;
}

QList<qreal> RecordsLayout::naturalWidths(const ExportRows &rows) const
{
    const QList<int> sample = sampleRows(rows.rowCount());
    const qreal minimum = m_metrics->horizontalAdvance(QString(kMinColumnCharacters, QChar(0x6C49))) + 2 * kPadX;
    QList<qreal> natural;
    for (int c = 0; c < rows.columnCount(); ++c) {
        qreal widest = minimum;
        for (int r : sample) {
            // A line break in a cell: its longest line counts.
            for (const QString &line : rows.text(r, c).split(QLatin1Char('\n')))
                widest = std::max(widest, m_metrics->horizontalAdvance(line) + 2 * kPadX);
        }
        natural.append(std::ceil(widest));
    }
    return natural;
}

void RecordsLayout::measureColumns()
{
    if (!m_rows)
        return;
    const QList<qreal> natural = naturalWidths(*m_rows);
    const int columns = int(natural.size());
    const qreal available = m_paper.width() - 2 * m_margin;
    qreal total = 0;
    for (qreal w : natural)
        total += w;
    m_widths = natural;
    if (columns == 0)
        return;
    if (total <= available) {
        // Room to spare: each column a little wider, for rows wider than the sample.
        const qreal grow = std::min(kSpareShare, (available - total) / total);
        for (qreal &w : m_widths)
            w = std::floor(w * (1 + grow));
        return;
    }
    // Too wide for the page: every column gets the same share, or what it
    // needs when that is less; the narrow ones give the rest to the wide ones.
    m_narrowed = true;
    QList<int> order(columns);
    for (int c = 0; c < columns; ++c)
        order[c] = c;
    std::sort(order.begin(), order.end(), [&natural](int a, int b) { return natural.at(a) < natural.at(b); });
    qreal left = available;
    for (int i = 0; i < columns; ++i) {
        const int c = order.at(i);
        const qreal share = left / (columns - i);
        m_widths[c] = std::min(natural.at(c), share);
        left -= m_widths.at(c);
    }
}

bool RecordsLayout::fitsOneLine(const QString &text, qreal width) const
{
    return !text.contains(QLatin1Char('\n')) && m_metrics->horizontalAdvance(text) <= width;
}

int RecordsLayout::wrapLines(QTextLayout &layout, qreal width, int maxLines) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(m_font);
    int lines = 0;
    layout.beginLayout();
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines * m_lineHeight));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

void RecordsLayout::drawCell(QPainter &painter, const QString &text, const QRectF &cell) const
{
    if (text.isEmpty())
        return;
    const qreal inner = cell.width() - 2 * kPadX;
    const QPointF origin(cell.left() + kPadX, cell.top() + kPadY);
    if (fitsOneLine(text, inner)) {
        painter.drawText(origin + QPointF(0, m_metrics->ascent()), text);
        return;
    }
    // As many lines as the row was given (a cell longer than a page is cut).
    QTextLayout layout(forLayout(text));
    const int room = std::max(1, int((cell.height() - 2 * kPadY + 0.01) / m_lineHeight));
    const int lines = wrapLines(layout, inner, room);
    for (int i = 0; i < lines; ++i)
        layout.lineAt(i).draw(&painter, origin);
}

qreal RecordsLayout::rowHeight(int row) const
{
    const int maxLines = std::max(1, int((m_bodyHeight - 2 * kPadY) / m_lineHeight));
    int lines = 1;
    for (int c = 0; c < m_widths.size(); ++c) {
        const QString text = m_rows->text(row, c);
        if (text.isEmpty())
            continue;
        const qreal width = m_widths.at(c) - 2 * kPadX;
        if (fitsOneLine(text, width))
            continue;
        QTextLayout layout(forLayout(text));
        lines = std::max(lines, wrapLines(layout, width, maxLines));
    }
    return lines * m_lineHeight + 2 * kPadY;
}

bool RecordsLayout::layOutMore(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const int rows = rowCount();
    int sinceCheck = 0;
    while (m_nextRow < rows) {
        const qreal height = rowHeight(m_nextRow);
        if (m_usedOnLastPage > 0 && m_usedOnLastPage + height > m_bodyHeight) {
            m_pageStarts.append(m_nextRow);
            m_usedOnLastPage = 0;
        }
        m_usedOnLastPage += height;
        ++m_nextRow;
        if (++sinceCheck == kRowsPerClockCheck) {
            sinceCheck = 0;
            if (clock.elapsed() >= budgetMs)
                break;
        }
    }
    return isComplete();
}

bool RecordsLayout::isComplete() const
{
    return m_nextRow >= rowCount();
}

int RecordsLayout::laidOutRows() const
{
    return m_nextRow;
}

int RecordsLayout::finishedPages() const
{
    if (isComplete())
        return int(m_pageStarts.size());
    return int(m_pageStarts.size()) - 1;
}

bool RecordsLayout::ensurePage(int page)
{
    if (page < 0)
        return false;
    while (finishedPages() <= page && !isComplete()) {
        // A page holds at most a page of rows: one short step at a time.
        layOutMore(5);
    }
    return page < finishedPages();
}

int RecordsLayout::firstRow(int page) const
{
    return m_pageStarts.value(page, m_nextRow);
}

int RecordsLayout::endRow(int page) const
{
    return page + 1 < m_pageStarts.size() ? m_pageStarts.at(page + 1) : m_nextRow;
}

QList<qreal> RecordsLayout::columnWidths() const
{
    return m_widths;
}

qreal RecordsLayout::bodyHeight() const
{
    return m_bodyHeight;
}

void RecordsLayout::paintPage(QPainter &painter, int page)
{
    if (!ensurePage(page))
        return;
    painter.save();
    painter.setFont(m_font);
    QPen grid(Qt::black);
    grid.setWidthF(0.5);
    const QPen text(Qt::black);
    const qreal left = m_margin;
    qreal tableWidth = 0;
    for (qreal w : std::as_const(m_widths))
        tableWidth += w;

    qreal y = m_margin;
    const int first = firstRow(page);
    const int end = endRow(page);
    painter.setPen(grid);
    painter.drawLine(QPointF(left, y), QPointF(left + tableWidth, y));
    for (int row = first; row < end; ++row) {
        const qreal height = rowHeight(row);
        qreal x = left;
        painter.setPen(text);
        for (int c = 0; c < m_widths.size(); ++c) {
            const qreal width = m_widths.at(c);
            drawCell(painter, m_rows->text(row, c), QRectF(x, y, width, height));
            x += width;
        }
        y += height;
        painter.setPen(grid);
        painter.drawLine(QPointF(left, y), QPointF(left + tableWidth, y));
    }
    const qreal top = m_margin;
    qreal x = left;
    painter.drawLine(QPointF(x, top), QPointF(x, y));
    for (qreal width : std::as_const(m_widths)) {
        x += width;
        painter.drawLine(QPointF(x, top), QPointF(x, y));
    }

    // The page number at the foot, on the right.
    painter.setPen(text);
    const QString number = QString::number(page + 1);
    const qreal right = m_paper.width() - m_margin;
    const qreal foot = m_paper.height() - m_margin;
    painter.drawText(QPointF(right - m_metrics->horizontalAdvance(number), foot - m_metrics->descent()), number);
    painter.restore();
}
