#include "TerminalTestHelpers.h"

#include "data/Platform.h"
#include "data/session/SessionState.h"
#include "ledger/modAccount.h"
#include "terminal/TransactionPanel.h"

#include <QDate>
#include <QLabel>
#include <QSqlQuery>

#include <memory>

using namespace TerminalTest;
using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::EndRecorder;
using TestSupport::MessageRecorder;
using TestSupport::ProgramFolder;
using TestSupport::SpreadsheetRecorder;

namespace {

// The first message of a complete visit. Written out in full, because the recorded texts are
// compared as a whole list.
const QString kWarning =
    QStringLiteral("请您确认,在没有偷窥的情况下输入密码，最多一次登录只能提取1000元,当日最多只能提取5000元");

// One ledger entry in readable form, with the amount in yuan: -2000000 units become "-200".
struct Row {
    QString card;
    QString amount;
    QString action;
    QString flag;
    QString manager;
    qint64 session = 0;
};

// Ordered by rowid, which follows the order of insertion here, so index 0 is the deposit from
// init(). Empty database fields arrive as empty strings.
QList<Row> ledger()
{
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(
        R"(SELECT "CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount" FROM "tblAccount" ORDER BY rowid)"));
    QList<Row> rows;
    while (q.next())
        rows.append(Row{q.value(0).toString(), Money::fromUnits(q.value(1).toLongLong()).toString(),
                        q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong()});
    return rows;
}

} // namespace

class tst_Visit final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QuietOffscreenWarnings(); }
    void init();
    void cleanup();

    void oneVisit();
    void escapeEndsAtOnce();
    void closeBoxReleasesTheDatabaseFirst();
    void operatorLoginFromTheStartScreen();
    void startScreenStaysWithoutAChoice();
    void bannersDragTheScreens();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

// Sets neither card nor session number, because the login on the screen has to do that.
void tst_Visit::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, kPin);
    AddMember(kOtherCard, kOtherPin, QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(3000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    m_messages = std::make_unique<MessageRecorder>();
    RegisterStartScreen(&ShowNewStartScreen);
}

// Closes the windows while the database is still there. The operator login is unregistered too,
// since a test's callback may refer to one of its local variables.
void tst_Visit::cleanup()
{
    closeEverything();
    RegisterStartScreen({});
    RegisterOperatorLogin({});
    m_messages.reset();
    m_folder.reset();
}

void tst_Visit::oneVisit()
{
    SpreadsheetRecorder sheets;
    ShowStartScreen();
    frmLogo *logo = openWindow<frmLogo>();
    QVERIFY(logo);
    // Keyboard focus exists only in the active window, so the focus check has to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(logo));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));

    // Insert the card, log in with the keyboard.
    QVERIFY(click(button(logo, "cmdCarID")));
    frmUserLogin *login = openWindow<frmUserLogin>();
    QVERIFY(login);
    QVERIFY(QTest::qWaitForWindowActive(login));
    UsrText *cardBox = box(login, "UsrCarID");
    QTRY_COMPARE(QApplication::focusWidget(), cardBox->lineEdit());
    QTest::keyClicks(cardBox->lineEdit(), kCard);
    // Return in the card box moves on to the password box; the next line waits for that before
    // typing.
    QTest::keyClick(cardBox->lineEdit(), Qt::Key_Return);
    QLineEdit *pinBox = edit(login, "txtPassWord");
    QTRY_COMPARE(QApplication::focusWidget(), pinBox);
    QTest::keyClicks(pinBox, kPin);
    QVERIFY(click(button(login, "cmdOk")));
    frmMain *menu = openWindow<frmMain>();
    QVERIFY(menu);
    QPointer<frmMain> menuAlive = menu;
    QCOMPARE(CurrentCardID, kCard);
    QCOMPARE(CurrentLogInCount, QStringLiteral("1"));

    // A withdrawal of 200 with the quick button.
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> withdrawal = menu->panel(0);
    QVERIFY(click(button(withdrawal, "skbIsLb", 2)));
    QVERIFY(click(button(withdrawal, "skinButton1")));
    // The panel closes itself after success, so this waits for the withdrawal to be posted before
    // the transfer starts.
    QTRY_VERIFY(withdrawal.isNull());

    // A transfer of 300.5 to the other card.
    QVERIFY(click(button(menu, "cmdAction", 2)));
    QPointer<TransactionPanel> transfer = menu->panel(2);
    type(box(transfer, "UsrText1"), kOtherCard);
    type(box(transfer, "UsrCur"), QStringLiteral("300.5"));
    QVERIFY(click(button(transfer, "skinButton2")));
    QTRY_VERIFY(transfer.isNull());

    // The balance.
    QVERIFY(click(button(menu, "cmdAction", 1)));
    QPointer<TransactionPanel> balance = menu->panel(1);
    QLabel *result = balance->findChild<QLabel *>(QStringLiteral("Label1"));
    QTRY_COMPARE(result->text(), QStringLiteral("您卡上有金额: 2499.5 元"));
    QVERIFY(click(button(balance, "skinButton2")));
    QTRY_VERIFY(balance.isNull());

    // The statement of this session.
    QVERIFY(click(button(menu, "cmdPrint")));
    QPointer<TransactionPanel> statements = menu->panel(4);
    QVERIFY(click(button(statements, "skinButton2")));
    QTRY_COMPARE(sheets.paths().size(), 1);
    const QList<QStringList> sheet = TestSupport::ReadXlsx(sheets.paths().first());
    // Just the withdrawal and the outgoing side of the transfer. The deposit is from before this
    // session, and the incoming side belongs to the other card.
    QCOMPARE(sheet.size(), 2);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The first six columns are fixed. The seventh holds the time of posting, so only its date is
    // compared.
    QCOMPARE(sheet.at(0).mid(0, 6), (QStringList{kCard, "-200", "取出", "", "", "1"}));
    QVERIFY2(sheet.at(0).at(6).startsWith(today), qPrintable(sheet.at(0).at(6)));
    QCOMPARE(sheet.at(1).mid(0, 6), (QStringList{kCard, "-300.5", "转出", kOtherCard, "", "1"}));
    QVERIFY(statements);

    // Take the card out.
    QVERIFY(click(button(menu, "cmdExitCard")));
    QTRY_VERIFY(menuAlive.isNull());
    QVERIFY(statements.isNull());
    QVERIFY(openWindow<frmLogo>());

    // The balance and the statement add no message of their own.
    QCOMPARE(m_messages->texts(), (QStringList{kWarning, QStringLiteral("操作成功! 您卡上有金额2800"),
                                               QStringLiteral("操作成功! 您卡上有金额2499.5")}));
    for (const TestSupport::RecordedMessage &message : m_messages->messages())
        QCOMPARE(message.style, 64);

    const QList<Row> rows = ledger();
    // The deposit, the withdrawal and two rows for the transfer: one takes 300.5 from kCard, the
    // other adds it to kOtherCard. Each names the opposite card in its flag, and both carry the
    // sender's session number.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(1).card, kCard);
    QCOMPARE(rows.at(1).amount, QStringLiteral("-200"));
    QCOMPARE(rows.at(1).action, QStringLiteral("取出"));
    QCOMPARE(rows.at(1).flag, QString());
    QCOMPARE(rows.at(1).session, 1);
    QCOMPARE(rows.at(2).card, kCard);
    QCOMPARE(rows.at(2).amount, QStringLiteral("-300.5"));
    QCOMPARE(rows.at(2).action, QStringLiteral("转出"));
    QCOMPARE(rows.at(2).flag, kOtherCard);
    QCOMPARE(rows.at(2).session, 1);
    QCOMPARE(rows.at(3).card, kOtherCard);
    QCOMPARE(rows.at(3).amount, QStringLiteral("300.5"));
    QCOMPARE(rows.at(3).action, QStringLiteral("转入"));
    QCOMPARE(rows.at(3).flag, kCard);
    QCOMPARE(rows.at(3).manager, QString());
    QCOMPARE(rows.at(3).session, 1);
    QCOMPARE(GetBalance(kCard).toString(), QStringLiteral("2499.5"));
    QCOMPARE(GetBalance(kOtherCard).toString(), QStringLiteral("300.5"));
}

// Escape ends the program with code 0 at once and leaves the database open. The recorder notes the
// code, so that the test itself goes on.
void tst_Visit::escapeEndsAtOnce()
{
    EndRecorder ends;
    ShowStartScreen();
    frmLogo *logo = openWindow<frmLogo>();
    QVERIFY(QTest::qWaitForWindowActive(logo));
    QVERIFY(CurrentDbExists());   // opened by the fixture
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(ends.codes(), QList<int>{0});
    QVERIFY(CurrentDbExists());   // not released first
}

// Clicking the X also ends the program, but here the database is released before the end is
// requested.
void tst_Visit::closeBoxReleasesTheDatabaseFirst()
{
    EndRecorder ends;
    bool openWhenEnded = true;
    // Looks at the database at the very moment the program would end. The flag starts as true, so
    // the test also fails if this handler is never called.
    Platform::SetEndProgramHandler([&](int) { openWhenEnded = CurrentDbExists(); });
    ShowStartScreen();
    frmLogo *logo = openWindow<frmLogo>();
    QVERIFY(logo);
    QLabel *x = logo->findChild<QLabel *>(QStringLiteral("Label4"));
    QCOMPARE(x->text(), QStringLiteral("X"));
    QVERIFY(CurrentDbExists());
    QTest::mouseClick(x, Qt::LeftButton);
    QVERIFY(!openWhenEnded);
    QVERIFY(!CurrentDbExists());
}

void tst_Visit::operatorLoginFromTheStartScreen()
{
    int shown = 0;
    // Stands in for the operator's login window and just counts how often it is asked for.
    RegisterOperatorLogin([&shown] { ++shown; });
    ShowStartScreen();
    QPointer<frmLogo> logo = openWindow<frmLogo>();
    QVERIFY(click(button(logo, "cmdManage")));
    QCOMPARE(shown, 1);
    QCOMPARE(logo->choice(), int(frmLogo::OperatorLogin));
    QTRY_VERIFY(logo.isNull());
    QCOMPARE(countWindows<frmUserLogin>(), 0);
    QVERIFY(m_messages->texts().isEmpty());
}

void tst_Visit::startScreenStaysWithoutAChoice()
{
    ShowStartScreen();
    QPointer<frmLogo> logo = openWindow<frmLogo>();
    QVERIFY(logo);
    // close() returns false when the window rejects the close event, so the start screen cannot be
    // dismissed without a choice.
    QVERIFY(!logo->close());
    QVERIFY(logo->isVisible());
    QCOMPARE(countWindows<frmUserLogin>(), 0);
}

void tst_Visit::bannersDragTheScreens()
{
    CurrentCardID = kCard;
    CurrentLogInCount = QStringLiteral("1");
    ShowStartScreen();
    auto *menu = new frmMain;
    menu->show();
    // Both windows are gripped at (300, 20) and dragged to (340, 50) in their own coordinates, so
    // each must move by 40 to the right and 30 down.
    for (QWidget *screen : QList<QWidget *>{openWindow<frmLogo>(), menu}) {
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        const QPoint before = screen->pos();
        QTest::mousePress(screen, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
        QTest::mouseMove(screen, QPoint(340, 50));
        QTest::mouseRelease(screen, Qt::LeftButton, Qt::NoModifier, QPoint(340, 50));
        QTRY_COMPARE(screen->pos(), before + QPoint(40, 30));
    }
    delete menu;
}

QTEST_MAIN(tst_Visit)
#include "tst_visit.moc"
