#pragma once
// The printable preview of records, for a desktop without a spreadsheet
// program: the pages of RecordsLayout one under the other, laid out in the
// background a few milliseconds at a time, so that the first page shows at
// once and the windows never wait for the rest. It reads the rows where they
// are (ExportRows over the record set) and writes no file. It belongs to the
// window that asked for it and closes when that window closes (the terminal's
// 退卡 takes it away with the statement panel). Printing goes page by page.

#include <QPageLayout>
#include <QPointer>
#include <QWidget>
#include <memory>

class ExportRows;
class QLabel;
class QPrinter;
class QProgressBar;
class QScrollArea;
class QTimer;
class QToolButton;
class RecordsLayout;

// A window may name a part of itself (a QRect in its own coordinates) that a
// preview opened from it must leave uncovered: the terminal's column of keys,
// so that 退卡 stays within reach.
inline constexpr char kPreviewKeepsClear[] = "previewKeepsClear";

class RecordsPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordsPreview)

public:
    // `owner`: the window that asked (may be null); the preview stays above it
    // and goes when it closes.
    explicit RecordsPreview(std::shared_ptr<const ExportRows> rows, QWidget *owner = nullptr);
    ~RecordsPreview() override;

    const ExportRows &rows() const;
    RecordsLayout &pageLayout() const;
    bool isLaidOut() const;
    // Pages drawn on the screen so far (counting repaints).
    int paintedPages() const;
    QPageLayout::Orientation orientation() const;
    void setOrientation(QPageLayout::Orientation orientation);
    double zoom() const;

    // Prints every page on `printer`, one after the other, with a progress
    // dialog when it takes long. False when it was cancelled (or the preview
    // closed meanwhile) or the printer failed; a file printed to is then removed.
    bool printTo(QPrinter *printer);

Q_SIGNALS:
    void firstPageShown();
    void laidOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class PagesView;

    void placeOnScreen(QWidget *owner);
    void startLayout();
    void layOutSome();
    void updatePageCount();
    void updatePageLabel();
    void goToPage(int page);
    int currentPage() const;
    void setZoom(double zoom, bool fitWidth);
    void fitWidth();
    void onPrint();

    std::shared_ptr<const ExportRows> m_rows;
    std::unique_ptr<RecordsLayout> m_layout;
    QPointer<QWidget> m_owner;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    double m_zoom = 1.0;
    bool m_fitWidth = true;
    bool m_closing = false;
    bool m_printing = false;

    QScrollArea *m_scroll = nullptr;
    PagesView *m_view = nullptr;
    QToolButton *m_print = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_layoutLabel = nullptr;
    QProgressBar *m_layoutBar = nullptr;
    QTimer *m_layoutTimer = nullptr;
};
