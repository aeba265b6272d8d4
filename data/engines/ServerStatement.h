#pragma once
// One statement on a PostgreSQL connection, sent without blocking and its
// answer awaited on the connection's socket a slice at a time: meanwhile the
// wait is told (DatabaseWait.h: the windows keep painting, the wait cursor shows),
// and an answer that does not come within the bound is given up. The
// connection is then cut, so that nothing of this session can reach the
// server any more from this side; what the server did with the statement is
// not known (for a COMMIT: the posting is in doubt, PostingKeys.h).

#include "data/session/DatabaseWait.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include <libpq-fe.h>

#include <vector>


class ServerAnswer final
{
public:
    ServerAnswer() = default;
    ~ServerAnswer();
    ServerAnswer(ServerAnswer &&other) noexcept;
    ServerAnswer &operator=(ServerAnswer &&other) noexcept;
    ServerAnswer(const ServerAnswer &) = delete;
    ServerAnswer &operator=(const ServerAnswer &) = delete;

    // The statement's result (null when none came); owned by this object.
    PGresult *result = nullptr;
    // PGRES_COMMAND_OK or PGRES_TUPLES_OK when it went through.
    bool ok() const;
    // The connection broke, or was cut because the answer did not come in time.
    bool lost = false;
    bool timedOut = false;
    QString error;      // the server's or the client library's words ("" when ok)
    QString sqlState;   // the server's SQLSTATE of a failed statement
};

// A value for a "$n" placeholder, in the text form the server parses.
struct ServerParameter {
    QByteArray text;
    bool isNull = false;
};

// Runs `sql` (one statement, "$1"… placeholders) with `parameters` on
// `connection` and waits at most `boundMs` for its complete answer.
ServerAnswer RunOnServer(PGconn *connection, const QByteArray &sql, const QList<ServerParameter> &parameters,
                         int boundMs = DatabaseWait::AnswerBoundMs());

// One statement of a batch. A statement prepared on the connection before
// goes by its name alone; one to be prepared now is prepared in the same
// batch, then run by its name.
struct ServerStatement {
    QByteArray sql;
    QList<ServerParameter> parameters;
    QByteArray preparedName;   // "" for a statement sent with its text
    bool prepareNow = false;   // prepare it under preparedName first
};

// Runs `statements` in order as one pipeline: all of them sent at once, the
// answers read back together, one round trip in all. The first that fails
// ends the batch on the server (the rest are skipped: their answers come
// back as not run). Returns one answer per statement; an answer that did not
// come (the connection broke or the bound passed) is `lost`, as is every one
// after it. `prepared` tells, per statement, whether a preparation asked
// for went through.
std::vector<ServerAnswer> RunPipelineOnServer(PGconn *connection, const QList<ServerStatement> &statements,
                                              std::vector<bool> *prepared = nullptr,
                                              int boundMs = DatabaseWait::AnswerBoundMs());
// The same for a query whose rows are read as they come (libpq's single-row
// mode): each row goes to `onRow` (the result and the row's number in it) and
// is dropped, so that the client holds one row at a time however many there
// are. Every wait for the server (for the statement to go out, for the next
// row) is bounded by `boundMs` and told to the windows; the time `onRow` takes
// is not counted. `onRow` returns false to stop: the rest of the answer is
// then read and dropped, and past kStopDrainMs of that the connection is cut
// instead. The answer holds the statement's closing result (its columns, no
// rows) or its failure.
struct StreamedAnswer {
    ServerAnswer answer;
    qint64 rows = 0;        // rows `onRow` saw
    bool stopped = false;   // `onRow` asked to stop
};
inline constexpr int kStopDrainMs = 1000;
using ServerRowSink = std::function<bool(const PGresult *result, int row)>;
StreamedAnswer StreamFromServer(PGconn *connection, const QByteArray &sql, const QList<ServerParameter> &parameters,
                                const ServerRowSink &onRow, int boundMs = DatabaseWait::AnswerBoundMs());

// Cuts the connection from this side at once: the socket is shut, and the
// client library marks the connection as broken.
void CutServerConnection(PGconn *connection);
