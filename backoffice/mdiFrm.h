#pragma once
// The back office's main window: a frame whose work area hosts every
// back-office window, with the menus that open them and three commands of its
// own (database backup, re-login, exit).

#include <QMainWindow>
#include <QMargins>
#include <QRect>

#include <functional>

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

    // When the window is meant to be maximized but does not cover the screen's
    // available area, gives it that area (still marked maximized). Returns
    // whether it moved the window.
    bool FillScreenIfNotMaximized();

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
    // A menu item (in `menu`, or on the bar itself) whose command runs guarded
    // (RunGuarded). A window that only a menu opens needs no command of its
    // own here: its item's command can be ShowUniqueChild with its maker.
    QAction *addItem(QMenu *menu, const char *objectName, const QString &caption, std::function<void()> command);
    QAction *addBarItem(const char *objectName, const QString &caption, std::function<void()> command);
    QAction *addItem(QMenu *menu, const char *objectName, const QString &caption, void (mdiFrm::*command)());
    QAction *addBarItem(const char *objectName, const QString &caption, void (mdiFrm::*command)());

    QMdiArea *m_area = nullptr;
    bool m_ending = false;
};

// Shows the back office's main window maximized (creating it when there is
// none) and returns it. Where the platform leaves a maximized window at its
// ordinary size (an X display without a window manager), the window takes the
// screen's available area itself once it is first shown.
mdiFrm *ShowBackOffice();

// The outer rectangle a window asked to be maximized should be given: a null
// rectangle when its frame (`frameGeometry`, decorations included) already
// covers the screen's `available` area, else `available` less the decorations
// (`frameMargins`), which leaves the frame on that area.
QRect MaximizedFallbackGeometry(const QRect &frameGeometry, const QMargins &frameMargins, const QRect &available);
