#pragma once
// The ATM main menu: a column of keys beside the host area picMain, where the
// operation panels open (one of each kind; an open one is only shown again).
// "退卡" closes every panel and the menu and returns to the start screen.
//
// The keys and their panels are one table (Panels(), in frmMain.cpp): a new
// panel is its own class and one row there.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <span>

class LayoutTable;
class SkinButton;
class TransactionPanel;

class frmMain final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmMain)

public:
    // A key of the menu column and the panel it opens. The keys stand in the
    // column in the order of the table, one below the other, and "退卡"
    // closes the open panels in that order.
    struct MenuPanel {
        const char *button;   // the key's objectName
        int buttonIndex;      // its Index among the keys of that name, -1 alone
        const char *caption;  // the key's text
        TransactionPanel *(*make)(QWidget *host);
    };
    // The rows, a panel's `kind` being its place in them.
    static std::span<const MenuPanel> Panels();

    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    static const LayoutTable &Layout();

    // Opens panel `kind` (a row of Panels()), or shows it again and raises it
    // when it is open.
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
    QList<QPointer<TransactionPanel>> m_panels;   // by kind
    int m_lastPanel = -1;
};
