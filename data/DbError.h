#pragma once
#include "data/MessageError.h"

// What went wrong, as far as the program can tell. The engine object sorts its
// own errors into these (DatabaseEngine::failure); everything above data/
// asks only the kind, never the engine or its texts.
enum class DbFailure {
    Unknown,         // the engine's text is all there is
    Busy,            // other sessions kept the database locked past the wait
    LockTimeout,     // a record stayed locked by another session past the wait (or a deadlock was broken)
    DiskFull,
    ReadOnly,        // the file, its folder or the disk only allows reading
    Unreadable,      // this account may not read the file (or a folder on its way)
    NotADatabase,    // a damaged file, or no database at all
    FileGone,        // the file was removed, moved, replaced or cannot be opened
    DiskError,       // the disk failed while reading or writing
    ConnectionLost,  // the connection to the server broke
    OutOfRange,      // a ledger sum beyond the money range (the message says it all)
};

// The one error type of the data layer. Every failed database operation throws
// it; window handlers catch it (ui: RunGuarded) and report it in one message box.
class DbError final : public MessageError
{
public:
    explicit DbError(QString message, DbFailure failure = DbFailure::Unknown)
        : MessageError(std::move(message)), m_failure(failure)
    {
    }

    DbFailure failure() const noexcept { return m_failure; }
    // The database stayed locked by other sessions for the whole wait: nothing
    // of the operation was written, and it may go through when tried again.
    bool isBusy() const noexcept { return m_failure == DbFailure::Busy || m_failure == DbFailure::LockTimeout; }

private:
    DbFailure m_failure;
};

// One Chinese sentence on the usual cause of `failure` and what to do about it
// ("" for Unknown and OutOfRange, whose messages speak for themselves).
QString DbFailureExplanation(DbFailure failure);
// The message of an engine's error: the explanation of `failure`, then the
// engine's own text in brackets (a generic sentence when the kind is unknown).
QString DbFailureMessage(DbFailure failure, const QString &engineText);

// A write that changed `rows` rows instead of `expected` (the row was deleted
// meanwhile, or a rule or trigger planted in the database swallowed it):
// `what` says what did not happen, so that nothing is reported as done.
DbError UnwrittenChange(const QString &what, int rows, int expected = 1);
