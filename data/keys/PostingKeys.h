#pragma once
// Every posting carries a key made by the terminal before it writes (a random
// UUID, 122 bits of chance), stored with the posting in the same transaction
// under a unique constraint, in a table of its own (CorvanPostings) so that
// the three tables keep their columns. A second write with the same key posts
// nothing and gets the first outcome; a terminal whose COMMIT went unanswered
// (the connection broke) asks what became of its key instead of posting again.

#include "data/engines/DatabaseEngine.h"
#include "data/Money.h"

#include <QString>
#include <optional>

// What a posting left behind: enough to tell its customer the outcome again.
struct PostingRecord {
    QString kind;          // PostingKind::...
    QString cardID;
    Money amount;          // as posted to the card (negative: money out)
    Money balance;         // the card's balance right after the posting
    qint64 logInCount = 0; // the session number its rows carry (0: none)
};

namespace PostingKind {
inline constexpr const char *kWithdrawal = "withdrawal";
inline constexpr const char *kTransfer = "transfer";
inline constexpr const char *kDeposit = "deposit";
inline constexpr const char *kPinChange = "pin";
inline constexpr const char *kPasswordChange = "password";
} // namespace PostingKind

// A new key, never the same twice: a random UUID in its text form.
QString NewPostingKey();

// Inside the posting's write transaction, as statements of its batches
// (ledger/modAccount.h): the lookup of a key posted already (a second write
// with the same key gets the first outcome) and its reader, the INSERT of the
// record (a key that is there already makes the transaction fail, so two
// writes of one key can never both commit), and the condition that the
// record stands as written (for the guard before the COMMIT).
struct KeyStatement {
    QString sql;
    QVariantList values;
};
KeyStatement FindPostingQuery(const QString &key);
std::optional<PostingRecord> PostingFrom(const std::optional<QVariantList> &row);
KeyStatement RecordPostingInsert(const QString &key, const PostingRecord &record);
KeyStatement RecordedPostingCondition(const QString &key, const PostingRecord &record);

// After a COMMIT that went unanswered: what became of `key`, asked on a
// connection of its own to `location` once the server session `session` that
// sent the COMMIT can no longer commit (FencedQuery.h). Absent is said only
// then; until then a key that is not there leaves the outcome unknown. Safe to
// call from any thread; it never touches the shared session.
struct KeyLookup {
    enum class State { Posted, NotPosted, Unreachable };
    State state = State::Unreachable;
    PostingRecord record;   // valid when Posted
    QString reason;         // why the outcome is not known (Unreachable)
};
// How long one lookup may take, the fence included.
inline constexpr int kKeyLookupBoundMs = 5000;
KeyLookup LookUpPostingKeyAt(const QString &location, const QString &key, const ServerSessionId &session);
