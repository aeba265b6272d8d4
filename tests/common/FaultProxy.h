#pragma once
// A TCP proxy between the program and the PostgreSQL server of the tests, on
// 127.0.0.1, in a thread of its own (the program's calls into the client
// library block the thread that makes them). It passes the traffic on, or
// delays it, or breaks a connection at a chosen point of the wire protocol:
// after the client's COMMIT reached the server but before the server's answer
// comes back, or when a statement containing a given text is sent (which then
// never reaches the server), or it refuses new connections for a time.
//
// The client must speak the protocol in the clear: the location through the
// proxy (location()) disables TLS (GSS encryption is only tried where the
// machine has Kerberos credentials, which a test machine does not).

#include <QByteArray>
#include <QString>

#include <memory>

class FaultProxy
{
public:
    enum class Fault {
        None,              // pass everything on
        CutAfterCommit,    // once: COMMIT forwarded, the server's answer dropped, connection cut
        CutAtStatement,    // once: the statement containing the match is not forwarded, connection cut
        CutAfterStatement, // once: the statement containing the match forwarded, its answer dropped, cut
        RefuseNew,         // new connections are closed at once (open ones keep working)
    };

    // Forwards to the server named by the PostgreSQL location `serverLocation`
    // (host and port of its URI).
    explicit FaultProxy(const QString &serverLocation);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    // `serverLocation` with its host and port replaced by the proxy's.
    QString location() const;

    // `then` takes over once a one-shot fault fired (e.g. the server stays
    // away after the cut).
    void setFault(Fault fault, const QByteArray &match = {}, Fault then = Fault::None);
    // Every forwarded chunk waits this long first (order kept).
    void setDelay(int milliseconds);
    // How many times a one-shot fault fired, and how many connections were refused.
    int faultsFired() const;
    int refused() const;
    // Breaks every open connection now.
    void cutAll();

private:
    struct State;
    std::unique_ptr<State> d;
};
