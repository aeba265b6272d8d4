#pragma once
// PIN panel: the new password twice, "确认" checks it and starts the
// sequence, whose end stores the new card password.

#include "terminal/TransactionPanel.h"

class QLineEdit;
class SkinButton;

class PinChangePanel final : public TransactionPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PinChangePanel)

public:
    explicit PinChangePanel(QWidget *parent = nullptr);
    ~PinChangePanel() override;

    static const LayoutTable &Layout();

protected:
    void performOperation() override;

private:
    void onConfirm();

    QLineEdit *m_txtPsw1 = nullptr;
    QLineEdit *m_txtPsw2 = nullptr;
    SkinButton *m_skinButton2 = nullptr;
    QString m_cardID;    // what passed the checks when the sequence started
    QString m_newPin;
};
