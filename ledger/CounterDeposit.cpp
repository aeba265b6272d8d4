#include "ledger/CounterDeposit.h"

#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/PostingWrites.h"
#include "ledger/modAccount.h"

QString DepositOutcome::message() const
{
    return posted ? QString::fromUtf16(kDepositDone) : RefusalText(refusal);
}

DepositOutcome PostedDeposit(const PostingRecord &record)
{
    DepositOutcome outcome;
    outcome.posted = true;
    outcome.refreshBalance = true;
    outcome.balance = record.balance;
    return outcome;
}

DepositOutcome BookCounterDeposit(const QString &card, const QString &amountText, const QString &operatorName,
                                  const QString &key)
{
    DepositOutcome outcome;

    const QString memberID = ResultText(
        LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("卡号"), card}}));
    if (memberID.trimmed().isEmpty()) {
        outcome.refusal = Refuse(RefusalCode::DepositCardUnknown);
        return outcome;
    }

    const std::optional<Money> amount = Money::parse(amountText);
    if (!amount) {
        outcome.refusal = Refuse(RefusalCode::DepositAmountInvalid, RefusalFocus::Amount);
        return outcome;
    }

    if (amount->isNegative()) {
        outcome.refusal = Refuse(RefusalCode::DepositNegative);
        outcome.refreshBalance = true;
        outcome.balance = GetBalance(card);
        return outcome;
    }

    Money after;
    {
        // Two batches, one round trip each on a server: what the check
        // reads, then the row, the key, the guard that they stand as
        // written, and the COMMIT (the new balance is known before it).
        WriteTransaction transaction(CurrentDb());
        QList<BatchStatement> reads = transaction.cardLocks({card});
        const qsizetype at = reads.size();
        const QString postingKey = key.isEmpty() ? NewPostingKey() : key;
        const KeyStatement find = FindPostingQuery(postingKey);
        reads << BatchStatement{find.sql, find.values, {}} << BalanceQuery(card) << NewLedgerKeysQuery(1);
        const QList<BatchAnswer> read = CurrentDb().RunBatch(reads);
        if (const std::optional<PostingRecord> record = PostingFrom(read.at(at).firstRow))
            return PostedDeposit(*record);
        const Money before = BalanceFrom(card, read.at(at + 1));
        const std::optional<Money> total = before.checkedAdd(*amount);
        if (!total) {
            transaction.rollback();
            outcome.refusal = Refuse(RefusalCode::DepositTooLarge);
            outcome.refreshBalance = true;
            outcome.balance = before;
            return outcome;
        }
        after = *total;
        const LedgerEntry row{card, *amount, LedgerAction::Deposit, {}, operatorName, 0, {}};
        const qint64 rowKey = LedgerKeysFrom(read.at(at + 2), 1).constFirst();
        const PostingRecord record{QString::fromLatin1(PostingKind::kDeposit), card, *amount, after, 0};
        transaction.commitWith(PostingWrites({{rowKey, row}}, {{card, after}}, postingKey, record));
    }
    outcome.posted = true;
    outcome.refreshBalance = true;
    outcome.balance = after;
    return outcome;
}
