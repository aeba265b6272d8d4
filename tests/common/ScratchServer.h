#pragma once
// A PostgreSQL server of a test's own on 127.0.0.1 (tests/common/
// scratch-server.sh), for what the shared test server cannot be: one with TLS
// and a certificate nobody trusts, a primary and its streaming standby, a
// failover. Stopped, and its folder removed, when the object goes.

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace TestSupport {

class ScratchServer final
{
public:
    ScratchServer();
    ~ScratchServer();
    ScratchServer(const ScratchServer &) = delete;
    ScratchServer &operator=(const ScratchServer &) = delete;

    // Whether this machine has the server programs at all.
    static bool Available();

    // Each returns "" or why it failed.
    QString start();
    // TLS on, with a new self-signed certificate; otherCa() names a
    // certificate of an authority that did not sign it.
    QString enableTls();
    // This server as a streaming standby of `primary` (pg_basebackup -R).
    QString startAsStandbyOf(const ScratchServer &primary);
    QString promote();
    void stop();

    int port() const { return m_port; }
    QString otherCa() const;
    // "postgresql://postgres@127.0.0.1:<port>/<database>[?<query>]".
    QString location(const QString &database, const QString &query = {}) const;

    // One statement on a connection of the test's own, straight through the
    // driver (a standby too); "" or the server's error.
    QString exec(const QString &sql, const QString &database = QStringLiteral("postgres")) const;
    // The first value of a query so run (invalid on error).
    QVariant value(const QString &sql, const QString &database = QStringLiteral("postgres")) const;

private:
    QString script(const QStringList &arguments, QString *output = nullptr) const;

    QTemporaryDir m_parent;
    QString m_dir;
    int m_port = -1;
    bool m_running = false;
};

} // namespace TestSupport
