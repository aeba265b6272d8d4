#pragma once
// A Qt connection of its own to a database location, beside the shared
// session: opened by the location's engine with that engine's session set-up,
// closed and removed again when it goes out of scope. Each gets a name of its
// own, so that several may be open at once, also on other threads (each on
// the thread that made it, as every Qt connection).
//
// Queries made on db() must be gone before the connection is: declared after
// it in the same scope they are, and the handle is then the last one, so Qt
// removes it without the "connection is still in use" warning.

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"

#include <QSqlDatabase>
#include <QString>

class SideConnection final
{
public:
    enum class Access {
        Write,    // an existing database, to read and write
        Create,   // a new file may be made (a server database must exist)
        Read,     // changes nothing of the database by opening or closing (DatabaseEngine::openForReading)
    };

    // `purpose` names the connection ("corvan-<purpose>-<n>") in Qt's list.
    SideConnection(const QString &location, Access access, const QString &purpose);
    SideConnection(const DatabaseEngine &engine, const QString &location, Access access, const QString &purpose);
    ~SideConnection();
    SideConnection(const SideConnection &) = delete;
    SideConnection &operator=(const SideConnection &) = delete;

    // Opens again after a failed open (a tool asking a server once more);
    // "" or why it failed, as error().
    QString retry();

    bool isOpen() const { return m_open; }
    // Why it could not be opened ("" when open), and the kind of that failure.
    const QString &error() const { return m_error; }
    DbFailure failure() const { return m_failure; }

    QSqlDatabase db() const;
    const DatabaseEngine &engine() const { return *m_engine; }
    const QString &location() const { return m_location; }
    const QString &name() const { return m_name; }

    // Ends the connection now (the engine's closing statements, where it was
    // opened to write, then close and remove): before its files are removed,
    // say. Nothing happens when it is closed already.
    void close();

private:
    void open();

    const DatabaseEngine *m_engine;
    QString m_location;
    Access m_access;
    QString m_name;
    bool m_open = false;
    QString m_error;
    DbFailure m_failure = DbFailure::Unknown;
};
