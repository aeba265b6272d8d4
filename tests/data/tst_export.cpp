// The spreadsheet export: one row per record, one column per field, no header,
// typed cells, and the record set's position before and after; the private
// statement folder, the preview road that writes nothing, and cancelling.

#include "common/TestSupport.h"
#include "data/DbError.h"
#include "data/records/ExportRows.h"
#include "data/Platform.h"
#include "data/records/SpreadsheetError.h"
#include "data/files/StatementFiles.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

#include <limits>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Exercises the export of a record set to an xlsx workbook from end to end. A test fills tables in
// a fresh program folder, opens a record set, calls ExportToExcel() and reads the workbook back to
// compare cells, types and sheet sizes. A SpreadsheetRecorder, made before the export, notes which
// files were handed over for opening. Further tests cover the folder the files go to, its
// permissions and the removal of old files. The previewer, the progress factory and the cache
// folder are set through process-wide hooks in Platform, so what one test installs has to be
// undone before the next.
const QString kCard = QStringLiteral("622200000000001");

RecordsetPtr ledger()
{
    // Ordering by rowid makes row n of the result the nth row added, which lets tests compare
    // cells by position.
    return CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT %1 FROM "tblAccount" ORDER BY rowid)").arg(Sql::LedgerColumns()));
}

// Restores an environment variable when it goes.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Sets the process umask for its lifetime.
class UmaskOverride
{
public:
    // umask() returns the previous mask while setting the new one, so this one call both saves and
    // replaces it. The mask belongs to the whole process, not to a thread.
    explicit UmaskOverride(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskOverride() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Returns the permission bits, including setuid, setgid and sticky, of the path itself, since
// lstat() does not follow a link. A path that cannot be read gives 0, which then fails a
// comparison with 0700 or 0600 instead of passing unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits that st_mode also holds, so a folder with mode 0700
    // compares equal to plain 0700.
    return info.st_mode & 07777;
}

// Spells out the expected location on its own instead of asking the program for it, so a change of
// the path in the program makes the tests fail.
QString statementFolder(const ProgramFolder &folder)
{
    return folder.cacheHome() + QStringLiteral("/corvan/statements");
}

QStringList statementFiles(const ProgramFolder &folder)
{
    // Hidden and system entries are listed too, so a leftover temporary file or a dangling link
    // would be seen. A folder that does not exist gives an empty list, so an empty result does not
    // prove that the folder was made.
    return QDir(statementFolder(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Stands in for the watcher of long work: cancels once `cancelAt` rows are done.
class CancellingProgress final : public Platform::ProgressSink
{
public:
    // The list is held by reference because the export owns the sink and destroys it; the reports
    // must outlive it in the test.
    CancellingProgress(qint64 cancelAt, QList<QPair<qint64, qint64>> &seen) : m_cancelAt(cancelAt), m_seen(seen) {}
    bool advance(qint64 done, qint64 total) override
    {
        m_seen.append({done, total});
        // False asks the export to stop. With cancelAt 4096, a report of 4095 goes on and one of
        // 4096 stops.
        return done < m_cancelAt;
    }

private:
    qint64 m_cancelAt;
    // Must refer to a list that lives longer than the export.
    QList<QPair<qint64, qint64>> &m_seen;
};

// Sets a file's last change `seconds` ago.
bool age(const QString &path, qint64 seconds, bool link = false)
{
    // The first entry is the access time and the second the modification time; both get the same
    // moment, computed from the clock now.
    timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    const QByteArray native = QFile::encodeName(path);
    // lutimes() changes the link itself, while utimes() would follow it and age the target
    // instead. The result is true when the call succeeded.
    return (link ? ::lutimes(native.constData(), times) : ::utimes(native.constData(), times)) == 0;
}

} // namespace

class TstExport final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void threeRowsSevenFieldsFillA1ToG3();
    void cellsAreTyped();
    void emptyRecordsetStartsNothing();
    void middlePositionExportsFromFirstRow();
    void filteredRecordsetExportsVisibleRows();
    void twoExportsTwoWorkbooks();
    void moreRowsThanSixteenBitCounters();
    void overlongTextIsCut();
    void rowsBeyondOneSheetGoOnTheNext();
    void unwritableStatementFolderIsReported();
    void openerFailureIsReported();
    void typedRowsWriteTheSameSheet();
    void oddStoredCells();
    void maskedFieldsShowTheirMask();
    void statementFilesArePrivate();
    void openFolderIsTightened();
    void folderOfAnotherUserIsRefused();
    void statementFolderLocation_data();
    void statementFolderLocation();
    void oldStatementsAreRemoved();
    void previewWritesNothing();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();

    void streamedQueryWritesTheSameSheet();
    void streamedQueryWithoutRowsWritesNothing();
    void streamedRowsBeyondOneSheetGoOnTheNext();
    void streamedMaskedFieldsShowTheirMask();
    void streamedCancelLeavesNoFile_data();
    void streamedCancelLeavesNoFile();
    void streamedWriteFailureIsReported();
    void streamedReadFailureLeavesNoFile();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstExport::init()
{
    // The folder comes first because the database is created inside it.
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstExport::cleanup()
{
    // Dropping the folder here, not at the next init(), keeps its lifetime to a single case.
    m_folder.reset();
}

void TstExport::threeRowsSevenFieldsFillA1ToG3()
{
    // Amounts are counted in units of 1/10000 yuan: 505000 units are 50.5 yuan, so the second row
    // must read "-50.5". The sixth argument is the LogInCount, and its 0 here is expected back as
    // an empty cell.
    AddLedgerRow(kCard, Money::fromYuan(100), 0, {}, QStringLiteral("admin"), 0, QStringLiteral("2024-03-05 10:20:30"));
    AddLedgerRow(kCard, -Money::fromUnits(505000), 1, {}, {}, 1, QStringLiteral("2024-03-06 08:00:00"));
    AddLedgerRow(kCard, -Money::fromYuan(20), 3, QStringLiteral("622200000000002"), {}, 1,
                 QStringLiteral("2024-03-06 08:05:09"));
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    // The expected rows below are written out for seven columns, so a change in the ledger's
    // columns is reported here first, before the long cell comparison.
    QCOMPARE(rs->fieldCount(), 7);

    const QString path = ExportToExcel(*rs);
    // Exactly one file was handed over for opening, and it is the one whose path was returned.
    QCOMPARE(sheets.paths(), QStringList{path});
    QVERIFY(path.endsWith(QStringLiteral(".xlsx")));
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("corvan-")));
    const QList<QStringList> cells = ReadXlsx(path);
    const QList<QStringList> expected{
        {kCard, QStringLiteral("100"), QStringLiteral("存入"), QString(), QStringLiteral("admin"), QString(),
         QStringLiteral("2024-03-05T10:20:30")},
        {kCard, QStringLiteral("-50.5"), QStringLiteral("取出"), QString(), QString(), QStringLiteral("1"),
         QStringLiteral("2024-03-06T08:00:00")},
        {kCard, QStringLiteral("-20"), QStringLiteral("转出"), QStringLiteral("622200000000002"), QString(),
         QStringLiteral("1"), QStringLiteral("2024-03-06T08:05:09")},
    };
    QCOMPARE(cells, expected);   // exactly A1:G3, the first record in row 1
    QVERIFY(rs->isEOF());
}

void TstExport::cellsAreTyped()
{
    // 12345 units are 1.2345 yuan, which uses all four decimal places and would show a rounding to
    // cents.
    AddLedgerRow(kCard, Money::fromUnits(12345), 0, {}, {}, 3, QStringLiteral("2024-12-31 23:59:59"));
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    const QString path = ExportToExcel(*rs);
    const QList<QStringList> types = ReadXlsxTypes(path);
    QCOMPARE(types.size(), 1);
    // CardID text (digits stay text), money and LogInCount numbers, nulls empty, date a date.
    QCOMPARE(types.first(), (QStringList{QStringLiteral("str"), QStringLiteral("float"), QStringLiteral("str"),
                                         QStringLiteral("NoneType"), QStringLiteral("NoneType"), QStringLiteral("int"),
                                         QStringLiteral("datetime")}));
    // The type check alone would accept any float; this one holds the exact value.
    QCOMPARE(ReadXlsx(path).first().at(1), QStringLiteral("1.2345"));
}

void TstExport::emptyRecordsetStartsNothing()
{
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    // Puts the position before the first row, so the last check can tell "left alone" from "moved
    // to the end".
    rs->setPosition(-1);
    // An empty path is the sign that no workbook was made; it is not an error and nothing is
    // thrown.
    QCOMPARE(ExportToExcel(*rs), QString());
    QVERIFY(sheets.paths().isEmpty());
    QCOMPARE(rs->position(), -1);
}

void TstExport::middlePositionExportsFromFirstRow()
{
    for (int i = 1; i <= 5; ++i)
        AddLedgerRow(kCard, Money::fromYuan(i), 0, {}, {}, i);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "LogInCount", "CardID" FROM "tblAccount" ORDER BY rowid)"));
    // Starting at the third row shows that the export goes back to the first one by itself.
    rs->setPosition(2);
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(cells.at(i), (QStringList{QString::number(i + 1), kCard}));
    QVERIFY(rs->isEOF());
    // The end position equals the row count: five rows have positions 0 to 4, and 5 lies past the
    // last.
    QCOMPARE(rs->position(), 5);
}

void TstExport::filteredRecordsetExportsVisibleRows()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0, {}, {}, 1);
    AddLedgerRow(QStringLiteral("622200000000002"), Money::fromYuan(2), 0, {}, {}, 2);
    AddLedgerRow(kCard, Money::fromYuan(3), 0, {}, {}, 3);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "CardID", "LogInCount" FROM "tblAccount" ORDER BY rowid)"));
    // The filter hides the middle row, so LogInCount 1 and 3 must come out next to each other with
    // no gap.
    rs->setFilter(QStringLiteral("CardID"), kCard);
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells, (QList<QStringList>{{kCard, QStringLiteral("1")}, {kCard, QStringLiteral("3")}}));
    // The position counts visible rows: two of the three pass the filter, so the end is 2.
    QCOMPARE(rs->position(), 2);
}

void TstExport::twoExportsTwoWorkbooks()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    const QString first = ExportToExcel(*rs);
    // The first export left the record set past its last row, so this one only has rows to write
    // because it starts over from the first.
    const QString second = ExportToExcel(*rs);
    // Each export needs a name of its own; otherwise the second would overwrite a workbook that
    // may still be open.
    QVERIFY(first != second);
    QCOMPARE(sheets.paths(), (QStringList{first, second}));
    QVERIFY(QFile::exists(first) && QFile::exists(second));
    QCOMPARE(ReadXlsx(second), ReadXlsx(first));
}

void TstExport::moreRowsThanSixteenBitCounters()
{
    constexpr int kRows = 40000;
    {
        // One transaction around the loop spares 40000 separate commits, and the inner scope ends
        // it before the record set is read.
        WriteTransaction t;
        QSqlQuery q(CurrentDb().connection());
        QVERIFY(q.prepare(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "LogInCount") VALUES (?, ?))")));
        for (int i = 1; i <= kRows; ++i) {
            q.bindValue(0, kCard);
            q.bindValue(1, i);
            QVERIFY(q.exec());
        }
        t.commit();
    }
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "LogInCount" FROM "tblAccount" ORDER BY rowid)"));
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells.size(), kRows);
    QCOMPARE(cells.first(), QStringList{QStringLiteral("1")});
    // Index 32767 holds the value 32768, the first that a signed 16-bit counter cannot represent;
    // a wrapped counter would break the sequence or the row count here.
    QCOMPARE(cells.at(32767), QStringList{QStringLiteral("32768")});
    QCOMPARE(cells.last(), QStringList{QString::number(kRows)});
}

void TstExport::rowsBeyondOneSheetGoOnTheNext()
{
    constexpr int kSheetRows = 1048576;   // the most rows an xlsx sheet holds
    SpreadsheetRecorder sheets;
    // The rows come from a recursive query, so more than a million of them need no inserts. The
    // bound value makes x run from 1 to 1048579.
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) SELECT x FROM n"),
        {kSheetRows + 3});
    QCOMPARE(rs->RecordCount(), kSheetRows + 3);
    const QString path = ExportToExcel(*rs);
    QVERIFY(rs->isEOF());
    // Each pair is rows and columns of one sheet: the first is full and the three remaining rows
    // open a second.
    QCOMPARE(XlsxSheetSizes(path), (QList<QPair<int, int>>{{kSheetRows, 1}, {3, 1}}));
    // The second sheet goes on with 1048577, so no row is lost or repeated at the boundary.
    QCOMPARE(ReadXlsxSheet(path, 1), (QList<QStringList>{{QStringLiteral("1048577")},
                                                          {QStringLiteral("1048578")},
                                                          {QStringLiteral("1048579")}}));
}

void TstExport::overlongTextIsCut()
{
    // The character takes one UTF-16 unit, so size() is 40000 and lies above the 32767 characters
    // an xlsx cell may hold.
    const QString remark = QString(40000, QChar(0x5907));   // "备" × 40000
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "备注") VALUES (?, ?))"), {kCard, remark});
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "卡号", "备注" FROM "tblMember")"));
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells.first().at(0), kCard);
    // Guards against a text that is dropped altogether, since an empty string would pass both
    // checks that follow.
    QVERIFY(cells.first().at(1).size() > 0);
    QVERIFY(cells.first().at(1).size() <= 32767);
    // What remains must be the beginning of the original, not a changed or shortened version of
    // it.
    QVERIFY(remark.startsWith(cells.first().at(1)));
}

void TstExport::unwritableStatementFolderIsReported()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    // A cache "folder" that is a plain file: no statement folder can be made in it.
    const QString notAFolder = m_folder->file(QStringLiteral("plain-file"));
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Set only after the rows were added and the record set opened, so the export is the step that
    // meets the unusable folder.
    Platform::SetCacheHomeOverride(notAFolder);
    try {
        ExportToExcel(*rs);
        QFAIL("an export without a usable folder reported nothing");
    } catch (const SpreadsheetError &error) {
        // The message has to name the path as well as the trouble, so the user can find the folder
        // concerned.
        QVERIFY2(error.message().startsWith(QStringLiteral("无法使用存放明细文件的文件夹")), qPrintable(error.message()));
        QVERIFY2(error.message().contains(notAFolder), qPrintable(error.message()));
    }
    QVERIFY(sheets.paths().isEmpty());
}

void TstExport::openerFailureIsReported()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    // With false the recorder still notes the path but reports that opening failed, which
    // ExportToExcel() must turn into a SpreadsheetError.
    SpreadsheetRecorder sheets(false);
    RecordsetPtr rs = ledger();
    try {
        ExportToExcel(*rs);
        QFAIL("a spreadsheet that nothing could show was reported as shown");
    } catch (const SpreadsheetError &error) {
        QCOMPARE(sheets.paths().size(), 1);
        // The path in the message is the user's only way to the finished file, so it must be there
        // in the platform's own notation.
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(sheets.paths().first())), qPrintable(error.message()));
        QCOMPARE(ReadXlsx(sheets.paths().first()).size(), 1);   // the file is there to open by hand
    }
}

// Rows as the engine handed them out and the same rows held as typed values
// (as rows written through a record set are) make the same sheet.
void TstExport::typedRowsWriteTheSameSheet()
{
    // The three rows differ in what the date column must become: the first holds an ordinary date,
    // the second one from before 1900, and the third, on the embedded engine, 30 February.
    AddLedgerRow(kCard, Money::fromUnits(12345), 0, {}, QStringLiteral("admin"), 0, QStringLiteral("2024-03-05 10:20:30"));
    AddLedgerRow(kCard, -Money::fromUnits(505000), 1, {}, {}, 7, QStringLiteral("1899-12-31 23:00:00"));
    // A day that does not exist, as a file of the embedded engine may hold
    // it (a server's date column takes real dates only).
    if (OnServer())
        AddLedgerRow(kCard, -Money::fromYuan(20), 3, QStringLiteral("622200000000002"), {}, 7,
                     QStringLiteral("2024-02-29 08:00:00"));
    else
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "FlagCardID", )"
                                          R"("LogInCount", "date") VALUES (?, ?, '转出', '622200000000002', 7, ?))"),
                           {kCard, (-Money::fromYuan(20)).units(), QStringLiteral("2024-02-30 08:00:00")});
    SpreadsheetRecorder sheets;
    RecordsetPtr stored = ledger();
    QStringList fields;
    for (int i = 0; i < stored->fieldCount(); ++i)
        fields.append(stored->fieldName(i));
    PackedRow::Cell cell;
    // True means the record set can hand out the cell as the engine stored it. Without this check
    // the test could end up comparing the typed road with itself.
    QVERIFY(stored->storedCellAt(0, 0, cell));   // the fast road is taken here
    // The same rows through the Qt driver, typed when the record set is made.
    QList<QVariantList> raw;
    // Runs the same SELECT in the same order as ledger(), so both sets line up row by row and
    // field by field.
    QSqlQuery q(CurrentDb().connection());
    QVERIFY(q.exec(QStringLiteral(R"(SELECT %1 FROM "tblAccount" ORDER BY rowid)").arg(Sql::LedgerColumns())));
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < fields.size(); ++i)
            row.append(q.value(i));
        raw.append(row);
    }
    // Built from plain values, this record set has no stored form to offer, and the next check
    // confirms that the export must take the other road.
    Recordset typed(nullptr, QStringLiteral("tblAccount"), fields, raw);
    QVERIFY(!typed.storedCellAt(0, 0, cell));

    const QString fromStored = ExportToExcel(*stored);
    const QString fromTyped = ExportToExcel(typed);
    QCOMPARE(ReadXlsx(fromStored), ReadXlsx(fromTyped));
    // Equal text is not enough: a number written as text could read the same, so the cell types
    // are compared too.
    QCOMPARE(ReadXlsxTypes(fromStored), ReadXlsxTypes(fromTyped));
    const QList<QStringList> types = ReadXlsxTypes(fromStored);
    QCOMPARE(types.at(0).at(6), QStringLiteral("datetime"));
    QCOMPARE(types.at(1).at(6), QStringLiteral("str"));   // before 1900: a sheet has no such day
    if (!OnServer()) {
        QCOMPARE(types.at(2).at(6), QStringLiteral("str"));   // no such day at all
        // The impossible day keeps its text exactly as stored and is not shifted to 1 March.
        QCOMPARE(ReadXlsx(fromStored).at(2).at(6), QStringLiteral("2024-02-30 08:00:00"));
    }
}

// Stored cells the engine allows but the program never writes: a date in
// another form, text that is not UTF-8, money stored as text.
void TstExport::oddStoredCells()
{
    CORVAN_ONLY_ON_SQLITE("cells of any kind in any column");
    // The bytes ff 41 are not valid UTF-8: ff becomes the replacement character U+FFFD and 41 is
    // "A". The date has no time part and must come out as midnight of that day.
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "date")
                                         VALUES (?, '12.5', CAST(x'ff41' AS TEXT), '2024-03-05'))"),
                       {kCard});
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "date")
                                         VALUES (?, 2.5, '', 'yesterday'))"),
                       {kCard});
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    const QString path = ExportToExcel(*rs);
    const QList<QStringList> cells = ReadXlsx(path);
    const QList<QStringList> types = ReadXlsxTypes(path);
    // Odd cells must not make the export skip a row or stop halfway.
    QCOMPARE(cells.size(), 2);
    // Money as the record set reads it: text "12.5" is no whole count of units.
    QCOMPARE(cells.at(0).at(1), Recordset::displayText(rs->valueAt(0, 1)));
    QCOMPARE(types.at(0).at(1), QStringLiteral("float"));
    QCOMPARE(cells.at(0).at(2), QStringLiteral("\uFFFDA"));   // read as the record set reads it
    QCOMPARE(cells.at(0).at(6), QStringLiteral("2024-03-05T00:00:00"));
    QCOMPARE(types.at(0).at(6), QStringLiteral("datetime"));
    QCOMPARE(cells.at(1).at(2), QString());                   // an empty text leaves the cell empty
    QCOMPARE(types.at(1).at(2), QStringLiteral("NoneType"));
    // A text that cannot be read as a date is passed on unchanged rather than left out.
    QCOMPARE(cells.at(1).at(6), QStringLiteral("yesterday"));
}

void TstExport::maskedFieldsShowTheirMask()
{
    AddMember(kCard, QStringLiteral("111111"));
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("222222"));
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = NULL WHERE "卡号" = ?)"),
                       {QStringLiteral("622200000000002")});
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember" ORDER BY "ID")"));
    // SELECT * leaves the column order to the table, so the index is looked up by name.
    const int password = rs->fieldIndex(QStringLiteral("CardPsw"));
    ExportOptions options;
    // The mask is keyed by column index and replaces the value in the sheet; the password "111111"
    // itself must not reach the file.
    options.masked.insert(password, QStringLiteral("******"));
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs, options));
    QCOMPARE(cells.size(), 2);
    QCOMPARE(cells.at(0).at(password), QStringLiteral("******"));
    // A null stays empty and gets no mask, so the sheet still tells a member without a password
    // from one who has one.
    QCOMPARE(cells.at(1).at(password), QString());
    QCOMPARE(cells.at(0).at(rs->fieldIndex(QStringLiteral("卡号"))), kCard);
    QVERIFY(rs->isEOF());
}

void TstExport::statementFilesArePrivate()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    // Under umask 022 a file made with default modes would end up as 0644 and a folder as 0755.
    // The checks below therefore pass only if the export asks for narrower modes itself.
    UmaskOverride open(022);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    const QString path = ExportToExcel(*rs);
    QCOMPARE(QFileInfo(path).absolutePath(), statementFolder(*m_folder));
    QCOMPARE(modeOf(statementFolder(*m_folder)), mode_t(0700));
    QCOMPARE(modeOf(m_folder->cacheHome() + QStringLiteral("/corvan")), mode_t(0700));
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(ReadXlsx(path).size(), 1);
}

void TstExport::openFolderIsTightened()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    const QString folder = statementFolder(*m_folder);
    QVERIFY(QDir().mkpath(folder));
    // The mode is set explicitly because what mkpath() leaves depends on the umask of whoever runs
    // the test.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    ExportToExcel(*rs);
    // An existing folder is narrowed to its owner, not just accepted as found.
    QCOMPARE(modeOf(folder), mode_t(0700));
}

void TstExport::folderOfAnotherUserIsRefused()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    const QString folder = statementFolder(*m_folder);
    QVERIFY(QDir().mkpath(folder));
    // The order matters: chown() is tried only when running as root, and the test is skipped if it
    // fails. Root can write to the folder whatever its owner, so a refusal has to come from a
    // check of ownership, not from a failed write.
    if (::geteuid() != 0 || ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
        QSKIP("giving a folder to another user needs root");
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    try {
        ExportToExcel(*rs);
        QFAIL("a statement went into another user's folder");
    } catch (const SpreadsheetError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("不属于当前用户")), qPrintable(error.message()));
    }
    QVERIFY(sheets.paths().isEmpty());
    // The refusal must come before anything is written, so not even a partial file may be left.
    QCOMPARE(statementFiles(*m_folder), QStringList());
}

void TstExport::statementFolderLocation_data()
{
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");
    // Both values are passed in as strings, so no row touches the real environment. An absolute
    // cache path wins over the home folder.
    QTest::newRow("XDG_CACHE_HOME") << "/var/cache/u" << "/home/u" << "/var/cache/u/corvan/statements";
    QTest::newRow("unset") << "" << "/home/u" << "/home/u/.cache/corvan/statements";
    QTest::newRow("relative value ignored") << "cache" << "/home/u" << "/home/u/.cache/corvan/statements";
    // The joined path must not contain a double slash.
    QTest::newRow("trailing slash") << "/var/cache/u/" << "/home/u" << "/var/cache/u/corvan/statements";
    // Without an absolute home there is no sensible place, and the answer is an empty string
    // instead of a path relative to the working directory.
    QTest::newRow("no home") << "" << "" << "";
    QTest::newRow("relative home") << "" << "home" << "";
}

void TstExport::statementFolderLocation()
{
    QFETCH(QString, xdg);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    QCOMPARE(StatementFolderFor(xdg, home), folder);
}

void TstExport::oldStatementsAreRemoved()
{
    QCOMPARE(RemoveOldStatements(), 0);   // no folder yet: none is made
    QVERIFY(!QFileInfo::exists(statementFolder(*m_folder)));
    // Creates the folder and returns its path; the files below need it to exist.
    const QString folder = PrepareStatementFolder();
    // Returns false if the file cannot be opened or its one byte not written, so a failed setup
    // stops the test at the QVERIFY.
    auto make = [&folder](const QString &name) {
        QFile f(folder + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    QVERIFY(make(QStringLiteral("corvan-old.xlsx")));
    QVERIFY(make(QStringLiteral("corvan-young.xlsx")));
    QVERIFY(make(QStringLiteral(".hidden-old")));
    // Made three days old below and still expected to stay: it is kept because it is a folder, not
    // because it is young.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("kept-folder")));
    const QString target = m_folder->file(QStringLiteral("elsewhere.txt"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(target, folder + QStringLiteral("/old-link")));
    // The ages lie on both sides of one day: 48 hours and 24 hours plus a minute are too old, 23
    // hours is not. They are set after the files are written, since writing would renew the time.
    QVERIFY(age(folder + QStringLiteral("/corvan-old.xlsx"), 2 * 24 * 3600));
    QVERIFY(age(folder + QStringLiteral("/.hidden-old"), 24 * 3600 + 60));
    QVERIFY(age(folder + QStringLiteral("/corvan-young.xlsx"), 23 * 3600));
    QVERIFY(age(folder + QStringLiteral("/kept-folder"), 3 * 24 * 3600));
    // The last argument ages the link itself; without it the target would be aged and the link
    // would still count as new.
    QVERIFY(age(folder + QStringLiteral("/old-link"), 3 * 24 * 3600, true));

    // The three are corvan-old.xlsx, .hidden-old and old-link.
    QCOMPARE(RemoveOldStatements(), 3);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("corvan-young.xlsx"), QStringLiteral("kept-folder")}));
    QVERIFY(QFileInfo::exists(target));   // a link goes, not what it points at
}

// Without a spreadsheet program the rows go to the preview: nothing is
// written, the preview reads the record set's rows (no copy of them) and
// keeps them after the caller closed its record set.
void TstExport::previewWritesNothing()
{
    for (int i = 1; i <= 3; ++i)
        AddLedgerRow(kCard, Money::fromYuan(i), 0, {}, {}, i, QStringLiteral("2024-03-0%1 10:00:00").arg(i));
    SpreadsheetRecorder sheets;
    // Shared ownership lets the test hold on to the rows after the export has returned.
    std::shared_ptr<const ExportRows> shown;
    QObject owner;
    QObject *shownOwner = nullptr;
    Platform::SetRecordsPreviewer([&](std::shared_ptr<const ExportRows> rows, QObject *from) {
        shown = std::move(rows);
        shownOwner = from;
        // True tells the export that the rows were shown, so it has no failure to report.
        return true;
    });
    RecordsetPtr rs = ledger();
    // As with a workbook, the preview must cover the rows from the first, not from the current
    // position.
    rs->setPosition(1);
    const QString path = ExportToExcel(*rs, ExportOptions{{}, &owner});
    // Removed before the first check, because a failing QCOMPARE returns from the test and would
    // leave a lambda behind that refers to dead local variables.
    Platform::SetRecordsPreviewer({});
    QCOMPARE(path, QString());
    QVERIFY(sheets.paths().isEmpty());
    QCOMPARE(statementFiles(*m_folder), QStringList());
    QVERIFY(rs->isEOF());
    QVERIFY(shown);
    QCOMPARE(shownOwner, &owner);
    QCOMPARE(shown->rowCount(), 3);
    QCOMPARE(shown->columnCount(), 7);
    // Closing before the cells are read shows that the rows stay alive through the shared pointer
    // alone.
    rs->Close();
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(shown->text(r, 1), QString::number(r + 1));
        QCOMPARE(shown->text(r, 5), QString::number(r + 1));
        QCOMPARE(shown->text(r, 6), QStringLiteral("2024-03-0%1 10:00:00").arg(r + 1));
    }
}

void TstExport::cancelLeavesNoFile_data()
{
    QTest::addColumn<int>("cancelAt");
    // Fewer than the 5000 rows of the query, so the cancel falls into the first half of the work.
    QTest::newRow("while writing the rows") << 4096;
    QTest::newRow("while zipping them") << 10000;   // twice the rows: the last report
}

void TstExport::cancelLeavesNoFile()
{
    QFETCH(int, cancelAt);
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000) SELECT x FROM n"));
    SpreadsheetRecorder sheets;
    QList<QPair<qint64, qint64>> seen;
    Platform::SetProgressFactory([&seen, cancelAt](const QString &label, QObject *) {
        // A new sink for each export; they all report into the same list.
        return std::make_unique<CancellingProgress>(cancelAt, seen);
    });
    const QString path = ExportToExcel(*rs);
    // Taken out before the checks, since the factory refers to the local list of reports.
    Platform::SetProgressFactory({});
    QCOMPARE(path, QString());
    QVERIFY(sheets.paths().isEmpty());
    QCOMPARE(statementFiles(*m_folder), QStringList());
    // A cancelled export still leaves the position where a finished one does, past the last row.
    QVERIFY(rs->isEOF());
    QVERIFY(!seen.isEmpty());
    for (const auto &[done, total] : std::as_const(seen)) {
        // Each row counts twice, once when written and once when zipped: 2 × 5000 is 10000, and
        // this total must stay the same through both phases.
        QCOMPARE(total, qint64(10000));
        QVERIFY(done <= total);
    }
    // The reports must reach the point of cancelling; otherwise the missing file would have some
    // other cause.
    QVERIFY(seen.last().first >= cancelAt);

    // Watched but not cancelled: written and opened as ever.
    Platform::SetProgressFactory([&seen](const QString &, QObject *) {
        // No report can reach the largest qint64, so this sink watches without cancelling.
        return std::make_unique<CancellingProgress>(std::numeric_limits<qint64>::max(), seen);
    });
    // Uses the same record set again, which shows that a cancelled export leaves it fit for
    // another one.
    const QString written = ExportToExcel(*rs);
    Platform::SetProgressFactory({});
    QCOMPARE(sheets.paths(), QStringList{written});
    // One sheet with all 5000 rows: nothing of the cancelled attempt is carried over.
    QCOMPARE(XlsxSheetSizes(written), (QList<QPair<int, int>>{{5000, 1}}));
}

// The rows of a query streamed from the engine make the sheet that the same
// rows gathered into a record set make: every cell, every type.
void TstExport::streamedQueryWritesTheSameSheet()
{
    AddLedgerRow(kCard, Money::fromUnits(12345), 0, {}, QStringLiteral("admin"), 0, QStringLiteral("2024-03-05 10:20:30"));
    AddLedgerRow(kCard, -Money::fromUnits(505000), 1, {}, {}, 7, QStringLiteral("1899-12-31 23:00:00"));
    AddLedgerRow(kCard, -Money::fromYuan(20), 3, QStringLiteral("622200000000002"), {}, 7,
                 QStringLiteral("2024-12-31 23:59:59"));
    if (!OnServer()) {
        // Cells the engine allows but the program never writes.
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "date")
                                             VALUES (?, '12.5', CAST(x'ff41' AS TEXT), '2024-02-30 08:00:00'))"),
                           {kCard});
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "date")
                                             VALUES (?, 2.5, '', 'yesterday'))"),
                           {kCard});
    }
    const QString sql = QStringLiteral(R"(SELECT %1 FROM "tblAccount" ORDER BY rowid)").arg(Sql::LedgerColumns());
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(sql);
    const QString held = ExportToExcel(*rs);
    const QueryExport streamed = ExportQueryToExcel(sql, {});
    QCOMPARE(streamed.rows, qint64(rs->RecordCount()));
    QVERIFY(!streamed.path.isEmpty() && streamed.path != held);
    QCOMPARE(sheets.paths(), (QStringList{held, streamed.path}));
    QVERIFY(QFileInfo(streamed.path).fileName().startsWith(QStringLiteral("corvan-")));
    QCOMPARE(ReadXlsx(streamed.path), ReadXlsx(held));
    QCOMPARE(ReadXlsxTypes(streamed.path), ReadXlsxTypes(held));
    QCOMPARE(ReadXlsx(streamed.path).size(), rs->RecordCount());
    QCOMPARE(ReadXlsxTypes(streamed.path).first().at(6), QStringLiteral("datetime"));
    QCOMPARE(modeOf(streamed.path), mode_t(0600));
}

void TstExport::streamedQueryWithoutRowsWritesNothing()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets;
    const QueryExport none = ExportQueryToExcel(
        QStringLiteral(R"(SELECT %1 FROM "tblAccount" WHERE "CardID" = ?)").arg(Sql::LedgerColumns()),
        {QStringLiteral("622200000000009")});
    QCOMPARE(none.rows, qint64(0));
    QCOMPARE(none.path, QString());
    QVERIFY(sheets.paths().isEmpty());
    QVERIFY(!QFileInfo::exists(statementFolder(*m_folder)));   // not even the folder is made
}

void TstExport::streamedRowsBeyondOneSheetGoOnTheNext()
{
    constexpr int kSheetRows = 1048576;
    const QString sql = OnServer()
        ? QStringLiteral("SELECT x FROM generate_series(1, ?) AS x")
        : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) SELECT x FROM n");
    SpreadsheetRecorder sheets;
    const QueryExport written = ExportQueryToExcel(sql, {kSheetRows + 3});
    QCOMPARE(written.rows, qint64(kSheetRows + 3));
    QCOMPARE(XlsxSheetSizes(written.path), (QList<QPair<int, int>>{{kSheetRows, 1}, {3, 1}}));
    QCOMPARE(ReadXlsxSheet(written.path, 1), (QList<QStringList>{{QStringLiteral("1048577")},
                                                                  {QStringLiteral("1048578")},
                                                                  {QStringLiteral("1048579")}}));
}

void TstExport::streamedMaskedFieldsShowTheirMask()
{
    AddMember(kCard, QStringLiteral("111111"));
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("222222"));
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = NULL WHERE "卡号" = ?)"),
                       {QStringLiteral("622200000000002")});
    const QString sql = QStringLiteral(R"(SELECT "卡号", "CardPsw", "名字" FROM "tblMember" ORDER BY "ID")");
    SpreadsheetRecorder sheets;
    ExportOptions options;
    options.masked.insert(1, QStringLiteral("******"));
    const QList<QStringList> cells = ReadXlsx(ExportQueryToExcel(sql, {}, options).path);
    QCOMPARE(cells, (QList<QStringList>{{kCard, QStringLiteral("******"), QStringLiteral("张三")},
                                        {QStringLiteral("622200000000002"), QString(), QStringLiteral("张三")}}));
}

void TstExport::streamedCancelLeavesNoFile_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<bool>("whileZipping");
    QTest::newRow("while the rows come") << 4096 << false;
    QTest::newRow("while zipping them") << 5001 << true;
}

// Cancelled while the rows come, the query stops there (a server's session
// goes on all the same); cancelled later, the file is removed. The watcher
// hears no total until the rows are all there.
void TstExport::streamedCancelLeavesNoFile()
{
    QFETCH(int, cancelAt);
    QFETCH(bool, whileZipping);
    const QString sql = OnServer()
        ? QStringLiteral("SELECT x FROM generate_series(1, 5000) AS x")
        : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000) SELECT x FROM n");
    SpreadsheetRecorder sheets;
    QList<QPair<qint64, qint64>> seen;
    Platform::SetProgressFactory([&seen, cancelAt](const QString &, QObject *) {
        return std::make_unique<CancellingProgress>(cancelAt, seen);
    });
    const QueryExport cancelled = ExportQueryToExcel(sql, {});
    Platform::SetProgressFactory({});
    QCOMPARE(cancelled.path, QString());
    QVERIFY(cancelled.rows > 0);
    QCOMPARE(cancelled.rows == 5000, whileZipping);
    QVERIFY(sheets.paths().isEmpty());
    QCOMPARE(statementFiles(*m_folder), QStringList());
    QVERIFY(!seen.isEmpty());
    for (const auto &[done, total] : std::as_const(seen)) {
        if (done < 5000)
            QCOMPARE(total, qint64(-1));
        else
            QCOMPARE(total, qint64(10000));
    }
    QVERIFY(seen.last().first >= cancelAt);
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 5"))->toLongLong(), 5);
}

void TstExport::streamedWriteFailureIsReported()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets;
    const QString notAFolder = m_folder->file(QStringLiteral("plain-file"));
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Platform::SetCacheHomeOverride(notAFolder);
    try {
        ExportQueryToExcel(QStringLiteral(R"(SELECT %1 FROM "tblAccount")").arg(Sql::LedgerColumns()), {});
        QFAIL("an export without a usable folder reported nothing");
    } catch (const SpreadsheetError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("无法使用存放明细文件的文件夹")), qPrintable(error.message()));
    }
    QVERIFY(sheets.paths().isEmpty());
    QVERIFY(!CurrentDb().isStreaming());
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 6"))->toLongLong(), 6);
}

void TstExport::streamedReadFailureLeavesNoFile()
{
    const QString sql = OnServer()
        ? QStringLiteral("SELECT CASE WHEN x = 3000 THEN 1 / (x - 3000) ELSE x END FROM generate_series(1, 5000) AS x")
        : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000) "
                         "SELECT CASE WHEN x = 3000 THEN abs(-9223372036854775807 - 1) ELSE x END FROM n");
    SpreadsheetRecorder sheets;
    try {
        ExportQueryToExcel(sql, {});
        QFAIL("a query that failed half-way was written as a statement");
    } catch (const DbError &) {
    }
    QVERIFY(sheets.paths().isEmpty());
    QVERIFY(QFileInfo::exists(statementFolder(*m_folder)));   // the file was begun: rows had come
    QCOMPARE(statementFiles(*m_folder), QStringList());
}

QTEST_MAIN(TstExport)
#include "tst_export.moc"
