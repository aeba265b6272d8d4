#pragma once
// Why a rule of the terminal or the counter said no: a code, the values its
// message names, and the input the window puts the focus in afterwards. The
// Chinese text of every refusal is made here, from the code, and nowhere else;
// callers branch on codes, never on texts.

#include "data/Money.h"
#include <QString>

enum class RefusalCode {
    None,
    // withdrawal (ledger/Withdrawal.h)
    WithdrawNotANumber,
    WithdrawNegative,
    WithdrawOverBalance,
    WithdrawNotMultiple,
    WithdrawSessionLimit,
    WithdrawDayLimit,        // names RefusalValues::takenToday
    // transfer (ledger/Transfer.h)
    TransferOwnCard,
    TransferUnknownCard,
    TransferNotANumber,
    TransferNegative,
    TransferOverBalance,
    TransferTooLarge,        // the receiving card would pass the money range
    // counter deposit (ledger/CounterDeposit.h)
    DepositCardUnknown,
    DepositAmountInvalid,
    DepositNegative,
    DepositTooLarge,
    // card password change (ledger/PinChange.h)
    PinWrongLength,
    PinMismatch,
    // statement of a named month (ledger/Statements.h)
    MonthMissing,
    MonthInvalid,
    // card login (ledger/CardLogin.h)
    LoginFailed,             // names RefusalValues::chancesLeft
    LoginTooManyAttempts,
};

// What the messages name besides fixed text.
struct RefusalValues {
    Money takenToday;        // WithdrawDayLimit: outgoing money of the card today
    int chancesLeft = 0;     // LoginFailed: checks this login window still allows
};

// The input that takes the focus after the refusal is shown.
enum class RefusalFocus { Keep, Amount, Month };

struct Refusal {
    RefusalCode code = RefusalCode::None;
    RefusalValues values;
    RefusalFocus focus = RefusalFocus::Keep;

    bool isRefused() const { return code != RefusalCode::None; }
    explicit operator bool() const { return isRefused(); }
};

inline Refusal Refuse(RefusalCode code, RefusalFocus focus = RefusalFocus::Keep, RefusalValues values = {})
{
    return Refusal{code, values, focus};
}

// The message for the code ("" for RefusalCode::None).
QString RefusalText(RefusalCode code, const RefusalValues &values = {});
QString RefusalText(const Refusal &refusal);

// After a withdrawal or a transfer: "操作成功! 您卡上有金额" + the new balance.
QString OperationDoneText(Money newBalance);
