#pragma once
// The back office's wait for a posting whose COMMIT went unanswered: a
// window-modal progress box ("InDoubtWait") counts the seconds down while the
// posting key is looked up; the journal keeps the posting meanwhile (and
// afterwards when the outcome stays unknown).

#include "ledger/PostingAttempt.h"

#include <functional>

class QWidget;

// After `attempt` found its posting in doubt: returns at once; `done` runs
// with the lookup's answer once it is known or the time is up (Unreachable).
void AwaitInDoubt(QWidget *parent, PostingAttempt *attempt, std::function<void(const KeyLookup &)> done);

// After an operator logged in: when the journal holds postings of unknown
// outcome, asks about them in the background and shows the operator one
// message with what became of each. Returns false when there was none.
bool ReportPendingInDoubt();
