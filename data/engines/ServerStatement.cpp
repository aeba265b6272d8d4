#include "data/engines/ServerStatement.h"

#include "data/session/DatabaseWait.h"

#include <QElapsedTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace {

// How long one look at the socket lasts while an answer is awaited: short
// enough that the windows repaint smoothly, long enough to cost nothing.
constexpr int kSliceMs = 25;
// Answers that come within this time are not announced as a wait (no wait
// cursor flickers for an ordinary statement).
constexpr int kQuietMs = 40;

QString clientError(PGconn *connection)
{
    QString text = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("PostgreSQL client error");
    return text;
}

// Waits until the socket is ready for `events` or the slice is over; false
// when the socket is in error. Tells the wait once the answer is overdue.
bool awaitSocket(PGconn *connection, short events, const QElapsedTimer &clock, qint64 boundMs)
{
    const int socket = PQsocket(connection);
    if (socket < 0)
        return false;
    const qint64 left = boundMs - clock.elapsed();
    pollfd fd{socket, events, 0};
    const int ready = ::poll(&fd, 1, int(qBound<qint64>(0, left, qint64(kSliceMs))));
    if (ready < 0 && errno != EINTR)
        return false;
    if (ready == 0 && clock.elapsed() >= kQuietMs)
        DatabaseWait::Waiting();
    return true;
}

// The values of a statement as libpq takes them: a null pointer for NULL.
std::vector<const char *> parameterTexts(const QList<ServerParameter> &parameters)
{
    std::vector<const char *> values;
    values.reserve(size_t(parameters.size()));
    for (const ServerParameter &p : parameters)
        values.push_back(p.isNull ? nullptr : p.text.constData());
    return values;
}

// False, with the answer marked lost, when there is no open connection.
bool connectionOpen(PGconn *connection, ServerAnswer &answer)
{
    if (connection && PQstatus(connection) == CONNECTION_OK)
        return true;
    answer.lost = true;
    answer.error = connection ? clientError(connection) : QStringLiteral("no connection to the server");
    return false;
}

// The connection in non-blocking mode for one call; restore() gives back the
// mode it had, while the connection is still good.
class NonBlocking
{
public:
    explicit NonBlocking(PGconn *connection) : m_connection(connection), m_was(PQisnonblocking(connection) == 1)
    {
        PQsetnonblocking(connection, 1);
    }
    void restore() const
    {
        if (!m_was && PQstatus(m_connection) == CONNECTION_OK)
            PQsetnonblocking(m_connection, 0);
    }

private:
    PGconn *m_connection;
    bool m_was;
};

QString noAnswerWithin(int boundMs)
{
    return QStringLiteral("数据库服务器 %1 秒内没有回答，连接已断开").arg((boundMs + 999) / 1000);
}

// The client library failed; `lost`: the connection with it.
void markFailed(PGconn *connection, ServerAnswer &answer, bool lost)
{
    answer.error = clientError(connection);
    answer.lost = lost || PQstatus(connection) == CONNECTION_BAD;
}

// The bound ran out: the connection is cut, and the statement counts as cut
// at that point.
void markGivenUp(PGconn *connection, ServerAnswer &answer, int boundMs)
{
    CutServerConnection(connection);
    answer.lost = true;
    answer.timedOut = true;
    answer.error = noAnswerWithin(boundMs);
}

enum class Io { Done, Failed, TimedOut };

// Sends everything queued (a long statement may not fit the socket's
// buffer), reading what the server sends meanwhile.
Io flushAll(PGconn *connection, const QElapsedTimer &clock, int boundMs)
{
    for (;;) {
        const int flushed = PQflush(connection);
        if (flushed == 0)
            return Io::Done;
        if (flushed < 0)
            return Io::Failed;
        if (clock.elapsed() >= boundMs)
            return Io::TimedOut;
        if (!awaitSocket(connection, POLLOUT | POLLIN, clock, boundMs) || !PQconsumeInput(connection))
            return Io::Failed;
    }
}

// Reads until the next result can be taken without blocking.
Io awaitResult(PGconn *connection, const QElapsedTimer &clock, int boundMs)
{
    while (PQisBusy(connection)) {
        if (clock.elapsed() >= boundMs)
            return Io::TimedOut;
        if (!awaitSocket(connection, POLLIN, clock, boundMs) || !PQconsumeInput(connection))
            return Io::Failed;
    }
    return Io::Done;
}

bool isFailure(const PGresult *result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
}

// Keeps `next` as the statement's result: an error outranks what came
// before it; otherwise the latest result stands.
void keepResult(ServerAnswer &answer, PGresult *next)
{
    if (!(answer.result && isFailure(answer.result)) || isFailure(next)) {
        PQclear(answer.result);
        answer.result = next;
    } else {
        PQclear(next);
    }
}

// What the statement's kept result tells: its error and SQLSTATE, or no
// result at all (the connection's error).
void readOutcome(PGconn *connection, ServerAnswer &answer)
{
    if (!answer.result) {
        markFailed(connection, answer, false);
        return;
    }
    const ExecStatusType status = PQresultStatus(answer.result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        answer.error = QString::fromUtf8(PQresultErrorMessage(answer.result)).trimmed();
        answer.sqlState = QString::fromLatin1(PQresultErrorField(answer.result, PG_DIAG_SQLSTATE));
        if (answer.error.isEmpty())
            answer.error = clientError(connection);
        answer.lost = PQstatus(connection) == CONNECTION_BAD;
    }
}

} // namespace

ServerAnswer::~ServerAnswer()
{
    PQclear(result);
}

ServerAnswer::ServerAnswer(ServerAnswer &&other) noexcept
    : result(std::exchange(other.result, nullptr)), lost(other.lost), timedOut(other.timedOut),
      error(std::move(other.error)), sqlState(std::move(other.sqlState))
{
}

ServerAnswer &ServerAnswer::operator=(ServerAnswer &&other) noexcept
{
    if (this != &other) {
        PQclear(result);
        result = std::exchange(other.result, nullptr);
        lost = other.lost;
        timedOut = other.timedOut;
        error = std::move(other.error);
        sqlState = std::move(other.sqlState);
    }
    return *this;
}

bool ServerAnswer::ok() const
{
    if (!result || lost)
        return false;
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

void CutServerConnection(PGconn *connection)
{
    if (!connection)
        return;
    const int socket = PQsocket(connection);
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    // Reading from the shut socket makes the client library drop the
    // connection and mark it broken.
    if (PQstatus(connection) == CONNECTION_OK)
        PQconsumeInput(connection);
}

ServerAnswer RunOnServer(PGconn *connection, const QByteArray &sql, const QList<ServerParameter> &parameters,
                         int boundMs)
{
    ServerAnswer answer;
    if (!connectionOpen(connection, answer))
        return answer;
    const std::vector<const char *> values = parameterTexts(parameters);
    const NonBlocking mode(connection);
    const auto fail = [&](bool lost) {
        markFailed(connection, answer, lost);
        mode.restore();
        return std::move(answer);
    };
    const auto giveUp = [&] {
        markGivenUp(connection, answer, boundMs);
        return std::move(answer);
    };

    QElapsedTimer clock;
    clock.start();
    DatabaseWait::CountRoundTrip();
    // A statement without values goes as a simple query (BEGIN, COMMIT, SET):
    // one message, which the server cannot mistake for anything else.
    const int sent = values.empty()
        ? PQsendQuery(connection, sql.constData())
        : PQsendQueryParams(connection, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (!sent)
        return fail(false);
    if (const Io flushed = flushAll(connection, clock, boundMs); flushed != Io::Done)
        return flushed == Io::TimedOut ? giveUp() : fail(true);

    // Then every result until the server says it is ready again; the last
    // one that carries something is the statement's.
    for (;;) {
        if (const Io ready = awaitResult(connection, clock, boundMs); ready != Io::Done)
            return ready == Io::TimedOut ? giveUp() : fail(true);
        PGresult *next = PQgetResult(connection);
        if (!next)
            break;
        keepResult(answer, next);
    }
    mode.restore();
    readOutcome(connection, answer);
    return answer;
}

std::vector<ServerAnswer> RunPipelineOnServer(PGconn *connection, const QList<ServerStatement> &statements,
                                              std::vector<bool> *prepared, int boundMs)
{
    if (prepared)
        prepared->assign(size_t(statements.size()), false);
    std::vector<ServerAnswer> answers(size_t(statements.size()));
    const auto allLost = [&](const QString &why, bool timedOut, qsizetype from) {
        for (size_t i = size_t(from); i < answers.size(); ++i) {
            answers[i].lost = true;
            answers[i].timedOut = timedOut;
            if (answers[i].error.isEmpty())
                answers[i].error = why;
        }
        return std::move(answers);
    };
    if (statements.isEmpty())
        return answers;
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        return allLost(connection ? clientError(connection) : QStringLiteral("no connection to the server"), false, 0);

    const NonBlocking mode(connection);
    QElapsedTimer clock;
    clock.start();
    DatabaseWait::CountRoundTrip();
    const auto leave = [&] {
        if (PQpipelineStatus(connection) != PQ_PIPELINE_OFF)
            PQexitPipelineMode(connection);
        mode.restore();
    };
    const auto giveUp = [&](qsizetype from) {
        CutServerConnection(connection);
        leave();
        return allLost(noAnswerWithin(boundMs), true, from);
    };
    const auto broken = [&](qsizetype from) {
        const QString why = clientError(connection);
        leave();
        return allLost(why, false, from);
    };

    if (!PQenterPipelineMode(connection))
        return broken(0);
    for (const ServerStatement &statement : statements) {
        const std::vector<const char *> values = parameterTexts(statement.parameters);
        if (statement.prepareNow
            && !PQsendPrepare(connection, statement.preparedName.constData(), statement.sql.constData(),
                              int(values.size()), nullptr))
            return broken(0);
        const int sent = statement.preparedName.isEmpty()
            ? PQsendQueryParams(connection, statement.sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0)
            : PQsendQueryPrepared(connection, statement.preparedName.constData(), int(values.size()), values.data(),
                                  nullptr, nullptr, 0);
        if (!sent)
            return broken(0);
    }
    if (!PQpipelineSync(connection))
        return broken(0);
    if (const Io flushed = flushAll(connection, clock, boundMs); flushed != Io::Done)
        return flushed == Io::TimedOut ? giveUp(0) : broken(0);

    // Each statement's results end with a null result; the batch ends with
    // the sync's own result.
    const auto nextResult = [&](PGresult *&result) {
        if (awaitResult(connection, clock, boundMs) != Io::Done)
            return false;
        result = PQgetResult(connection);
        return true;
    };
    for (qsizetype i = 0; i < statements.size(); ++i) {
        ServerAnswer &answer = answers[size_t(i)];
        // A preparation asked for comes back first, with its own end.
        if (statements.at(i).prepareNow) {
            bool ready = false;
            for (;;) {
                PGresult *result = nullptr;
                if (!nextResult(result))
                    return PQstatus(connection) == CONNECTION_BAD ? broken(i) : giveUp(i);
                if (!result)
                    break;
                ready = PQresultStatus(result) == PGRES_COMMAND_OK;
                // A preparation that failed is the statement's failure.
                if (!ready && PQresultStatus(result) != PGRES_PIPELINE_ABORTED && answer.error.isEmpty()) {
                    answer.error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
                    answer.sqlState = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
                }
                PQclear(result);
            }
            if (prepared)
                (*prepared)[size_t(i)] = ready;
        }
        for (;;) {
            PGresult *result = nullptr;
            if (!nextResult(result))
                return PQstatus(connection) == CONNECTION_BAD ? broken(i) : giveUp(i);
            if (!result)
                break;
            PQclear(answer.result);
            answer.result = result;
        }
        if (!answer.result) {
            if (PQstatus(connection) == CONNECTION_BAD)
                return broken(i);
            answer.error = clientError(connection);
            continue;
        }
        const ExecStatusType status = PQresultStatus(answer.result);
        if (status == PGRES_PIPELINE_ABORTED) {
            if (answer.error.isEmpty())
                answer.error = QStringLiteral("not run: an earlier statement of the batch failed");
        } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            answer.error = QString::fromUtf8(PQresultErrorMessage(answer.result)).trimmed();
            answer.sqlState = QString::fromLatin1(PQresultErrorField(answer.result, PG_DIAG_SQLSTATE));
            if (answer.error.isEmpty())
                answer.error = clientError(connection);
        }
    }
    PGresult *sync = nullptr;
    if (!nextResult(sync))
        return PQstatus(connection) == CONNECTION_BAD ? broken(statements.size()) : giveUp(statements.size());
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    leave();
    if (!synced) {
        for (ServerAnswer &answer : answers)
            answer.lost = answer.lost || PQstatus(connection) == CONNECTION_BAD;
    }
    return answers;
}

StreamedAnswer StreamFromServer(PGconn *connection, const QByteArray &sql, const QList<ServerParameter> &parameters,
                                const ServerRowSink &onRow, int boundMs)
{
    StreamedAnswer streamed;
    ServerAnswer &answer = streamed.answer;
    if (!connectionOpen(connection, answer))
        return streamed;
    const std::vector<const char *> values = parameterTexts(parameters);
    const NonBlocking mode(connection);
    const auto fail = [&](bool lost) {
        markFailed(connection, answer, lost);
        mode.restore();
        return std::move(streamed);
    };
    const auto giveUp = [&] {
        markGivenUp(connection, answer, boundMs);
        return std::move(streamed);
    };

    // Always the extended protocol: single-row mode needs one statement.
    if (!PQsendQueryParams(connection, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr,
                           0))
        return fail(false);
    // Refused only when the statement has not gone out as the last one; its
    // rows then come in one result and are handed on all the same.
    PQsetSingleRowMode(connection);

    QElapsedTimer waited;   // the current wait for the server
    {
        const DatabaseWait::Scope wait;
        waited.start();
        if (const Io flushed = flushAll(connection, waited, boundMs); flushed != Io::Done)
            return flushed == Io::TimedOut ? giveUp() : fail(true);
    }

    QElapsedTimer draining;   // since `onRow` asked to stop
    for (;;) {
        if (PQisBusy(connection)) {
            // A wait of its own for the windows: it ends when the next row
            // is there, and the rows are written with the windows as ever.
            const DatabaseWait::Scope wait;
            waited.start();
            while (PQisBusy(connection)) {
                if (waited.elapsed() >= boundMs)
                    return giveUp();
                if (streamed.stopped && draining.elapsed() >= kStopDrainMs) {
                    // The rest of a long answer is not worth waiting for: the
                    // session opens again at its next statement.
                    CutServerConnection(connection);
                    answer.lost = true;
                    mode.restore();
                    return streamed;
                }
                if (!awaitSocket(connection, POLLIN, waited, boundMs))
                    return fail(true);
                if (!PQconsumeInput(connection))
                    return fail(true);
            }
        }
        PGresult *next = PQgetResult(connection);
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_SINGLE_TUPLE || (status == PGRES_TUPLES_OK && PQntuples(next) > 0)) {
            const int count = PQntuples(next);
            for (int row = 0; row < count && !streamed.stopped; ++row) {
                ++streamed.rows;
                if (!onRow(next, row)) {
                    streamed.stopped = true;
                    draining.start();
                }
            }
            if (status == PGRES_SINGLE_TUPLE) {
                PQclear(next);
                continue;
            }
        }
        keepResult(answer, next);
    }
    mode.restore();
    readOutcome(connection, answer);
    return streamed;
}
