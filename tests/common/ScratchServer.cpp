#include "common/ScratchServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace TestSupport {

namespace {

QString scriptPath()
{
    return QDir(qEnvironmentVariable("CORVAN_SOURCE_DIR")).filePath(QStringLiteral("tests/common/scratch-server.sh"));
}

} // namespace

ScratchServer::ScratchServer()
{
    // The server runs as "postgres" when the tests run as root: it must be
    // able to reach its folder.
    QFile::setPermissions(m_parent.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                               | QFile::ExeOther);
    m_dir = m_parent.filePath(QStringLiteral("cluster"));
}

ScratchServer::~ScratchServer()
{
    stop();
}

bool ScratchServer::Available()
{
    return !QDir(QStringLiteral("/usr/lib/postgresql")).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                .isEmpty()
           && QFile::exists(scriptPath());
}

QString ScratchServer::script(const QStringList &arguments, QString *output) const
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{scriptPath()} + arguments);
    if (!p.waitForStarted(10000))
        return QStringLiteral("scratch-server.sh did not start");
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("scratch-server.sh %1 did not finish").arg(arguments.value(0));
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("scratch-server.sh %1 failed: %2").arg(arguments.join(u' '), err.isEmpty() ? out : err);
    return {};
}

QString ScratchServer::start()
{
    QString out;
    const QString why = script({QStringLiteral("start"), m_dir}, &out);
    if (!why.isEmpty())
        return why;
    m_running = true;
    m_port = out.toInt();
    return m_port > 0 ? QString() : QStringLiteral("no port from scratch-server.sh: ") + out;
}

QString ScratchServer::enableTls()
{
    return script({QStringLiteral("tls"), m_dir});
}

QString ScratchServer::startAsStandbyOf(const ScratchServer &primary)
{
    QString out;
    const QString why = script({QStringLiteral("standby"), primary.m_dir, m_dir}, &out);
    if (!why.isEmpty())
        return why;
    m_running = true;
    m_port = out.toInt();
    return m_port > 0 ? QString() : QStringLiteral("no port from scratch-server.sh: ") + out;
}

QString ScratchServer::promote()
{
    return script({QStringLiteral("promote"), m_dir});
}

void ScratchServer::stop()
{
    if (m_running)
        script({QStringLiteral("stop"), m_dir});
    m_running = false;
}

QString ScratchServer::otherCa() const
{
    return m_dir + QStringLiteral("/other-ca.crt");
}

QString ScratchServer::location(const QString &database, const QString &query) const
{
    QString text = QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
    if (!query.isEmpty())
        text += QLatin1Char('?') + query;
    return text;
}

namespace {

// Runs `sql` on a driver connection of its own; the first value, or the error.
QVariant runOn(int port, const QString &database, const QString &sql, QString *error)
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("scratch-%1").arg(++counter);
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                *error = q.lastError().text();
            else if (q.next())
                value = q.value(0);
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

} // namespace

QString ScratchServer::exec(const QString &sql, const QString &database) const
{
    QString error;
    runOn(m_port, database, sql, &error);
    return error;
}

QVariant ScratchServer::value(const QString &sql, const QString &database) const
{
    QString error;
    const QVariant v = runOn(m_port, database, sql, &error);
    return error.isEmpty() ? v : QVariant();
}

} // namespace TestSupport
