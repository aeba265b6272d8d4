/*
 * Shows records as printed pages in a scrolling window and sends them to a printer. A
 * zero-interval timer has the RecordsLayout place rows in short slices, and after each slice the
 * page count, the view's size and the labels are brought up to date. PagesView keeps no page
 * images: it reads the preview's layout and zoom whenever it paints, so startLayout must have run
 * before it is sized or painted. A change of orientation replaces the layout and starts again from
 * no pages. Printing builds a second layout for the printer's sheet and leaves the one on screen
 * alone.
 */
#include "ui/RecordsPreview.h"

#include "data/ExportRows.h"
#include "data/Platform.h"
#include "ui/RecordsLayout.h"
#include "ui/modFunction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Background layout takes this much of the event loop at a time.
constexpr int kLayoutSliceMs = 12;
constexpr int kPageGap = 12;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;
constexpr double kZoomStep = 1.25;

QSizeF paperFor(QPageLayout::Orientation orientation)
{
    const QSizeF portrait = RecordsLayout::a4Portrait();
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

} // namespace

// The pages one under the other, each drawn only while it is in sight.
class RecordsPreview::PagesView final : public QWidget
{
public:
    explicit PagesView(RecordsPreview *preview) : QWidget(nullptr), m_preview(preview)
    {
        setObjectName(QStringLiteral("pages"));
        // Qt then leaves out erasing the background, so paintEvent has to fill the whole exposed
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setPages(int pages)
    {
        m_pages = pages;
        updateSize();
    }

    int pages() const { return m_pages; }

    // Must follow every change of page count, zoom or paper. Two portrait pages at zoom 1 take 794
    // + 24 = 818 pixels across and 2270 + 12 = 2282 down.
    void updateSize()
    {
        const QSizeF paper = m_preview->m_layout->paperSize() * m_preview->m_zoom;
        // A larger view exposes (and so paints) only what is new.
        resize(int(std::ceil(paper.width())) + 2 * kPageGap,
               int(std::ceil(m_pages * (paper.height() + kPageGap))) + kPageGap);
    }

    QRectF pageRect(int page) const
    {
        const QSizeF paper = m_preview->m_layout->paperSize() * m_preview->m_zoom;
        return QRectF(QPointF(kPageGap, kPageGap + page * (paper.height() + kPageGap)), paper);
    }

    // The gap under a page counts as part of that page, and positions outside the pages give the
    // nearest one. At zoom 1 a portrait page and its gap take about 1134.5 pixels, so y = 1200
    // gives 1188 / 1134.5, which is page 1, the second. Without pages the result is 0.
    int pageAt(int y) const
    {
        const qreal pitch = m_preview->m_layout->paperSize().height() * m_preview->m_zoom + kPageGap;
        return std::clamp(int((y - kPageGap) / pitch), 0, std::max(m_pages - 1, 0));
    }

    int painted = 0;
    // Set once for the life of the window; a new layout does not reset it, so firstPageShown is
    // not emitted again.
    bool firstShown = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Dark));
        if (m_pages == 0)
            return;
        RecordsLayout &layout = *m_preview->m_layout;
        const double zoom = m_preview->m_zoom;
        for (int page = pageAt(event->rect().top()); page <= pageAt(event->rect().bottom()); ++page) {
            const QRectF sheet = pageRect(page);
            // pageAt also answers for the gaps and the side borders, where no sheet needs drawing.
            if (!sheet.intersects(event->rect()))
                continue;
            // Paper is white and ink black whatever the desktop's colours.
            painter.fillRect(sheet, Qt::white);
            painter.setPen(palette().color(QPalette::Shadow));
            painter.drawRect(sheet.adjusted(-0.5, -0.5, 0.5, 0.5));
            // The scale must hold for the page contents only; the frame and the next sheet are
            // placed in view pixels.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.translate(sheet.topLeft());
            painter.scale(zoom, zoom);
            // May lay out more rows, because paintPage makes sure that the whole page is known
            // before it draws.
            layout.paintPage(painter, page);
            painter.restore();
            ++painted;
            if (page == 0 && !firstShown) {
                firstShown = true;
                Q_EMIT m_preview->firstPageShown();
            }
        }
    }

private:
    RecordsPreview *m_preview;
    int m_pages = 0;
};

RecordsPreview::RecordsPreview(std::shared_ptr<const ExportRows> rows, QWidget *owner)
    : QWidget(owner ? owner->window() : nullptr, Qt::Window), m_rows(std::move(rows)), m_owner(owner)
{
    setObjectName(QStringLiteral("RecordsPreview"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QStringLiteral("打印预览"));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    auto button = [this, bar](const QString &name, const QString &text, auto slot) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    m_print = button(QStringLiteral("btnPrint"), QStringLiteral("打印"), [this] { onPrint(); });
    button(QStringLiteral("btnPrevious"), QStringLiteral("上一页"), [this] { goToPage(currentPage() - 1); });
    button(QStringLiteral("btnNext"), QStringLiteral("下一页"), [this] { goToPage(currentPage() + 1); });
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    bar->addWidget(m_pageLabel);
    button(QStringLiteral("btnZoomOut"), QStringLiteral("缩小"), [this] { setZoom(m_zoom / kZoomStep, false); });
    button(QStringLiteral("btnZoomIn"), QStringLiteral("放大"), [this] { setZoom(m_zoom * kZoomStep, false); });
    button(QStringLiteral("btnFitWidth"), QStringLiteral("适合宽度"), [this] { setZoom(m_zoom, true); });
    button(QStringLiteral("btnPortrait"), QStringLiteral("纵向"), [this] { setOrientation(QPageLayout::Portrait); });
    button(QStringLiteral("btnLandscape"), QStringLiteral("横向"), [this] { setOrientation(QPageLayout::Landscape); });
    bar->addStretch(1);
    button(QStringLiteral("btnClose"), QStringLiteral("关闭"), [this] { close(); });

    // Below the pages while the layout goes on; gone when it is done.
    auto *status = new QHBoxLayout;
    status->setContentsMargins(6, 2, 6, 2);
    m_layoutLabel = new QLabel(this);
    m_layoutLabel->setObjectName(QStringLiteral("lblLayout"));
    status->addWidget(m_layoutLabel);
    m_layoutBar = new QProgressBar(this);
    m_layoutBar->setObjectName(QStringLiteral("prgLayout"));
    m_layoutBar->setTextVisible(false);
    m_layoutBar->setMaximumWidth(200);
    status->addWidget(m_layoutBar);
    status->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrPages"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    // The view's constructor does not touch the layout, which does not exist until startLayout
    // below.
    m_view = new PagesView(this);
    m_scroll->setWidget(m_view);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePageLabel(); });
    // "Fit width" follows the room the pages have, which the layout settles after the window's own size.
    m_scroll->viewport()->installEventFilter(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addWidget(m_scroll, 1);
    column->addLayout(status);

    m_layoutTimer = new QTimer(this);
    // Fires each time the event loop is free, so input and painting get their turn between two
    // slices.
    m_layoutTimer->setInterval(0);
    connect(m_layoutTimer, &QTimer::timeout, this, &RecordsPreview::layOutSome);

    if (m_owner) {
        m_owner->installEventFilter(this);
        connect(m_owner, &QObject::destroyed, this, &QWidget::close);
    }

    placeOnScreen(owner);
    // Comes before the test of narrowed(), because the layout that measures the columns is made
    // here.
    startLayout();
    // A table too wide for a portrait sheet goes across.
    if (m_layout->narrowed())
        setOrientation(QPageLayout::Landscape);
}

void RecordsPreview::placeOnScreen(QWidget *owner)
{
    // A portrait sheet across, most of the screen's height, in the middle...
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // ...or in the wider part beside what the owner's window keeps clear.
    if (QWidget *window = owner ? owner->window() : nullptr) {
        // The rectangle is in the window's own coordinates and is mapped to the screen before use.
        // On a 1920 pixel wide screen with 1200 to 1919 kept clear, the left part is 1200 wide and
        // the right part 0, so the preview goes left.
        const QRect keep = window->property(kPreviewKeepsClear).toRect();
        if (keep.isValid()) {
            const QRect onScreen(window->mapToGlobal(keep.topLeft()), keep.size());
            const QRect right(QPoint(onScreen.right() + 1, area.top()), area.bottomRight());
            const QRect left(area.topLeft(), QPoint(onScreen.left() - 1, area.bottom()));
            area = right.width() >= left.width() ? right : left;
        }
    }
    // On a free area of 1920 by 1080 this gives 793 + 60 = 853 across, below the limit of 1824,
    // and 918 down.
    const QSize wanted(std::min(area.width() * 19 / 20, int(RecordsLayout::a4Portrait().width()) + 60),
                       area.height() * 17 / 20);
    resize(wanted);
    move(area.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
}

RecordsPreview::~RecordsPreview() = default;

const ExportRows &RecordsPreview::rows() const
{
    return *m_rows;
}

RecordsLayout &RecordsPreview::pageLayout() const
{
    return *m_layout;
}

bool RecordsPreview::isLaidOut() const
{
    return m_layout->isComplete();
}

int RecordsPreview::paintedPages() const
{
    return m_view->painted;
}

QPageLayout::Orientation RecordsPreview::orientation() const
{
    return m_orientation;
}

double RecordsPreview::zoom() const
{
    return m_zoom;
}

void RecordsPreview::setOrientation(QPageLayout::Orientation orientation)
{
    // Choosing the current orientation again keeps the layout and the rows it has already placed.
    if (orientation == m_orientation && m_layout)
        return;
    m_orientation = orientation;
    startLayout();
}

void RecordsPreview::startLayout()
{
    // The new layout must be in place before setPages, which reads its paper size. Passing through
    // zero pages makes updatePageCount treat the first page as new instead of comparing with the
    // old sheets.
    m_layout = std::make_unique<RecordsLayout>(m_rows, paperFor(m_orientation), RecordsLayout::kDefaultMargin);
    // Other sheets: every page is drawn anew.
    m_view->setPages(0);
    m_view->update();
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty record set gets a
    // maximum of 1.
    m_layoutBar->setRange(0, std::max(m_layout->rowCount(), 1));
    m_layoutBar->setValue(0);
    m_layoutBar->show();
    m_layoutLabel->show();
    if (m_fitWidth)
        fitWidth();
    updatePageCount();
    m_scroll->verticalScrollBar()->setValue(0);
    m_layoutTimer->start();
}

void RecordsPreview::layOutSome()
{
    // Painting may have placed rows since the last slice. The layout goes on from wherever it
    // stands, and returns true at once when nothing is left.
    const bool done = m_layout->layOutMore(kLayoutSliceMs);
    updatePageCount();
    if (!done)
        return;
    m_layoutTimer->stop();
    Q_EMIT laidOut();
}

// With three pages begun and rows still to come, finishedPages() is 2 and the view shows 3.
// Records with at least one row therefore show their first page before any slice has run.
void RecordsPreview::updatePageCount()
{
    const int rows = m_layout->rowCount();
    // The page being filled shows too: its rows are laid out when it is drawn.
    const int pages = rows == 0 ? 0 : m_layout->finishedPages() + (m_layout->isComplete() ? 0 : 1);
    const int before = m_view->pages();
    if (pages != before) {
        m_view->setPages(pages);
        // The page that was being filled is complete now.
        if (before > 0)
            m_view->update(m_view->pageRect(before - 1).toAlignedRect());
    }
    if (m_layout->isComplete()) {
        m_layoutBar->hide();
        m_layoutLabel->hide();
    } else {
        m_layoutBar->setValue(m_layout->laidOutRows());
        m_layoutLabel->setText(QStringLiteral("正在排版：已排 %1 行，共 %2 行").arg(m_layout->laidOutRows()).arg(rows));
    }
    updatePageLabel();
}

void RecordsPreview::updatePageLabel()
{
    const int pages = m_view->pages();
    if (pages == 0) {
        m_pageLabel->setText(QStringLiteral("没有记录"));
        return;
    }
    // While the layout goes on the total is only a lower bound, shown as "3+" for three pages so
    // far.
    const QString total = m_layout->isComplete() ? QString::number(pages) : QStringLiteral("%1+").arg(pages);
    m_pageLabel->setText(QStringLiteral("第 %1 页，共 %2 页").arg(currentPage() + 1).arg(total));
}

int RecordsPreview::currentPage() const
{
    const int top = m_scroll->verticalScrollBar()->value();
    // The page a third of the way down the viewport counts as current, so a strip of the previous
    // page left at the top does not decide it.
    return m_view->pageAt(top + m_scroll->viewport()->height() / 3);
}

void RecordsPreview::goToPage(int page)
{
    const int pages = m_view->pages();
    if (pages == 0)
        return;
    page = std::clamp(page, 0, pages - 1);
    // Leaves the gap above the sheet in sight; for page 0 the scroll value is exactly 0.
    m_scroll->verticalScrollBar()->setValue(int(m_view->pageRect(page).top()) - kPageGap);
    updatePageLabel();
}

// With `fit` true the `zoom` argument is ignored. The current page is read before the change,
// because the scroll value is in view pixels and means another place at another zoom.
void RecordsPreview::setZoom(double zoom, bool fit)
{
    const int page = currentPage();
    m_fitWidth = fit;
    if (fit) {
        fitWidth();
    } else {
        m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
        m_view->updateSize();
    }
    m_view->update();
    goToPage(page);
}

void RecordsPreview::fitWidth()
{
    // Leave room for the scroll bar that more than one page brings.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // With a viewport of 900 pixels and the bar already showing, room is 876, and a portrait sheet
    // of about 793.7 units gets a zoom of about 1.10.
    const int room = m_scroll->viewport()->width() - 2 * kPageGap - (bar->isVisible() ? 0 : bar->sizeHint().width());
    const double zoom = std::clamp(room / m_layout->paperSize().width(), kMinZoom, kMaxZoom);
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    m_view->updateSize();
    m_view->update();
}

void RecordsPreview::onPrint()
{
    if (m_printing)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(m_orientation);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!printTo(&printer) && !m_closing && printer.printerState() == QPrinter::Error)
        ShowMessage(QStringLiteral("打印没有完成：打印机报告了错误。"), kMsgInfo);
}

// Returns true when every page went out, which includes the case of no records, where the loop
// body never runs. False means that printing was refused, could not begin, was cancelled or failed
// on a new page.
bool RecordsPreview::printTo(QPrinter *printer)
{
    if (m_printing || !printer)
        return false;
    m_printing = true;
    m_print->setEnabled(false);
    // Reporting progress can run the event loop, and the preview may be deleted there. After that
    // no member may be touched.
    QPointer<RecordsPreview> alive(this);

    // The printer's own sheet, laid out afresh as the pages go out.
    printer->setFullPage(true);
    // Turns the layout's units of 1/96 inch into device dots: at 1200 dots to the inch the scale
    // is 12.5, and dividing the sheet by it gives the paper size in units again.
    const qreal scale = printer->resolution() / 96.0;
    const QRectF sheet = printer->pageLayout().fullRectPixels(printer->resolution());
    RecordsLayout layout(m_rows, sheet.size() / scale, RecordsLayout::kDefaultMargin);
    bool complete = false;
    {
        QPainter painter;
        if (painter.begin(printer)) {
            painter.scale(scale, scale);
            Platform::Progress progress(QStringLiteral("正在打印，请稍候……"), this);
            complete = true;
            for (int page = 0; layout.ensurePage(page); ++page) {
                // The printer starts on its first page by itself, so a new one is asked for only
                // from the second page on.
                if ((page > 0 && !printer->newPage())) {
                    complete = false;
                    break;
                }
                layout.paintPage(painter, page);
                // endRow is the number of rows printed so far, since rows are counted from 0 and
                // pages go out in order.
                const bool going = progress.advance(layout.endRow(page), layout.rowCount());
                if (!alive)
                    return false;
                if (!going || m_closing) {
                    complete = false;
                    break;
                }
            }
            if (!complete)
                printer->abort();
            painter.end();
        }
    }
    // The painter has ended by now. A file cut short is removed so that it cannot be taken for the
    // whole printout.
    if (!complete && !printer->outputFileName().isEmpty())
        QFile::remove(printer->outputFileName());
    m_printing = false;
    m_print->setEnabled(true);
    return complete;
}

bool RecordsPreview::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport can be resized before the first layout exists, hence the test of m_layout.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_fitWidth && m_layout) {
        const int page = currentPage();
        fitWidth();
        goToPage(page);
    }
    if (watched == m_owner && event->type() == QEvent::Close) {
        // Only a close that goes through takes the preview with it.
        QTimer::singleShot(0, this, [this] {
            // This filter runs before the owner has handled the event and may still refuse it. One
            // turn of the event loop later its visibility tells the outcome.
            if (!m_owner || !m_owner->isVisible())
                close();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void RecordsPreview::closeEvent(QCloseEvent *event)
{
    // printTo reads this after each page, so closing the window while pages go out ends the print
    // job.
    m_closing = true;
    m_layoutTimer->stop();
    QWidget::closeEvent(event);
}

void RecordsPreview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_PageDown:
        goToPage(currentPage() + 1);
        return;
    case Qt::Key_PageUp:
        goToPage(currentPage() - 1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
