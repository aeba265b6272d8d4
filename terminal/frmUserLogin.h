#pragma once
// The card login: card number and password; a match starts the card session
// and opens the main menu. The fourth click on "确定" is refused and leads back
// to the start screen. Every login starts from a new window.

#include "ledger/CardLogin.h"

#include <QWidget>

class LayoutTable;
class QLineEdit;
class SkinButton;
class UsrText;

class frmUserLogin final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmUserLogin)

public:
    explicit frmUserLogin(QWidget *parent = nullptr);   // shows the warning first
    ~frmUserLogin() override;

    static const LayoutTable &Layout();

    int attempts() const { return m_attempts.clicks(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void onOk();
    void onCancel();
    void onCardEnter();
    void backToStart();

    QWidget *m_Picture1 = nullptr;
    UsrText *m_UsrCarID = nullptr;
    QLineEdit *m_txtPassWord = nullptr;
    SkinButton *m_cmdOk = nullptr;
    SkinButton *m_cmdCancle = nullptr;
    CardLoginAttempts m_attempts;
    bool m_leaving = false;   // the next window has been shown
};
