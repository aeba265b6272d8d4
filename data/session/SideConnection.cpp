#include "data/session/SideConnection.h"

#include <QSqlQuery>

#include <atomic>

namespace {

QString uniqueName(const QString &purpose)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("corvan-%1-%2").arg(purpose).arg(++counter);
}

} // namespace

SideConnection::SideConnection(const QString &location, Access access, const QString &purpose)
    : SideConnection(EngineFor(location), location, access, purpose)
{
}

SideConnection::SideConnection(const DatabaseEngine &engine, const QString &location, Access access,
                               const QString &purpose)
    : m_engine(&engine), m_location(location), m_access(access), m_name(uniqueName(purpose))
{
    open();
}

SideConnection::~SideConnection()
{
    close();
}

void SideConnection::open()
{
    m_failure = DbFailure::Unknown;
    // The engine removes the connection again when opening fails.
    m_error = m_access == Access::Read ? m_engine->openForReading(m_name, m_location, &m_failure)
                                       : m_engine->open(m_name, m_location, m_access == Access::Create, &m_failure);
    m_open = m_error.isEmpty();
}

QString SideConnection::retry()
{
    if (!m_open)
        open();
    return m_error;
}

QSqlDatabase SideConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

void SideConnection::close()
{
    if (!m_open)
        return;
    m_open = false;
    {
        QSqlDatabase database = db();
        // A reader leaves the database as it found it (no checkpoint of a
        // file's log, say).
        if (database.isOpen() && m_access != Access::Read)
            for (const QString &statement : m_engine->beforeClose())
                QSqlQuery(database).exec(statement);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}
