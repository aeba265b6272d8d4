#pragma once
// A PostgreSQL location as the user types it: libpq's URI form
// postgresql://[user@][host][:port][/dbname][?param=value&...] (also
// postgres://), split into what the Qt driver takes. Secrets never travel in
// a location: a password in it is refused (passwords come from ~/.pgpass,
// PGPASSFILE, a service file, PGPASSWORD or peer authentication).

#include <QList>
#include <QPair>
#include <QString>

struct ServerLocation {
    QString host;         // name, address or socket folder; "" for libpq's default
    int port = -1;        // -1 for libpq's default
    QString user;         // "" for libpq's default
    QString database;     // "" for libpq's default
    QList<QPair<QString, QString>> options;   // further libpq keywords, in order
    QString error;        // why the text is not a usable location ("" when it is)

    // The options in the form the Qt driver appends to its connection string
    // (keyword='value', quoted for libpq).
    QString driverOptions() const;
    // The location again without anything secret, for messages.
    QString display() const;
};

ServerLocation ParseServerLocation(const QString &text);
