#pragma once
// Pages of a printout of records: one table row per record, one column per
// field, no header, cell texts as the record set shows them, a page number at
// the foot. Pages are laid out on demand, a few rows at a time, so that the
// first page of a long history is ready at once and the rest follows without
// holding up the windows. No widget: the preview paints its pages with it and
// printing draws them on the printer one by one.
//
// Lengths are in page units of 1/96 inch; a painter given to paintPage() is
// scaled so that one unit is 1/96 inch on its device.

#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>
#include <memory>

class ExportRows;
class QFontMetricsF;
class QPainter;
class QRectF;
class QTextLayout;

class RecordsLayout final
{
public:
    // `paper` is the whole sheet, `margin` the blank border all round it.
    RecordsLayout(std::shared_ptr<const ExportRows> rows, QSizeF paper, qreal margin);
    ~RecordsLayout();
    RecordsLayout(const RecordsLayout &) = delete;
    RecordsLayout &operator=(const RecordsLayout &) = delete;

    // A4 in page units, and the margin the preview uses.
    static QSizeF a4Portrait();
    static constexpr qreal kDefaultMargin = 56.7;   // 15 mm

    // True when the columns wanted more width than the sheet gives (and were
    // narrowed, their texts wrapped).
    bool narrowed() const;

    QSizeF paperSize() const;
    qreal margin() const;
    int rowCount() const;

    // Lays out rows for at most `budgetMs` milliseconds (at least one row);
    // true once every row has a place.
    bool layOutMore(int budgetMs);
    bool isComplete() const;
    int laidOutRows() const;
    // Pages whose rows are all known (every page once complete).
    int finishedPages() const;
    // Lays out as far as page `page` (from 0) needs; false when the records
    // end before it.
    bool ensurePage(int page);
    // First row and one past the last row of a page that ensurePage accepted.
    int firstRow(int page) const;
    int endRow(int page) const;

    // Draws page `page` (from 0) with the sheet's top left corner at (0, 0).
    void paintPage(QPainter &painter, int page);

    // Column widths, the height rows may fill on a page, and one row's height.
    QList<qreal> columnWidths() const;
    qreal bodyHeight() const;
    qreal rowHeight(int row) const;

private:
    // What each column's widest sampled text needs.
    QList<qreal> naturalWidths(const ExportRows &rows) const;
    void measureColumns();
    bool fitsOneLine(const QString &text, qreal width) const;
    // Wraps `layout`'s text to `width`, at most `maxLines` lines, one line
    // height apart; returns the lines made.
    int wrapLines(QTextLayout &layout, qreal width, int maxLines) const;
    void drawCell(QPainter &painter, const QString &text, const QRectF &cell) const;

    std::shared_ptr<const ExportRows> m_rows;
    QSizeF m_paper;
    qreal m_margin;
    QFont m_font;
    std::unique_ptr<QFontMetricsF> m_metrics;
    QList<qreal> m_widths;
    qreal m_bodyHeight = 0;
    qreal m_lineHeight = 0;
    QList<int> m_pageStarts;   // first row of each page begun
    int m_nextRow = 0;         // first row without a place yet
    qreal m_usedOnLastPage = 0;
    bool m_narrowed = false;
};
