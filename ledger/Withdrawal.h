#pragma once
// The terminal's withdrawal rules: the request checks made when the customer
// presses "交易" and the posting at the end of the progress sequence, which
// makes the checks again against the ledger as it is then and posts in the
// same write transaction.

#include "data/Money.h"
#include <QString>

inline constexpr const char16_t *kWithdrawNotANumber = u"请输入正确的金额!";
inline constexpr const char16_t *kWithdrawNegative = u"取款金额不能为负数!";
inline constexpr const char16_t *kWithdrawOverBalance = u"您卡上没有这么多的钱!";
inline constexpr const char16_t *kWithdrawNotMultiple = u"您提取地金额必须为50地倍数!";
inline constexpr const char16_t *kWithdrawSessionLimit = u"您本次登录提取的金额已经超过了1000元,此次操作中止!";
inline constexpr const char16_t *kOperationDone = u"操作成功! 您卡上有金额";

inline constexpr qint64 kWithdrawMultipleYuan = 50;
inline constexpr qint64 kSessionLimitYuan = 1000;
inline constexpr qint64 kDailyLimitYuan = 5000;

// The daily-limit refusal naming the money already taken out today.
QString DailyLimitMessage(Money takenToday);

// The amount box's text as money: blanks around it are ignored; nullopt when
// it is not a plain number (a lone ".", "1.2.3", letters, too many decimals).
std::optional<Money> ParseAmount(const QString &amountText);

// What a passed check hands to the progress sequence; the posting uses exactly this.
struct WithdrawalRequest {
    QString cardID;
    Money amount;
    qint64 logInCount = 0;
};

struct WithdrawalCheck {
    bool accepted = false;
    QString message;              // the refusal; "" when accepted
    WithdrawalRequest request;    // valid when accepted
};

// Checks in order (after the window's required-input check): a plain number,
// not negative, not above the balance, a multiple of 50, the session limit
// (CurrentWithdrawn + amount <= 1000), the daily limit (today's outgoing
// money + amount <= 5000). Every refusal puts the focus back in the amount box.
// Reads CurrentCardID, CurrentLogInCount and CurrentWithdrawn. Throws DbError.
WithdrawalCheck CheckWithdrawal(const QString &amountText);

struct WithdrawalOutcome {
    bool posted = false;
    QString message;              // the refusal, or kOperationDone + the new balance
    Money newBalance;             // valid when posted
};

// In one write transaction: the balance, multiple, session and daily checks
// again against the ledger as it is now (and CurrentWithdrawn), then one
// "取出" row of -amount with the request's session number. A check that fails
// now rolls back and returns that check's message. After the commit the amount
// is added to CurrentWithdrawn. Throws DbError (nothing posted).
WithdrawalOutcome PostWithdrawal(const WithdrawalRequest &request);
