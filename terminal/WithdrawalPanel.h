#pragma once
// Withdrawal panel: eight quick amounts or a typed amount, "交易" checks the
// request and starts the sequence, whose end posts the withdrawal.

#include "ledger/Withdrawal.h"
#include "terminal/TransactionPanel.h"

class QLabel;
class SkinButton;
class UsrText;

class WithdrawalPanel final : public TransactionPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WithdrawalPanel)

public:
    explicit WithdrawalPanel(QWidget *parent = nullptr);
    ~WithdrawalPanel() override;

    static const LayoutTable &Layout();

protected:
    void performOperation() override;

private:
    void onQuickAmount(int index);
    void onTrade();
    void showRefusal(const Refusal &refusal);
    void finish(const WithdrawalOutcome &outcome);

    UsrText *m_UsrCur = nullptr;
    SkinButton *m_skinButton1 = nullptr;
    QLabel *m_lblCur = nullptr;
    WithdrawalRequest m_request;   // what passed the checks when the sequence started
};
