#include "ledger/Transfer.h"

#include "data/SessionState.h"
#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/SessionClaim.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

namespace {

std::function<void()> &midPostingHook()
{
    static std::function<void()> hook;
    return hook;
}

bool memberHasCard(const QString &card)
{
    return !ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"),
                                   {{QStringLiteral("卡号"), card}}))
                .trimmed()
                .isEmpty();
}

} // namespace

void SetTransferMidPostingHook(std::function<void()> hook)
{
    midPostingHook() = std::move(hook);
}

TransferCheck CheckTransfer(const QString &targetEntry, const QString &amountText)
{
    TransferCheck check;
    const QString target = targetEntry.trimmed();
    if (target == CurrentCardID) {
        check.message = QString::fromUtf16(kTransferOwnCard);
        return check;
    }
    if (!memberHasCard(target)) {
        check.message = QString::fromUtf16(kTransferUnknownCard);
        return check;
    }
    const std::optional<Money> amount = ParseAmount(amountText);
    if (!amount || amount->isNegative()) {
        check.message = QString::fromUtf16(amount ? kTransferNegative : kTransferNotANumber);
        check.focus = TransferCheck::Focus::Amount;
        return check;
    }
    if (*amount > GetBalance(CurrentCardID)) {
        check.message = QString::fromUtf16(kTransferOverBalance);
        check.focus = TransferCheck::Focus::Amount;
        return check;
    }
    check.accepted = true;
    check.request = TransferRequest{CurrentCardID, target, *amount, CurrentLogInCount.toLongLong()};
    return check;
}

TransferOutcome PostTransfer(const TransferRequest &request)
{
    TransferOutcome outcome;
    if (request.amount.isNegative()) {
        outcome.message = QString::fromUtf16(kTransferNegative);
        return outcome;
    }
    WriteTransaction transaction;
    // The sequence took a second: the target may have been deleted and the
    // balance spent by another panel or program meanwhile.
    if (!memberHasCard(request.toCard)) {
        outcome.message = QString::fromUtf16(kTransferUnknownCard);
        return outcome;
    }
    if (request.amount > GetBalance(request.fromCard)) {
        outcome.message = QString::fromUtf16(kTransferOverBalance);
        return outcome;
    }
    const qint64 logInCount = ClaimSessionNumber(request.fromCard, request.logInCount);
    PostLedgerEntry(request.fromCard, -request.amount, LedgerAction::TransferOut, request.toCard, QString(),
                    logInCount);
    if (const std::function<void()> hook = midPostingHook())
        hook();
    PostLedgerEntry(request.toCard, request.amount, LedgerAction::TransferIn, request.fromCard, QString(),
                    logInCount);
    outcome.newBalance = GetBalance(request.fromCard);
    transaction.commit();
    MarkSessionPosted(request.fromCard, logInCount);
    outcome.posted = true;
    outcome.message = QString::fromUtf16(kOperationDone) + outcome.newBalance.toString();
    return outcome;
}
