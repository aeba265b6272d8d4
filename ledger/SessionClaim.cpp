#include "ledger/SessionClaim.h"

#include "data/SessionState.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"

qint64 ClaimSessionNumber(const QString &cardID, qint64 logInCount)
{
    if (CurrentSessionPosted || logInCount == 0 || cardID != CurrentCardID
        || logInCount != CurrentLogInCount.toLongLong())
        return logInCount;

    // Inside the write transaction nobody else can post in between: rows found
    // now belong to another session (or to a transfer from another card), and
    // the fresh number is not taken by anyone's rows until this one commits.
    const bool taken = !ResultText(QueryFirstValue(
                            QStringLiteral(R"(SELECT 1 FROM "tblAccount" WHERE "CardID" = ? AND "LogInCount" = ? LIMIT 1)"),
                            {cardID, logInCount}))
                            .isEmpty();
    if (!taken)
        return logInCount;

    const qint64 fresh = NextLogInCount(cardID);
    CurrentLogInCount = QString::number(fresh);
    return fresh;
}

void MarkSessionPosted(const QString &cardID, qint64 logInCount)
{
    if (cardID == CurrentCardID && logInCount == CurrentLogInCount.toLongLong())
        CurrentSessionPosted = true;
}
