#include "ui/RecordsPreview.h"

#include "data/records/ExportRows.h"
#include "data/Platform.h"
#include "ui/Messages.h"
#include "ui/RecordsLayout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Background layout takes this much of the event loop at a time.
constexpr int kLayoutSliceMs = 12;
constexpr int kPageGap = 12;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;
constexpr double kZoomStep = 1.25;
// Printing takes this much of the event loop at a time, and shows its
// progress dialog once it has run this long.
constexpr int kPrintSliceMs = 12;
constexpr int kPrintProgressAfterMs = 500;
constexpr int kPrintProgressSteps = 1000;
constexpr int kLastPage = INT_MAX;

QSizeF paperFor(QPageLayout::Orientation orientation)
{
    const QSizeF portrait = RecordsLayout::a4Portrait();
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

// Screen readers hear the preview as the dialog it is, by its title.
QAccessibleInterface *previewAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("RecordsPreview") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    return nullptr;
}

void installPreviewAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(previewAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

bool isWithin(const QWidget *widget, const QWidget *ancestor)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

} // namespace

// A print that is running: the printer's own sheet, laid out afresh as the
// pages go out, and the painter that stays open on the printer between slices.
struct RecordsPreview::PrintJob
{
    std::shared_ptr<QPrinter> printer;
    std::unique_ptr<RecordsLayout> layout;
    QPainter painter;
    int page = 0;   // the next page to print
    bool failed = false;
    QElapsedTimer started;
    QPointer<QProgressDialog> progress;
};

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
    installPreviewAccessible();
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
    // 第 [n] 页，共 N 页: the box takes a page number (Enter goes there).
    auto *pagePrefix = new QLabel(QStringLiteral("第"), this);
    bar->addWidget(pagePrefix);
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("spnPage"));
    m_pageBox->setAccessibleName(QStringLiteral("页码"));
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignRight);
    m_pageBox->setRange(1, 1);
    m_pageBox->setMinimumWidth(m_pageBox->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { goToPage(page - 1); });
    pagePrefix->setBuddy(m_pageBox);
    bar->addWidget(m_pageBox);
    // Ctrl+Home and Ctrl+End go to the first and last page from the box too.
    m_pageBox->installEventFilter(this);
    for (QObject *inner : m_pageBox->children())
        inner->installEventFilter(this);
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
    m_layoutTimer->setInterval(0);
    connect(m_layoutTimer, &QTimer::timeout, this, &RecordsPreview::layOutSome);
    m_printTimer = new QTimer(this);
    m_printTimer->setInterval(0);
    connect(m_printTimer, &QTimer::timeout, this, &RecordsPreview::printSome);

    // The keys work wherever the focus is in the window, except where a box
    // wants them for itself (Home and End in the page box move its cursor).
    auto key = [this](QKeySequence sequence, auto slot) {
        auto *shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    for (const QKeySequence &first : {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)})
        key(first, [this] { goToPage(0); });
    for (const QKeySequence &last : {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)})
        key(last, [this] { goToPage(kLastPage); });
    key(QKeySequence(Qt::Key_PageDown), [this] { goToPage(currentPage() + 1); });
    key(QKeySequence(Qt::Key_PageUp), [this] { goToPage(currentPage() - 1); });
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setFocus();

    if (m_owner) {
        m_owner->installEventFilter(this);
        connect(m_owner, &QObject::destroyed, this, &QWidget::close);
    }

    placeOnScreen(owner);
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

RecordsPreview::~RecordsPreview()
{
    // Deleted with its window (not closed first): a print stops here too.
    m_closing = true;
    if (m_job)
        finishPrinting(false);
    closePrintDialog();
}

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
    // Every page holds a row at least: a number up to the rows may still come.
    {
        const QSignalBlocker quiet(m_pageBox);
        m_pageBox->setRange(1, std::max(1, m_layout->isComplete() ? pages : rows));
    }
    if (m_wantedPage >= 0 && pages > 0 && (m_wantedPage < pages || m_layout->isComplete())) {
        const int wanted = m_wantedPage;
        m_wantedPage = -1;
        goToPage(wanted);
        return;
    }
    updatePageLabel();
}

void RecordsPreview::updatePageLabel()
{
    const int pages = m_view->pages();
    m_pageBox->setEnabled(pages > 0);
    if (pages == 0) {
        m_pageLabel->setText(QStringLiteral("页，没有记录"));
        return;
    }
    const QString total = m_layout->isComplete() ? QString::number(pages) : QStringLiteral("%1+").arg(pages);
    m_pageLabel->setText(QStringLiteral("页，共 %1 页").arg(total));
    // Not while a number is being typed into it.
    const bool typing = m_pageBox->hasFocus() && m_pageBox->cleanText() != QString::number(m_pageBox->value());
    if (!typing) {
        const QSignalBlocker quiet(m_pageBox);
        m_pageBox->setValue(currentPage() + 1);
    }
}

int RecordsPreview::currentPage() const
{
    const int top = m_scroll->verticalScrollBar()->value();
    // The page a third of the way down the viewport counts as current, so a strip of the previous
    // page left at the top does not decide it.
    return m_view->pageAt(top + m_scroll->viewport()->height() / 3);
}

int RecordsPreview::pageCount() const
{
    return m_view->pages();
}

void RecordsPreview::goToPage(int page)
{
    const int pages = m_view->pages();
    if (pages == 0)
        return;
    // A page the layout has not reached yet: the last one known now, that one
    // when it comes.
    m_wantedPage = page >= pages && !m_layout->isComplete() ? page : -1;
    page = std::clamp(page, 0, pages - 1);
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
    if (m_printDialog) {
        m_printDialog->raise();
        m_printDialog->activateWindow();
        return;
    }
    if (m_job)
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(windowTitle());
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(m_orientation);
    // Not modal, and not a child of this window: nothing the dialog shows may
    // hold the window the preview was opened from (the terminal's 退卡 must
    // work at any moment). It goes with the preview.
    auto *dialog = new QPrintDialog(printer.get(), nullptr);
    dialog->setObjectName(QStringLiteral("dlgPrint"));
    dialog->setWindowModality(Qt::NonModal);
    m_printDialog = dialog;
    m_dialogPrinter = printer;
    connect(dialog, &QDialog::finished, this, [this, printer](int result) {
        closePrintDialog();
        if (result != QDialog::Accepted || m_closing)
            return;
        if (!startPrinting(printer))
            ShowMessage(QStringLiteral("打印没有完成：打印机报告了错误。"), kMsgInfo);
    });
    // The dialog's own questions (a file that is there already, a folder that
    // cannot be written) would hold every window of the program; they hold
    // only the dialog.
    qApp->installEventFilter(this);
    // The preview's own look, over the middle of it.
    dialog->setFont(font());
    dialog->show();
    dialog->move(frameGeometry().center() - QPoint(dialog->frameGeometry().width() / 2,
                                                   dialog->frameGeometry().height() / 2));
    dialog->raise();
    dialog->activateWindow();
    updatePrintButton();
}

void RecordsPreview::closePrintDialog()
{
    QPointer<QPrintDialog> dialog = m_printDialog;
    m_printDialog = nullptr;
    std::shared_ptr<QPrinter> printer = std::move(m_dialogPrinter);
    m_dialogPrinter.reset();
    qApp->removeEventFilter(this);
    if (dialog) {
        disconnect(dialog, nullptr, this, nullptr);
        // A question of the dialog's own runs an event loop of its own inside
        // the dialog's code; answered No, it returns, and the dialog goes
        // once that code has left it, never while it runs.
        for (QDialog *question : dialog->findChildren<QDialog *>()) {
            if (!question->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(question))
                box->done(QMessageBox::No);
            else
                question->reject();
        }
        if (dialog->isVisible())
            dialog->reject();
        QTimer::singleShot(0, dialog, [gone = dialog.data(), printer] { delete gone; });
    }
    updatePrintButton();
}

void RecordsPreview::updatePrintButton()
{
    m_print->setEnabled(!m_job && !m_printDialog);
}

QPrintDialog *RecordsPreview::printDialog() const
{
    return m_printDialog;
}

bool RecordsPreview::startPrinting(std::shared_ptr<QPrinter> printer)
{
    if (m_job || !printer || m_closing)
        return false;
    auto job = std::make_unique<PrintJob>();
    job->printer = std::move(printer);
    job->printer->setFullPage(true);
    const qreal scale = job->printer->resolution() / 96.0;
    const QRectF sheet = job->printer->pageLayout().fullRectPixels(job->printer->resolution());
    job->layout = std::make_unique<RecordsLayout>(m_rows, sheet.size() / scale, RecordsLayout::kDefaultMargin);
    if (!job->painter.begin(job->printer.get()))
        return false;
    job->painter.scale(scale, scale);
    job->started.start();
    m_job = std::move(job);
    updatePrintButton();
    m_printTimer->start();
    return true;
}

bool RecordsPreview::isPrinting() const
{
    return m_job != nullptr;
}

int RecordsPreview::printedPages() const
{
    return m_job ? m_job->page : 0;
}

void RecordsPreview::cancelPrinting()
{
    if (m_job)
        finishPrinting(false);
}

void RecordsPreview::printSome()
{
    if (!m_job)
        return;
    PrintJob &job = *m_job;
    QElapsedTimer slice;
    slice.start();
    do {
        if (!job.layout->ensurePage(job.page)) {
            finishPrinting(true);
            return;
        }
        if (job.page > 0 && !job.printer->newPage()) {
            job.failed = true;
            finishPrinting(false);
            return;
        }
        job.layout->paintPage(job.painter, job.page);
        ++job.page;
    } while (slice.elapsed() < kPrintSliceMs);

    if (!job.progress && job.started.elapsed() >= kPrintProgressAfterMs) {
        auto *progress = new QProgressDialog(QStringLiteral("正在打印，请稍候……"), QStringLiteral("取消"), 0,
                                             kPrintProgressSteps, this);
        progress->setObjectName(QStringLiteral("dlgProgress"));
        progress->setWindowTitle(MessageTitle());
        // Not modal: the rest of the program stays usable while it prints.
        progress->setWindowModality(Qt::NonModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        connect(progress, &QProgressDialog::canceled, this, &RecordsPreview::cancelPrinting);
        job.progress = progress;
        progress->show();
    }
    if (job.progress && job.progress->wasCanceled()) {
        finishPrinting(false);
        return;
    }
    if (job.progress) {
        const qint64 rows = std::max(job.layout->rowCount(), 1);
        job.progress->setValue(int(std::min<qint64>(kPrintProgressSteps - 1,
                                                    job.layout->endRow(job.page - 1) * kPrintProgressSteps / rows)));
    }
}

void RecordsPreview::finishPrinting(bool complete)
{
    std::unique_ptr<PrintJob> job = std::move(m_job);
    m_printTimer->stop();
    if (!job)
        return;
    const bool failed = job->failed || job->printer->printerState() == QPrinter::Error;
    if (!complete)
        job->printer->abort();
    job->painter.end();
    if (!complete && !job->printer->outputFileName().isEmpty())
        QFile::remove(job->printer->outputFileName());
    delete job->progress;
    job.reset();
    updatePrintButton();
    QPointer<RecordsPreview> alive(this);
    Q_EMIT printFinished(complete);
    if (alive && failed && !m_closing)
        ShowMessage(QStringLiteral("打印没有完成：打印机报告了错误。"), kMsgInfo);
}

bool RecordsPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && (watched == m_pageBox || watched->parent() == m_pageBox)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Not taken by the box: the window's shortcut gets them.
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End))
            return true;
    }
    // Polished before it is first shown: early enough for its modality.
    if (event->type() == QEvent::Polish && m_printDialog && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (window->isWindow() && window != m_printDialog && window->windowModality() != Qt::WindowModal
            && isWithin(window, m_printDialog)) {
            window->setWindowModality(Qt::WindowModal);
            // Its native window exists already (made before the polish), with
            // the modality of the moment: it has not been shown yet.
            if (QWindow *native = window->windowHandle())
                native->setModality(Qt::WindowModal);
        }
        return false;
    }
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_fitWidth && m_layout) {
        const int page = currentPage();
        fitWidth();
        goToPage(page);
    }
    if (watched == m_owner && event->type() == QEvent::Close) {
        // Only a close that goes through takes the preview with it.
        QTimer::singleShot(0, this, [this] {
            if (!m_owner || !m_owner->isVisible())
                close();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void RecordsPreview::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    m_layoutTimer->stop();
    cancelPrinting();
    closePrintDialog();
    QWidget::closeEvent(event);
}

void RecordsPreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
