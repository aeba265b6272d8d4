#include "ledger/Withdrawal.h"

#include "data/SessionState.h"
#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "ledger/SessionClaim.h"
#include "ledger/modAccount.h"

namespace {

// Checks 2 to 5 against the ledger as it is at this moment; "" when they pass.
QString limitRefusal(const QString &cardID, Money amount, Money withdrawnThisSession)
{
    if (amount > GetBalance(cardID))
        return QString::fromUtf16(kWithdrawOverBalance);
    if (!amount.isMultipleOfYuan(kWithdrawMultipleYuan))
        return QString::fromUtf16(kWithdrawNotMultiple);
    const std::optional<Money> session = withdrawnThisSession.checkedAdd(amount);
    if (!session || *session > Money::fromYuan(kSessionLimitYuan))
        return QString::fromUtf16(kWithdrawSessionLimit);
    const Money today = TodayOutgoing(cardID);   // zero or negative
    const std::optional<Money> day = amount.checkedSub(today);
    if (!day || *day > Money::fromYuan(kDailyLimitYuan))
        return DailyLimitMessage(-today);
    return {};
}

} // namespace

QString DailyLimitMessage(Money takenToday)
{
    return QStringLiteral("每日取钱的最大数目只能为5000元!您今天已经取出") + takenToday.toString()
        + QStringLiteral("元钱,于您现在要取出的钱数总额超出规定范围,无法完成该动作!");
}

std::optional<Money> ParseAmount(const QString &amountText)
{
    return Money::parse(QStringView(amountText).trimmed());
}

WithdrawalCheck CheckWithdrawal(const QString &amountText)
{
    WithdrawalCheck check;
    const std::optional<Money> amount = ParseAmount(amountText);
    if (!amount) {
        check.message = QString::fromUtf16(kWithdrawNotANumber);
        return check;
    }
    if (amount->isNegative()) {
        check.message = QString::fromUtf16(kWithdrawNegative);
        return check;
    }
    check.message = limitRefusal(CurrentCardID, *amount, CurrentWithdrawn);
    if (!check.message.isEmpty())
        return check;
    check.accepted = true;
    check.request = WithdrawalRequest{CurrentCardID, *amount, CurrentLogInCount.toLongLong()};
    return check;
}

WithdrawalOutcome PostWithdrawal(const WithdrawalRequest &request)
{
    WithdrawalOutcome outcome;
    if (request.amount.isNegative()) {
        outcome.message = QString::fromUtf16(kWithdrawNegative);
        return outcome;
    }
    qint64 logInCount = request.logInCount;
    {
        // The write lock is held from the re-check to the commit, so no other
        // panel or program can post to the card in between.
        WriteTransaction transaction;
        outcome.message = limitRefusal(request.cardID, request.amount, CurrentWithdrawn);
        if (!outcome.message.isEmpty())
            return outcome;   // rolled back: nothing written
        logInCount = ClaimSessionNumber(request.cardID, request.logInCount);
        PostLedgerEntry(request.cardID, -request.amount, LedgerAction::Withdrawal, QString(), QString(),
                        logInCount);
        outcome.newBalance = GetBalance(request.cardID);
        transaction.commit();
    }
    MarkSessionPosted(request.cardID, logInCount);
    CurrentWithdrawn += request.amount;
    outcome.posted = true;
    outcome.message = QString::fromUtf16(kOperationDone) + outcome.newBalance.toString();
    return outcome;
}
