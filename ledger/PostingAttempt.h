#pragma once
// One posting as a terminal or a counter makes it: posted at once, or, where
// its COMMIT went unanswered, written into the in-doubt journal and resolved
// by its key once the server session that sent it can no longer commit, the
// seconds left counted down meanwhile. The cash machine's panels, the counter
// window and the stress worker all drive this one object; nothing else
// decides what an unanswered COMMIT means for the customer.

#include "data/session/CommitInDoubt.h"
#include "ledger/CardSession.h"
#include "ledger/InDoubt.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class InDoubtResolver;

// What a posting is about, for the journal and the session rules.
struct PostingIntent {
    QString kind;      // PostingKind::...
    QString key;       // its posting key
    QString cardID;    // the card it moves money on
    Money amount;      // as it moves the card's balance (negative: money out)
};

// The card session while a posting of the session is in doubt, and after it
// stays unknown: money that may have left the card counts as withdrawn, so
// that the session limit can never be passed.
CardSession SessionWhileInDoubt(const CardSession &before, const PostingIntent &intent);

// What a posting made without an event loop came to.
template <typename Outcome>
struct ResolvedPosting {
    std::optional<Outcome> outcome;   // as posted; nullopt when its COMMIT went unanswered
    bool inDoubt = false;
    KeyLookup lookup;                 // what its key showed then
};

class PostingAttempt final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostingAttempt)

public:
    explicit PostingAttempt(QObject *parent = nullptr);
    ~PostingAttempt() override;

    // Runs `post` and returns its outcome; nullopt when its COMMIT went
    // unanswered: the posting is then in the journal, being resolved, and
    // resolved() tells what became of it (its journal entry is taken out once
    // the outcome is known). Other failures are thrown as `post` throws them.
    template <typename Post>
    auto run(const PostingIntent &intent, Post post) -> std::optional<decltype(post())>
    {
        try {
            return post();
        } catch (const CommitInDoubt &doubt) {
            startResolving(intent, doubt);
            return std::nullopt;
        }
    }
    bool isResolving() const;
    // Stops listening: a resolution still running is left to the journal.
    void abandon();

    // Without an event loop (the stress worker): `post`, and where its
    // COMMIT went unanswered the key looked up here until the outcome is
    // known or `waitMs` are over. No journal entry is written.
    template <typename Post>
    static ResolvedPosting<decltype(std::declval<Post>()())> PostOrResolve(const PostingIntent &intent, Post post,
                                                                           int waitMs)
    {
        ResolvedPosting<decltype(std::declval<Post>()())> resolved;
        try {
            resolved.outcome = post();
        } catch (const CommitInDoubt &doubt) {
            resolved.inDoubt = true;
            resolved.lookup = ResolveNow(postingOf(intent, doubt), waitMs);
        }
        return resolved;
    }
    static KeyLookup ResolveNow(const InDoubtPosting &posting, int waitMs);

signals:
    void secondsLeft(int seconds);
    void resolved(const KeyLookup &lookup);

private:
    static InDoubtPosting postingOf(const PostingIntent &intent, const CommitInDoubt &doubt);
    void startResolving(const PostingIntent &intent, const CommitInDoubt &doubt);

    InDoubtResolver *m_resolver = nullptr;
};
