#pragma once
// Postings whose COMMIT went unanswered. The terminal writes each one into a
// small journal of its own ($XDG_STATE_HOME/corvan/in-doubt, flushed to disk
// before the customer is told anything) and takes it out again once the
// posting key has been looked up. What could not be looked up in time stays
// there; the next start of the program asks again and the back office shows
// the operator what became of each.

#include "data/Money.h"
#include "data/keys/PostingKeys.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One posting of unknown outcome.
struct InDoubtPosting {
    QString key;          // its posting key
    QString kind;         // PostingKind::...
    QString cardID;
    Money amount;         // as it would be posted to the card (negative: money out)
    QDateTime when;       // when the COMMIT was sent (local clock)
    QString location;     // the database it was sent to
    ServerSessionId session;   // the server session that sent it (fenced before the key is looked up)
};

// The journal's file ("" when no home folder is known).
QString InDoubtJournalPath();
// Adds `posting` to the journal, on disk when this returns. Returns "" or why
// it could not be written.
QString JournalInDoubt(const InDoubtPosting &posting);
// Takes the posting of `key` out of the journal (nothing when it is not there).
QString ForgetInDoubt(const QString &key);
// What the journal holds, oldest first.
QList<InDoubtPosting> PendingInDoubt();

struct InDoubtResolution {
    InDoubtPosting posting;
    KeyLookup lookup;
};
// Looks every posting of the journal up at its own database; those whose
// outcome is now known leave the journal. Returns every posting it asked about.
QList<InDoubtResolution> ResolvePendingInDoubt();
// The operator's report of `resolutions` ("" when there are none).
QString InDoubtReport(const QList<InDoubtResolution> &resolutions);

// How long a window waits for the outcome before it gives up (tests shorten it).
int InDoubtWaitSeconds();
void SetInDoubtWaitSeconds(int seconds);

// The texts of the outcome that could not be found out, and of a posting
// found absent after its COMMIT went unanswered.
QString InDoubtUnknownText(const QString &key);
QString InDoubtNotPostedText();
QString InDoubtWaitCaption(int secondsLeft);
