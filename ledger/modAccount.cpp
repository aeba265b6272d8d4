#include "ledger/modAccount.h"

#include "data/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"

namespace {

Money moneyOf(const QueryResult &result)
{
    if (!result || !result->isValid() || result->isNull())
        return Money();
    if (result->metaType() == QMetaType::fromType<Money>())
        return result->value<Money>();
    return Money::fromUnits(result->toLongLong());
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
    return moneyOf(QueryFirstValue(
        QStringLiteral(R"(SELECT COALESCE(SUM("Momeny"),0) FROM "tblAccount" WHERE "CardID" = ?)"), {cardID}));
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

void PostLedgerEntry(const LedgerEntry &entry)
{
    const LedgerInsert insert = LedgerEntryInsert(entry);
    CurrentDb().Execute(insert.sql, insert.values);
}

void PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action, const QString &flagCardID,
                     const QString &managerID, qint64 logInCount)
{
    PostLedgerEntry(LedgerEntry{cardID, amount, action, flagCardID, managerID, logInCount, QDateTime()});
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
    return moneyOf(QueryFirstValue(
        QStringLiteral(R"(SELECT COALESCE(SUM("Momeny"),0) FROM "tblAccount" WHERE "CardID" = ? AND "Momeny" < 0 AND )")
            + Sql::SameDayAsNow(QStringLiteral("date")),
        {cardID}));
}
