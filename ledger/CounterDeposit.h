#pragma once
// The counter deposit: cash paid in at the counter is booked onto a card as one
// "存入" ledger row bearing the operator's name. The window asks for the
// required card box and the operator's confirmation first, then calls this.

#include "data/Money.h"
#include "data/keys/PostingKeys.h"
#include "ledger/Refusal.h"

#include <QString>

inline constexpr const char16_t *kDepositDone = u"交易成功!";

struct DepositOutcome {
    bool posted = false;          // a ledger row was added
    Refusal refusal;              // the reason when not posted
    bool refreshBalance = false;  // the balance label is to show `balance`
    Money balance;                // the card's balance
    // What the operator is told (one information box): the refusal or kDepositDone.
    QString message() const;
};

// `card` is matched exactly as typed (not trimmed); `amountText` must be a plain
// number (Money::parse). In this order: an unknown card is refused; an amount
// that is not a number is refused (the focus goes to the amount box); a
// negative amount is refused with the balance shown; an amount that would
// overflow the balance is refused; else the deposit is posted and the new
// balance returned. The overflow test and the posting run in one write
// transaction.
// `key` is the posting key the window made when the operator confirmed (a new
// one when empty): a deposit whose key was posted already posts nothing and
// returns the first outcome. Throws CommitInDoubt when the COMMIT's answer was
// lost.
DepositOutcome BookCounterDeposit(const QString &card, const QString &amountText, const QString &operatorName,
                                  const QString &key = {});

// The outcome of a deposit as its posting record tells it.
DepositOutcome PostedDeposit(const PostingRecord &record);
