#include "ledger/modAccount.h"

#include "data/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Recordset.h"
#include "data/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"

#include <limits>

namespace {

// The sum of Momeny over the card's rows that `where` selects. It is taken in
// two halves, the high 32 bits (an arithmetic shift) and the low 32 bits, whose
// 64-bit sums cannot overflow for fewer than 2^31 rows, and put together here
// in 128 bits: a total beyond the money range is one clear refusal, never an
// engine's overflow error or a rounded number (a server sums into decimals).
LedgerQuery ledgerSumQuery(const QString &where, const QVariantList &values)
{
    return {QStringLiteral(R"(SELECT CAST(COALESCE(SUM("Momeny" >> 32), 0) AS BIGINT), )"
                           R"(CAST(COALESCE(SUM("Momeny" & 4294967295), 0) AS BIGINT) FROM "tblAccount" WHERE )")
                + where,
            values};
}

Money ledgerSum(const QString &cardID, const LedgerQuery &query)
{
    const std::optional<QVariantList> row = CurrentDb().FirstRow(query.sql, query.values);
    if (!row || row->size() < 2)
        return Money();
    const __int128 total = (__int128(row->at(0).toLongLong()) << 32) + __int128(row->at(1).toLongLong());
    if (total > std::numeric_limits<qint64>::max() || total < std::numeric_limits<qint64>::min())
        throw DbError(QStringLiteral("卡 %1 的账目合计超出了可记账的范围，无法计算余额，本次操作未完成。").arg(cardID),
                      DbFailure::OutOfRange);
    return Money::fromUnits(qint64(total));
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

LedgerQuery BalanceQuery(const QString &cardID)
{
    return ledgerSumQuery(QStringLiteral(R"("CardID" = ?)"), {cardID});
}

Money GetBalance(const QString &cardID)
{
    return ledgerSum(cardID, BalanceQuery(cardID));
}

LedgerInsert LedgerEntryInsert(const LedgerEntry &entry)
{
    QString columns = QStringLiteral(R"("CardID", "Momeny", "Action")");
    QString marks = QStringLiteral("?, ?, ?");
    QVariantList values{entry.cardID, entry.amount.units(), LedgerActionText(entry.action)};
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
    const QString returning = db.engine().returningKey(QStringLiteral("rowid"));
    const clsCurrentDb::Outcome outcome = db.Execute(insert.sql + returning, insert.values);
    if (outcome.rowsAffected != 1)
        throw UnwrittenChange(QStringLiteral("账目没有按要求写入"), outcome.rowsAffected);
    bool known = false;
    const qint64 key = (returning.isEmpty() ? outcome.lastInsertId : outcome.returned).toLongLong(&known);
    if (!known)
        throw DbError(QStringLiteral("账目没有按要求写入：数据库没有告知新记录的编号。"));
    return key;
}

void VerifyWrittenRows(const QList<WrittenRow> &rows)
{
    clsCurrentDb &db = CurrentDb();
    for (const WrittenRow &written : rows) {
        const std::optional<QVariantList> row = db.FirstRow(
            QStringLiteral(R"(SELECT "CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount" )"
                           R"(FROM "tblAccount" WHERE "rowid" = ?)"),
            {written.key});
        const LedgerEntry &e = written.entry;
        const auto text = [](const QVariant &v) { return v.isNull() ? QString() : v.toString(); };
        const bool same = row && row->size() == 6 && text(row->at(0)) == e.cardID
            && row->at(1).toLongLong() == e.amount.units() && text(row->at(2)) == LedgerActionText(e.action)
            && text(row->at(3)) == e.flagCardID && text(row->at(4)) == e.managerID
            && row->at(5).toLongLong() == e.logInCount;
        if (!same)
            throw DbError(QStringLiteral("账目写入后被数据库中的其他对象改动或删除（卡号 %1，金额 %2），本次操作未完成，"
                                         "没有记账。请通知管理员检查数据库。")
                              .arg(e.cardID, e.amount.toString()));
    }
}

QDateTime PostingMoment()
{
    const QueryResult now = QueryFirstValue(CurrentDb().engine().currentTimestampQuery());
    const QDateTime moment = Recordset::typedValue(QStringLiteral("date"), now.value_or(QVariant())).toDateTime();
    if (!moment.isValid())
        throw DbError(QStringLiteral("无法读取数据库的时钟。"));
    return moment;
}

qint64 PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action, const QString &flagCardID,
                       const QString &managerID, qint64 logInCount)
{
    return PostLedgerEntry(LedgerEntry{cardID, amount, action, flagCardID, managerID, logInCount, QDateTime()});
}

LedgerQuery LastSessionQuery(const QString &cardID)
{
    return {QStringLiteral(R"(SELECT MAX("LogInCount") FROM "tblAccount" WHERE "LogInCount" <> 0 AND "CardID" = ?)"),
            {cardID}};
}

qint64 NextLogInCount(const QString &cardID)
{
    const LedgerQuery query = LastSessionQuery(cardID);
    QString text = ResultText(QueryFirstValue(query.sql, query.values));
    if (text.isEmpty())
        text = QStringLiteral("0");
    return text.toLongLong() + 1;
}

LedgerQuery TodayOutgoingQuery(const QString &cardID)
{
    return ledgerSumQuery(
        QStringLiteral(R"("CardID" = ? AND "Momeny" < 0 AND )") + Sql::SameDayAsNow(QStringLiteral("date")), {cardID});
}

Money TodayOutgoing(const QString &cardID)
{
    return ledgerSum(cardID, TodayOutgoingQuery(cardID));
}
