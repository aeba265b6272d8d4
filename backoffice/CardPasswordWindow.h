#pragma once
// The operator's change of a card password: the card (card picker), its current
// password and the new one twice.

#include "backoffice/CardPickerWindow.h"

class LayoutTable;
class QLineEdit;
class SkinButton;

class CardPasswordWindow final : public CardPickerWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardPasswordWindow)

public:
    explicit CardPasswordWindow(QWidget *parent = nullptr);
    ~CardPasswordWindow() override;

    static const LayoutTable &Layout();

private:
    void onChange();

    QLineEdit *m_oldPassword = nullptr;   // txtOldPsw
    QLineEdit *m_newPassword = nullptr;   // txtPsw1
    QLineEdit *m_repeatPassword = nullptr; // txtPsw2
    SkinButton *m_change = nullptr;   // cmdChange
    SkinButton *m_close = nullptr;    // skinButton1
};
