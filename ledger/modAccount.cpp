#include "ledger/modAccount.h"

#include "data/SqlDialect.h"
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

void PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action, const QString &flagCardID,
                     const QString &managerID, qint64 logInCount)
{
    // Only the columns that carry something are named: the others keep the
    // table's defaults, and "date" is filled by the database.
    QString columns = QStringLiteral(R"("CardID", "Momeny", "Action")");
    QString marks = QStringLiteral("?, ?, ?");
    QVariantList values{cardID, amount.units(), LedgerActionText(action)};
    if (!flagCardID.isEmpty()) {
        columns += QStringLiteral(R"(, "FlagCardID")");
        marks += QStringLiteral(", ?");
        values.append(flagCardID);
    }
    if (!managerID.isEmpty()) {
        columns += QStringLiteral(R"(, "ManagerID")");
        marks += QStringLiteral(", ?");
        values.append(managerID);
    }
    if (logInCount != 0) {
        columns += QStringLiteral(R"(, "LogInCount")");
        marks += QStringLiteral(", ?");
        values.append(logInCount);
    }
    CurrentDb().Execute(QStringLiteral(R"(INSERT INTO "tblAccount" (%1) VALUES (%2))").arg(columns, marks), values);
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
