#pragma once
// The ATM main menu: a column of keys beside the host area picMain, where the
// five operation panels open (one of each kind; an open one is only shown
// again). "退卡" closes every panel and the menu and returns to the start screen.

#include <QPointer>
#include <QWidget>

class LayoutTable;
class SkinButton;
class TransactionPanel;

class frmMain final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMain)

public:
    static constexpr int kPanelKinds = 5;   // WithdrawalPanel .. StatementsPanel

    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    static const LayoutTable &Layout();

    // Opens panel `kind` (0 = WithdrawalPanel … 4 = StatementsPanel), or shows it again
    // and raises it when it is open.
    TransactionPanel *ShowPanel(int kind);
    TransactionPanel *panel(int kind) const;
    int lastPanel() const { return m_lastPanel; }
    QWidget *hostArea() const { return m_picMain; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onAction(int index);
    void onExitCard();

    QWidget *m_picMain = nullptr;
    QWidget *m_Picture1 = nullptr;
    QPointer<TransactionPanel> m_panels[kPanelKinds];
    int m_lastPanel = -1;
};
