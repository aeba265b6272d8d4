#include "ledger/PostingAttempt.h"

#include "ledger/InDoubtResolver.h"

#include <QElapsedTimer>
#include <QThread>

CardSession SessionWhileInDoubt(const CardSession &before, const PostingIntent &intent)
{
    CardSession counted = before;
    if (intent.kind == QLatin1String(PostingKind::kWithdrawal) && intent.cardID == before.cardID)
        counted.withdrawn += -intent.amount;
    return counted;
}

PostingAttempt::PostingAttempt(QObject *parent) : QObject(parent)
{
}

PostingAttempt::~PostingAttempt() = default;

bool PostingAttempt::isResolving() const
{
    return m_resolver && m_resolver->isRunning();
}

void PostingAttempt::abandon()
{
    if (m_resolver)
        m_resolver->disconnect(this);
}

InDoubtPosting PostingAttempt::postingOf(const PostingIntent &intent, const CommitInDoubt &doubt)
{
    return InDoubtPosting{intent.key,    intent.kind,       intent.cardID, intent.amount, QDateTime::currentDateTime(),
                          doubt.location(), doubt.session()};
}

void PostingAttempt::startResolving(const PostingIntent &intent, const CommitInDoubt &doubt)
{
    const InDoubtPosting posting = postingOf(intent, doubt);
    // Written down first: whatever happens to the window, the next start of
    // the program asks again.
    const QString journalError = JournalInDoubt(posting);
    if (!journalError.isEmpty())
        qWarning("corvan: the posting %s could not be written into the journal: %s", qPrintable(posting.key),
                 qPrintable(journalError));
    delete m_resolver;
    m_resolver = new InDoubtResolver(posting, InDoubtWaitSeconds(), this);
    connect(m_resolver, &InDoubtResolver::secondsLeft, this, &PostingAttempt::secondsLeft);
    connect(m_resolver, &InDoubtResolver::resolved, this, [this, key = posting.key](const KeyLookup &lookup) {
        if (lookup.state != KeyLookup::State::Unreachable)
            ForgetInDoubt(key);
        emit resolved(lookup);
    });
    m_resolver->start();
}

KeyLookup PostingAttempt::ResolveNow(const InDoubtPosting &posting, int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    KeyLookup lookup = LookUpPostingKeyAt(posting.location, posting.key, posting.session);
    while (lookup.state == KeyLookup::State::Unreachable && clock.elapsed() < waitMs) {
        QThread::msleep(250);
        lookup = LookUpPostingKeyAt(posting.location, posting.key, posting.session);
    }
    return lookup;
}
