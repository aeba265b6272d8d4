#include "ledger/modAccount.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/records/Recordset.h"
#include "data/engines/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

#include <limits>

namespace {

// The sum of Momeny over the card's rows that `where` selects. It is taken in
// two halves, the high 32 bits (an arithmetic shift) and the low 32 bits, whose
// 64-bit sums cannot overflow for fewer than 2^31 rows, and put together here
// in 128 bits: a total beyond the money range is one clear refusal, never an
// engine's overflow error or a rounded number (a server sums into decimals).
// A total kept as its two halves (the amounts shifted right by 32 bits, and
// their low 32 bits), put together exactly; beyond the money range it is one
// message.
Money totalOf(const QString &cardID, qint64 high, qint64 low)
{
    const __int128 total = (__int128(high) << 32) + __int128(low);
    if (total > std::numeric_limits<qint64>::max() || total < std::numeric_limits<qint64>::min())
        throw DbError(QStringLiteral("卡 %1 的账目合计超出了可记账的范围，无法计算余额，本次操作未完成。").arg(cardID),
                      DbFailure::OutOfRange);
    return Money::fromUnits(qint64(total));
}

Money ledgerSum(const QString &cardID, const QString &where, const QVariantList &values)
{
    const std::optional<QVariantList> row = CurrentDb().FirstRow(
        QStringLiteral(R"(SELECT CAST(COALESCE(SUM("Momeny" >> 32), 0) AS BIGINT), )"
                       R"(CAST(COALESCE(SUM("Momeny" & 4294967295), 0) AS BIGINT) FROM "tblAccount" WHERE )")
            + where,
        values);
    if (!row || row->size() < 2)
        return Money();
    return totalOf(cardID, row->at(0).toLongLong(), row->at(1).toLongLong());
}

} // namespace

QString LedgerActionText(LedgerAction action)
{
    switch (action) {
    case LedgerAction::Deposit:
        return QStringLiteral("存入");
    case LedgerAction::Withdrawal:
        return QStringLiteral("取出");
    case LedgerAction::TransferIn:
        return QStringLiteral("转入");
    case LedgerAction::TransferOut:
        return QStringLiteral("转出");
    }
    return {};
}

Money GetBalance(const QString &cardID)
{
    const BatchStatement query = BalanceQuery(cardID);
    BatchAnswer answer;
    answer.firstRow = CurrentDb().FirstRow(query.sql, query.values);
    return BalanceFrom(cardID, answer);
}

BatchStatement BalanceQuery(const QString &cardID)
{
    // The card's total as the database keeps it with every ledger row: the
    // same as the fresh sum of its rows (the checkers prove it), whatever
    // the length of its history.
    return {QStringLiteral(R"(SELECT "High", "Low" FROM "CorvanCardTotals" WHERE "CardID" = ?)"), {cardID}, {}};
}

Money BalanceFrom(const QString &cardID, const BatchAnswer &answer)
{
    if (!answer.firstRow || answer.firstRow->size() < 2)
        return Money();
    return totalOf(cardID, answer.firstRow->at(0).toLongLong(), answer.firstRow->at(1).toLongLong());
}

BatchStatement TodayOutgoingQuery(const QString &cardID)
{
    return {QStringLiteral(R"(SELECT CAST(COALESCE(SUM("Momeny" >> 32), 0) AS BIGINT), )"
                           R"(CAST(COALESCE(SUM("Momeny" & 4294967295), 0) AS BIGINT) FROM "tblAccount" WHERE )"
                           R"("CardID" = ? AND "Momeny" < 0 AND )")
                + Sql::SameDayAsNow(CurrentDb().engine(), QStringLiteral("date")),
            {cardID},
            {}};
}

Money TodayOutgoingFrom(const QString &cardID, const BatchAnswer &answer)
{
    return BalanceFrom(cardID, answer);   // the same two halves
}

BatchStatement NewLedgerKeysQuery(int count)
{
    return {CurrentDb().engine().newLedgerKeysQuery(), {count}, {}};
}

QList<qint64> LedgerKeysFrom(const BatchAnswer &answer, int count)
{
    QList<qint64> keys;
    for (const QVariantList &row : answer.rows)
        if (!row.isEmpty())
            keys.append(row.constFirst().toLongLong());
    if (keys.size() != count)
        throw DbError(QStringLiteral("数据库没有给出新账目的编号，本次操作未完成。"));
    return keys;
}

BatchStatement MomentQuery()
{
    return {CurrentDb().engine().currentTimestampQuery(), {}, {}};
}

QDateTime MomentFrom(const BatchAnswer &answer)
{
    const QDateTime moment =
        Recordset::typedValue(QStringLiteral("date"), answer.firstRow ? answer.firstRow->value(0) : QVariant())
            .toDateTime();
    if (!moment.isValid())
        throw DbError(QStringLiteral("无法读取数据库的时钟。"));
    return moment;
}

BatchStatement LedgerRowInsert(const LedgerEntry &entry, qint64 key)
{
    const LedgerInsert insert = LedgerEntryInsert(entry, key);
    return {insert.sql, insert.values, {}};
}

QPair<QString, QVariantList> WrittenRowsCondition(const QList<WrittenRow> &rows, const QList<ExpectedTotal> &totals)
{
    QStringList parts;
    QVariantList values;
    for (const WrittenRow &row : rows) {
        const LedgerEntry &e = row.entry;
        parts.append(QStringLiteral(
            R"((SELECT count(*) FROM "tblAccount" WHERE "rowid" = ? AND "CardID" = ? AND "Momeny" = ? AND "Action" = ? )"
            R"(AND COALESCE("FlagCardID", '') = ? AND COALESCE("ManagerID", '') = ? AND COALESCE("LogInCount", 0) = ?) = 1)"));
        // An empty text compared with '' (a null one would be bound as NULL).
        const auto text = [](const QString &t) { return t.isEmpty() ? QStringLiteral("") : t; };
        values << row.key << e.cardID << e.amount.units() << LedgerActionText(e.action) << text(e.flagCardID)
               << text(e.managerID) << e.logInCount;
    }
    for (const ExpectedTotal &total : totals) {
        // High * 2^32 + Low is exact for a total within the money range.
        parts.append(QStringLiteral(
            R"((SELECT count(*) FROM "CorvanCardTotals" WHERE "CardID" = ? AND "High" * 4294967296 + "Low" = ?) = 1)"));
        values << total.cardID << total.total.units();
    }
    return {parts.join(QStringLiteral(" AND ")), values};
}

LedgerInsert LedgerEntryInsert(const LedgerEntry &entry, qint64 key)
{
    QString columns = QStringLiteral(R"("CardID", "Momeny", "Action")");
    QString marks = QStringLiteral("?, ?, ?");
    QVariantList values{entry.cardID, entry.amount.units(), LedgerActionText(entry.action)};
    if (key != 0) {
        columns.prepend(QStringLiteral(R"("rowid", )"));
        marks.prepend(QStringLiteral("?, "));
        values.prepend(key);
    }
    const auto add = [&](const char *column, const QVariant &value) {
        columns += QStringLiteral(", \"%1\"").arg(QLatin1String(column));
        marks += QStringLiteral(", ?");
        values.append(value);
    };
    if (!entry.flagCardID.isEmpty())
        add("FlagCardID", entry.flagCardID);
    if (!entry.managerID.isEmpty())
        add("ManagerID", entry.managerID);
    if (entry.logInCount != 0)
        add("LogInCount", entry.logInCount);
    if (entry.date.isValid())
        add("date", entry.date.toString(kStoredDateFormat));
    return {QStringLiteral(R"(INSERT INTO "tblAccount" (%1) VALUES (%2))").arg(columns, marks), values};
}

qint64 PostLedgerEntry(const LedgerEntry &entry)
{
    const LedgerInsert insert = LedgerEntryInsert(entry);
    clsCurrentDb &db = CurrentDb();
    const clsCurrentDb::Inserted inserted = db.Insert(insert.sql, insert.values, QStringLiteral("rowid"));
    if (inserted.rowsAffected != 1)
        throw UnwrittenChange(QStringLiteral("账目没有按要求写入"), inserted.rowsAffected);
    bool known = false;
    const qint64 key = inserted.key.toLongLong(&known);
    if (!known)
        throw DbError(QStringLiteral("账目没有按要求写入：数据库没有告知新记录的编号。"));
    return key;
}

qint64 PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action, const QString &flagCardID,
                       const QString &managerID, qint64 logInCount)
{
    return PostLedgerEntry(LedgerEntry{cardID, amount, action, flagCardID, managerID, logInCount, QDateTime()});
}

BatchStatement LastSessionQuery(const QString &cardID)
{
    return {QStringLiteral(R"(SELECT MAX("LogInCount") FROM "tblAccount" WHERE "LogInCount" <> 0 AND "CardID" = ?)"),
            {cardID},
            {}};
}

qint64 NextLogInCount(const QString &cardID)
{
    const BatchStatement query = LastSessionQuery(cardID);
    QString text = ResultText(QueryFirstValue(query.sql, query.values));
    if (text.isEmpty())
        text = QStringLiteral("0");
    return text.toLongLong() + 1;
}

Money TodayOutgoing(const QString &cardID)
{
    return ledgerSum(cardID,
                     QStringLiteral(R"("CardID" = ? AND "Momeny" < 0 AND )") + Sql::SameDayAsNow(CurrentDb().engine(), QStringLiteral("date")),
                     {cardID});
}
