#pragma once
// Transfer panel: target card and amount, "确认" checks the request and
// starts the sequence, whose end posts both rows of the transfer.

#include "ledger/Transfer.h"
#include "terminal/TransactionPanel.h"

class SkinButton;
class UsrText;

class TransferPanel final : public TransactionPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferPanel)

public:
    explicit TransferPanel(QWidget *parent = nullptr);
    ~TransferPanel() override;

    static const LayoutTable &Layout();

protected:
    void performOperation() override;

private:
    void onConfirm();
    void showRefusal(const Refusal &refusal);
    void finish(const TransferOutcome &outcome);

    UsrText *m_UsrText1 = nullptr;
    UsrText *m_UsrCur = nullptr;
    SkinButton *m_skinButton2 = nullptr;
    TransferRequest m_request;   // what passed the checks when the sequence started
};
