#pragma once
// The counter deposit: the operator picks or types a card number, types the
// amount and books it onto the card after a confirmation.

#include "backoffice/CardPickerWindow.h"
#include "ledger/CounterDeposit.h"

class LayoutTable;
class PostingAttempt;
class QLabel;
class SkinButton;
class UsrText;

class CounterDepositWindow final : public CardPickerWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CounterDepositWindow)

public:
    explicit CounterDepositWindow(QWidget *parent = nullptr);
    ~CounterDepositWindow() override;

    static const LayoutTable &Layout();

private:
    void onBook();
    void showOutcome(const DepositOutcome &outcome);

    UsrText *m_amount = nullptr;      // text2
    SkinButton *m_book = nullptr;     // 交易
    QLabel *m_balance = nullptr;      // lblCur
    PostingAttempt *m_attempt = nullptr;
};
