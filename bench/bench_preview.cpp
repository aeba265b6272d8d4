// The statement preview on a desktop without a spreadsheet program: the end of
// "全部历史清单" (the statement query and ExportToExcel, which opens the preview)
// on a card with a long history. Reports, for each size:
//  - the time from the start of the statement's end to the first page drawn
//    on the screen (target <= 300 ms at 40,000 rows),
//  - the longest time the event loop did not run, from that start until every
//    page is laid out (target about 100 ms or less), and how long that took,
//  - printing every page to a PDF file (page by page from the event loop):
//    time, size, longest stall.
// A 1 ms timer beats throughout; a stall is the longest gap between beats.
// Usage: bench_preview [rows ...]   (default: 3000 40000)

#include "bench/BenchSupport.h"
#include "common/TestSupport.h"
#include "data/records/ExportRows.h"
#include "data/records/Recordset.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/Statements.h"
#include "ui/PlatformGui.h"
#include "ui/RecordsLayout.h"
#include "ui/RecordsPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using Bench::kCard;

// Beats every millisecond and keeps the longest gap between two beats.
class Heartbeat final
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // Counts the time since the last beat too, as a beat would.
    double stop()
    {
        beat();
        m_timer.stop();
        return m_longest / 1e6;
    }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

private:
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

RecordsPreview *openPreview()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<RecordsPreview *>(w); p && p->isVisible())
            return p;
    }
    return nullptr;
}

void report(const char *what, double ms, const char *target)
{
    std::printf("  %-52s %10.1f ms   %s\n", what, ms, target);
}

bool benchAt(qint64 rows)
{
    TestSupport::ProgramFolder folder;
    folder.createDatabase();
    if (!Bench::FillLedger(rows)) {
        std::fprintf(stderr, "filling the ledger failed\n");
        return false;
    }
    std::printf("\n%lld rows of one card\n", static_cast<long long>(rows));

    QWidget owner;
    owner.resize(565, 414);
    owner.show();
    QApplication::processEvents();

    Heartbeat heart;
    double firstPage = -1;
    heart.start();
    RecordsetPtr records = OpenStatement(BuildStatementQuery(StatementKind::All, CardSession{kCard, 1, Money(), false}));
    const double queried = heart.elapsedMs();
    ExportToExcel(*records, ExportOptions{{}, &owner});
    records->Close();
    const double returned = heart.elapsedMs();
    QPointer<RecordsPreview> preview = openPreview();
    if (!preview) {
        std::fprintf(stderr, "no preview opened\n");
        return false;
    }
    QObject::connect(preview, &RecordsPreview::firstPageShown, [&] { firstPage = heart.elapsedMs(); });
    waitFor([&] { return firstPage >= 0; }, 60000);
    waitFor([&] { return !preview || preview->isLaidOut(); }, 600000);
    const double laidOut = heart.elapsedMs();
    const double stall = heart.stop();
    if (!preview)
        return false;
    const int pages = preview->pageLayout().finishedPages();
    report("statement query (the record set)", queried, "");
    report("query + ExportToExcel returned (preview open)", returned, "");
    report("first page on the screen", firstPage, "(target <= 300 ms)");
    report("longest event-loop stall until laid out", stall, "(target about 100 ms)");
    std::printf("  %-52s %10.1f ms   (%d pages)\n", "every page laid out", laidOut, pages);

    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(folder.file(QStringLiteral("statement.pdf")));
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(preview->orientation());
    bool finished = false;
    bool printed = false;
    QObject::connect(preview, &RecordsPreview::printFinished, [&](bool complete) {
        finished = true;
        printed = complete;
    });
    heart.start();
    if (!preview->startPrinting(printer)) {
        std::fprintf(stderr, "printing did not start\n");
        return false;
    }
    waitFor([&] { return finished; }, 600000);
    const double printMs = heart.elapsedMs();
    const double printStall = heart.stop();
    std::printf("  %-52s %10.1f ms   (%s, %.1f MB)\n", "print every page to PDF", printMs,
                printed ? "complete" : "NOT COMPLETE", QFileInfo(printer->outputFileName()).size() / 1e6);
    report("longest event-loop stall while printing", printStall, "(target about 100 ms)");
    std::fflush(stdout);
    delete preview;
    return printed;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::QuietOffscreen();
    QApplication app(argc, argv);
    InstallPreviewAndProgress([] { return false; });
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {3000, 40000};
    std::printf("statement preview without a spreadsheet program (%s platform)\n",
                qPrintable(QGuiApplication::platformName()));
    for (qint64 rows : sizes) {
        if (!benchAt(rows))
            return 1;
    }
    return 0;
}
