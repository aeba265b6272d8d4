#include "ledger/CounterDeposit.h"

#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"

DepositOutcome BookCounterDeposit(const QString &card, const QString &amountText, const QString &operatorName)
{
    DepositOutcome outcome;

    const QString memberID = ResultText(
        LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("卡号"), card}}));
    if (memberID.trimmed().isEmpty()) {
        outcome.message = QString::fromUtf8(kDepositCardUnknown);
        return outcome;
    }

    const std::optional<Money> amount = Money::parse(amountText);
    if (!amount) {
        outcome.message = QString::fromUtf8(kDepositAmountInvalid);
        return outcome;
    }

    if (amount->isNegative()) {
        outcome.message = QString::fromUtf8(kDepositNegative);
        outcome.refreshBalance = true;
        outcome.balanceText = GetBalance(card).toString();
        return outcome;
    }

    {
        WriteTransaction transaction(CurrentDb());
        const Money before = GetBalance(card);
        if (!before.checkedAdd(*amount)) {
            transaction.rollback();
            outcome.message = QString::fromUtf8(kDepositTooLarge);
            outcome.refreshBalance = true;
            outcome.balanceText = before.toString();
            return outcome;
        }
        PostLedgerEntry(card, *amount, LedgerAction::Deposit, QString(), operatorName, 0);
        transaction.commit();
    }
    outcome.posted = true;
    outcome.message = QString::fromUtf8(kDepositDone);
    outcome.refreshBalance = true;
    outcome.balanceText = GetBalance(card).toString();
    return outcome;
}
