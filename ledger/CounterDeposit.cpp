#include "ledger/CounterDeposit.h"

#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"

QString DepositOutcome::message() const
{
    return posted ? QString::fromUtf16(kDepositDone) : RefusalText(refusal);
}

DepositOutcome BookCounterDeposit(const QString &card, const QString &amountText, const QString &operatorName)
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

    {
        WriteTransaction transaction(CurrentDb());
        transaction.lockCards({card});
        const Money before = GetBalance(card);
        if (!before.checkedAdd(*amount)) {
            transaction.rollback();
            outcome.refusal = Refuse(RefusalCode::DepositTooLarge);
            outcome.refreshBalance = true;
            outcome.balance = before;
            return outcome;
        }
        PostLedgerEntry(card, *amount, LedgerAction::Deposit, QString(), operatorName, 0);
        transaction.commit();
    }
    outcome.posted = true;
    outcome.refreshBalance = true;
    outcome.balance = GetBalance(card);
    return outcome;
}
