// The spreadsheet export of modFunction: the rows of a record set go to the
// user in a printable preview, or into a new .xlsx file that the desktop then
// opens for the user to print.

#include "data/records/ExportRows.h"
#include "data/Money.h"
#include "data/session/clsCurrentDb.h"
#include "data/Platform.h"
#include "data/records/Recordset.h"
#include "data/records/SpreadsheetError.h"
#include "data/files/StatementFiles.h"
#include "data/modFunction.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QTime>

#include <xlsxwriter.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An xlsx sheet holds at most this many rows; longer exports go on to the next
// sheet. Cells hold at most 32767 characters.
constexpr int kRowsPerSheet = LXW_ROW_MAX;
constexpr int kColumnsPerSheet = LXW_COL_MAX;
constexpr qsizetype kCellTextMax = 32767;
// How often the watcher of a long export hears of it.
constexpr int kRowsPerProgressStep = 2048;

QString writeFailure(const QString &path, const QString &why)
{
    return QStringLiteral("无法写入电子表格文件 %1：%2").arg(QDir::toNativeSeparators(path), why);
}

QString reasonOf(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// The stored date form "yyyy-MM-dd HH:mm:ss" straight into a sheet's date: a
// date cell holds the wall-clock time as written, so no time zone is asked.
// False for any other form, and for days a sheet cannot hold.
bool storedDate(QByteArrayView text, lxw_datetime &when)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':'
        || text[16] != ':')
        return false;
    const auto number = [&text](int from, int digits, int &value) {
        value = 0;
        for (int i = from; i < from + digits; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour)
        || !number(14, 2, minute) || !number(17, 2, second))
        return false;
    if (year < 1900 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return false;
    when = lxw_datetime{year, month, day, hour, minute, double(second)};
    return true;
}

// One workbook being written, sheet after sheet.
class SheetWriter final
{
public:
    SheetWriter(const QString &path, const QString &scratchFolder)
        : m_path(path), m_nativePath(QFile::encodeName(path)), m_scratch(QFile::encodeName(scratchFolder))
    {
        // Rows are written strictly in order, so the workbook need not hold them
        // in memory; its scratch files stay in the private folder too.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        options.tmpdir = m_scratch.data();
        m_book = workbook_new_opt(m_nativePath.constData(), &options);
        if (!m_book)
            throw SpreadsheetError(writeFailure(path, QStringLiteral("不能建立工作簿")));
        m_dateFormat = workbook_add_format(m_book);
        format_set_num_format(m_dateFormat, "yyyy-mm-dd hh:mm:ss");
    }

    ~SheetWriter()
    {
        if (m_book)
            lxw_workbook_free(m_book);   // given up: nothing more is written
    }

    SheetWriter(const SheetWriter &) = delete;
    SheetWriter &operator=(const SheetWriter &) = delete;

    // Record number `record` (from 0) goes to the sheet that holds it.
    lxw_error startRecord(int record)
    {
        if (record % kRowsPerSheet == 0) {
            m_sheet = workbook_add_worksheet(m_book, nullptr);
            if (!m_sheet)
                return LXW_ERROR_MEMORY_MALLOC_FAILED;
        }
        m_row = lxw_row_t(record % kRowsPerSheet);
        return LXW_NO_ERROR;
    }

    // The cell as the engine stored it; `typed` gives the cell for any form
    // this path does not take itself.
    template <typename Typed>
    lxw_error writeStored(lxw_col_t col, const PackedRow::Cell &cell, bool money, bool date, const Typed &typed)
    {
        switch (cell.kind) {
        case PackedRow::Kind::Null:
            return LXW_NO_ERROR;
        case PackedRow::Kind::Integer:
            if (money)
                return writeNumber(col, Money::fromUnits(cell.integer).toDouble());
            return writeNumber(col, double(cell.integer));
        case PackedRow::Kind::Boolean:
            break;
        case PackedRow::Kind::Real:
            if (money)
                break;
            return writeNumber(col, cell.real);
        case PackedRow::Kind::Text:
        case PackedRow::Kind::Blob:
            if (money)
                break;
            if (date) {
                lxw_datetime when{};
                if (storedDate(cell.bytes, when))
                    return worksheet_write_datetime(m_sheet, m_row, col, &when, m_dateFormat);
                break;
            }
            return writeUtf8(col, cell.bytes, cell.zeroTerminated);
        }
        return writeValue(col, typed());
    }

    // A typed cell: money and numbers as numbers, dates as dates, the rest as
    // the record set shows it.
    lxw_error writeValue(lxw_col_t col, const QVariant &value)
    {
        if (!value.isValid() || value.isNull())
            return LXW_NO_ERROR;
        if (value.metaType() == QMetaType::fromType<Money>())
            return writeNumber(col, value.value<Money>().toDouble());
        switch (value.metaType().id()) {
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            const QDate day = dt.date();
            const QTime time = dt.time();
            if (!dt.isValid() || day.year() < 1900 || day.year() > 9999)
                return writeText(col, Recordset::displayText(value));
            lxw_datetime when{day.year(), day.month(), day.day(), time.hour(), time.minute(),
                              time.second() + time.msec() / 1000.0};
            return worksheet_write_datetime(m_sheet, m_row, col, &when, m_dateFormat);
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::Float:
            return writeNumber(col, value.toDouble());
        default:
            return writeText(col, Recordset::displayText(value));
        }
    }

    lxw_error writeText(lxw_col_t col, const QString &text)
    {
        if (text.isEmpty())
            return LXW_NO_ERROR;
        const QByteArray utf8 = text.toUtf8();
        return writeUtf8(col, utf8);
    }

    // Closes the file; true when it is complete.
    lxw_error close()
    {
        lxw_workbook *book = std::exchange(m_book, nullptr);
        return workbook_close(book);
    }

private:
    lxw_error writeNumber(lxw_col_t col, double value)
    {
        return worksheet_write_number(m_sheet, m_row, col, value, nullptr);
    }

    // Text as the sheet takes it: valid UTF-8 (anything else read as the
    // record set reads it), at most 32767 characters, ending in a zero byte
    // (text that already ends in one is handed on as it is).
    lxw_error writeUtf8(lxw_col_t col, QByteArrayView utf8, bool zeroTerminated = false)
    {
        if (utf8.isEmpty())
            return LXW_NO_ERROR;
        if (zeroTerminated && utf8.size() <= kCellTextMax && utf8.isValidUtf8())
            return worksheet_write_string(m_sheet, m_row, col, utf8.data(), nullptr);
        QByteArray repaired;
        if (!utf8.isValidUtf8()) {
            repaired = QString::fromUtf8(utf8).toUtf8();
            utf8 = repaired;
        }
        qsizetype end = utf8.size();
        if (end > kCellTextMax) {
            qsizetype characters = 0;
            for (qsizetype i = 0; i < utf8.size(); ++i) {
                if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
                    continue;
                if (characters == kCellTextMax) {
                    end = i;
                    break;
                }
                ++characters;
            }
        }
        m_text.assign(utf8.data(), std::size_t(end));
        return worksheet_write_string(m_sheet, m_row, col, m_text.c_str(), nullptr);
    }

    QString m_path;
    QByteArray m_nativePath;
    QByteArray m_scratch;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_dateFormat = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_row_t m_row = 0;
    std::string m_text;
};

// A new, empty statement file of the user's own (0600).
QString newStatementFile(const QString &folder)
{
    QTemporaryFile file(folder + QLatin1Char('/') + QLatin1String(kStatementFilePrefix)
                        + QStringLiteral("XXXXXX.xlsx"));
    file.setAutoRemove(false);
    if (!file.open())
        throw SpreadsheetError(writeFailure(file.fileTemplate(), file.errorString()));
    return file.fileName();
}

enum class Written { Complete, Cancelled };

// Closing the workbook zips every sheet: as long again as writing the rows, in
// one call of the library. It runs on a thread of its own (it touches nothing
// but the workbook) while the watcher keeps the windows alive; a cancel then
// takes effect once the file is complete, by removing it.
lxw_error closeWatched(SheetWriter &writer, Platform::Progress &progress, int count, double writeSeconds)
{
    if (!progress.watched())
        return writer.close();
    lxw_error result = LXW_NO_ERROR;
    std::atomic<bool> done{false};
    std::thread closing([&writer, &result, &done] {
        result = writer.close();
        done.store(true, std::memory_order_release);
    });
    QElapsedTimer timer;
    timer.start();
    const qint64 total = 2 * qint64(count);
    while (!done.load(std::memory_order_acquire)) {
        // About as long as the writing took: the bar moves on at that pace.
        const double share = writeSeconds > 0 ? std::min(0.99, timer.nsecsElapsed() / 1e9 / writeSeconds) : 0.99;
        progress.advance(count + qint64(share * count), total);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    closing.join();
    return result;
}

// Every visible row of `rows` into `path`, first to last. Throws
// SpreadsheetError on a failed write.
Written writeWorkbook(const QString &path, const QString &folder, const ExportRows &rows, QObject *owner)
{
    const Recordset &records = rows.records();
    const int count = rows.rowCount();
    const int fields = std::min(rows.columnCount(), kColumnsPerSheet);
    QList<bool> money, date, masked;
    for (int j = 0; j < fields; ++j) {
        money.append(records.isMoneyField(j));
        date.append(records.isDateField(j));
        masked.append(rows.isMasked(j));
    }

    Platform::Progress progress(QStringLiteral("正在生成电子表格，请稍候……"), owner);
    QElapsedTimer timer;
    timer.start();
    SheetWriter writer(path, folder);
    lxw_error error = LXW_NO_ERROR;
    PackedRow::Cell cell;
    for (int i = 0; i < count && error == LXW_NO_ERROR; ++i) {
        // Writing the rows counts as the first half of the work, zipping them as the second.
        if (i % kRowsPerProgressStep == 0 && !progress.advance(i, 2 * qint64(count)))
            return Written::Cancelled;
        error = writer.startRecord(i);
        for (int j = 0; j < fields && error == LXW_NO_ERROR; ++j) {
            const auto typed = [&rows, i, j] { return rows.value(i, j); };
            if (masked.at(j))
                error = writer.writeValue(lxw_col_t(j), typed());
            else if (records.storedCellAt(i, j, cell))
                error = writer.writeStored(lxw_col_t(j), cell, money.at(j), date.at(j), typed);
            else
                error = writer.writeValue(lxw_col_t(j), typed());
        }
    }
    if (error != LXW_NO_ERROR)
        throw SpreadsheetError(writeFailure(path, reasonOf(error)));
    const double writeSeconds = timer.nsecsElapsed() / 1e9;
    error = closeWatched(writer, progress, count, writeSeconds);
    if (error != LXW_NO_ERROR)
        throw SpreadsheetError(writeFailure(path, reasonOf(error)));
    if (!progress.advance(2 * qint64(count), 2 * qint64(count)))
        return Written::Cancelled;
    return Written::Complete;
}

// The rows of a query written as they come from the engine: the file is made
// at the first row (a query without rows leaves nothing behind), each row is
// written and dropped.
class StreamedWorkbook final
{
public:
    explicit StreamedWorkbook(const ExportOptions &options) : m_options(options) {}
    ~StreamedWorkbook()
    {
        m_writer.reset();
        if (!m_path.isEmpty() && !m_keep)
            QFile::remove(m_path);
    }
    StreamedWorkbook(const StreamedWorkbook &) = delete;
    StreamedWorkbook &operator=(const StreamedWorkbook &) = delete;

    // The visitor of the stream: never throws (what went wrong is kept for
    // after the stream, which it stops).
    bool take(const StreamedRow &row) noexcept
    {
        try {
            if (!m_writer)
                start(*row.fields);
            // Writing the rows and zipping them are the two halves of the
            // work; how many rows there are is known only at the end.
            if (row.number % kRowsPerProgressStep == 0 && !m_progress->advance(row.number, -1)) {
                m_cancelled = true;
                return false;
            }
            m_error = m_writer->startRecord(int(row.number));
            const int fields = std::min(int(row.cells.size()), int(m_columns.size()));
            for (int j = 0; j < fields && m_error == LXW_NO_ERROR; ++j) {
                const Column &column = m_columns[size_t(j)];
                const PackedRow::Cell &cell = row.cells[size_t(j)];
                const auto typed = [&] { return Recordset::typedValue(column.name, PackedRow::valueOf(cell)); };
                if (column.masked) {
                    const QVariant value = typed();
                    m_error = m_writer->writeValue(lxw_col_t(j), ExportRows::showsMask(value) ? QVariant(column.mask)
                                                                                               : QVariant());
                } else {
                    m_error = m_writer->writeStored(lxw_col_t(j), cell, column.money, column.date, typed);
                }
            }
            ++m_rows;
            return m_error == LXW_NO_ERROR;
        } catch (...) {
            m_failure = std::current_exception();
            return false;
        }
    }

    // After the stream: the file closed and opened, or why not. Returns the
    // path ("" when cancelled or when there were no rows).
    QString finish()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!m_writer || m_cancelled)
            return {};
        if (m_error != LXW_NO_ERROR)
            throw SpreadsheetError(writeFailure(m_path, reasonOf(m_error)));
        const double writeSeconds = m_timer.nsecsElapsed() / 1e9;
        const int count = int(std::min<qint64>(m_rows, std::numeric_limits<int>::max() / 2));
        m_error = closeWatched(*m_writer, *m_progress, count, writeSeconds);
        if (m_error != LXW_NO_ERROR)
            throw SpreadsheetError(writeFailure(m_path, reasonOf(m_error)));
        if (!m_progress->advance(2 * qint64(count), 2 * qint64(count)))
            return {};
        m_progress.reset();   // the dialog goes before the spreadsheet comes
        if (!Platform::OpenSpreadsheet(m_path)) {
            m_keep = true;   // there to open by hand
            throw SpreadsheetError(QStringLiteral("电子表格已保存为 %1，但没有可以打开它的程序。")
                                       .arg(QDir::toNativeSeparators(m_path)));
        }
        m_keep = true;
        return m_path;
    }

    qint64 rows() const { return m_rows; }

private:
    struct Column {
        QString name;
        bool money = false;
        bool date = false;
        bool masked = false;
        QString mask;
    };

    void start(const QStringList &fields)
    {
        const int count = std::min(int(fields.size()), kColumnsPerSheet);
        for (int j = 0; j < count; ++j) {
            const QString &name = fields.at(j);
            m_columns.push_back({name, Recordset::isMoneyName(name), Recordset::isDateName(name),
                                 m_options.masked.contains(j), m_options.masked.value(j)});
        }
        const QString folder = PrepareStatementFolder();
        m_path = newStatementFile(folder);
        m_progress = std::make_unique<Platform::Progress>(QStringLiteral("正在生成电子表格，请稍候……"), m_options.owner);
        m_timer.start();
        m_writer = std::make_unique<SheetWriter>(m_path, folder);
    }

    const ExportOptions &m_options;
    std::vector<Column> m_columns;
    QString m_path;
    bool m_keep = false;
    std::unique_ptr<Platform::Progress> m_progress;
    std::unique_ptr<SheetWriter> m_writer;
    QElapsedTimer m_timer;
    qint64 m_rows = 0;
    bool m_cancelled = false;
    lxw_error m_error = LXW_NO_ERROR;
    std::exception_ptr m_failure;
};

} // namespace

QueryExport ExportQueryToExcel(const QString &sql, const QVariantList &values, const ExportOptions &options)
{
    StreamedWorkbook book(options);
    const StreamedQuery done =
        CurrentDb().ForEachRow(sql, values, [&book](const StreamedRow &row) { return book.take(row); });
    QueryExport result;
    result.rows = done.rows;
    result.path = book.finish();
    return result;
}

QString ExportToExcel(Recordset &records, const ExportOptions &options)
{
    const int count = records.RecordCount();
    if (count == 0)
        return {};
    records.MoveFirst();

    // Both roads read a clone, which shares the rows (nothing is copied): the
    // window stays usable meanwhile, and a change made in it does not reach a
    // printout under way. Without a spreadsheet program the preview shows
    // them and nothing goes to disk.
    auto rows = std::make_shared<const ExportRows>(records.Clone(), options.masked);
    if (Platform::PreviewRecords(rows, options.owner)) {
        records.setPosition(count);
        return {};
    }

    const QString folder = PrepareStatementFolder();
    const QString path = newStatementFile(folder);
    Written written = Written::Cancelled;
    try {
        written = writeWorkbook(path, folder, *rows, options.owner);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    // Every record has been visited: the record set stands after its last row.
    records.setPosition(count);
    if (written == Written::Cancelled) {
        QFile::remove(path);
        return {};
    }
    if (!Platform::OpenSpreadsheet(path))
        throw SpreadsheetError(QStringLiteral("电子表格已保存为 %1，但没有可以打开它的程序。")
                                   .arg(QDir::toNativeSeparators(path)));
    return path;
}
