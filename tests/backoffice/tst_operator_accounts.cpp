// The operator accounts window: the order of the add checks, what a new
// operator row holds, the checks on leaving the name and level boxes, the
// closing flag, the deletion rule (also with two sessions at once) and the
// password cell of the grid.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/OperatorAccountsWindow.h"
#include "backoffice/rules/OperatorRules.h"
#include "data/DbError.h"
#include "data/keys/Password.h"
#include "data/records/Recordset.h"
#include "data/records/RecordsetModel.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/TightLabel.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSemaphore>
#include <QSqlQuery>
#include <QStyle>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace TestSupport;

namespace {

// The same text is expected for an empty name and for an empty password, so the focus column of
// the add table is what tells the two refusals apart.
const QString kRequired = QStringLiteral("必填项,不允许为空!");

// One row of tblUser as the database holds it. A default-made one, with an empty name, stands for
// "no such operator", and the deletion tests rely on that.
struct UserRow {
    QString name;
    QVariant userId;
    QVariant level;
    QString password;   // stored value
};

// Reads through CurrentDb and not through the window's recordset, so a check on the result proves
// what reached the table and not merely what the grid shows. A name that is not found gives an
// empty UserRow instead of an error.
UserRow storedUser(const QString &name)
{
    // The column order is tied to the numbered reads below and to the member order of UserRow;
    // change one and the other two must follow.
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "UserName", "UserID", "UserLevel", "Password" FROM "tblUser" WHERE "UserName" = ?)"),
        {name});
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1), q.value(2), q.value(3).toString()};
}

// A count query yields one row even when nothing matches, so 0 means "none at this level". The -1
// appears only when the query gave no row, and it can equal no expected count.
int countLevel(int level)
{
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT count(*) FROM "tblUser" WHERE "UserLevel" = ?)"), {level});
    return q.next() ? q.value(0).toInt() : -1;
}

// The window, opened the way the menu opens it (on its own here: no main window).
struct AccountsWindow {
    QPointer<OperatorAccountsWindow> window;

    AccountsWindow()
    {
        OpenUserWindow();
        window = qobject_cast<OperatorAccountsWindow *>(FindChildWindow(QStringLiteral("frmUser")));
    }
    ~AccountsWindow()
    {
        if (window)
            delete window.data();
    }
    UsrText *name() const { return window->findChild<UsrText *>(QStringLiteral("UsrUserName")); }
    QLineEdit *password(int index) const
    {
        const QList<QLineEdit *> boxes = window->findChildren<QLineEdit *>(QStringLiteral("txtPws1"));
        for (QLineEdit *box : boxes) {
            if (box->property("Index").toInt() == index)
                return box;
        }
        return nullptr;
    }
    QComboBox *level() const { return window->findChild<QComboBox *>(QStringLiteral("ComUserLevel")); }
    SkinButton *button(const char *name) const { return window->findChild<SkinButton *>(QLatin1String(name)); }
    DataGrid *grid() const { return window->findChild<DataGrid *>(QStringLiteral("dgUser")); }
    RecordsetModel *model() const { return grid()->recordsetModel(); }

    // Keyboard focus is given only to widgets of the active window, so tests that check hasFocus()
    // or react to leaving a box call this first. It returns false if the window does not become
    // active in time.
    bool activate() const
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    // The focus on a control whose leaving checks nothing.
    void parkFocus() const { button("skbDel")->setFocus(Qt::OtherFocusReason); }
    // The level goes in with setEditText and not by choosing an item, because the list offers only
    // two of the three legal texts: 管理员 can only be typed. Invalid texts get in the same way.
    void fill(const QString &userName, const QString &first, const QString &second, const QString &levelText) const
    {
        name()->setText(userName);
        password(0)->setText(first);
        password(1)->setText(second);
        level()->setEditText(levelText);
    }
    // Taken from column 0 of the model in row order, which is what the operator sees; compare with
    // storedUser to tell a stale grid from a wrong table.
    QStringList gridNames() const
    {
        QStringList names;
        for (int row = 0; row < model()->rowCount(); ++row)
            names.append(model()->index(row, 0).data().toString());
        return names;
    }
};

} // namespace

class tst_operator_accounts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowLooks();
    void levelNumbers_data();
    void levelNumbers();

    void addChecksInOrder_data();
    void addChecksInOrder();
    void administratorGetsLevelAndIdTwo();
    void addedRowShownAndBoxesEmptied();

    void leavingNameBoxWithExistingName();
    void leavingLevelBoxWithInvalidLevel();
    void cancelChecksNothingAndStartsAfresh();
    void enterMovesOn();
    void passwordBoxSelectsAllOnFocus();

    void deleteOnlySuperAdministratorRefusedBeforeQuestion();
    void deleteAsksAndDeletes_data();
    void deleteAsksAndDeletes();
    void deleteWithoutCurrentRowChangesNothing();
    void deleteOwnAccount();
    void lastSuperAdministratorAcrossTwoSessions();
    void lastSuperAdministratorUnderRealRace();

    void gridShowsNoPassword();
    void gridPasswordEditIsHashed();
    void gridPasswordTypedOverCell();
    void tabInAGridEditorLeavesTheGrid_data();
    void tabInAGridEditorLeavesTheGrid();
    void gridNameAndLevelEditsRefused_data();
    void gridNameAndLevelEditsRefused();

private:
    // Both are held by pointer so that init can build them, and cleanup drop them, around each
    // test and each data row.
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

// Runs before each data row as well, so every case starts with the same three operators, one per
// level. Tests use their positions directly: 0 is admin, 1 is clerk, 2 is teller. The database has
// to exist before AddOperator, and admin is the only level 1 until a test adds another.
void tst_operator_accounts::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_messages = std::make_unique<MessageRecorder>();
    AddOperator(QStringLiteral("admin"), QStringLiteral("pw1"), 1);
    AddOperator(QStringLiteral("clerk"), QStringLiteral("pw2"), 2);
    AddOperator(QStringLiteral("teller"), QStringLiteral("pw3"), 3);
    OperatorLoggedIn = true;
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");
}

// Takes things down in the reverse order of init. It also runs after a failed check, so the
// session globals of one case do not reach the next.
void tst_operator_accounts::cleanup()
{
    m_messages.reset();
    m_folder.reset();
    ResetOperatorSession();
}

void tst_operator_accounts::windowLooks()
{
    AccountsWindow w;
    // Every later line goes through this pointer, so the test has to stop here if the window was
    // not found.
    QVERIFY(w.window);
    QVERIFY(w.window->windowTitle().startsWith(QStringLiteral("系统用户设置")));
    QVERIFY(!w.window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!w.window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.name()->Text(), QString());
    QCOMPARE(w.name()->property("Tag").toString(), QStringLiteral("1"));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(w.password(i));
        QCOMPARE(w.password(i)->property("Tag").toString(), QStringLiteral("1"));
        QCOMPARE(w.password(i)->echoMode(), QLineEdit::Password);
        // The mask character is a matter of the widget's style, not of the line edit, so the style
        // is asked with the box itself as the widget concerned.
        QCOMPARE(w.password(i)->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, w.password(i)),
                 int('*'));
    }
    QCOMPARE(w.level()->currentText(), QStringLiteral("普通用户"));
    QVERIFY(w.level()->isEditable());
    // Two entries only, although LevelNumberFromText knows three texts; the box is editable so
    // that the third can be typed.
    QCOMPARE(w.level()->count(), 2);
    QCOMPARE(w.level()->itemText(0), QStringLiteral("普通用户"));
    QCOMPARE(w.level()->itemText(1), QStringLiteral("超级管理员"));
    QCOMPARE(w.window->findChild<QLabel *>(QStringLiteral("lblLabel1"))->text(),
             QStringLiteral("简单说明:\r\n  为保证数据的安全性,该系统采用三种用户级别来判定级别.\r\n\r\n  超级管理员 : "
                            "添加删除用户,修改删除库中数据,查看数据!\r\n  管理员     : 修改删除数据,查看数据!\r\n  普通用户   : "
                            "查看数据!\r\n\r\n(由于系统功能不是很多所以没加入更多的权限设定)\r\n"));
    auto *explanation = w.window->findChild<TightLabel *>(QStringLiteral("lblLabel1"));
    QVERIFY(explanation);
    // Six lines of text and two blank ones make 8; the line break at the very end adds no ninth.
    // The next check then makes sure that 8 times the line pitch fits the label's height, so
    // nothing is cut off.
    QCOMPARE(explanation->lineCount(), 8);
    QVERIFY(explanation->lineCount() * explanation->linePitch() <= explanation->height());
    QCOMPARE(w.button("skbAddUser")->Caption(), QStringLiteral("添加"));
    QCOMPARE(w.button("skbDel")->Caption(), QStringLiteral("删除"));
    QCOMPARE(w.button("skbCancel")->Caption(), QStringLiteral("取消"));
    QCOMPARE(w.model()->columnCount(), 3);
    QCOMPARE(w.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("用户名"));
    QCOMPARE(w.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("密码"));
    QCOMPARE(w.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("用户级别"));
    QCOMPARE(w.gridNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("clerk"), QStringLiteral("teller")}));
    // Row 1 is clerk. The level column shows the stored number, not the text that the level box
    // uses.
    QCOMPARE(w.model()->index(1, 2).data().toString(), QStringLiteral("2"));
}

// The match is exact. A blank before or after, even a full-width one, makes a legal text illegal,
// and so do a part of a text and the number itself. 0 means "no legal level", which is why the
// real levels start at 1.
void tst_operator_accounts::levelNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::newRow("super administrator") << QStringLiteral("超级管理员") << 1;
    QTest::newRow("administrator") << QStringLiteral("管理员") << 2;
    QTest::newRow("ordinary user") << QStringLiteral("普通用户") << 3;
    QTest::newRow("blank before") << QStringLiteral(" 管理员") << 0;
    QTest::newRow("blank after") << QStringLiteral("超级管理员 ") << 0;
    QTest::newRow("full-width blank") << QStringLiteral("管理员　") << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("number") << QStringLiteral("1") << 0;
    QTest::newRow("part") << QStringLiteral("超级") << 0;
}

void tst_operator_accounts::levelNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, level);
    QCOMPARE(LevelNumberFromText(text), level);
}

// Many rows break several rules at once, and the single message expected shows which check comes
// first. Differing passwords win over everything else; then come the required boxes, which win
// over the invalid level "x"; then the level. The rows for an existing name have all else right.
void tst_operator_accounts::addChecksInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("levelText");
    QTest::addColumn<QString>("message");   // "" = added
    // Written as the object name, with ":0" added for the first password box because the two boxes
    // share a name. It stays empty when the row is added.
    QTest::addColumn<QString>("focus");     // control with the focus afterwards

    const QString differ = QStringLiteral("输入的密码二次不一致,请确认!");
    const QString level = QStringLiteral("请选择合法的职位!");
    const QString exists = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
    QTest::newRow("passwords differ, all else empty") << "" << "a" << "b" << "" << differ << "txtPws1:0";
    QTest::newRow("passwords differ in case") << "new" << "Secret" << "secret" << "管理员" << differ << "txtPws1:0";
    QTest::newRow("passwords differ, name exists") << "admin" << "a" << "" << "管理员" << differ << "txtPws1:0";
    QTest::newRow("equal, name empty") << "" << "a" << "a" << "x" << kRequired << "UsrUserName";
    QTest::newRow("equal but empty") << "new" << "" << "" << "x" << kRequired << "txtPws1:0";
    // The name is a single blank and is not trimmed, so the required check lets it through and the
    // level text 管理, a mere part of a legal one, is what gets refused.
    QTest::newRow("blank name counts as filled, level invalid") << " " << "a" << "a" << "管理" << level
                                                               << "ComUserLevel";
    QTest::newRow("level with blank after") << "new" << "a" << "a" << "管理员 " << level << "ComUserLevel";
    QTest::newRow("level empty") << "new" << "a" << "a" << "" << level << "ComUserLevel";
    QTest::newRow("name exists") << "clerk" << "a" << "a" << "超级管理员" << exists << "UsrUserName";
    // The name comparison ignores case: "CLERK" collides with the stored "clerk". Passwords are
    // the opposite, as the "Secret" and "secret" row shows.
    QTest::newRow("name exists in other case") << "CLERK" << "a" << "a" << "普通用户" << exists << "UsrUserName";
    QTest::newRow("everything right") << "new" << "a" << "a" << "普通用户" << "" << "";
}

void tst_operator_accounts::addChecksInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, levelText);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    AccountsWindow w;
    QVERIFY(w.activate());
    w.parkFocus();   // before typing: leaving the name box would check it
    w.fill(name, first, second, levelText);
    const int before = CountRows(QStringLiteral("tblUser"));
    ClickCentre(w.button("skbAddUser"));

    // A successful add empties the name and password boxes, so the checks below on kept text apply
    // only to refusals and the case ends here.
    if (message.isEmpty()) {
        QCOMPARE(m_messages->count(), 0);
        QCOMPARE(CountRows(QStringLiteral("tblUser")), before + 1);
        return;
    }
    // The whole list is compared, so a second message, for instance from a box left while the
    // focus moves, would fail the case too.
    QCOMPARE(m_messages->texts(), QStringList{message});
    QCOMPARE(m_messages->messages().first().style, kMsgInfo);
    QCOMPARE(CountRows(QStringLiteral("tblUser")), before);
    // The boxes keep what was typed.
    QCOMPARE(w.name()->Text(), name);
    QCOMPARE(w.password(0)->text(), first);
    QCOMPARE(w.password(1)->text(), second);
    QCOMPARE(w.level()->currentText(), levelText);

    // Tells which widget should hold the focus. The name control is a composite, so its inner line
    // edit is meant and not the control itself.
    QWidget *expected = nullptr;
    if (focus == QLatin1String("txtPws1:0"))
        expected = w.password(0);
    else if (focus == QLatin1String("UsrUserName"))
        expected = w.name()->lineEdit();
    else
        expected = w.level();
    QWidget *actual = QApplication::focusWidget();
    // A composite control may hand its focus to a child or to a proxy, so the widget itself, one
    // of its descendants and its focus proxy all count as a hit.
    QVERIFY2(actual == expected || (actual && expected->isAncestorOf(actual)) || expected->focusProxy() == actual,
             qPrintable(actual ? actual->objectName() : QStringLiteral("<none>")));
}

// 管理员 is not in the drop-down list, so this covers the typed level. UserID receives the same
// number as UserLevel, here 2, although clerk already has level 2; the number therefore says
// nothing about which operator it is.
void tst_operator_accounts::administratorGetsLevelAndIdTwo()
{
    AccountsWindow w;
    w.fill(QStringLiteral("boss"), QStringLiteral("Pa55"), QStringLiteral("Pa55"), QStringLiteral("管理员"));
    w.parkFocus();
    ClickCentre(w.button("skbAddUser"));
    QCOMPARE(m_messages->count(), 0);
    const UserRow row = storedUser(QStringLiteral("boss"));
    QCOMPARE(row.name, QStringLiteral("boss"));
    QCOMPARE(row.level.toInt(), 2);
    QCOMPARE(row.userId.toInt(), 2);
    QCOMPARE(w.window->levelNumber(), 2);
    // Stored as a hash, and that hash logs in with the typed password only.
    QVERIFY(row.password != QStringLiteral("Pa55"));
    QVERIFY(VerifyPassword(row.password, QStringLiteral("Pa55")));
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("boss"), QStringLiteral("Pa55")), QStringLiteral("2"));
    // OperatorLoginLevel gives the level as text, or an empty string when the login fails. "pa55"
    // differs from "Pa55" only in case and must fail.
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("boss"), QStringLiteral("pa55")), QString());
}

// After an add the name and both passwords are emptied but the level stays, so several operators
// of one level can be entered in a row. The grid must show the new row without the window being
// opened again.
void tst_operator_accounts::addedRowShownAndBoxesEmptied()
{
    AccountsWindow w;
    w.fill(QStringLiteral("新人"), QStringLiteral("x1"), QStringLiteral("x1"), QStringLiteral("超级管理员"));
    w.parkFocus();
    ClickCentre(w.button("skbAddUser"));
    QCOMPARE(m_messages->count(), 0);
    QVERIFY(w.name()->Text().isEmpty());
    QVERIFY(w.password(0)->text().isEmpty());
    QVERIFY(w.password(1)->text().isEmpty());
    QCOMPARE(w.level()->currentText(), QStringLiteral("超级管理员"));
    QVERIFY(w.gridNames().contains(QStringLiteral("新人")));
    QCOMPARE(storedUser(QStringLiteral("新人")).level.toInt(), 1);

    // Adding the same name again from this window is refused by the name check.
    w.fill(QStringLiteral("新人"), QStringLiteral("x2"), QStringLiteral("x2"), QStringLiteral("普通用户"));
    w.parkFocus();
    ClickCentre(w.button("skbAddUser"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("库里已经有改用名,请输入新的用户名称!")});
    // The first password still fits, so the refused second add neither wrote a row nor changed the
    // stored hash to that of "x2".
    QVERIFY(VerifyPassword(storedUser(QStringLiteral("新人")).password, QStringLiteral("x1")));
}

void tst_operator_accounts::leavingNameBoxWithExistingName()
{
    AccountsWindow w;
    QVERIFY(w.activate());
    // Moved off the first row on purpose: the check on leaving the box is expected to put the grid
    // back on row 0, which would go unnoticed if it had been there all along.
    w.grid()->recordset()->setPosition(2);
    w.name()->SetFocus();
    QTRY_VERIFY(w.name()->lineEdit()->hasFocus());
    w.name()->setText(QStringLiteral("teller"));
    // The Tab key moves the focus out of the box, and leaving is what starts the name check. No
    // button is pressed.
    QTest::keyClick(w.name()->lineEdit(), Qt::Key_Tab);
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("库里已经有改用名,请输入新的用户名称!")});
    QTRY_VERIFY(w.name()->lineEdit()->hasFocus());
    QVERIFY(!w.window->nameIsNew());
    // The grid shows all operators with the first one current.
    QCOMPARE(w.model()->rowCount(), 3);
    // The recordset position and the view's current index are separate states. Both are checked
    // because deleting goes by the recordset while the operator sees the view.
    QCOMPARE(w.grid()->recordset()->position(), 0);
    QCOMPARE(w.grid()->currentIndex().row(), 0);

    // A new name passes without a word.
    m_messages->clear();
    w.name()->setText(QStringLiteral("newcomer"));
    QTest::keyClick(w.name()->lineEdit(), Qt::Key_Tab);
    QCOMPARE(m_messages->count(), 0);
    QVERIFY(w.window->nameIsNew());
    QTRY_VERIFY(w.password(0)->hasFocus());
}

// 经理 is no legal level, so leaving gives one message, brings the focus back and leaves levelNumber
// at 0. With 管理员 the focus may go and levelNumber becomes 2. The add button only receives the
// focus and is not clicked, so no add check can be the source of the message.
void tst_operator_accounts::leavingLevelBoxWithInvalidLevel()
{
    AccountsWindow w;
    QVERIFY(w.activate());
    w.level()->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(w.level()->hasFocus());
    w.level()->setEditText(QStringLiteral("经理"));
    w.button("skbAddUser")->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("请选择合法的职位!")});
    QTRY_VERIFY(w.level()->hasFocus());
    QCOMPARE(w.window->levelNumber(), 0);

    m_messages->clear();
    w.level()->setEditText(QStringLiteral("管理员"));
    w.button("skbAddUser")->setFocus(Qt::TabFocusReason);
    QCOMPARE(m_messages->count(), 0);
    QCOMPARE(w.window->levelNumber(), 2);
}

void tst_operator_accounts::cancelChecksNothingAndStartsAfresh()
{
    {
        AccountsWindow w;
        QVERIFY(w.activate());
        // Every box is made wrong at once: an existing name, differing passwords and an illegal
        // level. The focus then sits in the name box, so clicking Cancel leaves a box that would
        // normally complain.
        w.fill(QStringLiteral("admin"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("bad"));
        w.name()->SetFocus();
        QTRY_VERIFY(w.name()->lineEdit()->hasFocus());
        ClickCentre(w.button("skbCancel"));
        // The window may be destroyed only after the click returns, once events are processed, so
        // the test waits for the pointer to turn null.
        QTRY_VERIFY(!w.window);
    }
    QCOMPARE(m_messages->count(), 0);

    // The close box, with the focus in the level box holding an invalid text.
    {
        AccountsWindow w;
        QVERIFY(w.activate());
        // The second window starts with the defaults, so nothing typed into the cancelled one has
        // survived.
        QCOMPARE(w.name()->Text(), QString());
        QCOMPARE(w.level()->currentText(), QStringLiteral("普通用户"));
        w.level()->setEditText(QStringLiteral("bad"));
        w.level()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w.level()->hasFocus());
        QVERIFY(w.window->close());
        QTRY_VERIFY(!w.window);
    }
    QCOMPARE(m_messages->count(), 0);
}

// Both the main Return key and the keypad Enter must work, hence the two key codes. The path is
// first password, second password, level, add button; reaching the button must not press it. The
// level box is left with its default text, which is legal, so no message comes up.
void tst_operator_accounts::enterMovesOn()
{
    AccountsWindow w;
    QVERIFY(w.activate());
    w.password(0)->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(w.password(0)->hasFocus());
    QTest::keyClick(w.password(0), Qt::Key_Return);
    QTRY_VERIFY(w.password(1)->hasFocus());
    QTest::keyClick(w.password(1), Qt::Key_Enter);
    QTRY_VERIFY(w.level()->hasFocus());
    // Sent to whichever widget really has the focus, since an editable combo box and its inner
    // line edit share it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(w.button("skbAddUser")->hasFocus());
    // Enter in the level box is no command to add an item to its list.
    QCOMPARE(w.level()->count(), 2);
    QCOMPARE(m_messages->count(), 0);
}

void tst_operator_accounts::passwordBoxSelectsAllOnFocus()
{
    AccountsWindow w;
    QVERIFY(w.activate());
    w.password(1)->setText(QStringLiteral("abc"));
    w.password(0)->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(w.password(0)->hasFocus());
    w.password(1)->deselect();
    // A line edit selects all its text by itself when reached with Tab, but not with the mouse.
    // Using the mouse reason therefore shows that the selection comes from the window's own
    // handling.
    w.password(1)->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(w.password(1)->selectedText(), QStringLiteral("abc"));
}

// No answer is scripted. The refusal has to be the only message, which shows that the operator is
// not asked to confirm a deletion that cannot take place.
void tst_operator_accounts::deleteOnlySuperAdministratorRefusedBeforeQuestion()
{
    AccountsWindow w;
    w.grid()->recordset()->setPosition(0);   // admin, the only level 1
    ClickCentre(w.button("skbDel"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("不能删除唯一一个超级管理员!")});
    QCOMPARE(countLevel(1), 1);
    QCOMPARE(w.model()->rowCount(), 3);
}

void tst_operator_accounts::deleteAsksAndDeletes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("one of two super administrators, OK") << "admin" << kAnswerOk << true;
    QTest::newRow("one of two super administrators, Cancel") << "admin" << kAnswerCancel << false;
    QTest::newRow("administrator, OK") << "clerk" << kAnswerOk << true;
    QTest::newRow("ordinary user, Cancel") << "teller" << kAnswerCancel << false;
}

// The added "second" makes two super administrators, so admin may be deleted here, unlike in the
// test before. It also brings the table to 4 rows, hence 3 after OK and 4 after Cancel.
void tst_operator_accounts::deleteAsksAndDeletes()
{
    QFETCH(QString, name);
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    AddOperator(QStringLiteral("second"), QStringLiteral("pw"), 1);

    AccountsWindow w;
    RecordsetPtr rows = w.grid()->recordset();
    // The row is searched by name instead of using a fixed position, so the test does not depend
    // on where the grid sorts the operators.
    for (int row = 0; row < rows->RecordCount(); ++row) {
        if (rows->valueAt(row, rows->fieldIndex(QStringLiteral("UserName"))).toString() == name)
            rows->setPosition(row);
    }
    QCOMPARE(w.grid()->currentText(0), name);
    // Has to come before the click, because the question is asked and answered while the click is
    // still being handled.
    m_messages->script({answer});
    ClickCentre(w.button("skbDel"));
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(m_messages->messages().first().text, QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"));
    QCOMPARE(m_messages->messages().first().style, kMsgOkCancelQuestion);
    // An empty name from storedUser means the row is gone, so this must equal the expected
    // outcome. The table, the grid and the row count are checked separately.
    QCOMPARE(storedUser(name).name.isEmpty(), deleted);
    QCOMPARE(w.gridNames().contains(name), !deleted);
    QCOMPARE(CountRows(QStringLiteral("tblUser")), deleted ? 3 : 4);
}

// Two ways to have no current row: an empty table, and a position past the end. Both must give the
// notice and leave the count alone, at 0 and at 1.
void tst_operator_accounts::deleteWithoutCurrentRowChangesNothing()
{
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblUser")"));
    AccountsWindow w;
    QCOMPARE(w.model()->rowCount(), 0);
    ClickCentre(w.button("skbDel"));
    QCOMPARE(m_messages->texts(), QStringList{QString::fromUtf16(kNoOperatorSelected)});
    QCOMPARE(CountRows(QStringLiteral("tblUser")), 0);

    // Also past the last row of a table that has rows.
    AddOperator(QStringLiteral("one"), QStringLiteral("pw"), 2);
    AccountsWindow again;
    // The table holds one row, so a single step from it already lands past the end.
    again.grid()->recordset()->MoveNext();
    QVERIFY(!again.grid()->recordset()->hasCurrentRow());
    m_messages->clear();
    ClickCentre(again.button("skbDel"));
    QCOMPARE(m_messages->texts(), QStringList{QString::fromUtf16(kNoOperatorSelected)});
    QCOMPARE(CountRows(QStringLiteral("tblUser")), 1);
}

// An operator may delete the account in use. The row goes, but the session globals stay as they
// are, so code that looks up the logged-in operator must cope with a name that is no longer in the
// table.
void tst_operator_accounts::deleteOwnAccount()
{
    OperatorName = QStringLiteral("clerk");
    OperatorLevel = QStringLiteral("2");
    AccountsWindow w;
    w.grid()->recordset()->setPosition(1);
    m_messages->script({kAnswerOk});
    ClickCentre(w.button("skbDel"));
    QVERIFY(storedUser(QStringLiteral("clerk")).name.isEmpty());
    // The session goes on.
    QCOMPARE(OperatorName, QStringLiteral("clerk"));
    QCOMPARE(OperatorLevel, QStringLiteral("2"));
}

// Shows in a fixed order why the rule must be tested again at the moment of deleting. Each session
// sees two super administrators and gets "not the only one"; after the first deletion that answer
// is out of date for the other.
void tst_operator_accounts::lastSuperAdministratorAcrossTwoSessions()
{
    AddOperator(QStringLiteral("second"), QStringLiteral("pw"), 1);
    // Another program's session on the same file.
    clsCurrentDb other;
    QVERIFY(other.isOpen());

    RecordsetPtr mine = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser"));
    RecordsetPtr theirs = other.OpenRecordset(QStringLiteral("Select * from tblUser"));
    mine->setPosition(0);    // admin
    // Three operators from init, then "second", puts it at position 3. The next line confirms this
    // before anything is deleted.
    theirs->setPosition(3);  // second
    QCOMPARE(theirs->text(QStringLiteral("UserName")), QStringLiteral("second"));
    // Both windows asked their questions while two were left...
    QVERIFY(!IsOnlySuperAdministrator(CurrentDb(), QStringLiteral("admin")));
    QVERIFY(!IsOnlySuperAdministrator(other, QStringLiteral("second")));
    // ...but only the first deletion stands.
    QCOMPARE(DeleteCurrentOperator(*mine, CurrentDb()), OperatorDeletion::Deleted);
    // Counts again in the database instead of trusting the recordset, which still lists 4 rows
    // with two of level 1.
    QCOMPARE(DeleteCurrentOperator(*theirs, other), OperatorDeletion::OnlySuperAdministrator);
    QCOMPARE(countLevel(1), 1);
    QCOMPARE(storedUser(QStringLiteral("second")).level.toInt(), 1);
    QCOMPARE(theirs->RecordCount(), 4);   // the refused side's snapshot is untouched
    QCOMPARE(mine->RecordCount(), 3);
}

void tst_operator_accounts::lastSuperAdministratorUnderRealRace()
{
    // Two sessions in two threads delete the two super administrators at the
    // same moment, several rounds: one always stays.
    const QString path = CurrentDb().path();
    for (int round = 0; round < 3; ++round) {
        // Clears admin in the first round and the survivor of the round before in the later ones,
        // so each round starts with exactly two of level 1. clerk and teller are not touched.
        CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblUser" WHERE "UserLevel" = 1)"));
        AddOperator(QStringLiteral("a%1").arg(round), QStringLiteral("pw"), 1);
        AddOperator(QStringLiteral("b%1").arg(round), QStringLiteral("pw"), 1);
        QCOMPARE(countLevel(1), 2);

        // Each worker releases "ready" once its row is loaded and then waits on "go". Both are
        // thus held right before the deletion and let loose together; without this the first
        // thread could finish before the second had even opened its session.
        QSemaphore ready;
        QSemaphore go;
        std::mutex sessions;   // sessions are made and dropped one at a time
        std::atomic<int> deleted{0};
        std::atomic<int> refused{0};
        std::atomic<int> failed{0};
        // Captures the round's locals by reference, which holds only because both threads are
        // joined before the round ends. The session is opened, used and dropped inside the worker,
        // since a Qt SQL connection may be used only by the thread that created it.
        auto worker = [&](const QString &name) {
            std::unique_ptr<clsCurrentDb> db;
            RecordsetPtr rows;
            {
                std::lock_guard<std::mutex> lock(sessions);
                db = std::make_unique<clsCurrentDb>();
                rows = db->OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblUser" WHERE "UserName" = ?)"), {name});
            }
            ready.release();
            go.acquire();
            // An exception leaving a thread's function would end the whole program, so a database
            // error is counted and reported by the main thread instead.
            try {
                switch (DeleteCurrentOperator(*rows, *db)) {
                case OperatorDeletion::Deleted:
                    ++deleted;
                    break;
                case OperatorDeletion::OnlySuperAdministrator:
                    ++refused;
                    break;
                case OperatorDeletion::NoCurrentRow:
                    ++failed;
                    break;
                }
            } catch (const DbError &) {
                ++failed;
            }
            // The explicit resets are needed: locals die in reverse order of declaration, so
            // without them this lock would be released first and the session dropped outside it.
            // The recordset goes before the session it was opened from.
            std::lock_guard<std::mutex> lock(sessions);
            rows.reset();
            db.reset();
        };
        std::thread first(worker, QStringLiteral("a%1").arg(round));
        std::thread second(worker, QStringLiteral("b%1").arg(round));
        ready.acquire(2);
        go.release(2);
        first.join();
        second.join();
        // The counters are compared only after both joins: a failing QCOMPARE returns at once, and
        // destroying a thread that is still joinable would end the program. Which worker wins is
        // left open; only one deletion, one refusal and no error are required.
        QCOMPARE(failed.load(), 0);
        QCOMPARE(deleted.load(), 1);
        QCOMPARE(refused.load(), 1);
        QCOMPARE(countLevel(1), 1);
    }
    QCOMPARE(CurrentDb().path(), path);
}

void tst_operator_accounts::gridShowsNoPassword()
{
    AccountsWindow w;
    for (int row = 0; row < w.model()->rowCount(); ++row) {
        QCOMPARE(w.model()->index(row, 1).data(Qt::DisplayRole).toString(), QStringLiteral("******"));
        // An edit starts empty: the stored hash never reaches an editor.
        QCOMPARE(w.model()->index(row, 1).data(Qt::EditRole).toString(), QString());
    }
    // Looks for a 12-character piece from inside the hash rather than the whole string, so a cell
    // that shows the hash cut short would be caught as well.
    const QString hash = storedUser(QStringLiteral("admin")).password;
    for (int row = 0; row < w.model()->rowCount(); ++row) {
        for (int column = 0; column < w.model()->columnCount(); ++column)
            QVERIFY(!w.model()->index(row, column).data().toString().contains(hash.mid(10, 12)));
    }
}

// Writing to the password column stores a hash of the typed text, not the text. For clerk, "NewPw"
// then logs in with level "2" and the old "pw2" gives an empty result. An empty edit is reported
// as refused, which matters because the editor starts empty and would otherwise wipe the password
// whenever it is opened and closed.
void tst_operator_accounts::gridPasswordEditIsHashed()
{
    AccountsWindow w;
    QVERIFY(w.model()->setData(w.model()->index(1, 1), QStringLiteral("NewPw"), Qt::EditRole));
    const QString stored = storedUser(QStringLiteral("clerk")).password;
    QVERIFY(stored.startsWith(QLatin1String("$argon2")));
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("NewPw")), QStringLiteral("2"));
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("pw2")), QString());
    QCOMPARE(w.model()->index(1, 1).data().toString(), QStringLiteral("******"));
    // Other rows keep theirs.
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("admin"), QStringLiteral("pw1")), QStringLiteral("1"));

    // An edit left empty keeps the stored password.
    QVERIFY(!w.model()->setData(w.model()->index(1, 1), QString(), Qt::EditRole));
    QCOMPARE(storedUser(QStringLiteral("clerk")).password, stored);
}

// Goes the operator's way, with F2, typing and Return, where the test above writes to the model
// directly. The cell is teller's password. The editor must open empty, or the mask or hash would
// become part of the new password.
void tst_operator_accounts::gridPasswordTypedOverCell()
{
    AccountsWindow w;
    QVERIFY(w.activate());
    const QModelIndex cell = w.model()->index(2, 1);
    w.grid()->setFocus();
    w.grid()->setCurrentIndex(cell);
    QTest::keyClick(w.grid(), Qt::Key_F2);
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor->text().isEmpty());
    QTest::keyClicks(editor, QStringLiteral("typed9"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Tried repeatedly, because the editor may hand over its text only after the key event
    // returns.
    QTRY_COMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("teller"), QStringLiteral("typed9")),
                 QStringLiteral("3"));
    QCOMPARE(m_messages->count(), 0);
}

void tst_operator_accounts::tabInAGridEditorLeavesTheGrid_data()
{
    // Shift+Tab comes as Backtab from the keyboard.
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("Tab") << QKeyCombination(Qt::Key_Tab);
    QTest::newRow("Shift+Tab") << QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab);
}

// Tab (or Shift+Tab) while a password cell is edited takes what was typed
// and goes where it goes from the grid when nothing is edited.
void tst_operator_accounts::tabInAGridEditorLeavesTheGrid()
{
    QFETCH(QKeyCombination, key);
    AccountsWindow w;
    QVERIFY(w.activate());
    const QModelIndex cell = w.model()->index(2, 1);
    w.grid()->setFocus();
    w.grid()->setCurrentIndex(cell);
    QTest::keyClick(w.grid(), key.key(), key.keyboardModifiers());
    QWidget *leftTo = QApplication::focusWidget();
    QVERIFY(leftTo && leftTo != w.grid() && !w.grid()->isAncestorOf(leftTo));

    w.grid()->setFocus();
    w.grid()->setCurrentIndex(cell);
    QTest::keyClick(w.grid(), Qt::Key_F2);
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(w.grid()->isAncestorOf(editor));
    QTest::keyClicks(editor, QStringLiteral("typed9"));
    QTest::keyClick(editor, key.key(), key.keyboardModifiers());
    QCOMPARE(QApplication::focusWidget(), leftTo);
    // No editor left open, none opened on another cell.
    QTRY_VERIFY(editor.isNull());
    for (QLineEdit *open : w.grid()->viewport()->findChildren<QLineEdit *>())
        QVERIFY(!open->isVisible());
    QCOMPARE(w.grid()->currentIndex(), cell);
    QTRY_COMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("teller"), QStringLiteral("typed9")),
                 QStringLiteral("3"));
    QCOMPARE(m_messages->count(), 0);
}

void tst_operator_accounts::gridNameAndLevelEditsRefused_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("name") << 0 << QStringLiteral("renamed");
    QTest::newRow("level") << 2 << QStringLiteral("1");
    QTest::newRow("level text") << 2 << QStringLiteral("超级管理员");
}

// The cell counts as editable, so the refusal has to come from the write itself: setData returns
// false, and the shown value, the stored row and the login with "pw3" all stay as they were. The
// level is refused both as a number and as a text, so nobody is promoted from the grid.
void tst_operator_accounts::gridNameAndLevelEditsRefused()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    AccountsWindow w;
    const QModelIndex cell = w.model()->index(2, column);
    const QString shown = cell.data().toString();
    // The grid lets the cell be edited, but the window refuses the change.
    QVERIFY(w.model()->flags(cell).testFlag(Qt::ItemIsEditable));
    QVERIFY(!w.model()->setData(cell, typed, Qt::EditRole));
    QCOMPARE(cell.data().toString(), shown);
    const UserRow row = storedUser(QStringLiteral("teller"));
    QCOMPARE(row.name, QStringLiteral("teller"));
    QCOMPARE(row.level.toInt(), 3);
    QVERIFY(storedUser(QStringLiteral("renamed")).name.isEmpty());
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("teller"), QStringLiteral("pw3")), QStringLiteral("3"));
}

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_operator_accounts)
#include "tst_operator_accounts.moc"
