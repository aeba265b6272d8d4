#include "ledger/CounterDeposit.h"

#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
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
        WriteTransaction transaction(CurrentDb());
        transaction.lockCards({card});
        const QString postingKey = key.isEmpty() ? NewPostingKey() : key;
        if (const std::optional<PostingRecord> record = FindPosting(postingKey))
            return PostedDeposit(*record);
        const Money before = GetBalance(card);
        if (!before.checkedAdd(*amount)) {
            transaction.rollback();
            outcome.refusal = Refuse(RefusalCode::DepositTooLarge);
            outcome.refreshBalance = true;
            outcome.balance = before;
            return outcome;
        }
        const LedgerEntry row{card, *amount, LedgerAction::Deposit, {}, operatorName, 0, {}};
        const qint64 rowKey = PostLedgerEntry(row);
        // Read inside the transaction: nothing after the COMMIT may turn a
        // booked deposit into a failure.
        after = GetBalance(card);
        RecordPosting(postingKey, PostingRecord{QString::fromLatin1(PostingKind::kDeposit), card, *amount, after, 0});
        VerifyWrittenRows({{rowKey, row}});
        transaction.commit();
    }
    outcome.posted = true;
    outcome.refreshBalance = true;
    outcome.balance = after;
    return outcome;
}
