// The spreadsheet export: one row per record, one column per field, no header,
// typed cells, and the record set's position before and after.

#include "common/TestSupport.h"
#include "data/SqlDialect.h"
#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");

RecordsetPtr ledger()
{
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
    void unwritableTempFolderIsReported();
    void openerFailureIsReported();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstExport::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstExport::cleanup()
{
    m_folder.reset();
}

void TstExport::threeRowsSevenFieldsFillA1ToG3()
{
    AddLedgerRow(kCard, Money::fromYuan(100), 0, {}, QStringLiteral("admin"), 0, QStringLiteral("2024-03-05 10:20:30"));
    AddLedgerRow(kCard, -Money::fromUnits(505000), 1, {}, {}, 1, QStringLiteral("2024-03-06 08:00:00"));
    AddLedgerRow(kCard, -Money::fromYuan(20), 3, QStringLiteral("622200000000002"), {}, 1,
                 QStringLiteral("2024-03-06 08:05:09"));
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    QCOMPARE(rs->fieldCount(), 7);

    const QString path = ExportToExcel(*rs);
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
    QCOMPARE(sheets.tables().size(), 1);
    QCOMPARE(sheets.tables().first(), rs->rows());
}

void TstExport::cellsAreTyped()
{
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
    QCOMPARE(ReadXlsx(path).first().at(1), QStringLiteral("1.2345"));
}

void TstExport::emptyRecordsetStartsNothing()
{
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    rs->setPosition(-1);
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
    rs->setPosition(2);
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(cells.at(i), (QStringList{QString::number(i + 1), kCard}));
    QVERIFY(rs->isEOF());
    QCOMPARE(rs->position(), 5);
}

void TstExport::filteredRecordsetExportsVisibleRows()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0, {}, {}, 1);
    AddLedgerRow(QStringLiteral("622200000000002"), Money::fromYuan(2), 0, {}, {}, 2);
    AddLedgerRow(kCard, Money::fromYuan(3), 0, {}, {}, 3);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "CardID", "LogInCount" FROM "tblAccount" ORDER BY rowid)"));
    rs->setFilter(QStringLiteral("CardID"), kCard);
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells, (QList<QStringList>{{kCard, QStringLiteral("1")}, {kCard, QStringLiteral("3")}}));
    QCOMPARE(rs->position(), 2);
}

void TstExport::twoExportsTwoWorkbooks()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    const QString first = ExportToExcel(*rs);
    const QString second = ExportToExcel(*rs);
    QVERIFY(first != second);
    QCOMPARE(sheets.paths(), (QStringList{first, second}));
    QVERIFY(QFile::exists(first) && QFile::exists(second));
    QCOMPARE(ReadXlsx(second), ReadXlsx(first));
}

void TstExport::moreRowsThanSixteenBitCounters()
{
    constexpr int kRows = 40000;
    {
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
    QCOMPARE(cells.at(32767), QStringList{QStringLiteral("32768")});
    QCOMPARE(cells.last(), QStringList{QString::number(kRows)});
}

void TstExport::rowsBeyondOneSheetGoOnTheNext()
{
    constexpr int kSheetRows = 1048576;   // the most rows an xlsx sheet holds
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) SELECT x FROM n"),
        {kSheetRows + 3});
    QCOMPARE(rs->RecordCount(), kSheetRows + 3);
    const QString path = ExportToExcel(*rs);
    QVERIFY(rs->isEOF());
    QCOMPARE(XlsxSheetSizes(path), (QList<QPair<int, int>>{{kSheetRows, 1}, {3, 1}}));
    QCOMPARE(ReadXlsxSheet(path, 1), (QList<QStringList>{{QStringLiteral("1048577")},
                                                          {QStringLiteral("1048578")},
                                                          {QStringLiteral("1048579")}}));
}

void TstExport::overlongTextIsCut()
{
    const QString remark = QString(40000, QChar(0x5907));   // "备" × 40000
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "备注") VALUES (?, ?))"), {kCard, remark});
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "卡号", "备注" FROM "tblMember")"));
    const QList<QStringList> cells = ReadXlsx(ExportToExcel(*rs));
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells.first().at(0), kCard);
    QVERIFY(cells.first().at(1).size() > 0);
    QVERIFY(cells.first().at(1).size() <= 32767);
    QVERIFY(remark.startsWith(cells.first().at(1)));
}

void TstExport::unwritableTempFolderIsReported()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets;
    RecordsetPtr rs = ledger();
    // A temporary "folder" that is a plain file: nothing can be created in it.
    const QString notAFolder = m_folder->file(QStringLiteral("plain-file"));
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    EnvironmentOverride tmp("TMPDIR", QFile::encodeName(notAFolder));
    try {
        ExportToExcel(*rs);
        QFAIL("an export without a writable folder reported nothing");
    } catch (const DbError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("无法写入电子表格文件")), qPrintable(error.message()));
    }
    QVERIFY(sheets.paths().isEmpty());
}

void TstExport::openerFailureIsReported()
{
    AddLedgerRow(kCard, Money::fromYuan(1), 0);
    SpreadsheetRecorder sheets(false);
    RecordsetPtr rs = ledger();
    try {
        ExportToExcel(*rs);
        QFAIL("a spreadsheet that nothing could show was reported as shown");
    } catch (const DbError &error) {
        QCOMPARE(sheets.paths().size(), 1);
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(sheets.paths().first())), qPrintable(error.message()));
        QCOMPARE(ReadXlsx(sheets.paths().first()).size(), 1);   // the file is there to open by hand
    }
}

QTEST_MAIN(TstExport)
#include "tst_export.moc"
