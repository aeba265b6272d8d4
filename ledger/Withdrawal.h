#pragma once
// The terminal's withdrawal rules: the request checks made when the customer
// presses "交易" and the posting at the end of the progress sequence, which
// makes the checks again against the ledger as it is then and posts in the
// same write transaction.

#include "data/Money.h"
#include "data/keys/PostingKeys.h"
#include "ledger/CardSession.h"
#include "ledger/Refusal.h"

#include <QString>
#include <optional>

// The limits of the terminal's withdrawals (the messages name them as text).
inline constexpr qint64 kWithdrawMultipleYuan = 50;
inline constexpr qint64 kSessionLimitYuan = 1000;
inline constexpr qint64 kDailyLimitYuan = 5000;

// The amount box's text as money: blanks around it are ignored; nullopt when
// it is not a plain number (a lone ".", "1.2.3", letters, too many decimals).
std::optional<Money> ParseAmount(const QString &amountText);

// What a passed check hands to the progress sequence; the posting uses exactly this.
struct WithdrawalRequest {
    QString cardID;
    Money amount;
    qint64 logInCount = 0;
    QString key;   // the posting key, made when the check passed (PostingKeys.h)
};

struct WithdrawalCheck {
    bool accepted = false;
    Refusal refusal;              // the reason when not accepted
    WithdrawalRequest request;    // valid when accepted
    QString message() const { return RefusalText(refusal); }
};

// Checks in order (after the window's required-input check): a plain number,
// not negative, not above the balance, a multiple of 50, the session limit
// (session.withdrawn + amount <= 1000), the daily limit (today's outgoing
// money + amount <= 5000). Every refusal puts the focus back in the amount box.
// Throws DbError.
WithdrawalCheck CheckWithdrawal(const CardSession &session, const QString &amountText);

struct WithdrawalOutcome {
    bool posted = false;
    Refusal refusal;              // the reason when not posted
    Money newBalance;             // valid when posted
    CardSession session;          // the session after the posting (unchanged when refused)
    // The refusal, or OperationDoneText(newBalance).
    QString message() const;
};

// In one write transaction: the balance, multiple, session and daily checks
// again against the ledger as it is now and against `session` as it is now
// (another withdrawal of the session may have been posted meanwhile), then one
// "取出" row of -amount with the request's session number (ledger/SessionClaim.h).
// A check that fails now rolls back and returns that check's refusal. The
// returned session has the amount added to what it has withdrawn. Throws
// DbError (nothing posted).
// A request whose key was posted already (a second call, or a retry after a
// COMMIT that went unanswered) posts nothing and returns the first outcome.
// Throws CommitInDoubt when the COMMIT's answer was lost.
WithdrawalOutcome PostWithdrawal(const CardSession &session, const WithdrawalRequest &request);

// The outcome of `request` as its posting record tells it: what the posting
// would have returned (the new balance, the session with the amount counted
// and its number claimed).
WithdrawalOutcome PostedWithdrawal(const CardSession &session, const WithdrawalRequest &request,
                                   const PostingRecord &record);
