#pragma once
// The terminal's transfer rules: the request checks made when the customer
// presses "确认" and the two postings at the end of the progress sequence,
// written together in one write transaction (both rows or neither).

#include "data/Money.h"
#include "data/keys/PostingKeys.h"
#include "ledger/CardSession.h"
#include "ledger/Refusal.h"

#include <QString>
#include <functional>

// What a passed check hands to the progress sequence; the postings use exactly this.
struct TransferRequest {
    QString fromCard;
    QString toCard;
    Money amount;
    qint64 logInCount = 0;
    QString key;   // one posting key for both rows, made when the check passed
};

struct TransferCheck {
    bool accepted = false;
    Refusal refusal;              // the reason when not accepted
    TransferRequest request;      // valid when accepted
    QString message() const { return RefusalText(refusal); }
};

// Checks in order (after the window's required-input check), the target being
// the entry without surrounding blanks: not the session's own card (exact
// text), a member has the target card, the amount is a plain number and not
// negative, not above the balance, and the target's balance plus the amount
// stays inside the money range. The amount's refusals put the focus in the
// amount box; the card's keep it where it is. Throws DbError.
TransferCheck CheckTransfer(const CardSession &session, const QString &targetEntry, const QString &amountText);

struct TransferOutcome {
    bool posted = false;
    Refusal refusal;              // the reason when not posted
    Money newBalance;             // valid when posted
    CardSession session;          // the session after the posting (unchanged when refused)
    // The refusal, or OperationDoneText(newBalance).
    QString message() const;
};

// In one write transaction: the target, the balance and the target's range are
// checked again, then
// the "转出" row (-amount, FlagCardID = target) and the "转入" row on the target
// (+amount, FlagCardID = own card), both with the request's session number
// (ledger/SessionClaim.h). A failing re-check rolls back and returns its
// refusal (the balance's puts the focus in the amount box); any error between
// or after the two inserts leaves neither row. Throws DbError.
// A request whose key was posted already posts nothing and returns the first
// outcome. Throws CommitInDoubt when the COMMIT's answer was lost.
TransferOutcome PostTransfer(const CardSession &session, const TransferRequest &request);

// The outcome of `request` as its posting record tells it.
TransferOutcome PostedTransfer(const CardSession &session, const TransferRequest &request, const PostingRecord &record);

// Test seam: called between the two inserts (inside the transaction). A hook
// that throws makes the posting fail; an empty function removes it.
void SetTransferMidPostingHook(std::function<void()> hook);
