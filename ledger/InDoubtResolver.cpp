#include "ledger/InDoubtResolver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {
constexpr int kPauseMilliseconds = 500;   // between two attempts that found no server
}

InDoubtResolver::InDoubtResolver(const InDoubtPosting &posting, int waitSeconds, QObject *parent)
    : QObject(parent), m_posting(posting), m_waitSeconds(waitSeconds), m_countdown(new QTimer(this))
{
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, [this] {
        const int left = remaining();
        emit secondsLeft(left);
        if (left <= 0) {
            KeyLookup unknown;
            unknown.reason = m_lastReason;
            finish(unknown);
        }
    });
}

InDoubtResolver::~InDoubtResolver() = default;

void InDoubtResolver::start()
{
    if (m_running)
        return;
    m_running = true;
    m_clock.start();
    m_countdown->start();
    emit secondsLeft(remaining());
    attempt();
}

bool InDoubtResolver::isRunning() const
{
    return m_running;
}

int InDoubtResolver::remaining() const
{
    const qint64 left = qint64(m_waitSeconds) * 1000 - m_clock.elapsed();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

void InDoubtResolver::attempt()
{
    if (!m_running || m_attempting)
        return;
    m_attempting = true;
    // The attempt's thread holds nothing of this object: its answer comes
    // back through the event loop, where this object may be gone already.
    // The application's pool is waited for when the program ends, so no
    // lookup is left running while the program is taken down.
    QPointer<InDoubtResolver> self(this);
    QThreadPool::globalInstance()->start([self, posting = m_posting] {
        const KeyLookup lookup = LookUpPostingKeyAt(posting.location, posting.key, posting.session);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, lookup] {
                if (self)
                    self->attemptDone(lookup);
            },
            Qt::QueuedConnection);
    });
}

void InDoubtResolver::attemptDone(const KeyLookup &lookup)
{
    m_attempting = false;
    if (!m_running)
        return;
    if (lookup.state != KeyLookup::State::Unreachable) {
        finish(lookup);
        return;
    }
    m_lastReason = lookup.reason;
    if (remaining() > 0)
        QTimer::singleShot(kPauseMilliseconds, this, &InDoubtResolver::attempt);
}

void InDoubtResolver::finish(const KeyLookup &lookup)
{
    if (!m_running)
        return;
    m_running = false;
    m_countdown->stop();
    emit resolved(lookup);
}
