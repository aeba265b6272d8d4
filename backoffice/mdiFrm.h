#pragma once
// The back office's main window: a frame whose work area hosts every
// back-office window, with the menus that open them and three commands of its
// own (database backup, re-login, exit).

#include <QMainWindow>

class QAction;
class QMdiArea;
class QMenu;

class mdiFrm final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(mdiFrm)

public:
    explicit mdiFrm(QWidget *parent = nullptr);
    ~mdiFrm() override;

    QMdiArea *workArea() const;

    // The menu commands (also reachable through the menu actions).
    void UserSetting();     // 用户管理: level 1 only
    void CopyData();        // 系统数据备份
    void LoginAgain();      // 重新登陆
    void ExitProgram();     // 退出系统
    void AddFolder();       // 会员信息录入
    void AddSound();        // 会员信息查找
    void Browse();          // 存储钱
    void FindData();        // 修改密码: every level but 3
    void About();           // 关于

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *addItem(QMenu *menu, const char *objectName, const QString &caption, void (mdiFrm::*command)());
    QAction *addBarItem(const char *objectName, const QString &caption, void (mdiFrm::*command)());

    QMdiArea *m_area = nullptr;
    bool m_ending = false;
};

// Shows the back office's main window maximized (creating it when there is
// none) and returns it.
mdiFrm *ShowBackOffice();
