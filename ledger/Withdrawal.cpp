#include "ledger/Withdrawal.h"

#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "ledger/SessionClaim.h"
#include "ledger/modAccount.h"

namespace {

// Every refusal of a withdrawal puts the focus back in the amount box.
Refusal refusedAmount(RefusalCode code, RefusalValues values = {})
{
    return Refuse(code, RefusalFocus::Amount, values);
}

// Checks 2 to 5 against the ledger as it is at this moment; none when they pass.
Refusal limitRefusal(const QString &cardID, Money amount, Money withdrawnThisSession)
{
    if (amount > GetBalance(cardID))
        return refusedAmount(RefusalCode::WithdrawOverBalance);
    if (!amount.isMultipleOfYuan(kWithdrawMultipleYuan))
        return refusedAmount(RefusalCode::WithdrawNotMultiple);
    const std::optional<Money> session = withdrawnThisSession.checkedAdd(amount);
    if (!session || *session > Money::fromYuan(kSessionLimitYuan))
        return refusedAmount(RefusalCode::WithdrawSessionLimit);
    const Money today = TodayOutgoing(cardID);   // zero or negative
    const std::optional<Money> day = amount.checkedSub(today);
    if (!day || *day > Money::fromYuan(kDailyLimitYuan))
        return refusedAmount(RefusalCode::WithdrawDayLimit, RefusalValues{-today, 0});
    return {};
}

} // namespace

std::optional<Money> ParseAmount(const QString &amountText)
{
    return Money::parse(QStringView(amountText).trimmed());
}

WithdrawalCheck CheckWithdrawal(const CardSession &session, const QString &amountText)
{
    WithdrawalCheck check;
    const std::optional<Money> amount = ParseAmount(amountText);
    if (!amount) {
        check.refusal = refusedAmount(RefusalCode::WithdrawNotANumber);
        return check;
    }
    if (amount->isNegative()) {
        check.refusal = refusedAmount(RefusalCode::WithdrawNegative);
        return check;
    }
    check.refusal = limitRefusal(session.cardID, *amount, session.withdrawn);
    if (check.refusal)
        return check;
    check.accepted = true;
    check.request = WithdrawalRequest{session.cardID, *amount, session.logInCount, NewPostingKey()};
    return check;
}

QString WithdrawalOutcome::message() const
{
    return posted ? OperationDoneText(newBalance) : RefusalText(refusal);
}

WithdrawalOutcome PostWithdrawal(const CardSession &session, const WithdrawalRequest &request)
{
    WithdrawalOutcome outcome;
    outcome.session = session;
    if (request.amount.isNegative()) {
        outcome.refusal = refusedAmount(RefusalCode::WithdrawNegative);
        return outcome;
    }
    const QString key = request.key.isEmpty() ? NewPostingKey() : request.key;
    SessionNumberClaim claim;
    {
        // The write lock is held from the re-check to the commit, so no other
        // panel or program can post to the card in between.
        WriteTransaction transaction;
        transaction.lockCards({request.cardID});
        // Posted once already: the same outcome again, nothing written.
        if (const std::optional<PostingRecord> record = FindPosting(key))
            return PostedWithdrawal(session, request, *record);
        outcome.refusal = limitRefusal(request.cardID, request.amount, session.withdrawn);
        if (outcome.refusal)
            return outcome;   // rolled back: nothing written
        claim = ClaimSessionNumber(session, request.cardID, request.logInCount);
        const LedgerEntry row{request.cardID, -request.amount, LedgerAction::Withdrawal, {}, {}, claim.logInCount, {}};
        const qint64 rowKey = PostLedgerEntry(row);
        outcome.newBalance = GetBalance(request.cardID);
        RecordPosting(key, PostingRecord{QString::fromLatin1(PostingKind::kWithdrawal), request.cardID,
                                         -request.amount, outcome.newBalance, claim.logInCount});
        VerifyWrittenRows({{rowKey, row}});
        transaction.commit();
    }
    outcome.session = MarkSessionPosted(claim.session, request.cardID, claim.logInCount);
    outcome.session.withdrawn += request.amount;
    outcome.posted = true;
    return outcome;
}

WithdrawalOutcome PostedWithdrawal(const CardSession &session, const WithdrawalRequest &request,
                                   const PostingRecord &record)
{
    WithdrawalOutcome outcome;
    CardSession after = session;
    // The posting claimed the number its row carries (SessionClaim.h).
    if (after.cardID == request.cardID && after.logInCount == request.logInCount && record.logInCount != 0)
        after.logInCount = record.logInCount;
    outcome.session = MarkSessionPosted(after, request.cardID, record.logInCount);
    outcome.session.withdrawn += request.amount;
    outcome.newBalance = record.balance;
    outcome.posted = true;
    return outcome;
}
