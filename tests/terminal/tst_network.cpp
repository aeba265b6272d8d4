// The cash machine and the counter when the connection to the database server
// breaks while a posting commits: the panel (or the counter's wait box) waits
// with a countdown, looks the posting key up and tells the true outcome; when
// the server stays away it says that the outcome is not known, and the
// posting waits in the journal for the back office.

#include "TerminalTestHelpers.h"

#include "backoffice/CounterDepositWindow.h"
#include "backoffice/InDoubtWait.h"
#include "common/FaultProxy.h"
#include "data/session/DatabaseWait.h"
#include "data/Platform.h"
#include "data/session/SessionState.h"
#include "data/files/modFrmConfig.h"
#include "ledger/InDoubt.h"
#include "ledger/Refusal.h"
#include "ledger/modAccount.h"
#include "terminal/TransactionPanel.h"

#include <QLabel>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <memory>

using namespace TerminalTest;
using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::MessageRecorder;
using TestSupport::OtherProgram;
using TestSupport::ProgramFolder;

class tst_Network final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withdrawalWhoseAnswerWasLostIsToldAsDone();
    void withdrawalOfUnknownOutcomeWaitsInTheJournal();
    void transferCutBeforeCommitIsAFailure();
    void counterDepositWaitsInItsBox();
    void backOfficeReportsTheJournal();
    void withdrawalWhoseCommitCameLateIsToldTheTruth();
    void withdrawalWhoseAnswerIsHeldEndsAtTheBound();
    void transferWhoseCommitNeverCameIsAbsent();
    void counterDepositCutRightAfterItIsBookedIsDone();
    void counterDepositWhoseCommitCameLateIsToldTheTruth();

private:
    TransactionPanel *startWithdrawal(const QString &amount);
    QString serverRows(const QString &card);

    std::unique_ptr<ProgramFolder> m_folder;
    // Stands in as the state home during a test, so that nothing written there ends up in the
    // user's own folder.
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<FaultProxy> m_proxy;
    std::unique_ptr<MessageRecorder> m_messages;
    // The address of the database itself. The program is given m_proxy->location() instead, so
    // this one still works while the proxy refuses connections.
    QString m_location;
    // The menu can be deleted by closeEverything(), and a QPointer then turns null instead of
    // dangling.
    QPointer<frmMain> m_menu;
};

void tst_Network::initTestCase()
{
    QuietOffscreenWarnings();
}

// Members and the opening balance of 3000 yuan are written over the direct connection. Only then
// is the database closed and the setting pointed at the proxy, so that the next connection is made
// through it.
void tst_Network::init()
{
    CORVAN_ONLY_ON_SERVER();
    m_folder = std::make_unique<ProgramFolder>();
    m_location = m_folder->createDatabase();
    m_state = std::make_unique<QTemporaryDir>();
    Platform::SetStateHomeOverride(m_state->path());
    AddMember(kCard, kPin);
    AddMember(kOtherCard, kOtherPin, QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(3000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    m_proxy = std::make_unique<FaultProxy>(m_location);
    CloseDatabase();
    WriteSetting(QStringLiteral("DataBaseFilePath"), m_proxy->location());
    // The session is set by hand because these tests open the menu without going through the login
    // window.
    CurrentCardID = kCard;
    CurrentLogInCount = QStringLiteral("1");
    CurrentWithdrawn = Money();
    // Keeps the wait for an unreachable server short. cleanup() sets it to 10 again.
    SetInDoubtWaitSeconds(2);
    m_messages = std::make_unique<MessageRecorder>();
}

void tst_Network::cleanup()
{
    DatabaseWait::SetAnswerBoundMs(DatabaseWait::kDefaultAnswerBoundMs);
    closeEverything();
    m_messages.reset();
    SetInDoubtWaitSeconds(10);
    CloseDatabase();
    m_proxy.reset();
    Platform::SetStateHomeOverride(QString());
    m_state.reset();
    m_folder.reset();
}

// Reads over a connection of its own, past the proxy. The amounts come back joined by commas, such
// as 3000,-100, and a card without postings gives an empty text.
QString tst_Network::serverRows(const QString &card)
{
    OtherProgram other(m_location);
    return other.amounts(card);
}

// Returns once the confirm button is clicked, perhaps with the posting still under way, or null if
// a step failed. A fault has to be set before the call. Callers keep the result in a QPointer
// because the panel goes away after a success.
TransactionPanel *tst_Network::startWithdrawal(const QString &amount)
{
    m_menu = new frmMain;
    m_menu->show();
    if (!QTest::qWaitForWindowExposed(m_menu))
        return nullptr;
    if (!click(button(m_menu, "cmdAction", 0)))
        return nullptr;
    TransactionPanel *panel = m_menu->panel(0);
    if (!panel)
        return nullptr;
    type(box(panel, "UsrCur"), amount);
    if (!click(button(panel, "skinButton1")))
        return nullptr;
    return panel;
}

// The server commits but its answer is lost. The lookup by posting key finds the posting, so the
// user sees a normal success with the balance 3000 - 100 = 2900.
void tst_Network::withdrawalWhoseAnswerWasLostIsToldAsDone()
{
    m_proxy->setFault(FaultProxy::Fault::CutAfterCommit);
    QPointer<TransactionPanel> panel = startWithdrawal(QStringLiteral("100"));
    QVERIFY(panel);
    QTRY_COMPARE(m_proxy->faultsFired(), 1);
    // The null test comes first because the panel may already have closed itself.
    QTRY_VERIFY(panel.isNull() || !panel->isSequenceRunning());
    QTRY_COMPARE(m_messages->count(), 1);
    QCOMPARE(m_messages->lastText(), OperationDoneText(Money::fromYuan(2900)));
    QTRY_VERIFY(panel.isNull());
    // A single -100 shows that the withdrawal was not posted a second time while the outcome was
    // being looked up.
    QCOMPARE(serverRows(kCard), QStringLiteral("3000,-100"));
    QCOMPARE(CurrentWithdrawn, Money::fromYuan(100));
    QVERIFY(PendingInDoubt().isEmpty());
}

void tst_Network::withdrawalOfUnknownOutcomeWaitsInTheJournal()
{
    // The answer is lost and the server stays unreachable past the wait.
    m_proxy->setFault(FaultProxy::Fault::CutAfterCommit, {}, FaultProxy::Fault::RefuseNew);
    QPointer<TransactionPanel> panel = startWithdrawal(QStringLiteral("200"));
    QVERIFY(panel);
    QTRY_COMPARE(m_proxy->faultsFired(), 1);
    QTRY_VERIFY(panel->isAwaitingOutcome());
    QTRY_VERIFY(panel->captionText().startsWith(QStringLiteral("正在确认交易结果...")));
    QVERIFY(m_messages->texts().isEmpty());   // neither success nor failure while it waits
    QCOMPARE(PendingInDoubt().size(), 1);     // written down before anything is told

    // The message comes only after the wait of 2 seconds has run out, so the limit is set well
    // above that.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(), 1, 8000);
    // value(0) yields an empty posting if the journal has no entry, so the comparisons below fail
    // instead of reading past the end.
    const InDoubtPosting posting = PendingInDoubt().value(0);
    QCOMPARE(m_messages->lastText(), InDoubtUnknownText(posting.key));
    QCOMPARE(posting.cardID, kCard);
    QCOMPARE(posting.amount, -Money::fromYuan(200));
    QCOMPARE(posting.location, m_proxy->location());
    QVERIFY(!panel.isNull() && !panel->isAwaitingOutcome());
    // The session counts the money until the outcome is known.
    QCOMPARE(CurrentWithdrawn, Money::fromYuan(200));
    // The money did leave the account on the server, although the user could only be told that the
    // outcome is not known.
    QCOMPARE(serverRows(kCard), QStringLiteral("3000,-200"));
}

// The connection breaks before the commit, so nothing can have been posted. The outcome is
// certain, and the user is told of a failure with no entry left in the journal.
void tst_Network::transferCutBeforeCommitIsAFailure()
{
    m_proxy->setFault(FaultProxy::Fault::CutAtStatement, QByteArray("INSERT INTO \"CorvanPostings\""));
    m_menu = new frmMain;
    m_menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_menu));
    QVERIFY(click(button(m_menu, "cmdAction", 2)));
    QPointer<TransactionPanel> panel = m_menu->panel(2);
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("frmUser_3"));
    type(box(panel, "UsrText1"), kOtherCard);
    type(box(panel, "UsrCur"), QStringLiteral("300"));
    QVERIFY(click(button(panel, "skinButton2")));
    QTRY_COMPARE(m_messages->count(), 1);
    QVERIFY2(m_messages->lastText().startsWith(QStringLiteral("数据库操作失败,本次操作未完成:")),
             qPrintable(m_messages->lastText()));
    QCOMPARE(serverRows(kCard), QStringLiteral("3000"));
    QCOMPARE(serverRows(kOtherCard), QString());
    QVERIFY(PendingInDoubt().isEmpty());
    // The panel is idle again and the next try goes through.
    QVERIFY(!panel->isSequenceRunning());
    // No new setFault() call is needed: the fault struck the first try only. The second leaves
    // 3000 - 300 = 2700.
    QVERIFY(click(button(panel, "skinButton2")));
    QTRY_COMPARE(m_messages->count(), 2);
    QCOMPARE(m_messages->lastText(), OperationDoneText(Money::fromYuan(2700)));
    QCOMPARE(serverRows(kOtherCard), QStringLiteral("300"));
}

void tst_Network::counterDepositWaitsInItsBox()
{
    OperatorName = QStringLiteral("admin");
    auto *window = new CounterDepositWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QLineEdit *card = window->findChild<QLineEdit *>(QStringLiteral("Text1"));
    QVERIFY(card);
    card->setText(kCard);
    type(box(window, "text2"), QStringLiteral("500"));
    m_proxy->setFault(FaultProxy::Fault::CutAfterCommit);
    TestSupport::ClickCentre(window->findChild<SkinButton *>(QStringLiteral("交易")));
    QPointer<QProgressDialog> wait = window->findChild<QProgressDialog *>(QStringLiteral("InDoubtWait"));
    QVERIFY(wait);
    QVERIFY(wait->labelText().startsWith(QStringLiteral("正在确认交易结果...")));
    QTRY_COMPARE(m_messages->count(), 2);
    QCOMPARE(m_messages->lastText(), QString::fromUtf16(kDepositDone));
    QTRY_VERIFY(wait.isNull());
    QCOMPARE(serverRows(kCard), QStringLiteral("3000,500"));
    QVERIFY(PendingInDoubt().isEmpty());
    delete window;
}

void tst_Network::backOfficeReportsTheJournal()
{
    // Journalled by a session that has ended since (the program was closed).
    const ServerSessionId gone = CurrentDb().sessionIdentity();
    CloseDatabase();
    const QString key = NewPostingKey();
    QCOMPARE(JournalInDoubt({key, QString::fromLatin1(PostingKind::kWithdrawal), kCard, -Money::fromYuan(50),
                             QDateTime::currentDateTime(), m_proxy->location(), gone}),
             QString());
    QVERIFY(ReportPendingInDoubt());
    QTRY_COMPARE(m_messages->count(), 1);
    QVERIFY2(m_messages->lastText().contains(QStringLiteral("取款 50 元:没有记账")), qPrintable(m_messages->lastText()));
    QVERIFY(PendingInDoubt().isEmpty());
    QVERIFY(!ReportPendingInDoubt());   // nothing left to ask about
}

void tst_Network::withdrawalWhoseCommitCameLateIsToldTheTruth()
{
    // The connection breaks first and the COMMIT reaches the server 0.7 s
    // later: the panel's lookup comes before it, and may say "absent" only
    // because the session that would have committed was ended first.
    m_proxy->setLateCommit(700);
    m_proxy->setFault(FaultProxy::Fault::CommitLate);
    QPointer<TransactionPanel> panel = startWithdrawal(QStringLiteral("100"));
    QVERIFY(panel);
    QTRY_COMPARE(m_proxy->faultsFired(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(), 1, 8000);
    QVERIFY2(m_messages->lastText().startsWith(QStringLiteral("数据库操作失败,本次操作未完成:"))
                 && m_messages->lastText().endsWith(InDoubtNotPostedText()),
             qPrintable(m_messages->lastText()));
    QCOMPARE(CurrentWithdrawn, Money());
    QTest::qWait(1000);   // past the late COMMIT
    QCOMPARE(serverRows(kCard), QStringLiteral("3000"));
    QVERIFY(PendingInDoubt().isEmpty());
}

void tst_Network::withdrawalWhoseAnswerIsHeldEndsAtTheBound()
{
    // The server takes the COMMIT and never answers, the connection alive:
    // the panel gives the answer up at the bound and finds the posting.
    DatabaseWait::SetAnswerBoundMs(1500);
    m_proxy->setFault(FaultProxy::Fault::HoldCommitAnswer);
    QPointer<TransactionPanel> panel = startWithdrawal(QStringLiteral("100"));
    QVERIFY(panel);
    QTRY_COMPARE(m_proxy->faultsFired(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(), 1, 8000);
    QCOMPARE(m_messages->lastText(), OperationDoneText(Money::fromYuan(2900)));
    QCOMPARE(serverRows(kCard), QStringLiteral("3000,-100"));
    QCOMPARE(CurrentWithdrawn, Money::fromYuan(100));
}

void tst_Network::transferWhoseCommitNeverCameIsAbsent()
{
    // Cut at the COMMIT, which never arrives; the server's side of the
    // connection stays open with the transaction (and its card locks).
    m_proxy->setFault(FaultProxy::Fault::CommitNever);
    m_menu = new frmMain;
    m_menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_menu));
    QVERIFY(click(button(m_menu, "cmdAction", 2)));
    QPointer<TransactionPanel> panel = m_menu->panel(2);
    QVERIFY(panel);
    type(box(panel, "UsrText1"), kOtherCard);
    type(box(panel, "UsrCur"), QStringLiteral("300"));
    QVERIFY(click(button(panel, "skinButton2")));
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(), 1, 8000);
    QVERIFY2(m_messages->lastText().startsWith(QStringLiteral("数据库操作失败,本次操作未完成:"))
                 && m_messages->lastText().endsWith(InDoubtNotPostedText()),
             qPrintable(m_messages->lastText()));
    QCOMPARE(serverRows(kCard), QStringLiteral("3000"));
    QCOMPARE(serverRows(kOtherCard), QString());
    // The cards are free again: the next try goes through at once.
    QVERIFY(click(button(panel, "skinButton2")));
    QTRY_COMPARE(m_messages->count(), 2);
    QCOMPARE(m_messages->lastText(), OperationDoneText(Money::fromYuan(2700)));
}

void tst_Network::counterDepositCutRightAfterItIsBookedIsDone()
{
    OperatorName = QStringLiteral("admin");
    auto window = std::make_unique<CounterDepositWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(kCard);
    type(box(window.get(), "text2"), QStringLiteral("500"));
    m_proxy->setFault(FaultProxy::Fault::CutAfterPosting);
    TestSupport::ClickCentre(window->findChild<SkinButton *>(QStringLiteral("交易")));
    QTRY_COMPARE(m_messages->count(), 2);   // the confirmation, then the outcome
    QCOMPARE(m_messages->lastText(), QString::fromUtf16(kDepositDone));
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lblCur"))->text(), QStringLiteral("3500"));
    QCOMPARE(serverRows(kCard), QStringLiteral("3000,500"));
}

void tst_Network::counterDepositWhoseCommitCameLateIsToldTheTruth()
{
    OperatorName = QStringLiteral("admin");
    auto window = std::make_unique<CounterDepositWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(kCard);
    type(box(window.get(), "text2"), QStringLiteral("500"));
    m_proxy->setLateCommit(150);
    m_proxy->setFault(FaultProxy::Fault::CommitLate);
    TestSupport::ClickCentre(window->findChild<SkinButton *>(QStringLiteral("交易")));
    QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(), 2, 8000);
    QTest::qWait(500);   // past the late COMMIT
    const QString rows = serverRows(kCard);
    if (m_messages->lastText() == QString::fromUtf16(kDepositDone))
        QCOMPARE(rows, QStringLiteral("3000,500"));
    else
        QCOMPARE(rows, QStringLiteral("3000"));
}

QTEST_MAIN(tst_Network)
#include "tst_network.moc"
