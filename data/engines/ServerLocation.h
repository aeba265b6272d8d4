#pragma once
// A PostgreSQL location as the user types it: libpq's URI form
// postgresql://[user@][host[:port][,host[:port]...]][/dbname][?param=value&...]
// (also postgres://), split into what the Qt driver takes. Several hosts are
// tried in turn by libpq, which connects to the first that answers and meets
// target_session_attrs (read-write: the primary, also after a failover).
// Secrets never travel in a location: a password in it is refused
// (passwords come from ~/.pgpass, PGPASSFILE, a service file, PGPASSWORD or
// peer authentication), and no message ever repeats one.

#include <QList>
#include <QPair>
#include <QString>

struct ServerLocation {
    struct Host {
        QString name;     // name, address or socket folder; "" for libpq's default
        QString port;     // digits, or "" for libpq's default
    };
    QList<Host> hosts;    // in the order libpq tries them; empty for libpq's default
    QString user;         // "" for libpq's default
    QString database;     // "" for libpq's default
    QList<QPair<QString, QString>> options;   // further libpq keywords, in order, each once
    QString error;        // why the text is not a usable location ("" when it is)

    // What the Qt driver's setHostName / setPort take: the one host and port,
    // or "" and -1 when there are several (they then go into driverOptions,
    // since the driver passes a single host and a single number).
    QString driverHost() const;
    int driverPort() const;
    // The options in the form the Qt driver appends to its connection string
    // (keyword='value', quoted for libpq), the hosts and ports among them
    // where there are several.
    QString driverOptions() const;
    // The location for messages, every host included, never a secret: the
    // parsed fields again as a URI, or (for a text that could not be parsed)
    // the text with anything that may be a password replaced by "***".
    QString display() const;

private:
    friend ServerLocation ParseServerLocation(const QString &text);
    QString m_redacted;   // the text as typed, secrets replaced
};

ServerLocation ParseServerLocation(const QString &text);

// Any database location as messages and logs may show it: a file path as it
// is, a server location through ServerLocation::display().
QString DisplayLocation(const QString &location);

// The refusal of a server session that cannot take postings: `server` (host
// and port) is a standby in recovery (`inRecovery`), or a server that allows
// only reading.
QString ReadOnlyServerRefusal(const QString &server, bool inRecovery);
