#include "data/schema/DatabaseCopy.h"

#include "data/schema/SchemaDescription.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/SideConnection.h"
#include "data/engines/SqlDialect.h"
#include "data/session/TransactionGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <atomic>

namespace {

constexpr int kRowsPerInsert = 200;

QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

void exec(QSqlDatabase &db, const QString &sql, const QString &what)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError(QStringLiteral("%1：%2").arg(what, errorText(q.lastError())));
}

// Statements without values run as they are: a server does not prepare DDL.
bool execSchemaStatement(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (values.isEmpty())
        return q.exec(sql);
    if (!q.prepare(sql))
        return false;
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    return q.exec();
}

struct TableCopy {
    const char *table;
    QStringList columns;   // copied, in this order
    QString order;         // ORDER BY of the source
};

QString columnList(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(Sql::Id(c));
    return quoted.join(QStringLiteral(", "));
}

// Dates travel in the stored form, whatever type the source engine gives.
QVariant portable(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (value.metaType().id() == QMetaType::ULongLong)
        return value.toLongLong();
    return value;
}

void flush(QSqlDatabase &to, const TableCopy &copy, QVariantList &values, int rows)
{
    if (rows == 0)
        return;
    const QString one = QLatin1Char('(') + QStringList(copy.columns.size(), QStringLiteral("?")).join(u',') + QLatin1Char(')');
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                            .arg(Sql::Id(QLatin1String(copy.table)), columnList(copy.columns),
                                 QStringList(rows, one).join(u','));
    QSqlQuery q(to);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("无法写入 %1：%2").arg(QLatin1String(copy.table), errorText(q.lastError())));
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    if (!q.exec())
        throw DbError(QStringLiteral("无法写入 %1：%2").arg(QLatin1String(copy.table), errorText(q.lastError())));
    values.clear();
}

qint64 copyTable(QSqlDatabase &from, QSqlDatabase &to, const TableCopy &copy)
{
    QSqlQuery read(from);
    read.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                            .arg(columnList(copy.columns), Sql::Id(QLatin1String(copy.table)), copy.order);
    if (!read.exec(sql))
        throw DbError(QStringLiteral("无法读取 %1：%2").arg(QLatin1String(copy.table), errorText(read.lastError())));
    QVariantList values;
    int pending = 0;
    qint64 total = 0;
    while (read.next()) {
        for (int i = 0; i < copy.columns.size(); ++i)
            values.append(portable(read.value(i)));
        ++total;
        if (++pending == kRowsPerInsert) {
            flush(to, copy, values, pending);
            pending = 0;
        }
    }
    if (read.lastError().isValid())
        throw DbError(QStringLiteral("无法读取 %1：%2").arg(QLatin1String(copy.table), errorText(read.lastError())));
    flush(to, copy, values, pending);
    return total;
}

struct CardTotal {
    qint64 rows = 0;
    qint64 high = 0;   // sum of Momeny >> 32
    qint64 low = 0;    // sum of Momeny & 0xFFFFFFFF
    bool operator==(const CardTotal &) const = default;
};

// Per card (as the database compares card numbers): rows and the sum of
// Momeny, in two 64-bit halves so that no sum can overflow.
QHash<QString, CardTotal> cardTotals(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(R"(SELECT "CardID", count(*), CAST(SUM("Momeny" >> 32) AS BIGINT),
                                         CAST(SUM("Momeny" & 4294967295) AS BIGINT)
                                  FROM "tblAccount" GROUP BY "CardID")")))
        throw DbError(QStringLiteral("无法核对账目：%1").arg(errorText(q.lastError())));
    QHash<QString, CardTotal> totals;
    while (q.next())
        totals.insert(q.value(0).toString().toLower(),
                      CardTotal{q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong()});
    return totals;
}

// The cards whose total the database keeps (CorvanCardTotals) is not the
// fresh sum of their rows `fresh` (in the same halves).
QStringList wrongKeptTotals(QSqlDatabase &db, const QHash<QString, CardTotal> &fresh)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(R"(SELECT "CardID", "High", "Low" FROM "CorvanCardTotals")")))
        throw DbError(QStringLiteral("无法核对各卡的合计：%1").arg(errorText(q.lastError())));
    QStringList wrong;
    QSet<QString> kept;
    while (q.next()) {
        const QString card = q.value(0).toString().toLower();
        kept.insert(card);
        const CardTotal sum = fresh.value(card);
        if (sum.high != q.value(1).toLongLong() || sum.low != q.value(2).toLongLong())
            wrong.append(q.value(0).toString());
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
        if (!it.key().isEmpty() && !kept.contains(it.key()) && (it->high != 0 || it->low != 0))
            wrong.append(it.key());
    return wrong;
}

qint64 rowCount(QSqlDatabase &db, const char *table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(Sql::Id(QLatin1String(table)))) || !q.next())
        throw DbError(QStringLiteral("无法核对 %1：%2").arg(QLatin1String(table), errorText(q.lastError())));
    return q.value(0).toLongLong();
}

} // namespace

CopyReport CopyDatabase(QSqlDatabase from, const DatabaseEngine &fromEngine, QSqlDatabase to,
                        const DatabaseEngine &toEngine)
{
    if (toEngine.hasCorvanTables(to))
        throw DbError(QStringLiteral("目标数据库中已经有本程序的数据表，不会覆盖。"));
    // What is copied, table by table, in the description's column order;
    // what the database keeps by itself (the totals) is made anew by the
    // target from the rows copied.
    const auto copyOf = [&](const Schema::Table &table) {
        TableCopy copy{table.name, Schema::ColumnNames(QString::fromUtf8(table.name), true),
                       Sql::Id(QString::fromUtf8(table.copyOrder))};
        if (QLatin1String(table.copyOrder) == QLatin1String("rowid"))
            copy.order = fromEngine.ledgerRowOrder();
        return copy;
    };
    const TableCopy members = copyOf(*Schema::FindTable(QStringLiteral("tblMember")));
    const TableCopy ledger = copyOf(*Schema::FindTable(QStringLiteral("tblAccount")));
    const TableCopy operators = copyOf(*Schema::FindTable(QStringLiteral("tblUser")));
    const TableCopy keys = copyOf(*Schema::FindTable(QStringLiteral("CorvanPostings")));

    // A source older than the posting keys (a file of the original program,
    // read as it is) has none to copy.
    const bool sourceHasKeys = from.tables(QSql::Tables).contains(QStringLiteral("CorvanPostings"), Qt::CaseInsensitive);
    QStringList checkedTables = {QStringLiteral("tblMember"), QStringLiteral("tblAccount"), QStringLiteral("tblUser")};
    if (sourceHasKeys)
        checkedTables.append(QStringLiteral("CorvanPostings"));

    const auto runAs = [](const QString &what) {
        return [what](QSqlDatabase &db, const QString &sql) { exec(db, sql, what); };
    };
    // The source's snapshot ends with the copy, committed or not: it wrote nothing.
    TransactionGuard snapshot(from, fromEngine, TransactionGuard::Kind::Snapshot, runAs(QStringLiteral("无法读取源数据库")));
    CopyReport report;
    {
        TransactionGuard write(to, toEngine, TransactionGuard::Kind::Write, runAs(QStringLiteral("无法写入目标数据库")));
        for (const auto &[sql, values] : toEngine.schemaStatements()) {
            QSqlQuery q(to);
            if (!execSchemaStatement(q, sql, values))
                throw DbError(QStringLiteral("无法建立数据库表：%1").arg(errorText(q.lastError())));
        }
        report.members = copyTable(from, to, members);
        report.ledgerRows = copyTable(from, to, ledger);
        report.operators = copyTable(from, to, operators);
        if (sourceHasKeys)
            copyTable(from, to, keys);
        toEngine.afterBulkLoad(to);

        for (const QString &table : std::as_const(checkedTables)) {
            const QByteArray name = table.toLatin1();
            const qint64 source = rowCount(from, name.constData());
            const qint64 copied = rowCount(to, name.constData());
            if (source != copied)
                throw DbError(QStringLiteral("核对失败：%1 源有 %2 行，副本有 %3 行。")
                                  .arg(table)
                                  .arg(source)
                                  .arg(copied));
        }
        const QHash<QString, CardTotal> copied = cardTotals(to);
        if (cardTotals(from) != copied)
            throw DbError(QStringLiteral("核对失败：副本中各卡的金额合计与源数据库不一致。"));
        if (const QStringList wrong = wrongKeptTotals(to, copied); !wrong.isEmpty())
            throw DbError(QStringLiteral("核对失败：副本中卡 %1 记下的合计与它的账目不一致。").arg(wrong.first()));
        write.commit();
    }
    snapshot.rollback();
    toEngine.afterSchemaCreated(to);
    // Rows loaded in bulk: the planner knows nothing of them yet.
    toEngine.updateStatistics(to, true);
    return report;
}

CopyReport CopyIntoNewFile(QSqlDatabase from, const DatabaseEngine &fromEngine, const QString &filePath)
{
    const DatabaseEngine &file = SqliteEngine();
    SideConnection target(file, filePath, SideConnection::Access::Create, QStringLiteral("copy-target"));
    if (!target.isOpen())
        throw DbError(QStringLiteral("无法建立数据库文件 %1：%2").arg(QDir::toNativeSeparators(filePath), target.error()));
    CopyReport report;
    QString error;
    try {
        report = CopyDatabase(from, fromEngine, target.db(), file);
    } catch (const DbError &e) {
        error = e.message();
    }
    target.close();
    if (!error.isEmpty()) {
        file.removeDatabaseFiles(filePath);
        throw DbError(error);
    }
    return report;
}
