#pragma once
// The start screen: where the program begins and every visit ends. "插入磁卡"
// leads to the card login, "管理登录" to the operator login; Esc ends the
// program at once, "X" after releasing the database.

#include <QWidget>

class LayoutTable;
class QLabel;
class QLineEdit;
class SkinButton;

class frmLogo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmLogo)

public:
    enum Choice { NoChoice = 0, InsertCard = 1, OperatorLogin = 2 };

    explicit frmLogo(QWidget *parent = nullptr);
    ~frmLogo() override;

    static const LayoutTable &Layout();

    int choice() const { return m_choice; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(Choice choice);
    void focusCatcher();

    QLineEdit *m_Text1 = nullptr;
    QWidget *m_Picture2 = nullptr;
    QLabel *m_Label4 = nullptr;
    int m_choice = NoChoice;
};

// Shows a new start screen (registered as the program's start screen).
void ShowNewStartScreen();
