// The printable preview of records: what a page holds, that pages take every
// row once and in order, long texts wrapped, a long history shown at once
// without holding up the event loop, the preview going with its window,
// printing page by page, and the export's progress dialog.

#include "common/GuiSupport.h"
#include "common/TestSupport.h"
#include "data/engines/SqlDialect.h"
#include "data/records/ExportRows.h"
#include "data/Platform.h"
#include "data/records/Recordset.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/PlatformGui.h"
#include "ui/RecordsLayout.h"
#include "ui/RecordsPreview.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace TestSupport;

namespace {

// Test cases put rows into a database made anew for each test and read them back as a recordset,
// which goes to the page layout, the preview window or the export. What comes out is checked as
// texts caught by a recording paint device, as page and row ranges, or as files on disk. The
// previewer and the progress factory are process-wide hooks: a test that needs them sets them
// before it exports or prints, and cleanup() clears them. Timing tests watch the event loop with a
// timer that runs while the work is going on.
const QString kCard = QStringLiteral("622200000000001");

// A paint device that keeps the texts drawn on it, in drawing order. The
// engine may hand one drawn text over in pieces; a piece that starts where the
// one before ended on the same line is joined to it.
class TextCapture final : public QPaintDevice
{
public:
    // One entry for each joined run of text. pageTexts() copies the list out once painting has
    // ended.
    QStringList texts;

    // The function is const but QPainter needs a writable engine, hence the mutable member.
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // The sizes must agree with each other, since fonts and layout are scaled by them: 1200 pixels
    // at 96 dpi are 12.5 inches, or 317 whole millimetres, and 1600 pixels are 423.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 1200;
        case PdmHeight:
            return 1600;
        case PdmWidthMM:
            return 317;
        case PdmHeightMM:
            return 423;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            // The largest int, because a depth of 32 bits has more colours than an int can count.
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this value by the same scale to get a fractional ratio, so the bare scale
            // means a ratio of 1, in step with the case above.
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Takes in whatever the painter sends and keeps the text alone; lines, rectangles, paths and
    // pixmaps are dropped in empty overrides, so cell borders or backgrounds cannot disturb the
    // captured list.
    class Engine final : public QPaintEngine
    {
    public:
        // AllFeatures stops QPainter from emulating transforms and the like itself. Text therefore
        // arrives as text items in untransformed coordinates, and drawTextItem() has to apply the
        // transform.
        explicit Engine(TextCapture *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawLines(const QLineF *, int) override {}
        void drawRects(const QRectF *, int) override {}
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            const QPointF start = state->transform().map(at);
            // The empty check comes first because last() needs an entry and m_end means nothing
            // before the first piece. Positions are compared in device coordinates: if a piece
            // ended at x = 30, one starting at 30.2 on the same line is joined to it, while one
            // starting at 35 becomes a new entry.
            if (!m_owner->texts.isEmpty() && std::abs(start.y() - m_end.y()) < 0.01
                && std::abs(start.x() - m_end.x()) < 0.5)
                m_owner->texts.last() += item.text();
            else
                m_owner->texts.append(item.text());
            // The end point is mapped as a whole rather than adding the width to start, so that it
            // is still right when the painter is scaled.
            m_end = state->transform().map(at + QPointF(item.width(), 0));
        }
        Type type() const override { return User; }

    private:
        // Not owned: the engine is a member of the device it points to, so the pointer lives as
        // long as it is needed.
        TextCapture *m_owner;
        QPointF m_end;
    };
    mutable Engine m_engine{this};
};

// Ledger rows of one card: `count` of them, with their session numbers 1..count.
void fillLedger(int count)
{
    // One transaction spans the whole insert, so even the tests with 400,000 rows pay for a single
    // commit.
    WriteTransaction t;
    QSqlQuery q(CurrentDb().connection());
    // The recursive query counts i from 1 to count and writes it as the session number, which lets
    // a test recognise a row by its text. The first row is there before the limit is checked, so
    // count must be at least 1. The amount is in units of a ten-thousandth of a yuan, making each
    // row -50. A second call adds rows and starts again at 1.
    QVERIFY(q.exec(QStringLiteral(R"(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
        INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount", "date")
        SELECT '%2', -500000, '取出', i, '2024-03-05 10:20:30' FROM n)")
                       .arg(count)
                       .arg(kCard)));
    t.commit();
}

// Sorting by rowid gives insertion order, which the checks on row order rely on.
RecordsetPtr ledger()
{
    return CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT %1 FROM "tblAccount" ORDER BY rowid)").arg(Sql::LedgerColumns()));
}

// Wraps the records as shared, constant rows, the form both the layout and the preview take. A
// mask is a pair of zero-based column and the text to show in its place.
std::shared_ptr<const ExportRows> rowsOf(RecordsetPtr records, MaskedFields masked = {})
{
    return std::make_shared<const ExportRows>(std::move(records), std::move(masked));
}

// Paints one page onto a capturing device and returns its texts in drawing order; the page number
// comes last. The device is declared before the painter so that it outlives it.
QStringList pageTexts(RecordsLayout &layout, int page)
{
    TextCapture device;
    QPainter painter(&device);
    layout.paintPage(painter, page);
    painter.end();
    return device.texts;
}

// Counts the page objects of a PDF by their plain-text type entry. The lookahead turns away longer
// names such as /Pages, the node that lists the pages. Latin-1 turns each byte into one character,
// so binary streams do no harm. An unreadable file gives -1, which can match no page count.
int pdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString pdf = QString::fromLatin1(file.readAll());
    return int(pdf.count(QRegularExpression(QStringLiteral(R"(/Type\s*/Page(?![s\w]))"))));
}

// Finds a preview that a test did not create itself, as when the export opens one. Hidden windows
// are passed over, so one that is closed but not yet deleted does not count; null means none is
// showing.
RecordsPreview *openPreview()
{
    RecordsPreview *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<RecordsPreview *>(w); p && p->isVisible())
            found = p;
    }
    return found;
}

} // namespace

class tst_RecordsPreview final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageHoldsTheRowsWithoutHeader();
    void everyRowOnOnePageInOrder();
    void longTextWraps();
    void maskedColumnPrintsItsMask();
    void wideTableGoesAcross();
    void firstPageAtOnceAndTheLoopKeepsRunning();
    void closesWithItsWindowMidLayout();
    void printsEveryPage();
    void printingLeavesTheLoopRunning();
    void cancelledPrintLeavesNoFile_data();
    void cancelledPrintLeavesNoFile();
    void longPrintShowsCancellableProgress();
    void keysAndPageBoxReachEveryPage_data();
    void keysAndPageBoxReachEveryPage();
    void toldAsADialogWithItsTitle();
    void exportWithoutSpreadsheetProgramPreviews();
    void longExportShowsCancellableProgress();
    void desktopAnswerKeptAndAskedAgain();

private:
    // Holds the database the tests write to, so it is made first and released last.
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

void tst_RecordsPreview::initTestCase()
{
    // The offscreen platform's notes on raise() and size hints of windows.
    static QtMessageHandler previous = nullptr;
    // A message handler is a plain function pointer, so the lambda may capture nothing and reaches
    // the earlier handler through a static variable. Other messages are passed on; the null check
    // covers one that arrives before the assignment is done.
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.startsWith(QLatin1String("This plugin does not support")))
            return;
        if (previous)
            previous(type, context, text);
    });
}

void tst_RecordsPreview::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_messages = std::make_unique<MessageRecorder>();
}

void tst_RecordsPreview::cleanup()
{
    // This also runs after a failed check has left a test early. The hooks go first so that the
    // next test starts without them, and the windows go before the folder because previews still
    // hold records from its database.
    Platform::SetRecordsPreviewer({});
    Platform::SetProgressFactory({});
    DeleteTopLevelWindows();
    m_messages.reset();
    m_folder.reset();
}

void tst_RecordsPreview::pageHoldsTheRowsWithoutHeader()
{
    AddLedgerRow(kCard, Money::fromUnits(12505000), 0, {}, QStringLiteral("admin"), 0,
                 QStringLiteral("2024-03-01 08:05:09"));
    AddLedgerRow(QStringLiteral("622200000000002"), Money::fromYuan(-30), 3, kCard, {}, 4,
                 QStringLiteral("2024-03-02 09:00:00"));
    // Of seven fields the first row leaves two empty, the other card and the session number 0, and
    // the second row leaves one. That makes 5 + 6 texts and the page number, 12 in all. 12505000
    // units print as 1250.5.
    RecordsLayout layout(rowsOf(ledger()), RecordsLayout::a4Portrait(), RecordsLayout::kDefaultMargin);
    QVERIFY(layout.ensurePage(0));
    // Asking for a page past the last row is no error; it returns false. endRow() is exclusive, so
    // rows 0 and 1 give 2.
    QVERIFY(!layout.ensurePage(1));
    QCOMPARE(layout.firstRow(0), 0);
    QCOMPARE(layout.endRow(0), 2);
    // Row by row, fields in order, empty cells drawn as nothing, then the page number.
    QCOMPARE(pageTexts(layout, 0),
             (QStringList{kCard, QStringLiteral("1250.5"), QStringLiteral("存入"), QStringLiteral("admin"),
                          QStringLiteral("2024-03-01 08:05:09"),
                          QStringLiteral("622200000000002"), QStringLiteral("-30"), QStringLiteral("转出"), kCard,
                          QStringLiteral("4"), QStringLiteral("2024-03-02 09:00:00"), QStringLiteral("1")}));
    QCOMPARE(layout.columnWidths().size(), 7);

    // Without rows the layout is complete from the start and has no page at all, not a blank one.
    RecordsLayout empty(rowsOf(CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT %1 FROM "tblAccount" WHERE 1 = 0)").arg(Sql::LedgerColumns()))),
                        RecordsLayout::a4Portrait(), RecordsLayout::kDefaultMargin);
    QVERIFY(empty.isComplete());
    QCOMPARE(empty.finishedPages(), 0);
    QVERIFY(!empty.ensurePage(0));
}

void tst_RecordsPreview::everyRowOnOnePageInOrder()
{
    fillLedger(2000);
    RecordsLayout layout(rowsOf(ledger()), RecordsLayout::a4Portrait(), RecordsLayout::kDefaultMargin);
    QVERIFY(layout.ensurePage(2));
    QVERIFY(!layout.isComplete());   // only as far as asked
    // layOutMore() returns true once nothing is left. The guard turns a layout that makes no
    // progress into a failed check below instead of an endless loop.
    int guard = 0;
    while (!layout.layOutMore(1) && ++guard < 100000) {
    }
    QVERIFY(layout.isComplete());
    const int pages = layout.finishedPages();
    const qreal body = layout.bodyHeight();
    // The body is lower than the paper less its margins, since the page number needs room too.
    QVERIFY(body < RecordsLayout::a4Portrait().height() - 2 * RecordsLayout::kDefaultMargin);
    int expected = 0;
    for (int page = 0; page < pages; ++page) {
        // Each page must begin where the one before ended. Together with the final count of 2000
        // this rules out skipped and repeated rows.
        QCOMPARE(layout.firstRow(page), expected);
        QVERIFY(layout.endRow(page) > layout.firstRow(page));
        qreal used = 0;
        for (int row = layout.firstRow(page); row < layout.endRow(page); ++row)
            used += layout.rowHeight(row);
        QVERIFY2(used <= body, qPrintable(QStringLiteral("page %1 holds %2 of %3").arg(page).arg(used).arg(body)));
        // Every page but the last is full: its next row would not have fitted.
        if (page + 1 < pages)
            QVERIFY(used + layout.rowHeight(layout.endRow(page)) > body);
        expected = layout.endRow(page);
    }
    QCOMPARE(expected, 2000);
    // The last page's rows, then its number.
    const QStringList last = pageTexts(layout, pages - 1);
    QCOMPARE(last.last(), QString::number(pages));
    // The last row's session number is 2000. contains() compares whole entries, so a date that
    // begins with 2024 cannot match by accident.
    QVERIFY2(last.contains(QStringLiteral("2000")), qPrintable(last.join(QLatin1Char('|'))));
}

void tst_RecordsPreview::longTextWraps()
{
    // 303 characters without a space, so the text can only be wrapped inside the run, not between
    // words. END shows whether the tail is lost.
    const QString remark = QString(300, QChar(0x5907)) + QStringLiteral("END");
    AddMember(kCard, QStringLiteral("111111"));
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "备注" = ? WHERE "卡号" = ?)"), {remark, kCard});
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("222222"));
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "卡号", "备注" FROM "tblMember" ORDER BY "ID")"));
    RecordsLayout layout(rowsOf(rs), RecordsLayout::a4Portrait(), RecordsLayout::kDefaultMargin);
    QVERIFY(layout.ensurePage(0));
    qreal total = 0;
    for (qreal w : layout.columnWidths())
        total += w;
    QVERIFY(total <= RecordsLayout::a4Portrait().width() - 2 * RecordsLayout::kDefaultMargin);
    // The second member has no such remark and serves as the measure of an ordinary row.
    QVERIFY(layout.rowHeight(0) > 3 * layout.rowHeight(1));
    const QStringList texts = pageTexts(layout, 0);
    QCOMPARE(texts.first(), kCard);
    // Every character is printed, line after line, before the next record.
    const int next = int(texts.indexOf(QStringLiteral("622200000000002")));
    // The texts between the two card numbers are the lines of the remark; an index above 2 means
    // at least two of them. Joined without a separator they must give back the exact text.
    QVERIFY(next > 2);
    QCOMPARE(texts.mid(1, next - 1).join(QString()), remark);
}

void tst_RecordsPreview::maskedColumnPrintsItsMask()
{
    AddMember(kCard, QStringLiteral("111111"));
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "卡号", "CardPsw" FROM "tblMember")"));
    const QString stored = rs->valueAt(0, 1).toString();
    // Without a stored value the mask would have nothing to hide and the check below would prove
    // little.
    QVERIFY(!stored.isEmpty());
    RecordsLayout layout(rowsOf(rs, {{1, QStringLiteral("******")}}), RecordsLayout::a4Portrait(),
                         RecordsLayout::kDefaultMargin);
    // No ensurePage() call comes first here, so painting has to manage without one.
    QCOMPARE(pageTexts(layout, 0), (QStringList{kCard, QStringLiteral("******"), QStringLiteral("1")}));
}

void tst_RecordsPreview::wideTableGoesAcross()
{
    fillLedger(3);
    RecordsPreview narrow(rowsOf(ledger()));
    QCOMPARE(narrow.orientation(), QPageLayout::Portrait);
    QVERIFY(!narrow.pageLayout().narrowed());

    AddMember(kCard, QStringLiteral("111111"));
    // The statement has no WHERE because there is just one member. The long texts make the columns
    // too wide for upright paper.
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "通信地址" = ?, "备注" = ?, "邮箱" = ?)"),
                       {QStringLiteral("北京市海淀区中关村大街一号院二号楼三单元四零一室"),
                        QStringLiteral("长期客户，电话回访时请先核对身份证号"), QStringLiteral("zhang.san@example.com")});
    RecordsPreview wide(rowsOf(CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember")"))));
    QCOMPARE(wide.orientation(), QPageLayout::Landscape);
    QCOMPARE(wide.pageLayout().paperSize(), RecordsLayout::a4Portrait().transposed());
}

// 40,000 rows: the first page is on the screen long before the rest is laid
// out, and the layout goes on over many turns of the event loop, so that the
// windows are served in between. bench_preview measures how long each takes.
void tst_RecordsPreview::firstPageAtOnceAndTheLoopKeepsRunning()
{
    fillLedger(40000);
    RecordsetPtr rs = ledger();
    int turns = 0;
    QTimer beat;
    beat.setInterval(0);
    auto *preview = new RecordsPreview(rowsOf(rs));
    connect(&beat, &QTimer::timeout, this, [&] {
        if (!preview->isLaidOut())
            ++turns;
    });
    int rowsAtFirstPage = -1;
    int turnsAtFirstPage = -1;
    connect(preview, &RecordsPreview::firstPageShown, this, [&] {
        rowsAtFirstPage = preview->pageLayout().laidOutRows();
        turnsAtFirstPage = turns;
    });
    beat.start();
    preview->show();
    QTRY_VERIFY_WITH_TIMEOUT(rowsAtFirstPage >= 0, 10000);
    QVERIFY(!preview->isLaidOut());
    QVERIFY2(rowsAtFirstPage < 40000 / 4, qPrintable(QStringLiteral("first page after %1 rows").arg(rowsAtFirstPage)));
    QTRY_VERIFY_WITH_TIMEOUT(preview->isLaidOut(), 120000);
    beat.stop();
    QVERIFY2(turns - turnsAtFirstPage >= 10,
             qPrintable(QStringLiteral("the loop ran %1 times during the layout").arg(turns - turnsAtFirstPage)));
    const RecordsLayout &layout = preview->pageLayout();
    QCOMPARE(layout.laidOutRows(), 40000);
    QCOMPARE(layout.endRow(layout.finishedPages() - 1), 40000);
    QVERIFY(preview->paintedPages() >= 1);
}

void tst_RecordsPreview::closesWithItsWindowMidLayout()
{
    fillLedger(40000);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The QPointer turns null when the preview is deleted, which is how the test sees it go.
    QPointer<RecordsPreview> preview = new RecordsPreview(rowsOf(ledger()), &owner);
    bool laidOut = false;
    connect(preview, &RecordsPreview::laidOut, this, [&laidOut] { laidOut = true; });
    preview->show();
    QTRY_VERIFY(preview->paintedPages() > 0);
    // Makes sure that the close really falls into the middle of the layout; 40,000 rows leave time
    // for that.
    QVERIFY(!preview->isLaidOut());
    // The owner is closed but not destroyed, so the preview has to go because of the close itself,
    // not as a child of a dying parent. Deletion may need the event loop, hence the waiting check
    // that follows.
    QVERIFY(owner.close());
    QTRY_VERIFY(preview.isNull());
    QVERIFY(!laidOut);
}

std::shared_ptr<QPrinter> pdfPrinter(const QString &path)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}

void tst_RecordsPreview::printsEveryPage()
{
    fillLedger(300);
    auto *preview = new RecordsPreview(rowsOf(ledger()));
    QSignalSpy finished(preview, &RecordsPreview::printFinished);
    auto printer = pdfPrinter(m_folder->file(QStringLiteral("printed.pdf")));
    QVERIFY(preview->startPrinting(printer));
    QVERIFY(preview->isPrinting());
    QVERIFY(!preview->startPrinting(printer));   // one at a time
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!preview->isPrinting());
    RecordsLayout same(rowsOf(ledger()), RecordsLayout::a4Portrait(), RecordsLayout::kDefaultMargin);
    while (!same.layOutMore(50)) {
    }
    QVERIFY(same.finishedPages() > 1);
    QCOMPARE(pdfPages(printer->outputFileName()), same.finishedPages());
}

// A long print goes out page by page from the event loop: the windows are
// served between the pages, and the print is still running when they are.
void tst_RecordsPreview::printingLeavesTheLoopRunning()
{
    fillLedger(40000);
    auto *preview = new RecordsPreview(rowsOf(ledger()));
    QSignalSpy finished(preview, &RecordsPreview::printFinished);
    int turns = 0;
    int pagesAtFirstTurn = -1;
    QTimer beat;
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, this, [&] {
        if (!preview->isPrinting())
            return;
        if (turns++ == 0)
            pagesAtFirstTurn = preview->printedPages();
    });
    QVERIFY(preview->startPrinting(pdfPrinter(m_folder->file(QStringLiteral("long.pdf")))));
    beat.start();
    QVERIFY(finished.wait(120000));
    beat.stop();
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY2(pagesAtFirstTurn >= 0 && pagesAtFirstTurn < preview->pageLayout().rowCount() / 40,
             qPrintable(QStringLiteral("%1 pages printed before the loop first ran").arg(pagesAtFirstTurn)));
    QVERIFY2(turns >= 10, qPrintable(QStringLiteral("the loop ran %1 times while printing").arg(turns)));
}

void tst_RecordsPreview::cancelledPrintLeavesNoFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << QStringLiteral("cancel");
    QTest::newRow("preview closed") << QStringLiteral("close");
    QTest::newRow("preview deleted") << QStringLiteral("delete");
}

// Stopped after its first pages: the pages written so far go with the file.
void tst_RecordsPreview::cancelledPrintLeavesNoFile()
{
    QFETCH(QString, how);
    fillLedger(3000);
    QPointer<RecordsPreview> preview = new RecordsPreview(rowsOf(ledger()));
    QSignalSpy finished(preview.data(), &RecordsPreview::printFinished);
    auto printer = pdfPrinter(m_folder->file(QStringLiteral("cancelled.pdf")));
    QVERIFY(preview->startPrinting(printer));
    QTRY_VERIFY(preview->printedPages() > 0);
    QVERIFY(preview->isPrinting());
    QVERIFY(QFile::exists(printer->outputFileName()));
    if (how == QLatin1String("cancel"))
        preview->cancelPrinting();
    else if (how == QLatin1String("close"))
        preview->close();
    else
        delete preview;
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!QFile::exists(printer->outputFileName()));
    if (preview)
        QVERIFY(!preview->isPrinting());
    QVERIFY(m_messages->texts().isEmpty());
}

void tst_RecordsPreview::longPrintShowsCancellableProgress()
{
    fillLedger(40000);
    auto *preview = new RecordsPreview(rowsOf(ledger()));
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QSignalSpy finished(preview, &RecordsPreview::printFinished);
    auto printer = pdfPrinter(m_folder->file(QStringLiteral("long.pdf")));
    QString label, cancelText;
    bool modal = true;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = preview->findChild<QProgressDialog *>(QStringLiteral("dlgProgress"));
        if (!dialog || !dialog->isVisible() || !label.isEmpty())
            return;
        label = dialog->labelText();
        modal = dialog->isModal();
        if (auto *cancel = dialog->findChild<QPushButton *>())
            cancelText = cancel->text();
        dialog->cancel();
    });
    watch.start();
    QVERIFY(preview->startPrinting(printer));
    QVERIFY(finished.wait(120000));
    watch.stop();
    QCOMPARE(label, QStringLiteral("正在打印，请稍候……"));
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QVERIFY(!modal);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!QFile::exists(printer->outputFileName()));
    QVERIFY(!preview->findChild<QProgressDialog *>());
}

// Home and End (Ctrl or not) go to the first and the last page, the page box
// to the page typed; End before the layout is done follows it to the end.
void tst_RecordsPreview::keysAndPageBoxReachEveryPage_data()
{
    QTest::addColumn<QKeyCombination>("toEnd");
    QTest::addColumn<QKeyCombination>("toStart");
    QTest::newRow("End, Home") << QKeyCombination(Qt::Key_End) << QKeyCombination(Qt::Key_Home);
    QTest::newRow("Ctrl+End, Ctrl+Home") << QKeyCombination(Qt::ControlModifier, Qt::Key_End)
                                         << QKeyCombination(Qt::ControlModifier, Qt::Key_Home);
}

void tst_RecordsPreview::keysAndPageBoxReachEveryPage()
{
    QFETCH(QKeyCombination, toEnd);
    QFETCH(QKeyCombination, toStart);
    fillLedger(40000);
    auto *preview = new RecordsPreview(rowsOf(ledger()));
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QApplication::setActiveWindow(preview);
    QTRY_VERIFY(preview->paintedPages() > 0);
    QVERIFY(!preview->isLaidOut());
    QWidget *pages = preview->findChild<QWidget *>(QStringLiteral("scrPages"));
    QVERIFY(pages);
    QTRY_COMPARE(QApplication::focusWidget(), pages);

    QTest::keyClick(pages, toEnd.key(), toEnd.keyboardModifiers());
    QTRY_VERIFY_WITH_TIMEOUT(preview->isLaidOut(), 120000);
    const int last = preview->pageLayout().finishedPages() - 1;
    QVERIFY(last > 100);
    QTRY_COMPARE(preview->currentPage(), last);
    auto *label = preview->findChild<QLabel *>(QStringLiteral("lblPage"));
    auto *box = preview->findChild<QSpinBox *>(QStringLiteral("spnPage"));
    QVERIFY(label && box);
    QCOMPARE(label->text(), QStringLiteral("页，共 %1 页").arg(last + 1));
    QCOMPARE(box->value(), last + 1);
    // The newest row is on the screen.
    QVERIFY(preview->paintedPages() > 1);

    QTest::keyClick(pages, toStart.key(), toStart.keyboardModifiers());
    QCOMPARE(preview->currentPage(), 0);
    QCOMPARE(box->value(), 1);
    QTest::keyClick(pages, Qt::Key_PageDown);
    QCOMPARE(preview->currentPage(), 1);
    QTest::keyClick(pages, Qt::Key_PageUp);
    QCOMPARE(preview->currentPage(), 0);

    // A number typed into the page box, then Enter.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(last / 2 + 1));
    QCOMPARE(preview->currentPage(), 0);   // not before Enter
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(preview->currentPage(), last / 2);
    // Ctrl+End from the box too.
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(preview->currentPage(), last);
}

void tst_RecordsPreview::toldAsADialogWithItsTitle()
{
    fillLedger(3);
    auto *preview = new RecordsPreview(rowsOf(ledger()));
    preview->show();
    QAccessibleInterface *told = QAccessible::queryAccessibleInterface(preview);
    QVERIFY(told);
    QCOMPARE(told->role(), QAccessible::Dialog);
    QCOMPARE(told->text(QAccessible::Name), QStringLiteral("打印预览"));
    QCOMPARE(told->text(QAccessible::Name), preview->windowTitle());
}

void tst_RecordsPreview::exportWithoutSpreadsheetProgramPreviews()
{
    fillLedger(5);
    SpreadsheetRecorder sheets;
    QWidget owner;
    owner.show();
    RecordsetPtr rs = ledger();
    InstallPreviewAndProgress([] { return false; });
    // An empty path means that no file was made; here the preview took the place of the export.
    QCOMPARE(ExportToExcel(*rs, ExportOptions{{}, &owner}), QString());
    QPointer<RecordsPreview> preview = openPreview();
    QVERIFY(preview);
    QCOMPARE(preview->parentWidget(), &owner);
    QCOMPARE(preview->pageLayout().rowCount(), 5);
    // The preview path must leave the records at their end, as the cancelled file export in the
    // next test does.
    QVERIFY(rs->isEOF());
    QVERIFY(sheets.paths().isEmpty());
    QVERIFY(QDir(m_folder->cacheHome() + QStringLiteral("/corvan/statements")).entryList(QDir::Files).isEmpty());
    owner.close();
    QTRY_VERIFY(preview.isNull());

    // With a spreadsheet program: the file, and no preview.
    InstallPreviewAndProgress([] { return true; });
    // The records still stand at their end from the first call, so the export cannot depend on the
    // current position.
    const QString path = ExportToExcel(*rs, ExportOptions{{}, &owner});
    QCOMPARE(sheets.paths(), QStringList{path});
    QVERIFY(!openPreview());
}

void tst_RecordsPreview::longExportShowsCancellableProgress()
{
    InstallPreviewAndProgress([] { return true; });
    SpreadsheetRecorder sheets;
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    // A short one shows no dialog.
    fillLedger(10);
    bool dialogSeen = false;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&dialogSeen] {
        for (QWidget *w : QApplication::topLevelWidgets())
            dialogSeen = dialogSeen || (qobject_cast<QProgressDialog *>(w) && w->isVisible());
    });
    watch.start();
    RecordsetPtr small = ledger();
    QVERIFY(!ExportToExcel(*small, ExportOptions{{}, &owner}).isEmpty());
    QVERIFY(!dialogSeen);

    // A long one: the dialog comes after half a second; its 取消 stops the
    // export and leaves no file.
    fillLedger(400000);
    // The ten short rows are still in the table, which makes 400,010.
    RecordsetPtr rs = ledger();
    QString label, cancelText;
    qint64 shownAfter = -1;
    QElapsedTimer clock;
    // Drops the first handler while the timer itself keeps running; the new one takes its place.
    watch.disconnect();
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = owner.findChild<QProgressDialog *>(QStringLiteral("dlgProgress"));
        // shownAfter stays at -1 until the dialog is first seen, so the texts are taken and the
        // cancel is given once.
        if (!dialog || !dialog->isVisible() || shownAfter >= 0)
            return;
        shownAfter = clock.elapsed();
        label = dialog->labelText();
        if (auto *cancel = dialog->findChild<QPushButton *>())
            cancelText = cancel->text();
        dialog->cancel();
    });
    clock.start();
    const QString path = ExportToExcel(*rs, ExportOptions{{}, &owner});
    watch.stop();
    // Not before its half second: the export's own clock starts after this
    // one, so a busy machine cannot make the figure low; there is no upper
    // figure, the dialog is awaited as an event.
    QVERIFY2(shownAfter >= 450, qPrintable(QString::number(shownAfter)));
    QCOMPARE(label, QStringLiteral("正在生成电子表格，请稍候……"));
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QCOMPARE(path, QString());
    QCOMPARE(sheets.paths().size(), 1);   // the short one only
    // The folder must hold the short export's file and nothing from the cancelled one.
    QCOMPARE(QDir(m_folder->cacheHome() + QStringLiteral("/corvan/statements")).entryList(QDir::Files),
             QStringList{QFileInfo(sheets.paths().first()).fileName()});
    QVERIFY(rs->isEOF());
    QVERIFY(!owner.findChild<QProgressDialog *>());   // gone with the export
}

// By default the desktop is asked whether it has a spreadsheet program; the
// answer is kept for the next export and asked again in the background, so
// that no export waits for it.
void tst_RecordsPreview::desktopAnswerKeptAndAskedAgain()
{
    fillLedger(3);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    auto script = [&bin](const QString &name, const QString &body) {
        QFile file(bin.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    auto answer = [&script](const QString &desktopFile) {
        script(QStringLiteral("xdg-mime"), QStringLiteral("[ \"$1 $2\" = \"query default\" ] && echo '%1'").arg(desktopFile));
    };
    script(QStringLiteral("xdg-open"), QStringLiteral("exit 0"));
    answer(QStringLiteral("libreoffice-calc.desktop"));
    const QByteArray savedPath = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&savedPath] { qputenv("PATH", savedPath); });
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    SpreadsheetRecorder sheets;
    InstallPreviewAndProgress();
    QWidget owner;
    owner.show();
    RecordsetPtr rs = ledger();
    QVERIFY(!ExportToExcel(*rs, ExportOptions{{}, &owner}).isEmpty());
    QCOMPARE(sheets.paths().size(), 1);

    // The program goes away: the next export still goes by the kept answer
    // (the question it asks again has not been answered yet), a later one by
    // the new answer.
    QTRY_VERIFY_WITH_TIMEOUT(!DesktopQuestionPending(), 10000);   // the questions asked so far are answered
    answer(QString());
    QVERIFY(!ExportToExcel(*rs, ExportOptions{{}, &owner}).isEmpty());
    QVERIFY(DesktopQuestionPending());
    QCOMPARE(sheets.paths().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(ExportToExcel(*rs, ExportOptions{{}, &owner}).isEmpty(), 10000);
    QVERIFY(openPreview());
}

// The moc include below is needed because a class with Q_OBJECT is defined in this source file
// rather than in a header.
QTEST_MAIN(tst_RecordsPreview)
#include "tst_recordspreview.moc"
