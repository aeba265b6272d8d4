#pragma once
// The counter deposit: cash paid in at the counter is booked onto a card as one
// "存入" ledger row bearing the operator's name. The window asks for the
// required card box and the operator's confirmation first, then calls this.

#include "data/Money.h"
#include <QString>

inline constexpr const char *kDepositCardUnknown = "银行卡号不存在";
inline constexpr const char *kDepositAmountInvalid = "请输入正确的存入金额!";
inline constexpr const char *kDepositNegative = "操作失败!";
inline constexpr const char *kDepositTooLarge = "存入金额过大,卡上余额将超出可记账的范围,无法存入!";
inline constexpr const char *kDepositDone = "交易成功!";

struct DepositOutcome {
    QString message;          // what the operator is told (one information box)
    bool posted = false;      // a ledger row was added
    bool refreshBalance = false;  // the balance label is to show balanceText
    QString balanceText;      // the card's balance as plain money text
};

// `card` is matched exactly as typed (not trimmed); `amountText` must be a plain
// number (Money::parse). In this order: an unknown card is refused; an amount
// that is not a number is refused; a negative amount is refused with the
// balance shown; an amount that would overflow the balance is refused; else the
// deposit is posted and the new balance returned. The overflow test and the
// posting run in one write transaction.
DepositOutcome BookCounterDeposit(const QString &card, const QString &amountText, const QString &operatorName);
