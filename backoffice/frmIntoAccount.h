#pragma once
// The counter deposit: the operator picks or types a card number, types the
// amount and books it onto the card after a confirmation.

#include <QWidget>

class CardPicker;
class QLabel;
class SkinButton;
class UsrText;

class frmIntoAccount final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmIntoAccount)

public:
    explicit frmIntoAccount(QWidget *parent = nullptr);
    ~frmIntoAccount() override;

    CardPicker *picker() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onBook();

    bool m_fitted = false;
    CardPicker *m_picker = nullptr;   // Text1, DG
    UsrText *m_amount = nullptr;      // text2
    SkinButton *m_book = nullptr;     // 交易
    QLabel *m_balance = nullptr;      // lblCur
};
