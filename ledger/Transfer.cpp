#include "ledger/Transfer.h"

#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/SessionClaim.h"
#include "ledger/Withdrawal.h"
#include "ledger/PostingWrites.h"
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

// The balance and the receiving card's range, against the balances as they
// are now; none when the transfer fits.
Refusal moneyRefusal(Money amount, Money fromBalance, Money toBalance)
{
    if (amount > fromBalance)
        return Refuse(RefusalCode::TransferOverBalance, RefusalFocus::Amount);
    // The sending side cannot leave the range (the amount is at most its
    // balance); the receiving side can, and nothing may be written then.
    if (!toBalance.checkedAdd(amount))
        return Refuse(RefusalCode::TransferTooLarge, RefusalFocus::Amount);
    return {};
}

BatchStatement memberQuery(const QString &card)
{
    return {QStringLiteral(R"(SELECT "ID" FROM "tblMember" WHERE "卡号" = ?)"), {card}, {}};
}

bool memberFrom(const BatchAnswer &answer)
{
    return answer.firstRow && !answer.firstRow->value(0).toString().trimmed().isEmpty();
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
    const QList<BatchAnswer> now = CurrentDb().ReadBatch({BalanceQuery(session.cardID), BalanceQuery(target)});
    check.refusal = moneyRefusal(*amount, BalanceFrom(session.cardID, now.at(0)), BalanceFrom(target, now.at(1)));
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
    // Two batches, one round trip each on a server: what the checks read,
    // then both rows, the key, the guard that they stand as written, and the
    // COMMIT.
    QList<BatchStatement> reads = transaction.cardLocks({request.fromCard, request.toCard});
    const qsizetype at = reads.size();
    const QString key = request.key.isEmpty() ? NewPostingKey() : request.key;
    const KeyStatement find = FindPostingQuery(key);
    reads << BatchStatement{find.sql, find.values, {}} << memberQuery(request.toCard) << BalanceQuery(request.fromCard)
          << BalanceQuery(request.toCard) << MomentQuery() << NewLedgerKeysQuery(2);
    reads << ClaimQueries(session, request.fromCard, request.logInCount);
    const QList<BatchAnswer> read = CurrentDb().RunBatch(reads);
    // Posted once already: the same outcome again, nothing written.
    if (const std::optional<PostingRecord> record = PostingFrom(read.at(at).firstRow))
        return PostedTransfer(session, request, *record);
    // The sequence took a second: the target may have been deleted and the
    // balance spent by another panel or program meanwhile.
    if (!memberFrom(read.at(at + 1))) {
        outcome.refusal = Refuse(RefusalCode::TransferUnknownCard);
        return outcome;
    }
    const Money fromBalance = BalanceFrom(request.fromCard, read.at(at + 2));
    const Money toBalance = BalanceFrom(request.toCard, read.at(at + 3));
    outcome.refusal = moneyRefusal(request.amount, fromBalance, toBalance);
    if (outcome.refusal)
        return outcome;
    // One moment for both rows: the day's limit and the month statements
    // never see half a transfer on either side of midnight.
    const QDateTime moment = MomentFrom(read.at(at + 4));
    const QList<qint64> rowKeys = LedgerKeysFrom(read.at(at + 5), 2);
    const SessionNumberClaim claim = ClaimFrom(session, request.fromCard, request.logInCount, read.mid(at + 6));

    const LedgerEntry out{request.fromCard, -request.amount, LedgerAction::TransferOut, request.toCard, QString(),
                          claim.logInCount, moment};
    const LedgerEntry in{request.toCard, request.amount, LedgerAction::TransferIn, request.fromCard, QString(),
                         claim.logInCount, moment};
    outcome.newBalance = fromBalance - request.amount;
    const PostingRecord record{QString::fromLatin1(PostingKind::kTransfer), request.fromCard, -request.amount,
                               outcome.newBalance, claim.logInCount};
    QList<BatchStatement> writes =
        PostingWrites({{rowKeys.at(0), out}, {rowKeys.at(1), in}},
                      {{request.fromCard, outcome.newBalance}, {request.toCard, toBalance + request.amount}}, key, record);
    // A failure between the two rows (the tests' hook) finds the first one
    // written inside the transaction.
    if (const std::function<void()> hook = midPostingHook()) {
        CurrentDb().RunBatch({writes.takeFirst()});
        hook();
    }
    transaction.commitWith(writes);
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
