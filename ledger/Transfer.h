#pragma once
// The terminal's transfer rules: the request checks made when the customer
// presses "确认" and the two postings at the end of the progress sequence,
// written together in one write transaction (both rows or neither).

#include "data/Money.h"
#include <QString>
#include <functional>

inline constexpr const char16_t *kTransferOwnCard = u"不可以针对自己做此操作!";
inline constexpr const char16_t *kTransferUnknownCard = u"您输入的卡号有误!";
inline constexpr const char16_t *kTransferNotANumber = u"请输入正确的转账金额!";
inline constexpr const char16_t *kTransferNegative = u"转账金额不能为负数!";
inline constexpr const char16_t *kTransferOverBalance = u"您卡上没有这么多的钱!";

// What a passed check hands to the progress sequence; the postings use exactly this.
struct TransferRequest {
    QString fromCard;
    QString toCard;
    Money amount;
    qint64 logInCount = 0;
};

struct TransferCheck {
    enum class Focus { Keep, Amount };
    bool accepted = false;
    QString message;              // the refusal; "" when accepted
    Focus focus = Focus::Keep;    // where the focus goes after the refusal
    TransferRequest request;      // valid when accepted
};

// Checks in order (after the window's required-input check), the target being
// the entry without surrounding blanks: not the own card (exact text), a
// member has the target card, the amount is a plain number and not negative,
// not above the balance. Reads CurrentCardID and CurrentLogInCount. Throws DbError.
TransferCheck CheckTransfer(const QString &targetEntry, const QString &amountText);

struct TransferOutcome {
    bool posted = false;
    QString message;              // the refusal, or "操作成功! 您卡上有金额" + the new balance
    Money newBalance;             // valid when posted
};

// In one write transaction: the target and the balance are checked again, then
// the "转出" row (-amount, FlagCardID = target) and the "转入" row on the target
// (+amount, FlagCardID = own card), both with the request's session number.
// A failing re-check rolls back and returns its message; any error between or
// after the two inserts leaves neither row. Throws DbError.
TransferOutcome PostTransfer(const TransferRequest &request);

// Test seam: called between the two inserts (inside the transaction). A hook
// that throws makes the posting fail; an empty function removes it.
void SetTransferMidPostingHook(std::function<void()> hook);
