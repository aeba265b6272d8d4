#pragma once
// The printable preview of records, for a desktop without a spreadsheet
// program: the pages of RecordsLayout one under the other, laid out in the
// background a few milliseconds at a time, so that the first page shows at
// once and the windows never wait for the rest. It reads the rows where they
// are (ExportRows over the record set) and writes no file. It belongs to the
// window that asked for it and closes when that window closes (the terminal's
// 退卡 takes it away with the statement panel). Printing goes page by page
// from the event loop, a few milliseconds at a time: the windows stay alive
// while it runs, and closing the preview (or its window) cancels it.

#include <QPageLayout>
#include <QPointer>
#include <QWidget>
#include <memory>

class ExportRows;
class QLabel;
class QPrintDialog;
class QPrinter;
class QProgressBar;
class QProgressDialog;
class QScrollArea;
class QSpinBox;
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
    // The page at the top of the view (from 0), and the pages known so far.
    int currentPage() const;
    int pageCount() const;

    // Starts printing every page on `printer`, page by page from the event
    // loop, with a progress dialog when it takes long. False when a print is
    // running already or the printer does not start. printFinished tells the
    // end: not complete when it was cancelled (its 取消, cancelPrinting, the
    // preview closing) or the printer failed; a file printed to is then removed.
    bool startPrinting(std::shared_ptr<QPrinter> printer);
    bool isPrinting() const;
    int printedPages() const;
    void cancelPrinting();
    // The print dialog while it is open (打印), else null.
    QPrintDialog *printDialog() const;

Q_SIGNALS:
    void firstPageShown();
    void laidOut();
    void printFinished(bool complete);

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
    void setZoom(double zoom, bool fitWidth);
    void fitWidth();
    void onPrint();
    void printSome();
    void finishPrinting(bool complete);
    void closePrintDialog();
    void updatePrintButton();

    std::shared_ptr<const ExportRows> m_rows;
    std::unique_ptr<RecordsLayout> m_layout;
    QPointer<QWidget> m_owner;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    double m_zoom = 1.0;
    bool m_fitWidth = true;
    bool m_closing = false;
    // A page asked for (the last one for End) before the layout reached it:
    // the view goes there when it does. -1 for none.
    int m_wantedPage = -1;

    struct PrintJob;
    std::unique_ptr<PrintJob> m_job;
    QPointer<QPrintDialog> m_printDialog;
    std::shared_ptr<QPrinter> m_dialogPrinter;

    QScrollArea *m_scroll = nullptr;
    PagesView *m_view = nullptr;
    QToolButton *m_print = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_layoutLabel = nullptr;
    QProgressBar *m_layoutBar = nullptr;
    QTimer *m_layoutTimer = nullptr;
    QTimer *m_printTimer = nullptr;
};
