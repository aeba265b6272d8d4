#include "data/session/clsCurrentDb.h"

#include "data/engines/DatabaseEngine.h"
#include "data/session/DatabaseWait.h"
#include "data/Money.h"
#include "data/schema/Schema.h"
#include "data/engines/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/engines/ServerStatement.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <atomic>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString newConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("corvan-session-%1").arg(++counter);
}

// The one table a query reads from, for writing changes back; "" for joins,
// several tables or anything that is not a plain "from <table>".
QString singleTableOf(const QString &sql)
{
    static const QRegularExpression fromTable(
        QStringLiteral(R"re(\bfrom\s+(?:"([^"]+)"|\[([^\]]+)\]|([A-Za-z_][A-Za-z0-9_]*))\s*(,|\bjoin\b)?)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression joinWord(QStringLiteral(R"(\bjoin\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = fromTable.globalMatch(sql);
    if (!it.hasNext())
        return {};
    const QRegularExpressionMatch match = it.next();
    if (it.hasNext() || !match.captured(4).isEmpty() || joinWord.match(sql).hasMatch())
        return {};
    QString name = match.captured(1);
    if (name.isEmpty())
        name = match.captured(2);
    if (name.isEmpty())
        name = match.captured(3);
    // The engine matches table names without regard to case; keep the declared
    // spelling so that the key lookup and the written statements agree.
    for (const char *known : {"tblMember", "tblAccount", "tblUser"}) {
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QLatin1String(known);
    }
    return name;
}

// Money travels as its units and dates as the stored text, like the columns.
QVariant boundValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Money>())
        return value.value<Money>().units();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(kStoredDateFormat);
    return value;
}

QVariantList boundValues(const QVariantList &values)
{
    QVariantList bound;
    bound.reserve(values.size());
    for (const QVariant &value : values)
        bound.append(boundValue(value));
    return bound;
}

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), boundValue(values.at(i)));
}

// Binds and runs a cached statement; a failed one is reset at once (an
// unfinished statement would hold a read snapshot) and the engine's error is
// thrown.
void runCached(const DatabaseEngine &engine, QSqlQuery &query, const QVariantList &values)
{
    bindAll(query, values);
    if (!query.exec()) {
        const DbError error = engine.failure(query.lastError());
        query.finish();
        throw error;
    }
}

QSet<const clsCurrentDb *> &liveSessions()
{
    static QSet<const clsCurrentDb *> sessions;
    return sessions;
}

// A plain pointer, not a static object: a session still open when the process
// exits is closed with the application object (below), while Qt's SQL globals
// still exist; without an application it is left to the operating system.
clsCurrentDb *&sharedSession()
{
    static clsCurrentDb *session = nullptr;
    return session;
}

} // namespace

clsCurrentDb::clsCurrentDb() : m_connectionName(newConnectionName()), m_engine(&SqliteEngine())
{
    liveSessions().insert(this);
    Class_Initialize();
}

clsCurrentDb::~clsCurrentDb()
{
    Class_Terminate();
    liveSessions().remove(this);
}

clsCurrentDb::InUse::InUse(clsCurrentDb &db) : m_db(db)
{
    ++m_db.m_inUse;
}

clsCurrentDb::InUse::~InUse()
{
    --m_db.m_inUse;
}

bool clsCurrentDb::isLive(const clsCurrentDb *db)
{
    return db && liveSessions().contains(db);
}

void clsCurrentDb::Class_Initialize()
{
    Class_Terminate();
    m_openError.clear();
    m_openFailure = DbFailure::Unknown;
    m_fileLost = false;
    m_serverLost = false;
    const DatabaseWait::Scope wait;

    // How long a server's answer is awaited: the site's setting, when given.
    bool numeric = false;
    const int seconds = ReadSetting(QStringLiteral("DatabaseTimeoutSeconds")).trimmed().toInt(&numeric);
    if (numeric && seconds >= 1 && seconds <= 3600)
        DatabaseWait::SetAnswerBoundMs(seconds * 1000);

    const QString path = GetDatabasePath();
    m_path = path;
    if (path.isEmpty()) {
        m_openError = QStringLiteral("没有数据库文件");
        return;
    }
    reopenSameLocation();
}

bool clsCurrentDb::reopenSameLocation()
{
    Class_Terminate();
    m_openError.clear();
    const QString path = m_path;
    m_engine = &EngineFor(path);
    m_openError = m_engine->open(m_connectionName, path, false, &m_openFailure);
    if (!m_openError.isEmpty())
        return false;
    // A database of a newer program, or one whose tables carry objects
    // planted by someone else, is refused here; an older one is upgraded.
    try {
        m_engine->prepareSchema(connection());
    } catch (const DbError &error) {
        m_openError = error.message();
        m_openFailure = error.failure();
        {
            QSqlDatabase db = connection();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        return false;
    }
    // Statistics that are missing or far behind the tables make the planner
    // guess which index serves a card's statement.
    m_engine->updateStatistics(connection());
    try {
        m_identity = m_engine->sessionIdentity(connection());
    } catch (const DbError &error) {
        m_openError = error.message();
        m_openFailure = error.failure();
        {
            QSqlDatabase db = connection();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        return false;
    }
    m_file = m_engine->keepsDatabaseInFile() ? identityOf(path) : FileIdentity{};
    m_engine->keepStatements(connection());
    m_open = true;
    return true;
}

bool clsCurrentDb::Reconnect()
{
    if (m_open && !m_engine->isConnectionLost(connection()))
        return true;
    if (m_path.isEmpty() || !m_engine->reopensLostSession())
        return false;   // a file that went away is looked for by the prompt, not here
    m_serverLost = !reopenServer();
    return !m_serverLost;
}

bool clsCurrentDb::reopenServer()
{
    // Nothing was sent on a connection that is not open yet: a server that
    // refuses it at once (restarting, a short network break) is asked again a
    // few times, about a second in all, before the operation fails. An attempt
    // that waited out its connect timeout (no answer at all) is not repeated:
    // the window would stand still for each one.
    constexpr int kPausesMs[] = {200, 400, 800};
    constexpr qint64 kQuickRefusalMs = 1000;
    const DatabaseWait::Scope wait;
    for (int pause : kPausesMs) {
        QElapsedTimer attempt;
        attempt.start();
        if (reopenSameLocation())
            return true;
        if (attempt.elapsed() > kQuickRefusalMs)
            return false;
        for (QElapsedTimer paused; !paused.isValid() || paused.elapsed() < pause;) {
            if (!paused.isValid())
                paused.start();
            DatabaseWait::Pause(10);
        }
    }
    return reopenSameLocation();
}

void clsCurrentDb::retryServerOpen()
{
    const DatabaseWait::Scope wait;
    if (m_lastServerAttempt.isValid()) {
        for (qint64 left = m_serverPauseMs - m_lastServerAttempt.elapsed(); left > 0;
             left = m_serverPauseMs - m_lastServerAttempt.elapsed())
            DatabaseWait::Pause(int(qMin<qint64>(left, 25)));
    }
    if (reopenServer()) {
        m_serverLost = false;
        m_serverPauseMs = 0;
        m_lastServerAttempt.invalidate();
        return;
    }
    m_serverLost = true;
    m_serverPauseMs = m_serverPauseMs == 0 ? 250 : qMin(m_serverPauseMs * 2, 4000);
    m_lastServerAttempt.start();
}

QString clsCurrentDb::lastOpenError() const
{
    return m_openError;
}

clsCurrentDb::FileIdentity clsCurrentDb::identityOf(const QString &path)
{
    FileIdentity id;
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        id.device = quint64(info.st_dev);
        id.inode = quint64(info.st_ino);
        id.known = true;
    }
#else
    Q_UNUSED(path)
#endif
    return id;
}

bool clsCurrentDb::sameFileAsOpened() const
{
    if (!m_file.known)
        return true;   // nothing to compare with on this system
    const FileIdentity now = identityOf(m_path);
    return now.known && now.device == m_file.device && now.inode == m_file.inode;
}

void clsCurrentDb::Class_Terminate()
{
    if (!QSqlDatabase::contains(m_connectionName)) {
        m_open = false;
        return;
    }
    m_statements.clear();   // no statement may outlive its connection
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            m_engine->dropStatements(db);
            for (const QString &statement : m_engine->beforeClose()) {
                QSqlQuery q(db);
                q.exec(statement);   // best effort: closing goes on regardless
                q.finish();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
}

bool clsCurrentDb::isOpen() const
{
    return m_open;
}

QString clsCurrentDb::path() const
{
    return m_path;
}

const DatabaseEngine &clsCurrentDb::engine() const
{
    return *m_engine;
}

ServerSessionId clsCurrentDb::sessionIdentity() const
{
    return m_identity;
}

QSqlDatabase clsCurrentDb::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void clsCurrentDb::requireOpen()
{
    // A window painted while one of our statements waits for a lock must not
    // start work of its own on this session meanwhile; nor may a window that
    // runs while a stream's rows are written (the stream holds the
    // connection until its last row).
    if ((m_inUse > 0 && DatabaseWait::InsideObserver()) || m_streams > 0)
        throw DbError(DbFailureMessage(DbFailure::Busy, QString()), DbFailure::Busy);
    if (!m_open && m_fileLost && m_writeDepth == 0)
        Class_Initialize();   // the file went away earlier: look for it again
    // A server connection that broke (network, server restart), or that
    // could not be opened in the first place, is opened again before the
    // next operation begins; never inside a transaction, whose work the
    // broken connection took with it.
    if (m_writeDepth == 0 && !m_path.isEmpty() && m_engine->reopensLostSession() &&
        ((m_open && m_engine->isConnectionLost(connection())) || (!m_open && (m_serverLost || !m_openError.isEmpty()))))
        retryServerOpen();
    if (m_open) {
        if (sameFileAsOpened())
            return;
        // Closing rolls back what an open transaction has done so far and
        // folds what was committed into the file that was opened.
        const QString lost = QDir::toNativeSeparators(m_path);
        Class_Terminate();
        m_fileLost = true;
        m_openFailure = DbFailure::FileGone;
        m_openError = DbFailureMessage(m_openFailure, lost);
        throw DbError(m_openError, m_openFailure);
    }
    if (m_openError.isEmpty())
        throw DbError(QStringLiteral("数据库未打开。"));
    // A server that could not be reached again is the broken connection's
    // failure, whatever the last attempt's words were.
    throw DbError(QStringLiteral("数据库未打开：%1").arg(m_openError),
                  m_serverLost ? DbFailure::ConnectionLost : m_openFailure);
}

RecordsetPtr clsCurrentDb::OpenTableByKey(const QString &table)
{
    requireOpen();
    const QString key = Schema::KeyColumn(table);
    if (key.isEmpty())
        throw DbError(QStringLiteral("表 %1 没有关键字段，不能按关键字段读取。").arg(table));
    const RecordsetPtr shape = OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(Sql::Id(table)));
    QStringList fields;
    for (int i = 0; i < shape->fieldCount(); ++i)
        fields.append(shape->fieldName(i));
    // The keys alone, straight through the engine where it can: a million of
    // them cost a fraction of a million rows of one cell. In no order, so
    // that the engine may read them from its smallest index instead of the
    // whole table (a tenth of the pages); put in order here.
    const QString sql = QStringLiteral("SELECT %2 FROM %1").arg(Sql::Id(table), Sql::Id(key));
    QList<qint64> keys;
    std::optional<FetchedIntegers> direct;
    {
        const InUse inUse(*this);
        direct = m_engine->fetchIntegers(connection(), m_engine->statementText(sql), {});
    }
    if (direct) {
        if (!direct->error.isEmpty())
            throw m_engine->failure(direct->errorCode, direct->error);
        keys = std::move(direct->values);
    } else {
        const RecordsetPtr keyRows = OpenRecordset(sql);
        const int count = keyRows->RecordCount();
        keys.reserve(count);
        for (int row = 0; row < count; ++row)
            keys.append(keyRows->valueAt(row, 0).toLongLong());
        keyRows->Close();
    }
    if (!std::is_sorted(keys.cbegin(), keys.cend()))
        std::sort(keys.begin(), keys.end());
    return std::make_shared<Recordset>(this, table, std::move(fields), std::move(keys));
}

RecordsetPtr clsCurrentDb::OpenRecordset(const QString &sql, const QVariantList &values, int cursorType,
                                         int lockType)
{
    Q_UNUSED(cursorType)
    Q_UNUSED(lockType)
    requireOpen();
    sendPendingBegin();
    const InUse inUse(*this);

    // One statement only: blanks around it and every ";" go; values are bound
    // as they are.
    QString text = sql.trimmed();
    text.remove(QLatin1Char(';'));
    text = m_engine->statementText(text);

    // Straight through the engine where the driver allows it: the same cells for
    // a fraction of QSqlQuery's cost per cell (a large table opens in a window).
    const QVariantList bound = boundValues(values);
    if (std::optional<FetchedRows> direct = m_engine->fetchAll(connection(), text, bound)) {
        if (!direct->error.isEmpty())
            throw m_engine->failure(direct->errorCode, direct->error);
        return std::make_shared<Recordset>(this, singleTableOf(text), std::move(direct->fields),
                                           std::move(direct->rows));
    }

    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(text))
        throw m_engine->failure(query.lastError());
    for (qsizetype i = 0; i < bound.size(); ++i)
        query.bindValue(int(i), bound.at(i));
    if (!query.exec())
        throw m_engine->failure(query.lastError());

    const QSqlRecord record = query.record();
    QStringList fields;
    fields.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        fields.append(record.fieldName(i));

    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row.append(query.value(i));
        rows.append(std::move(row));
    }
    if (query.lastError().isValid())
        throw m_engine->failure(query.lastError());
    query.finish();

    return std::make_shared<Recordset>(this, singleTableOf(text), std::move(fields), std::move(rows));
}

bool clsCurrentDb::isStreaming() const
{
    return m_streams > 0;
}

StreamedQuery clsCurrentDb::ForEachRow(const QString &sql, const QVariantList &values, const RowVisitor &visit)
{
    requireOpen();
    QString text = sql.trimmed();
    text.remove(QLatin1Char(';'));
    text = m_engine->statementText(text);
    const QVariantList bound = boundValues(values);

    // Not an InUse: that would hold the windows' wait (cursor and all) for
    // as long as the rows are written. The engine tells each wait for the
    // next row by itself.
    struct Streaming {
        clsCurrentDb &db;
        explicit Streaming(clsCurrentDb &session) : db(session) { ++db.m_streams; }
        ~Streaming()
        {
            if (--db.m_streams == 0 && db.m_closeAfterStream)
                delete &db;   // CloseDatabase came meanwhile; nothing touches the session after this
        }
    };
    const DatabaseEngine &engine = *m_engine;   // outlives every session
    StreamedQuery done;
    {
        const Streaming streaming(*this);
        if (std::optional<StreamedQuery> direct = engine.forEachRow(connection(), text, bound, visit)) {
            done = std::move(*direct);
            // A server connection the stream had to cut (the rest of a long
            // answer not worth reading, or an overdue row) may still look open
            // to the client library: it is dropped here and opened again at
            // the next operation.
            if (done.connectionLost && !engine.keepsDatabaseInFile()) {
                Class_Terminate();
                m_serverLost = true;
            }
        } else {
            QSqlQuery query(connection());
            query.setForwardOnly(true);
            const DatabaseWait::Scope wait;
            if (!query.prepare(text))
                throw engine.failure(query.lastError());
            for (qsizetype i = 0; i < bound.size(); ++i)
                query.bindValue(int(i), bound.at(i));
            if (!query.exec())
                throw engine.failure(query.lastError());
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                done.fields.append(record.fieldName(i));
            // The driver's values as cells, in a row built afresh each time.
            StreamedRow row;
            row.fields = &done.fields;
            PackedRow::Builder builder;
            while (query.next()) {
                builder.start(int(done.fields.size()));
                for (int i = 0; i < done.fields.size(); ++i) {
                    const QVariant value = query.value(i);
                    if (!value.isValid() || value.isNull()) {
                        builder.addNull();
                        continue;
                    }
                    switch (value.metaType().id()) {
                    case QMetaType::Int:
                    case QMetaType::UInt:
                    case QMetaType::LongLong:
                    case QMetaType::ULongLong:
                        builder.addInteger(value.toLongLong());
                        break;
                    case QMetaType::Bool:
                        builder.addBoolean(value.toBool());
                        break;
                    case QMetaType::Double:
                        builder.addReal(value.toDouble());
                        break;
                    case QMetaType::QByteArray: {
                        const QByteArray bytes = value.toByteArray();
                        builder.addBlob(bytes.constData(), bytes.size());
                        break;
                    }
                    default: {
                        const QByteArray utf8 = value.toString().toUtf8();
                        builder.addText(utf8.constData(), utf8.size());
                        break;
                    }
                    }
                }
                const PackedRow packed = builder.finish();
                row.cells.resize(size_t(packed.size()));
                for (int i = 0; i < packed.size(); ++i)
                    row.cells[size_t(i)] = packed.cell(i);
                row.number = done.rows++;
                if (!visit(row)) {
                    done.stopped = true;
                    break;
                }
            }
            if (!done.stopped && query.lastError().isValid()) {
                done.error = query.lastError().databaseText().trimmed();
                if (done.error.isEmpty())
                    done.error = query.lastError().text().trimmed();
                done.errorCode = query.lastError().nativeErrorCode();
            }
        }
    }
    // The session may be gone by now (see Streaming): only the result and
    // the engine are used from here on.
    if (!done.error.isEmpty())
        throw engine.failure(done.errorCode, done.error);
    return done;
}

QSqlQuery clsCurrentDb::ExeSql(const QString &sql, const QVariantList &values)
{
    requireOpen();
    sendPendingBegin();
    const InUse inUse(*this);
    QSqlQuery query(connection());
    const QString text = m_engine->statementText(sql);
    // A statement without values runs as it is: a server prepares no
    // transaction control or DDL.
    if (values.isEmpty()) {
        if (!query.exec(text))
            throw m_engine->failure(query.lastError());
        return query;
    }
    if (!query.prepare(text))
        throw m_engine->failure(query.lastError());
    bindAll(query, values);
    if (!query.exec())
        throw m_engine->failure(query.lastError());
    return query;
}

void clsCurrentDb::WriteSnapshot(const QString &filePath)
{
    requireOpen();
    m_statements.clear();   // no cached statement may hold a read snapshot meanwhile
    m_engine->writeSnapshotFile(connection(), filePath);
}

void clsCurrentDb::beginWrite()
{
    // A server would take a second BEGIN with a warning, and the inner
    // commit would then commit the outer work half-done.
    if (m_writeDepth > 0)
        throw DbError(QStringLiteral("数据库事务不能嵌套：已有进行中的事务。"));
    requireOpen();
    if (m_engine->takesBatches()) {
        m_beginPending = true;
        return;
    }
    runControl(m_engine->beginWrite());
}

void clsCurrentDb::sendPendingBegin()
{
    if (!m_beginPending)
        return;
    m_beginPending = false;
    try {
        runControl(m_engine->beginWrite());
    } catch (const DbError &) {
        // Nothing of the transaction reached the server: where only the
        // connection broke, open it again and begin once more.
        if (!m_engine->isConnectionLost(connection()))
            throw;
        m_serverLost = !reopenServer();
        if (m_serverLost)
            throw;
        runControl(m_engine->beginWrite());
    }
}

QList<clsCurrentDb::BatchAnswer> clsCurrentDb::RunBatch(const QList<BatchStatement> &statements)
{
    bool lost = false;
    // Without a COMMIT in it, a transaction's first batch may go again.
    return runBatch(statements, lost, m_beginPending);
}

QList<clsCurrentDb::BatchAnswer> clsCurrentDb::ReadBatch(const QList<BatchStatement> &queries)
{
    bool lost = false;
    return runBatch(queries, lost, true);
}

QList<clsCurrentDb::BatchAnswer> clsCurrentDb::runBatch(const QList<BatchStatement> &statements, bool &lost,
                                                        bool mayResend)
{
    lost = false;
    requireOpen();
    const InUse inUse(*this);
    QList<BatchAnswer> answers;
    answers.reserve(statements.size());

    // In one round trip where the engine takes batches.
    QList<QPair<QString, QVariantList>> sent;
    const bool withBegin = m_beginPending;
    if (withBegin)
        sent.append({m_engine->beginWrite(), {}});
    for (const BatchStatement &statement : statements) {
        const QVariantList bound = boundValues(statement.values);
        sent.append({m_engine->statementText(statement.sql), bound});
    }
    std::optional<QList<ExecutedStatement>> done = m_engine->executeBatch(connection(), sent);
    // A batch without a COMMIT that began the transaction and broke before
    // anything came back has changed nothing: where the connection broke,
    // open it again and send it once more.
    if (done && mayResend && !done->isEmpty() && done->constFirst().connectionLost
        && m_engine->isConnectionLost(connection()) && m_writeDepth == (withBegin ? 1 : 0)) {
        m_serverLost = !reopenServer();
        if (!m_serverLost)
            done = m_engine->executeBatch(connection(), sent);
    }
    if (done) {
        m_beginPending = false;
        const qsizetype offset = withBegin ? 1 : 0;
        for (qsizetype i = 0; i < done->size(); ++i) {
            const ExecutedStatement &result = done->at(i);
            if (result.connectionLost) {
                lost = true;
                throw m_engine->failure(result.rows.errorCode, result.rows.error);
            }
            if (!result.rows.error.isEmpty()) {
                if (i >= offset && !statements.at(i - offset).guard.isEmpty())
                    throw DbError(statements.at(i - offset).guard, statements.at(i - offset).guardFailure);
                throw m_engine->failure(result.rows.errorCode, result.rows.error);
            }
            if (i < offset)
                continue;
            BatchAnswer answer;
            answer.rowsAffected = result.rowsAffected;
            for (const PackedRow &row : result.rows.rows) {
                QVariantList cells;
                for (int c = 0; c < row.size(); ++c)
                    cells.append(row.value(c));
                answer.rows.append(cells);
            }
            if (!answer.rows.isEmpty())
                answer.firstRow = answer.rows.constFirst();
            answers.append(std::move(answer));
        }
        return answers;
    }

    // One by one: a guard is checked here, before anything after it runs.
    sendPendingBegin();
    for (const BatchStatement &statement : statements) {
        QSqlQuery &query = prepared(statement.sql);
        runCached(*m_engine, query, statement.values);
        BatchAnswer answer;
        answer.rowsAffected = query.numRowsAffected();
        answer.lastInsertId = query.lastInsertId();
        while (query.next()) {
            QVariantList cells;
            for (int c = 0; c < query.record().count(); ++c)
                cells.append(query.value(c));
            answer.rows.append(cells);
        }
        if (query.lastError().isValid()) {
            const DbError error = m_engine->failure(query.lastError());
            query.finish();
            throw error;
        }
        query.finish();
        if (!answer.rows.isEmpty())
            answer.firstRow = answer.rows.constFirst();
        if (!statement.guard.isEmpty() && (!answer.firstRow || answer.firstRow->value(0).toLongLong() != 1))
            throw DbError(statement.guard, statement.guardFailure);
        answers.append(std::move(answer));
    }
    return answers;
}

void clsCurrentDb::runControl(const QString &sql)
{
    requireOpen();
    const InUse inUse(*this);
    if (const std::optional<ExecutedStatement> done = m_engine->execute(connection(), sql, {})) {
        if (!done->rows.error.isEmpty())
            throw m_engine->failure(done->rows.errorCode, done->rows.error);
        return;
    }
    QSqlQuery query(connection());
    if (!query.exec(sql))
        throw m_engine->failure(query.lastError());
}

QSqlQuery &clsCurrentDb::prepared(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it;
    // The program's texts are few; a text built from changing parts would only
    // make the cache start over now and then.
    if (m_statements.size() >= 64)
        m_statements.clear();
    QSqlQuery query(connection());
    if (!query.prepare(m_engine->statementText(sql)))
        throw m_engine->failure(query.lastError());
    return *m_statements.insert(sql, query);
}

clsCurrentDb::Inserted clsCurrentDb::Insert(const QString &sql, const QVariantList &values, const QString &keyColumn)
{
    const QString returning = m_engine->returningKey(keyColumn);
    const Outcome outcome = Execute(sql + returning, values);
    return {outcome.rowsAffected, returning.isEmpty() ? outcome.lastInsertId : outcome.returned};
}

std::optional<ExecutedStatement> clsCurrentDb::executeByEngine(const QString &sql, const QVariantList &values)
{
    std::optional<ExecutedStatement> done =
        m_engine->execute(connection(), m_engine->statementText(sql), boundValues(values));
    if (done && !done->rows.error.isEmpty())
        throw m_engine->failure(done->rows.errorCode, done->rows.error);
    return done;
}

clsCurrentDb::Outcome clsCurrentDb::Execute(const QString &sql, const QVariantList &values)
{
    requireOpen();
    sendPendingBegin();
    const InUse inUse(*this);
    // A server's statements go straight through its client library, their
    // answers awaited with a bound.
    if (const std::optional<ExecutedStatement> done = executeByEngine(sql, values)) {
        Outcome outcome;
        outcome.rowsAffected = int(done->rowsAffected);
        if (!done->rows.rows.isEmpty())
            outcome.returned = done->rows.rows.constFirst().value(0);
        return outcome;
    }
    QSqlQuery &query = prepared(sql);
    runCached(*m_engine, query, values);
    // Only where the engine reports new row ids that way: a server's driver
    // asks it for lastval(), which fails (and spoils the transaction) after a
    // statement that used no sequence.
    Outcome outcome{m_engine->returningKey(QStringLiteral("rowid")).isEmpty() ? query.lastInsertId() : QVariant(),
                    query.numRowsAffected(), QVariant()};
    if (query.isSelect() && query.next())
        outcome.returned = query.value(0);
    query.finish();
    return outcome;
}

std::optional<QVariant> clsCurrentDb::FirstValue(const QString &sql, const QVariantList &values)
{
    const std::optional<QVariantList> row = firstRow(sql, values, true);
    if (!row)
        return std::nullopt;
    return row->constFirst();
}

std::optional<QVariantList> clsCurrentDb::FirstRow(const QString &sql, const QVariantList &values)
{
    return firstRow(sql, values, false);
}

std::optional<QVariantList> clsCurrentDb::firstRow(const QString &sql, const QVariantList &values, bool firstTyped)
{
    requireOpen();
    sendPendingBegin();
    const InUse inUse(*this);
    if (const std::optional<ExecutedStatement> done = executeByEngine(sql, values)) {
        if (done->rows.rows.isEmpty())
            return std::nullopt;
        const PackedRow &first = done->rows.rows.constFirst();
        QVariantList row;
        if (firstTyped) {
            row.append(Recordset::typedValue(done->rows.fields.value(0), first.value(0)));
        } else {
            for (int i = 0; i < first.size(); ++i)
                row.append(first.value(i));
        }
        return row;
    }
    QSqlQuery &query = prepared(sql);
    runCached(*m_engine, query, values);
    std::optional<QVariantList> result;
    if (query.next()) {
        QVariantList row;
        if (firstTyped) {
            row.append(Recordset::typedValue(query.record().fieldName(0), query.value(0)));
        } else {
            const int columns = query.record().count();
            for (int i = 0; i < columns; ++i)
                row.append(query.value(i));
        }
        result = std::move(row);
    } else if (query.lastError().isValid()) {
        const DbError error = m_engine->failure(query.lastError());
        query.finish();
        throw error;
    }
    // Reset at once: an unfinished statement would hold a read snapshot.
    query.finish();
    return result;
}

clsCurrentDb &CurrentDb()
{
    clsCurrentDb *&session = sharedSession();
    if (!session) {
        session = new clsCurrentDb();
        if (QCoreApplication::instance()) {
            qRemovePostRoutine(CloseDatabase);
            qAddPostRoutine(CloseDatabase);
        }
    }
    return *session;
}

bool CurrentDbExists()
{
    return sharedSession() != nullptr;
}

void CloseDatabase()
{
    clsCurrentDb *&session = sharedSession();
    // A stream under way (a window closed from inside its visitor) still
    // reads on the connection: the session goes when the stream ends.
    if (session && session->m_streams > 0) {
        std::exchange(session, nullptr)->m_closeAfterStream = true;
        return;
    }
    delete std::exchange(session, nullptr);
}
