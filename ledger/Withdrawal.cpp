#include "ledger/Withdrawal.h"

#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/SessionClaim.h"
#include "ledger/PostingWrites.h"
#include "ledger/modAccount.h"

namespace {

// Every refusal of a withdrawal puts the focus back in the amount box.
Refusal refusedAmount(RefusalCode code, RefusalValues values = {})
{
    return Refuse(code, RefusalFocus::Amount, values);
}

// Checks 2 to 5 against the card's balance and today's outgoing money (zero
// or negative) as they are at this moment; none when they pass.
Refusal limitRefusal(Money amount, Money balance, Money today, Money withdrawnThisSession)
{
    if (amount > balance)
        return refusedAmount(RefusalCode::WithdrawOverBalance);
    if (!amount.isMultipleOfYuan(kWithdrawMultipleYuan))
        return refusedAmount(RefusalCode::WithdrawNotMultiple);
    const std::optional<Money> session = withdrawnThisSession.checkedAdd(amount);
    if (!session || *session > Money::fromYuan(kSessionLimitYuan))
        return refusedAmount(RefusalCode::WithdrawSessionLimit);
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
    const QList<BatchAnswer> now = CurrentDb().ReadBatch({BalanceQuery(session.cardID), TodayOutgoingQuery(session.cardID)});
    check.refusal = limitRefusal(*amount, BalanceFrom(session.cardID, now.at(0)), TodayOutgoingFrom(session.cardID, now.at(1)),
                                 session.withdrawn);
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
        // The card lock is held from the re-check to the commit, so no other
        // panel or program can post to the card in between. Two batches, one
        // round trip each on a server: what the checks read, then the rows,
        // the key, the guard that they stand as written, and the COMMIT.
        WriteTransaction transaction;
        QList<BatchStatement> reads = transaction.cardLocks({request.cardID});
        const qsizetype at = reads.size();
        const KeyStatement find = FindPostingQuery(key);
        reads << BatchStatement{find.sql, find.values, {}} << BalanceQuery(request.cardID)
              << TodayOutgoingQuery(request.cardID) << NewLedgerKeysQuery(1);
        reads << ClaimQueries(session, request.cardID, request.logInCount);
        const QList<BatchAnswer> read = CurrentDb().RunBatch(reads);
        // Posted once already: the same outcome again, nothing written.
        if (const std::optional<PostingRecord> record = PostingFrom(read.at(at).firstRow))
            return PostedWithdrawal(session, request, *record);
        const Money balance = BalanceFrom(request.cardID, read.at(at + 1));
        outcome.refusal = limitRefusal(request.amount, balance, TodayOutgoingFrom(request.cardID, read.at(at + 2)),
                                       session.withdrawn);
        if (outcome.refusal)
            return outcome;   // rolled back: nothing written
        const qint64 rowKey = LedgerKeysFrom(read.at(at + 3), 1).constFirst();
        claim = ClaimFrom(session, request.cardID, request.logInCount, read.mid(at + 4));

        const LedgerEntry row{request.cardID, -request.amount, LedgerAction::Withdrawal, {}, {}, claim.logInCount, {}};
        outcome.newBalance = balance - request.amount;
        const PostingRecord record{QString::fromLatin1(PostingKind::kWithdrawal), request.cardID, -request.amount,
                                   outcome.newBalance, claim.logInCount};
        transaction.commitWith(PostingWrites({{rowKey, row}}, {{request.cardID, outcome.newBalance}}, key, record));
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
    // `session` must be one that does not count this amount yet.
    outcome.session.withdrawn += request.amount;
    outcome.newBalance = record.balance;
    outcome.posted = true;
    return outcome;
}
