#include "ledger/Transfer.h"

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

// The balance and the receiving card's range, against the ledger as it is now;
// none when the transfer fits.
Refusal moneyRefusal(const QString &fromCard, const QString &toCard, Money amount)
{
    if (amount > GetBalance(fromCard))
        return Refuse(RefusalCode::TransferOverBalance, RefusalFocus::Amount);
    // The sending side cannot leave the range (the amount is at most its
    // balance); the receiving side can, and nothing may be written then.
    if (!GetBalance(toCard).checkedAdd(amount))
        return Refuse(RefusalCode::TransferTooLarge, RefusalFocus::Amount);
    return {};
}

} // namespace

void SetTransferMidPostingHook(std::function<void()> hook)
{
    midPostingHook() = std::move(hook);
}

TransferCheck CheckTransfer(const CardSession &session, const QString &targetEntry, const QString &amountText)
{
    TransferCheck check;
    const QString target = targetEntry.trimmed();
    if (target == session.cardID) {
        check.refusal = Refuse(RefusalCode::TransferOwnCard);
        return check;
    }
    if (!memberHasCard(target)) {
        check.refusal = Refuse(RefusalCode::TransferUnknownCard);
        return check;
    }
    const std::optional<Money> amount = ParseAmount(amountText);
    if (!amount || amount->isNegative()) {
        check.refusal = Refuse(amount ? RefusalCode::TransferNegative : RefusalCode::TransferNotANumber,
                                RefusalFocus::Amount);
        return check;
    }
    check.refusal = moneyRefusal(session.cardID, target, *amount);
    if (check.refusal)
        return check;
    check.accepted = true;
    check.request = TransferRequest{session.cardID, target, *amount, session.logInCount, NewPostingKey()};
    return check;
}

QString TransferOutcome::message() const
{
    return posted ? OperationDoneText(newBalance) : RefusalText(refusal);
}

TransferOutcome PostTransfer(const CardSession &session, const TransferRequest &request)
{
    TransferOutcome outcome;
    outcome.session = session;
    if (request.amount.isNegative()) {
        outcome.refusal = Refuse(RefusalCode::TransferNegative);
        return outcome;
    }
    WriteTransaction transaction;
    // Both cards, so that neither balance nor session number moves under us;
    // a transfer the other way waits instead of deadlocking (one lock order).
    transaction.lockCards({request.fromCard, request.toCard});
    const QString key = request.key.isEmpty() ? NewPostingKey() : request.key;
    // Posted once already: the same outcome again, nothing written.
    if (const std::optional<PostingRecord> record = FindPosting(key))
        return PostedTransfer(session, request, *record);
    // The sequence took a second: the target may have been deleted and the
    // balance spent by another panel or program meanwhile.
    if (!memberHasCard(request.toCard)) {
        outcome.refusal = Refuse(RefusalCode::TransferUnknownCard);
        return outcome;
    }
    outcome.refusal = moneyRefusal(request.fromCard, request.toCard, request.amount);
    if (outcome.refusal)
        return outcome;
    const SessionNumberClaim claim = ClaimSessionNumber(session, request.fromCard, request.logInCount);
    // One moment for both rows: the day's limit and the month statements
    // never see half a transfer on either side of midnight.
    const QDateTime moment = PostingMoment();
    const LedgerEntry out{request.fromCard, -request.amount, LedgerAction::TransferOut, request.toCard, QString(),
                          claim.logInCount, moment};
    const LedgerEntry in{request.toCard, request.amount, LedgerAction::TransferIn, request.fromCard, QString(),
                         claim.logInCount, moment};
    const qint64 outKey = PostLedgerEntry(out);
    if (const std::function<void()> hook = midPostingHook())
        hook();
    const qint64 inKey = PostLedgerEntry(in);
    outcome.newBalance = GetBalance(request.fromCard);
    RecordPosting(key, PostingRecord{QString::fromLatin1(PostingKind::kTransfer), request.fromCard, -request.amount,
                                     outcome.newBalance, claim.logInCount});
    VerifyWrittenRows({{outKey, out}, {inKey, in}});
    transaction.commit();
    outcome.session = MarkSessionPosted(claim.session, request.fromCard, claim.logInCount);
    outcome.posted = true;
    return outcome;
}

TransferOutcome PostedTransfer(const CardSession &session, const TransferRequest &request, const PostingRecord &record)
{
    TransferOutcome outcome;
    CardSession after = session;
    if (after.cardID == request.fromCard && after.logInCount == request.logInCount && record.logInCount != 0)
        after.logInCount = record.logInCount;
    outcome.session = MarkSessionPosted(after, request.fromCard, record.logInCount);
    outcome.newBalance = record.balance;
    outcome.posted = true;
    return outcome;
}
