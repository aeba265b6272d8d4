#include "ledger/SessionClaim.h"

#include "data/modFunction.h"
#include "ledger/modAccount.h"

namespace {

bool isSessionsOwn(const CardSession &session, const QString &cardID, qint64 logInCount)
{
    return cardID == session.cardID && logInCount == session.logInCount;
}

} // namespace

SessionNumberClaim ClaimSessionNumber(const CardSession &session, const QString &cardID, qint64 logInCount)
{
    SessionNumberClaim claim{logInCount, session};
    if (session.posted || logInCount == 0 || !isSessionsOwn(session, cardID, logInCount))
        return claim;

    // Inside the write transaction nobody else can post in between: rows found
    // now belong to another session (or to a transfer from another card), and
    // the fresh number is not taken by anyone's rows until this one commits.
    const bool taken = !ResultText(QueryFirstValue(
                            QStringLiteral(R"(SELECT 1 FROM "tblAccount" WHERE "CardID" = ? AND "LogInCount" = ? LIMIT 1)"),
                            {cardID, logInCount}))
                            .isEmpty();
    if (!taken)
        return claim;

    claim.logInCount = NextLogInCount(cardID);
    claim.session.logInCount = claim.logInCount;
    return claim;
}

CardSession MarkSessionPosted(CardSession session, const QString &cardID, qint64 logInCount)
{
    if (isSessionsOwn(session, cardID, logInCount))
        session.posted = true;
    return session;
}
