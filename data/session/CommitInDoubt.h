#pragma once
// A COMMIT whose answer never came: the connection to the database server
// broke after the statement was sent, or its answer was overdue and the
// connection was cut. The posting may or may not stand; the caller resolves
// it by looking its posting key up (PostingKeys.h), never by posting again,
// and only once the server session that ran it can no longer commit.

#include "data/engines/DatabaseEngine.h"
#include "data/MessageError.h"

class CommitInDoubt final : public MessageError
{
public:
    CommitInDoubt(QString message, QString location, ServerSessionId session)
        : MessageError(std::move(message)), m_location(std::move(location)), m_session(std::move(session))
    {
    }

    // The database the COMMIT was sent to, and the server session that sent it.
    const QString &location() const noexcept { return m_location; }
    const ServerSessionId &session() const noexcept { return m_session; }

private:
    QString m_location;
    ServerSessionId m_session;
};

// A change whose answer was lost and whose outcome could not be found out
// (the session that sent it could not be ended in time): it may or may not
// stand. Told as it is, never as a failure.
class OutcomeUnknown final : public MessageError
{
public:
    using MessageError::MessageError;
};
