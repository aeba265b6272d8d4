#pragma once
// The operator's change of a card password: the card (card picker), its current
// password and the new one twice.

#include <QWidget>

class CardPicker;
class QLineEdit;
class SkinButton;

class frmUserChangeWsp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmUserChangeWsp)

public:
    explicit frmUserChangeWsp(QWidget *parent = nullptr);
    ~frmUserChangeWsp() override;

    CardPicker *picker() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onChange();

    bool m_fitted = false;
    CardPicker *m_picker = nullptr;   // Text1, DG
    QLineEdit *m_oldPassword = nullptr;   // txtOldPsw
    QLineEdit *m_newPassword = nullptr;   // txtPsw1
    QLineEdit *m_repeatPassword = nullptr; // txtPsw2
    SkinButton *m_change = nullptr;   // cmdChange
    SkinButton *m_close = nullptr;    // skinButton1
};
