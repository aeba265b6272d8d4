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
    // The card's total as the database keeps it with every ledger row: the
    // same as the fresh sum of its rows (the checkers prove it), whatever
    // the length of its history.
    const std::optional<QVariantList> row = CurrentDb().FirstRow(
        QStringLiteral(R"(SELECT "High", "Low" FROM "CorvanCardTotals" WHERE "CardID" = ?)"), {cardID});
    if (!row || row->size() < 2)
        return Money();
    return totalOf(cardID, row->at(0).toLongLong(), row->at(1).toLongLong());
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

qint64 NextLogInCount(const QString &cardID)
{
    QString text = ResultText(QueryFirstValue(
        QStringLiteral(R"(SELECT MAX("LogInCount") FROM "tblAccount" WHERE "LogInCount" <> 0 AND "CardID" = ?)"),
        {cardID}));
    if (text.isEmpty())
        text = QStringLiteral("0");
    return text.toLongLong() + 1;
}

Money TodayOutgoing(const QString &cardID)
{
    return ledgerSum(cardID,
                     QStringLiteral(R"("CardID" = ? AND "Momeny" < 0 AND )") + Sql::SameDayAsNow(QStringLiteral("date")),
                     {cardID});
}
