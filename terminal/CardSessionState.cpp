#include "terminal/CardSessionState.h"

#include "data/session/SessionState.h"

CardSession CurrentCardSession()
{
    return CardSession{CurrentCardID, CurrentLogInCount.toLongLong(), CurrentWithdrawn, CurrentSessionPosted};
}

void KeepCardSession(const CardSession &session)
{
    CurrentCardID = session.cardID;
    CurrentLogInCount = QString::number(session.logInCount);
    CurrentWithdrawn = session.withdrawn;
    CurrentSessionPosted = session.posted;
}
