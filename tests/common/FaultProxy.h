#pragma once
// A TCP proxy between the program and the PostgreSQL server of the tests, on
// 127.0.0.1, in a thread of its own. It passes the traffic on, or delays it,
// or does at a chosen point of the wire protocol what real networks, proxies
// and servers do: breaks the connection after the client's COMMIT reached the
// server but before the answer came back, cuts the client off and delivers
// its COMMIT late (a congested link, a draining load balancer) or never,
// holds a COMMIT's answer for ever with the connection alive (a hung
// server), cuts at a given statement, or refuses new connections.
//
// The client must speak the protocol in the clear: the location through the
// proxy (location()) disables TLS (GSS encryption is only tried where the
// machine has Kerberos credentials, which a test machine does not).

#include <QByteArray>
#include <QString>

#include <functional>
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
        RefuseNext,        // once: the next new connection is closed at once
        // The faults of real networks and servers around a COMMIT, each once:
        CommitLate,        // the client is cut at its COMMIT; the COMMIT reaches the server lateMs later
        CommitNever,       // the client is cut at its COMMIT; the COMMIT never reaches the server, whose
                           // side of the connection stays open (the transaction with it)
        HoldCommitAnswer,  // the COMMIT reaches the server; its answer never comes back, while the
                           // connection stays up
        CutAfterPosting,   // a COMMIT and its answer go through; the next statement is not forwarded
                           // and the connection is cut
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
    // How late CommitLate delivers the COMMIT (default 300 ms).
    void setLateCommit(int milliseconds);
    // Every fault fires on every matching connection, not once (`then` unused).
    void setRepeating(bool repeating);
    // The next fault lets its first `count` matches pass.
    void setSkipMatches(int count);
    // COMMITs that CommitLate delivered to the server so far.
    int lateCommitsDelivered() const;
    // COMMITs of CommitLate whose fate is sealed: found no server session
    // left to take them when their time came, or were delivered and then
    // answered by the server or met the end of its session. Once a late
    // COMMIT is settled, whatever it did to the database is visible.
    int lateCommitsSettled() const;
    // Runs `hook` (in the proxy's thread) once, just before the next COMMIT
    // (or the next statement containing `match`) is passed on to the server.
    void setBeforeCommit(std::function<void()> hook, const QByteArray &match = {});
    // How many times a one-shot fault fired, and how many connections were refused.
    int faultsFired() const;
    int refused() const;
    // Breaks every open connection now.
    void cutAll();

private:
    struct State;
    std::unique_ptr<State> d;
};
