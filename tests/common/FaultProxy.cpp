#include "common/FaultProxy.h"

#include <QHostAddress>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

#include <atomic>
#include <list>

namespace {

// One client connection and its connection to the server.
struct Link {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    QByteArray pending;          // client bytes not yet a whole message
    bool startupDone = false;    // past the untyped start-up messages
    bool dropReplies = false;    // a COMMIT went through: its answer never arrives
    bool holdReplies = false;    // the same, with the connection kept up
    bool clientCut = false;      // the client was cut off; the server's side lives on a while
    bool lateCommitOut = false;  // a late COMMIT was delivered; neither its answer nor the end came yet
    bool committed = false;      // a COMMIT went through with its answer (CutAfterPosting)
    bool cut = false;
    QHash<QByteArray, QByteArray> prepared;   // statements the client prepared, by name
};

// The statement a message runs, as far as the wire shows it: the text of a
// simple query, of an unnamed parse (its bind follows at once), or of the
// prepared statement a bind names. A named parse only makes the statement
// (it is run by its bind); "" for other messages.
QByteArray statementRun(Link &link, char type, const QByteArray &body)
{
    if (type == 'Q')
        return body;
    if (type == 'P') {
        const qsizetype nameEnd = body.indexOf('\0');
        if (nameEnd < 0)
            return {};
        const QByteArray name = body.left(nameEnd);
        const QByteArray text = body.mid(nameEnd + 1);
        if (name.isEmpty())
            return text;
        link.prepared.insert(name, text.left(text.indexOf('\0')));
        return {};
    }
    if (type == 'B') {
        const qsizetype portalEnd = body.indexOf('\0');
        if (portalEnd < 0)
            return {};
        const QByteArray name = body.mid(portalEnd + 1, body.indexOf('\0', portalEnd + 1) - portalEnd - 1);
        return name.isEmpty() ? QByteArray() : link.prepared.value(name);
    }
    return {};
}

constexpr quint32 kProtocol3 = 196608;

// The text of a query message: the statement up to its terminating zero.
bool isCommit(const QByteArray &message)
{
    QByteArray statement = message;
    const qsizetype end = statement.indexOf('\0');
    if (end >= 0)
        statement.truncate(end);
    statement = statement.trimmed().toUpper();
    return statement == "COMMIT" || statement.startsWith("COMMIT ") || statement.startsWith("COMMIT;")
        || statement == "END";
}

} // namespace

struct FaultProxy::State {
    QString serverLocation;
    QString serverHost;
    quint16 serverPort = 5432;
    quint16 port = 0;

    QThread thread;
    QObject *context = nullptr;     // lives in `thread`
    QTcpServer *listener = nullptr; // lives in `thread`
    std::list<Link> links;          // touched in `thread` only

    QMutex mutex;
    Fault fault = Fault::None;
    Fault then = Fault::None;   // what follows a one-shot fault that fired
    QByteArray match;
    std::function<void()> beforeCommit;   // guarded by mutex
    QByteArray beforeMatch;               // guarded by mutex
    int skipMatches = 0;                  // guarded by mutex
    std::atomic<int> delay{0};
    std::atomic<int> lateMs{300};
    std::atomic<bool> repeating{false};
    std::atomic<int> fired{0};
    std::atomic<int> refusedCount{0};
    std::atomic<int> lateDelivered{0};
    std::atomic<int> lateSettled{0};

    template <typename F>
    void inThread(F &&work)
    {
        QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::BlockingQueuedConnection);
    }

    // Takes a one-shot fault when `applies` says the message is its kind.
    bool takeFault(Fault kind, const QByteArray &text)
    {
        QMutexLocker lock(&mutex);
        if (fault != kind)
            return false;
        if ((kind == Fault::CutAtStatement || kind == Fault::CutAfterStatement) && !text.contains(match))
            return false;
        const bool atCommit = kind == Fault::CutAfterCommit || kind == Fault::CommitLate
            || kind == Fault::CommitNever || kind == Fault::HoldCommitAnswer;
        if (atCommit && !isCommit(text))
            return false;
        if (skipMatches > 0) {
            --skipMatches;
            return false;
        }
        if (!repeating)
            fault = then;
        ++fired;
        return true;
    }

    Fault currentFault()
    {
        QMutexLocker lock(&mutex);
        return fault;
    }

    // Whether a new connection is to be refused (taking a RefuseNext).
    bool refuseConnection()
    {
        QMutexLocker lock(&mutex);
        if (fault == Fault::RefuseNew)
            return true;
        if (fault != Fault::RefuseNext)
            return false;
        if (!repeating)
            fault = then;
        ++fired;
        return true;
    }

    void lateCommitEnded(Link &link)
    {
        if (std::exchange(link.lateCommitOut, false))
            ++lateSettled;
    }

    void send(QTcpSocket *to, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        const int wait = delay.load();
        if (wait <= 0) {
            if (to)
                to->write(bytes);
            return;
        }
        QPointer<QTcpSocket> target(to);
        QTimer::singleShot(wait, Qt::PreciseTimer, context, [target, bytes] {
            if (target)
                target->write(bytes);
        });
    }

    // The client's side only: it sees its connection break, while the
    // server's side stays up (what was sent may still arrive there).
    void cutClient(Link &link)
    {
        link.clientCut = true;
        if (link.client)
            link.client->abort();
    }

    void cutLink(Link &link)
    {
        link.cut = true;
        if (link.client)
            link.client->abort();
        if (link.server)
            link.server->abort();
    }

    // Splits the client's bytes into protocol messages and passes each on,
    // unless a fault takes it.
    void fromClient(Link &link)
    {
        if (!link.client || link.cut || link.clientCut)
            return;
        link.pending += link.client->readAll();
        QByteArray forward;
        for (;;) {
            const QByteArray &b = link.pending;
            qsizetype size = 0;
            char type = 0;
            if (!link.startupDone) {
                if (b.size() < 8)
                    break;
                size = qFromBigEndian<quint32>(b.constData());
                if (b.size() < size)
                    break;
                if (qFromBigEndian<quint32>(b.constData() + 4) == kProtocol3)
                    link.startupDone = true;
            } else {
                if (b.size() < 5)
                    break;
                type = b.at(0);
                size = 1 + qsizetype(qFromBigEndian<quint32>(b.constData() + 1));
                if (b.size() < size)
                    break;
            }
            const QByteArray message = b.left(size);
            link.pending.remove(0, size);
            const QByteArray text = statementRun(link, type, message.mid(5));
            if (!text.isEmpty()) {
                if (link.committed && takeFault(Fault::CutAfterPosting, text)) {
                    send(link.server, forward);
                    cutLink(link);
                    return;
                }
                if (takeFault(Fault::CutAtStatement, text)) {
                    send(link.server, forward);
                    cutLink(link);
                    return;
                }
                if (takeFault(Fault::CommitNever, text)) {
                    // What came before goes on; the COMMIT and the client do not.
                    send(link.server, forward);
                    cutClient(link);
                    return;
                }
                if (takeFault(Fault::CommitLate, text)) {
                    send(link.server, forward);
                    // The COMMIT and whatever came with it (the rest of a
                    // pipeline, its sync) arrive late, together.
                    const QByteArray commit = message + link.pending + (link.client ? link.client->readAll() : QByteArray());
                    link.pending.clear();
                    cutClient(link);
                    link.dropReplies = true;
                    QPointer<QTcpSocket> server(link.server);
                    Link *late = &link;   // the links live as long as the proxy
                    QTimer::singleShot(lateMs.load(), Qt::PreciseTimer, context, [this, server, commit, late] {
                        if (server && server->state() == QAbstractSocket::ConnectedState) {
                            server->write(commit);
                            ++lateDelivered;
                            late->lateCommitOut = true;
                        } else {
                            ++lateSettled;
                        }
                    });
                    return;
                }
                if (takeFault(Fault::HoldCommitAnswer, text))
                    link.holdReplies = true;
                if (takeFault(Fault::CutAfterCommit, text) || takeFault(Fault::CutAfterStatement, text))
                    link.dropReplies = true;
                if (isCommit(text))
                    link.committed = true;
                {
                    std::function<void()> hook;
                    {
                        QMutexLocker lock(&mutex);
                        if (beforeMatch.isEmpty() ? isCommit(text) : text.contains(beforeMatch))
                            hook = std::exchange(beforeCommit, {});
                    }
                    if (hook) {
                        send(link.server, forward);
                        forward.clear();
                        hook();
                    }
                }
            }
            forward += message;
        }
        send(link.server, forward);
    }

    void fromServer(Link &link)
    {
        if (!link.server || link.cut)
            return;
        const QByteArray bytes = link.server->readAll();
        if (link.holdReplies)
            return;   // held for ever; the connection stays up
        if (link.dropReplies || link.clientCut) {
            // A late COMMIT's answer arrives when nobody listens any more.
            lateCommitEnded(link);
            if (link.clientCut)
                link.server->disconnectFromHost();
            else
                cutLink(link);
            return;
        }
        send(link.client, bytes);
    }

    void accept()
    {
        while (QTcpSocket *client = listener->nextPendingConnection()) {
            if (refuseConnection()) {
                ++refusedCount;
                client->abort();
                client->deleteLater();
                continue;
            }
            links.emplace_back();
            Link &link = links.back();
            link.client = client;
            link.server = new QTcpSocket(context);
            QTcpSocket *server = link.server;
            QObject::connect(client, &QTcpSocket::readyRead, context, [this, &link] { fromClient(link); });
            QObject::connect(server, &QTcpSocket::readyRead, context, [this, &link] { fromServer(link); });
            // Data that came before the server's side was up waits in the
            // client socket; it is read once the server is connected.
            QObject::connect(server, &QTcpSocket::connected, context, [this, &link] { fromClient(link); });
            const auto close = [this, &link] {
                lateCommitEnded(link);
                if (link.client)
                    link.client->disconnectFromHost();
                if (link.server)
                    link.server->disconnectFromHost();
            };
            // A client cut off on purpose leaves the server's side to the fault.
            QObject::connect(client, &QTcpSocket::disconnected, context, [&link, close] {
                if (!link.clientCut)
                    close();
            });
            QObject::connect(server, &QTcpSocket::disconnected, context, close);
            QObject::connect(server, &QTcpSocket::errorOccurred, context, close);
            server->connectToHost(serverHost, serverPort);
        }
    }
};

FaultProxy::FaultProxy(const QString &serverLocation) : d(std::make_unique<State>())
{
    const QUrl url(serverLocation);
    d->serverLocation = serverLocation;
    d->serverHost = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
    d->serverPort = quint16(url.port(5432));
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->context, &QObject::deleteLater);
    d->thread.start();
    d->inThread([this] {
        d->listener = new QTcpServer(d->context);
        QObject::connect(d->listener, &QTcpServer::newConnection, d->context, [this] { d->accept(); });
        if (!d->listener->listen(QHostAddress::LocalHost, 0))
            qFatal("the fault proxy cannot listen on 127.0.0.1");
        d->port = d->listener->serverPort();
    });
}

FaultProxy::~FaultProxy()
{
    d->inThread([this] {
        for (Link &link : d->links) {
            if (link.client)
                link.client->abort();
            if (link.server)
                link.server->abort();
        }
        d->listener->close();
        // Sockets and listener are children of the context, deleted with it.
    });
    d->thread.quit();
    d->thread.wait();
}

QString FaultProxy::location() const
{
    QUrl url(d->serverLocation);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(d->port);
    QUrlQuery query(url);
    query.removeQueryItem(QStringLiteral("sslmode"));
    query.addQueryItem(QStringLiteral("sslmode"), QStringLiteral("disable"));
    url.setQuery(query);
    return url.toString();
}

void FaultProxy::setFault(Fault fault, const QByteArray &match, Fault then)
{
    QMutexLocker lock(&d->mutex);
    d->fault = fault;
    d->match = match;
    d->then = then;
}

void FaultProxy::setDelay(int milliseconds)
{
    d->delay = milliseconds;
}

void FaultProxy::setLateCommit(int milliseconds)
{
    d->lateMs = milliseconds;
}

void FaultProxy::setBeforeCommit(std::function<void()> hook, const QByteArray &match)
{
    QMutexLocker lock(&d->mutex);
    d->beforeCommit = std::move(hook);
    d->beforeMatch = match;
}

void FaultProxy::setSkipMatches(int count)
{
    QMutexLocker lock(&d->mutex);
    d->skipMatches = count;
}

void FaultProxy::setRepeating(bool repeating)
{
    d->repeating = repeating;
}

int FaultProxy::lateCommitsDelivered() const
{
    return d->lateDelivered.load();
}

int FaultProxy::lateCommitsSettled() const
{
    return d->lateSettled.load();
}

int FaultProxy::faultsFired() const
{
    return d->fired.load();
}

int FaultProxy::refused() const
{
    return d->refusedCount.load();
}

void FaultProxy::cutAll()
{
    d->inThread([this] {
        for (Link &link : d->links)
            d->cutLink(link);
    });
}
