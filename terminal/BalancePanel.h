#pragma once
// Balance panel: its sequence starts when it loads; the end writes the
// card's balance at that moment into Label1. "返回" closes it.

#include "terminal/TransactionPanel.h"

class QLabel;
class SkinButton;

class BalancePanel final : public TransactionPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BalancePanel)

public:
    explicit BalancePanel(QWidget *parent = nullptr);
    ~BalancePanel() override;

    static const LayoutTable &Layout();

protected:
    void performOperation() override;

private:
    QLabel *m_Label1 = nullptr;
    SkinButton *m_skinButton2 = nullptr;
};
