// The back office's main window: which menu item opens its window for which
// operator level and which gets the refusal, the menus themselves, one window
// of each kind, Ctrl+H, exit and the close box.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/OperatorAccountsWindow.h"
#include "backoffice/mdiFrm.h"
#include "backoffice/rules/OperatorRules.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/Messages.h"
#include "ui/UsrText.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

using namespace TestSupport;

namespace {

// Shared by the menu items and three of the four gates; deleting a member has a text of its own.
const QString kRefusal = QStringLiteral("权限不足,无法完成此动作!");

// Gives null when no action has that object name. The gates test checks for this and names the
// item; the other tests trigger the result directly.
QAction *menuAction(mdiFrm *frame, const QString &name)
{
    return frame->findChild<QAction *>(name);
}

// The about box is a top-level window and not a child of the work area, so FindChildWindow is not
// used for it. A hidden box counts as closed, and null means that none is open.
QWidget *openAbout()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("frmAbout") && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

// Opens the main window at a chosen operator level, triggers menu actions by object name, and
// looks at the child windows, messages and program ends that follow. The tests set the level
// straight in the session globals instead of logging in. The recorders stand in place of message
// boxes and of the real program end, so a test can go on after either and compare what was
// recorded. The gate rules are also tested alone, without a window.
class tst_gates final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void gates_data();
    void gates();
    void gateRules_data();
    void gateRules();

    void menus();
    void windowLooks();
    void ctrlHOpensMemberSearch();
    void openWindowOnlyComesToFront();
    void closedWindowLoadsAfresh();
    void exitClosesSessionAndEnds();
    void closeBoxEndsProgram();

private:
    mdiFrm *openFrame(const QString &level);

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    // Collects the exit codes, so the tests can check both that the program ends and that it does
    // so once.
    std::unique_ptr<EndRecorder> m_end;
    // Becomes null by itself if the window is deleted during a test, which keeps the delete in
    // cleanup from running on a dead pointer.
    QPointer<mdiFrm> m_frame;
};

// The database must exist before the operator and the member can be added. The stored level of
// admin does not decide the tests, because openFrame sets the session's level itself.
void tst_gates::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_messages = std::make_unique<MessageRecorder>();
    m_end = std::make_unique<EndRecorder>();
    AddOperator(QStringLiteral("admin"), QStringLiteral("pw"), 1);
    AddMember(QStringLiteral("622200000000001"), QStringLiteral("123456"));
}

// Windows go first, while the recorders and the database they may still use exist. The about box
// is looked up separately because it is a top-level window. The session globals are reset last, so
// the next test does not start logged in.
void tst_gates::cleanup()
{
    if (QWidget *about = openAbout())
        delete about;
    delete m_frame.data();
    m_end.reset();
    m_messages.reset();
    m_folder.reset();
    ResetOperatorSession();
}

// The login globals are set before the main window is shown, so the window and its menu actions
// work with this operator and level from the start. The level is text, as the session keeps it.
mdiFrm *tst_gates::openFrame(const QString &level)
{
    OperatorLoggedIn = true;
    OperatorName = QStringLiteral("admin");
    OperatorLevel = level;
    m_frame = ShowBackOffice();
    return m_frame;
}

// Crosses six menu items with four levels into 24 rows. Level 7 tells the two kinds of rule apart:
// mnu_UserSetting requires level 1 and refuses 7, while mnu_AddFolder and mnu_FindData refuse just
// level 3 and so open for 7. The other three open at all four levels.
void tst_gates::gates_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("opens");

    struct Item {
        const char *action;
        const char *window;
        bool opensAt[4];   // levels 1, 2, 3 and a stored 7
    };
    const Item items[] = {
        {"mnu_UserSetting", "frmUser", {true, false, false, false}},
        {"mnu_AddFolder", "frmMember", {true, true, false, true}},
        {"mnu_AddSound", "frmFind", {true, true, true, true}},
        {"mnubrowse", "frmIntoAccount", {true, true, true, true}},
        {"mnu_FindData", "frmUserChangeWsp", {true, true, false, true}},
        {"mnu_About", "frmAbout", {true, true, true, true}},
    };
    const char *levels[] = {"1", "2", "3", "7"};
    for (const Item &item : items) {
        for (int i = 0; i < 4; ++i) {
            // addRow formats the name as printf does, giving for example "level 7
            // mnu_UserSetting", so a failure names its case.
            QTest::addRow("level %s %s", levels[i], item.action)
                << QString::fromLatin1(levels[i]) << QString::fromLatin1(item.action)
                << QString::fromLatin1(item.window) << item.opensAt[i];
        }
    }
}

// Triggers one menu item and checks either outcome in full: the window in its proper place without
// a refusal, or the refusal with no window left behind.
void tst_gates::gates()
{
    QFETCH(QString, level);
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(bool, opens);

    mdiFrm *frame = openFrame(level);
    QAction *action = menuAction(frame, item);
    QVERIFY2(action, qPrintable(item));
    action->trigger();

    QWidget *shown = window == QLatin1String("frmAbout") ? openAbout() : FindChildWindow(window);
    if (opens) {
        QVERIFY2(shown, qPrintable(window));
        // Looks for the refusal alone, so another message from an opening window would not fail
        // the row.
        QVERIFY2(!m_messages->texts().contains(kRefusal), qPrintable(m_messages->texts().join(u'|')));
        if (window != QLatin1String("frmAbout")) {
            // A child of the main window's work area, and the active one.
            auto *sub = qobject_cast<QMdiSubWindow *>(shown->parentWidget());
            QVERIFY(sub);
            QCOMPARE(sub->mdiArea(), frame->workArea());
            QCOMPARE(frame->workArea()->activeSubWindow(), sub);
        } else {
            // This line is reached while the box is still open, so the menu action must show it
            // modal without waiting for it to close; a blocking call would hold the test inside
            // trigger.
            QVERIFY(shown->isModal());
        }
    } else {
        QVERIFY(!shown);
        // Exactly one message, in the information style, and no empty sub-window in the work area.
        QCOMPARE(m_messages->texts(), QStringList{kRefusal});
        QCOMPARE(m_messages->messages().first().style, kMsgInfo);
        QCOMPARE(frame->workArea()->subWindowList().size(), 0);
    }
}

// The three tables run in parallel: row g of the expectations belongs to gates[g] and names[g],
// and the column is the level. The enum values are carried as int and cast back in the test.
void tst_gates::gateRules_data()
{
    QTest::addColumn<int>("gate");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("allowed");
    const int gates[] = {int(BackOfficeGate::UserAccounts), int(BackOfficeGate::CardPasswordChange),
                         int(BackOfficeGate::MemberRecords), int(BackOfficeGate::MemberDelete)};
    const char *names[] = {"accounts", "card password", "member records", "member delete"};
    // Equal to 1 / different from 3, for the levels 0 (no number) to 4.
    const bool expected[4][5] = {
        {false, true, false, false, false},
        {true, true, true, false, true},
        {true, true, true, false, true},
        {false, true, false, false, false},
    };
    // Four gates by five levels give 20 rows. For example, "card password level 0" is allowed
    // because 0 differs from 3, while "accounts level 0" is refused because 0 is not 1.
    for (int g = 0; g < 4; ++g) {
        for (int level = 0; level <= 4; ++level)
            QTest::addRow("%s level %d", names[g], level) << gates[g] << level << expected[g][level];
    }
}

void tst_gates::gateRules()
{
    QFETCH(int, gate);
    QFETCH(int, level);
    QFETCH(bool, allowed);
    QCOMPARE(GateAllows(BackOfficeGate(gate), level), allowed);
    // The refusal text depends on the gate and not on the level, so it is checked on allowed rows
    // too.
    QCOMPARE(GateRefusal(BackOfficeGate(gate)),
             BackOfficeGate(gate) == BackOfficeGate::MemberDelete ? QStringLiteral("你没有权限删除") : kRefusal);
}

// Compares captions, object names and order, since the other tests and the handlers' lookup by
// name depend on the names staying as they are.
void tst_gates::menus()
{
    mdiFrm *frame = openFrame(QStringLiteral("1"));
    QMenuBar *bar = frame->menuBar();
    const QList<QAction *> top = bar->actions();
    QStringList captions;
    QStringList names;
    for (QAction *action : top) {
        captions.append(action->text());
        // An entry with a drop-down is known by the object name of its menu, one without by the
        // name of the action itself.
        names.append(action->menu() ? action->menu()->objectName() : action->objectName());
    }
    QCOMPARE(captions, (QStringList{QStringLiteral("系统设置(&F)"), QStringLiteral("会员信息(&A)"),
                                    QStringLiteral("存储钱(&B)"), QStringLiteral("修改密码(&K)"),
                                    QStringLiteral("关于")}));
    QCOMPARE(names, (QStringList{QStringLiteral("mnu_SysTem"), QStringLiteral("mnuAdd"), QStringLiteral("mnubrowse"),
                                 QStringLiteral("mnu_FindData"), QStringLiteral("mnu_About")}));
    // The last three have no drop-down.
    for (int i = 2; i < 5; ++i)
        QVERIFY(!top.at(i)->menu());

    // Joins name and caption as "mnu_Exit=退出系统(&X)", so one list comparison covers both along with
    // the order.
    auto items = [](QMenu *menu) {
        QStringList list;
        for (QAction *action : menu->actions())
            list.append(action->objectName() + u'=' + action->text());
        return list;
    };
    QMenu *system = frame->findChild<QMenu *>(QStringLiteral("mnu_SysTem"));
    QVERIFY(system);
    QCOMPARE(items(system), (QStringList{QStringLiteral("mnu_UserSetting=用户管理(&U)"),
                                         QStringLiteral("mnuCopyData=系统数据备份"),
                                         QStringLiteral("mnu_LoginAgain=重新登陆(&R)"),
                                         QStringLiteral("mnu_Exit=退出系统(&X)")}));
    QMenu *members = frame->findChild<QMenu *>(QStringLiteral("mnuAdd"));
    QVERIFY(members);
    QCOMPARE(items(members), (QStringList{QStringLiteral("mnu_AddFolder=会员信息录入(&M)..."),
                                          QStringLiteral("mnu_AddSound=会员信息查找(&E)")}));
    QCOMPARE(menuAction(frame, QStringLiteral("mnu_AddSound"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
}

void tst_gates::windowLooks()
{
    mdiFrm *frame = openFrame(QStringLiteral("1"));
    QVERIFY(frame->isMaximized());
    // Just the start is compared here, because the title changes once a child window has been
    // opened.
    QVERIFY(frame->windowTitle().startsWith(QStringLiteral("银行ATM系统演示程序")));
    // The work area's colour around the picture in its middle.
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    const QImage image = frame->workArea()->viewport()->grab().toImage();
    // Two opposite corners, a few pixels inside the edge, must show the plain background.
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(239, 239, 239));
    QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() - 3)), QColor(239, 239, 239));
    bool picture = false;
    const QPoint middle = image.rect().center();
    // Samples a square of 200 pixels around the middle in steps of 5, at most 41 by 41 points, and
    // stops at the first one that differs from the background. One fixed point would not do, as
    // the picture may have that colour there.
    for (int dx = -100; dx <= 100 && !picture; dx += 5) {
        for (int dy = -100; dy <= 100 && !picture; dy += 5)
            picture = QColor(image.pixel(middle + QPoint(dx, dy))) != QColor(239, 239, 239);
    }
    QVERIFY(picture);

    // The first child window gives every caption the suffix.
    menuAction(frame, QStringLiteral("mnu_UserSetting"))->trigger();
    // The title and, below, the geometry are waited for, as they may settle only after events have
    // been processed.
    QTRY_COMPARE(frame->windowTitle(), QStringLiteral("银行ATM系统演示程序-") + GetAppTitle());

    // The operator window fills the work area, with a fixed border and no
    // minimize or maximize box.
    auto *sub = qobject_cast<QMdiSubWindow *>(FindChildWindow(QStringLiteral("frmUser"))->parentWidget());
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
    QVERIFY(sub->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!sub->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!sub->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(sub->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(sub->windowTitle(), QStringLiteral("系统用户设置-") + GetAppTitle());
}

// Uses level 3, the most restricted in the gates table, for which the member search still opens.
void tst_gates::ctrlHOpensMemberSearch()
{
    mdiFrm *frame = openFrame(QStringLiteral("3"));
    frame->activateWindow();
    // Qt delivers a shortcut only to the active window, so the key press has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(frame, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(FindChildWindow(QStringLiteral("frmFind")));
    QCOMPARE(m_messages->count(), 0);
}

void tst_gates::openWindowOnlyComesToFront()
{
    mdiFrm *frame = openFrame(QStringLiteral("1"));
    QAction *accounts = menuAction(frame, QStringLiteral("mnu_UserSetting"));
    accounts->trigger();
    auto *first = qobject_cast<OperatorAccountsWindow *>(FindChildWindow(QStringLiteral("frmUser")));
    QVERIFY(first);
    first->findChild<UsrText *>(QStringLiteral("UsrUserName"))->setText(QStringLiteral("typed"));

    menuAction(frame, QStringLiteral("mnu_AddSound"))->trigger();
    QWidget *search = FindChildWindow(QStringLiteral("frmFind"));
    QVERIFY(search);
    QCOMPARE(frame->workArea()->activeSubWindow()->widget(), search);

    accounts->trigger();
    QCOMPARE(frame->workArea()->subWindowList().size(), 2);
    QCOMPARE(FindChildWindow(QStringLiteral("frmUser")), first);
    QCOMPARE(frame->workArea()->activeSubWindow()->widget(), first);
    QCOMPARE(first->findChild<UsrText *>(QStringLiteral("UsrUserName"))->Text(), QStringLiteral("typed"));
}

void tst_gates::closedWindowLoadsAfresh()
{
    mdiFrm *frame = openFrame(QStringLiteral("1"));
    QAction *accounts = menuAction(frame, QStringLiteral("mnu_UserSetting"));
    accounts->trigger();
    QPointer<QWidget> first = FindChildWindow(QStringLiteral("frmUser"));
    QVERIFY(first);
    first->findChild<UsrText *>(QStringLiteral("UsrUserName"))->setText(QStringLiteral("typed"));
    qobject_cast<OperatorAccountsWindow *>(first.data())->Cancel();
    QTRY_VERIFY(!first);
    QVERIFY(!FindChildWindow(QStringLiteral("frmUser")));

    accounts->trigger();
    QWidget *second = FindChildWindow(QStringLiteral("frmUser"));
    QVERIFY(second);
    QVERIFY(second->findChild<UsrText *>(QStringLiteral("UsrUserName"))->Text().isEmpty());
}

void tst_gates::exitClosesSessionAndEnds()
{
    mdiFrm *frame = openFrame(QStringLiteral("3"));
    // Opens the database session first, so that there is one for the exit to close.
    CurrentDb();
    QVERIFY(CurrentDbExists());
    menuAction(frame, QStringLiteral("mnu_Exit"))->trigger();
    QVERIFY(!CurrentDbExists());
    // A single end with code 0, and below no message, so leaving asks for no confirmation even at
    // level 3.
    QCOMPARE(m_end->codes(), QList<int>{0});
    QCOMPARE(m_messages->count(), 0);
}

void tst_gates::closeBoxEndsProgram()
{
    mdiFrm *frame = openFrame(QStringLiteral("1"));
    menuAction(frame, QStringLiteral("mnu_UserSetting"))->trigger();
    menuAction(frame, QStringLiteral("mnu_AddSound"))->trigger();
    QPointer<QWidget> accounts = FindChildWindow(QStringLiteral("frmUser"));
    QVERIFY(accounts);
    // close returns false if the close event is refused, so this also shows that open child
    // windows do not hold the program back.
    QVERIFY(frame->close());
    // The child windows close with it, then the program ends.
    QTRY_VERIFY(!accounts);
    // The main window is still read after its close, so closing must not delete it. A single exit
    // code is expected although two child windows were closed as well.
    QCOMPARE(frame->workArea()->subWindowList().size(), 0);
    QCOMPARE(m_end->codes(), QList<int>{0});
}

// Supplies a main function with a QApplication, which the widgets need. The moc include follows
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_gates)
#include "tst_gates.moc"
