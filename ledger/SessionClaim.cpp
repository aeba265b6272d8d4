#include "ledger/SessionClaim.h"

#include "data/modFunction.h"
#include "ledger/modAccount.h"

namespace {

bool isSessionsOwn(const CardSession &session, const QString &cardID, qint64 logInCount)
{
    return cardID == session.cardID && logInCount == session.logInCount;
}

} // namespace

QList<clsCurrentDb::BatchStatement> ClaimQueries(const CardSession &session, const QString &cardID, qint64 logInCount)
{
    if (session.posted || logInCount == 0 || !isSessionsOwn(session, cardID, logInCount))
        return {};
    // Inside the write transaction nobody else can post in between: rows found
    // now belong to another session (or to a transfer from another card), and
    // the fresh number is not taken by anyone's rows until this one commits.
    return {{QStringLiteral(R"(SELECT 1 FROM "tblAccount" WHERE "CardID" = ? AND "LogInCount" = ? LIMIT 1)"),
             {cardID, logInCount},
             {}},
            {QStringLiteral(R"(SELECT MAX("LogInCount") FROM "tblAccount" WHERE "LogInCount" <> 0 AND "CardID" = ?)"),
             {cardID},
             {}}};
}

SessionNumberClaim ClaimFrom(const CardSession &session, const QString &cardID, qint64 logInCount,
                             const QList<clsCurrentDb::BatchAnswer> &answers)
{
    SessionNumberClaim claim{logInCount, session};
    if (answers.size() < 2)
        return claim;
    const bool taken = answers.at(0).firstRow.has_value();
    if (!taken)
        return claim;
    const QVariant highest = answers.at(1).firstRow ? answers.at(1).firstRow->value(0) : QVariant();
    claim.logInCount = (highest.isNull() ? 0 : highest.toLongLong()) + 1;
    claim.session.logInCount = claim.logInCount;
    return claim;
}

SessionNumberClaim ClaimSessionNumber(const CardSession &session, const QString &cardID, qint64 logInCount)
{
    const QList<clsCurrentDb::BatchStatement> queries = ClaimQueries(session, cardID, logInCount);
    if (queries.isEmpty())
        return {logInCount, session};
    return ClaimFrom(session, cardID, logInCount, CurrentDb().RunBatch(queries));
}

CardSession MarkSessionPosted(CardSession session, const QString &cardID, qint64 logInCount)
{
    if (isSessionsOwn(session, cardID, logInCount))
        session.posted = true;
    return session;
}
