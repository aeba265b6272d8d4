// The spreadsheet export of modFunction: the rows of a record set go into a new
// .xlsx file, which the desktop then opens for the user to print.

#include "data/DbError.h"
#include "data/Money.h"
#include "data/Platform.h"
#include "data/Recordset.h"
#include "data/modFunction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace {

// An xlsx sheet holds at most this many rows; longer exports go on to the next
// sheet. Cells hold at most 32767 characters.
constexpr int kRowsPerSheet = LXW_ROW_MAX;
constexpr int kColumnsPerSheet = LXW_COL_MAX;
constexpr int kCellTextMax = 32767;

QString writeFailure(const QString &path, const QString &why)
{
    return QStringLiteral("无法写入电子表格文件 %1：%2").arg(QDir::toNativeSeparators(path), why);
}

QString reasonOf(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// UTF-8 of at most `maxBytes` bytes, cut at a character boundary.
QByteArray cutUtf8(const QByteArray &utf8, int maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    int end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

lxw_error writeText(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, const QString &text)
{
    if (text.isEmpty())
        return LXW_NO_ERROR;
    QByteArray utf8 = text.left(kCellTextMax).toUtf8();
    lxw_error error = worksheet_write_string(sheet, row, col, utf8.constData(), nullptr);
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
        utf8 = cutUtf8(utf8, kCellTextMax);
        error = worksheet_write_string(sheet, row, col, utf8.constData(), nullptr);
    }
    return error;
}

lxw_error writeCell(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, const QVariant &value,
                    lxw_format *dateFormat)
{
    if (!value.isValid() || value.isNull())
        return LXW_NO_ERROR;
    if (value.metaType() == QMetaType::fromType<Money>())
        return worksheet_write_number(sheet, row, col, value.value<Money>().toDouble(), nullptr);
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const QDate day = dt.date();
        const QTime time = dt.time();
        if (!dt.isValid() || day.year() < 1900 || day.year() > 9999)
            return writeText(sheet, row, col, Recordset::displayText(value));
        lxw_datetime when{day.year(), day.month(), day.day(), time.hour(), time.minute(),
                          time.second() + time.msec() / 1000.0};
        return worksheet_write_datetime(sheet, row, col, &when, dateFormat);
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
        return worksheet_write_number(sheet, row, col, value.toDouble(), nullptr);
    default:
        return writeText(sheet, row, col, Recordset::displayText(value));
    }
}

} // namespace

QString ExportToExcel(Recordset &records)
{
    const int count = records.RecordCount();
    if (count == 0)
        return {};
    records.MoveFirst();

    QString path;
    {
        const QString folder = QDir::tempPath();
        if (folder.isEmpty())
            throw DbError(writeFailure(QStringLiteral("corvan-XXXXXX.xlsx"), QStringLiteral("没有可用的临时文件夹")));
        QTemporaryFile file(folder + QStringLiteral("/corvan-XXXXXX.xlsx"));
        file.setAutoRemove(false);
        if (!file.open())
            throw DbError(writeFailure(file.fileTemplate(), file.errorString()));
        path = file.fileName();
    }

    const QList<QVariantList> rows = records.rows();
    const int fields = std::min(records.fieldCount(), kColumnsPerSheet);

    // Rows are written strictly in order, so the workbook need not hold them in
    // memory (a ledger may have far more rows than fit comfortably).
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray nativePath = QFile::encodeName(path);
    lxw_workbook *book = workbook_new_opt(nativePath.constData(), &options);
    if (!book) {
        QFile::remove(path);
        throw DbError(writeFailure(path, QStringLiteral("不能建立工作簿")));
    }
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");

    lxw_error error = LXW_NO_ERROR;
    lxw_worksheet *sheet = nullptr;
    for (int i = 0; i < count && error == LXW_NO_ERROR; ++i) {
        if (i % kRowsPerSheet == 0) {
            sheet = workbook_add_worksheet(book, nullptr);
            if (!sheet) {
                error = LXW_ERROR_MEMORY_MALLOC_FAILED;
                break;
            }
        }
        const lxw_row_t row = lxw_row_t(i % kRowsPerSheet);
        const QVariantList &record = rows.at(i);
        for (int j = 0; j < fields && j < record.size() && error == LXW_NO_ERROR; ++j)
            error = writeCell(sheet, row, lxw_col_t(j), record.at(j), dateFormat);
    }
    const lxw_error closeError = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closeError;
    if (error != LXW_NO_ERROR) {
        QFile::remove(path);
        throw DbError(writeFailure(path, reasonOf(error)));
    }

    // Every record has been copied: the record set stands after its last row.
    records.setPosition(count);

    if (!Platform::OpenSpreadsheet(path, rows))
        throw DbError(QStringLiteral("电子表格已保存为 %1，但没有可以打开它的程序。")
                          .arg(QDir::toNativeSeparators(path)));
    return path;
}
