// Hostile input at the terminal: quotes, SQL, wildcards, a very long text,
// control characters, invalid UTF-8, huge and odd numbers and full-width
// digits, set or pasted into every input of the card login and the operation
// panels, then the window's action button. Each must get one clear message or
// be treated literally, nothing may crash, and the database keeps every table
// and every row (a posting appears only where the text is a valid amount).

#include "common/GuiSupport.h"
#include "common/HostileInput.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/CardLogin.h"
#include "ledger/PinChange.h"
#include "ledger/Statements.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"
#include "terminal/PinChangePanel.h"
#include "terminal/StatementsPanel.h"
#include "terminal/TransferPanel.h"
#include "terminal/WithdrawalPanel.h"
#include "terminal/frmUserLogin.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString kOwnCard = QStringLiteral("622200000000001");
const QString kOwnPin = QStringLiteral("123456");
const QString kOtherCard = QStringLiteral("622200000000002");
const QString kHostileCard = QStringLiteral("62220000000%_'");
const QString kRequired = QStringLiteral("必填项,不允许为空!");

template <typename Panel>
void waitForSequence(const QPointer<Panel> &panel)
{
    // A started sequence takes 100 ticks of 10 ms; then the panel posts (and
    // usually closes itself).
    QTRY_VERIFY_WITH_TIMEOUT(!panel || !panel->isSequenceRunning(), 10000);
}

} // namespace

class TstHostileTerminal final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardLogin_data();
    void cardLogin();
    void typedIntoDigitsOnlyCardBox();
    void withdrawal_data();
    void withdrawal();
    void transferTarget_data();
    void transferTarget();
    void transferAmount_data();
    void transferAmount();
    void transferToLiteralHostileCard();
    void pinChange_data();
    void pinChange();
    void statementMonth_data();
    void statementMonth();

private:
    std::unique_ptr<DatabaseTemplate> m_template;
    std::unique_ptr<ProgramFolder> m_folder;
    DatabaseSnapshot m_before;
};

// The fixture database is made once (password hashing is slow on purpose)
// and copied into a fresh program folder for every case.
void TstHostileTerminal::initTestCase()
{
    ProgramFolder folder;
    folder.createDatabase();
    AddMember(kOwnCard, kOwnPin);
    AddMember(kOtherCard, QStringLiteral("654321"), QStringLiteral("李四"));
    // A member whose card number is a hostile text, so that a literal match
    // is told apart from a pattern or an injected condition.
    AddMember(kHostileCard, QStringLiteral("111111"), QStringLiteral("王五"));
    AddLedgerRow(kOwnCard, Money::fromYuan(500), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    AddLedgerRow(kOtherCard, Money::fromYuan(80), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    m_template = std::make_unique<DatabaseTemplate>(folder);
}

void TstHostileTerminal::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabaseFrom(*m_template);
    CurrentCardID = kOwnCard;
    CurrentLogInCount = QString::number(NextLogInCount(kOwnCard));
    CurrentWithdrawn = Money();
    CurrentSessionPosted = false;
    m_before = SnapshotDatabase();
    QCOMPARE(m_before.value(QStringLiteral("tblAccount")).size(), 2);
    QCOMPARE(m_before.value(QStringLiteral("tblMember")).size(), 3);
    QVERIFY(m_before.contains(QStringLiteral("tblUser")));
}

void TstHostileTerminal::cleanup()
{
    DeleteTopLevelWindows();
    m_folder.reset();
}

// ---------------------------------------------------------------- card login

void TstHostileTerminal::cardLogin_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("field");
    for (const char *field : {"UsrCarID", "txtPassWord"}) {
        for (const auto &[name, text] : HostileTexts()) {
            for (Entry how : {Entry::Set, Entry::Paste}) {
                const QByteArray row = QByteArray(field) + ": " + name + (how == Entry::Set ? " (set)" : " (pasted)");
                QTest::newRow(row.constData()) << text << int(how) << QString::fromLatin1(field);
            }
        }
    }
}

// A hostile card number with the right password, or the right card number
// with a hostile password: "卡号或密码错误…", no session, nothing written.
void TstHostileTerminal::cardLogin()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, field);

    MessageRecorder messages;
    CurrentCardID = QStringLiteral("untouched");
    auto *login = new frmUserLogin;
    QCOMPARE(messages.texts(), QStringList{QString::fromUtf16(kLoginWarning)});
    login->show();
    auto *card = login->findChild<UsrText *>(QStringLiteral("UsrCarID"));
    auto *pin = login->findChild<QLineEdit *>(QStringLiteral("txtPassWord"));
    QVERIFY(card && pin);
    if (field == QLatin1String("UsrCarID")) {
        Enter(card, text, Entry(how));
        Enter(pin, kOwnPin, Entry::Set);
    } else {
        Enter(card, kOwnCard, Entry::Set);
        Enter(pin, text, Entry(how));
    }
    messages.clear();
    QPointer<frmUserLogin> guard(login);
    ClickVisible(login->findChild<SkinButton *>(QStringLiteral("cmdOk")));

    QCOMPARE(messages.count(), 1);
    const QString shown = messages.lastText();
    QVERIFY2(shown == RefusalText(RefusalCode::LoginFailed, RefusalValues{Money(), 3}) || shown == kRequired, qPrintable(shown));
    QVERIFY(guard);   // still at the login: nobody logged in
    QCOMPARE(CurrentCardID, QStringLiteral("untouched"));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(w->objectName() != QLatin1String("frmMain"), "the main menu opened");
    QCOMPARE(SnapshotDatabase(), m_before);
}

// Typed (not pasted) into the digits-only card box, every character that is
// not a digit or "." is refused with the box's message and never reaches the
// box; the login then fails cleanly.
void TstHostileTerminal::typedIntoDigitsOnlyCardBox()
{
    MessageRecorder messages;
    auto *login = new frmUserLogin;
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    auto *card = login->findChild<UsrText *>(QStringLiteral("UsrCarID"));
    QVERIFY(card && card->isNumber());
    messages.clear();
    const QString typed = QStringLiteral("6'; DROP TABLE tblAccount; --%_2");
    card->lineEdit()->setFocus();
    QTest::keyClicks(card->lineEdit(), typed);
    int refused = 0;
    for (QChar c : typed)
        refused += (c.isDigit() || c == QLatin1Char('.')) ? 0 : 1;
    QCOMPARE(messages.count(), refused);
    for (const QString &t : messages.texts())
        QCOMPARE(t, QStringLiteral("该控件只能允许输入数字"));
    QCOMPARE(card->Text(), QStringLiteral("62"));

    login->findChild<QLineEdit *>(QStringLiteral("txtPassWord"))->setText(kOwnPin);
    messages.clear();
    ClickVisible(login->findChild<SkinButton *>(QStringLiteral("cmdOk")));
    QCOMPARE(messages.texts(), QStringList{RefusalText(RefusalCode::LoginFailed, RefusalValues{Money(), 3})});
    QCOMPARE(SnapshotDatabase(), m_before);
}

// ---------------------------------------------------------------- withdrawal

void TstHostileTerminal::withdrawal_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("posted");
    const QString notANumber = RefusalText(RefusalCode::WithdrawNotANumber);
    AddHostileRows(HostileTexts(), [&](QTestData &row, const QByteArray &name) {
        if (name == "minus zero")   // zero: passes every check and posts 0
            row << OperationDoneText(Money::fromYuan(500)) << true;
        else if (name == "negative")
            row << RefusalText(RefusalCode::WithdrawNegative) << false;
        else
            row << notANumber << false;
    });
}

void TstHostileTerminal::withdrawal()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, message);
    QFETCH(bool, posted);

    MessageRecorder messages;
    QPointer<WithdrawalPanel> panel = new WithdrawalPanel;
    panel->show();
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrCur")), text, Entry(how));
    ClickVisible(panel->findChild<SkinButton *>(QStringLiteral("skinButton1")));
    waitForSequence(panel);
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.lastText(), message);
    QCOMPARE(messages.messages().last().style, kMsgInfo);

    DatabaseSnapshot after = SnapshotDatabase();
    const QList<QStringList> keys = TakePostingKeys(after, m_before);
    QCOMPARE(keys.size(), posted ? 1 : 0);
    if (posted) {
        QCOMPARE(keys.first().at(1), QStringLiteral("withdrawal"));
        QList<QStringList> rows = after.value(QStringLiteral("tblAccount"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(GetBalance(kOwnCard), Money::fromYuan(500));
        after.insert(QStringLiteral("tblAccount"), rows.mid(0, 2));
    }
    QCOMPARE(after, m_before);
    QCOMPARE(CurrentWithdrawn, Money());
}

// ---------------------------------------------------------------- transfer

void TstHostileTerminal::transferTarget_data()
{
    AddEntryColumns();
    AddHostileRows(HostileTexts(), [](QTestData &, const QByteArray &) {});
    // A target that only a pattern would match.
    QTest::newRow("pattern of the other card") << QStringLiteral("6222%") << int(Entry::Set);
    QTest::newRow("one-character wildcard") << QStringLiteral("62220000000000_") << int(Entry::Set);
    QTest::newRow("a card number with its own quote and wildcards, but not all of it")
        << QStringLiteral("62220000000%_") << int(Entry::Set);
}

// A hostile target card number: looked up literally and not found.
void TstHostileTerminal::transferTarget()
{
    QFETCH(QString, text);
    QFETCH(int, how);

    MessageRecorder messages;
    QPointer<TransferPanel> panel = new TransferPanel;
    panel->show();
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrText1")), text, Entry(how));
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrCur")), QStringLiteral("10"), Entry::Set);
    ClickVisible(panel->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    waitForSequence(panel);
    QCOMPARE(messages.texts(), QStringList{RefusalText(RefusalCode::TransferUnknownCard)});
    QVERIFY(panel && !panel->isSequenceRunning());
    QCOMPARE(SnapshotDatabase(), m_before);
}

void TstHostileTerminal::transferAmount_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("posted");
    AddHostileRows(HostileTexts(), [](QTestData &row, const QByteArray &name) {
        if (name == "minus zero")
            row << OperationDoneText(Money::fromYuan(500)) << true;
        else if (name == "negative")
            row << RefusalText(RefusalCode::TransferNegative) << false;
        else
            row << RefusalText(RefusalCode::TransferNotANumber) << false;
    });
}

// A hostile amount to an existing card: refused, or (for "-0") two entries of
// 0; the other card never loses money.
void TstHostileTerminal::transferAmount()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, message);
    QFETCH(bool, posted);

    MessageRecorder messages;
    QPointer<TransferPanel> panel = new TransferPanel;
    panel->show();
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrText1")), kOtherCard, Entry::Set);
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrCur")), text, Entry(how));
    ClickVisible(panel->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    waitForSequence(panel);
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.lastText(), message);

    QCOMPARE(GetBalance(kOwnCard), Money::fromYuan(500));
    QCOMPARE(GetBalance(kOtherCard), Money::fromYuan(80));
    DatabaseSnapshot after = SnapshotDatabase();
    QCOMPARE(TakePostingKeys(after, m_before).size(), posted ? 1 : 0);
    QList<QStringList> rows = after.value(QStringLiteral("tblAccount"));
    QCOMPARE(rows.size(), posted ? 4 : 2);
    after.insert(QStringLiteral("tblAccount"), rows.mid(0, 2));
    QCOMPARE(after, m_before);
}

// A target card number made of quote and wildcards that a member really has:
// found literally, and the money goes exactly there.
void TstHostileTerminal::transferToLiteralHostileCard()
{
    MessageRecorder messages;
    QPointer<TransferPanel> panel = new TransferPanel;
    panel->show();
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrText1")), kHostileCard, Entry::Paste);
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrCur")), QStringLiteral("12.5"), Entry::Set);
    ClickVisible(panel->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    waitForSequence(panel);
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.lastText(), QStringLiteral("操作成功! 您卡上有金额487.5"));
    QCOMPARE(GetBalance(kHostileCard), Money::fromUnits(125000));
    QCOMPARE(GetBalance(kOtherCard), Money::fromYuan(80));
    DatabaseSnapshot after = SnapshotDatabase();
    QCOMPARE(TakePostingKeys(after, m_before).size(), 1);
    QCOMPARE(after.value(QStringLiteral("tblAccount")).size(), 4);
    after.remove(QStringLiteral("tblAccount"));
    DatabaseSnapshot before = m_before;
    before.remove(QStringLiteral("tblAccount"));
    QCOMPARE(after, before);
}

// ---------------------------------------------------------------- PIN change

void TstHostileTerminal::pinChange_data()
{
    AddEntryColumns();
    QTest::addColumn<bool>("accepted");
    AddHostileRows(HostileTexts(), [](QTestData &row, const QByteArray &) { row << false; });
    // Six characters of anything are a password, taken literally.
    QTest::newRow("six: quote and sql") << QStringLiteral("';--%_") << int(Entry::Set) << true;
    QTest::newRow("six: control characters") << QStringLiteral("\x01\x02\x03\x04\x05\x06") << int(Entry::Paste)
                                             << true;
    QTest::newRow("six: invalid utf-8")
        << QString::fromUtf8("\xff\xfe\xfd\xfc\xfb\xfa", 6) << int(Entry::Set) << true;
    QTest::newRow("six: full-width digits") << QStringLiteral("１２３４５６") << int(Entry::Paste) << true;
}

// The same hostile text in both new-password boxes: a text that is not six
// characters long is refused; six characters of anything become the password
// exactly (the card logs in with them and no longer with the old one).
void TstHostileTerminal::pinChange()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(bool, accepted);

    MessageRecorder messages;
    QPointer<PinChangePanel> panel = new PinChangePanel;
    panel->show();
    Enter(panel->findChild<QLineEdit *>(QStringLiteral("txtPsw1")), text, Entry(how));
    Enter(panel->findChild<QLineEdit *>(QStringLiteral("txtPsw2")), text, Entry(how));
    const QString entered = panel->findChild<QLineEdit *>(QStringLiteral("txtPsw1"))->text();
    ClickVisible(panel->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    waitForSequence(panel);
    QTRY_COMPARE(messages.count(), 1);

    DatabaseSnapshot after = SnapshotDatabase();
    if (!accepted) {
        QCOMPARE(messages.lastText(), RefusalText(RefusalCode::PinWrongLength));
        QCOMPARE(after, m_before);
        return;
    }
    QCOMPARE(messages.lastText(), QString::fromUtf16(kPinChanged));
    QCOMPARE(entered.size(), 6);
    QVERIFY(CardLogin(kOwnCard, entered));
    QVERIFY(!CardLogin(kOwnCard, kOwnPin));
    // Only the card's password column changed.
    QList<QStringList> members = after.value(QStringLiteral("tblMember"));
    QList<QStringList> membersBefore = m_before.value(QStringLiteral("tblMember"));
    QCOMPARE(members.size(), membersBefore.size());
    QVERIFY(members.first() != membersBefore.first());
    after.remove(QStringLiteral("tblMember"));
    DatabaseSnapshot before = m_before;
    before.remove(QStringLiteral("tblMember"));
    QCOMPARE(after, before);
    QCOMPARE(members.mid(1), membersBefore.mid(1));
}

// ---------------------------------------------------------------- statements

void TstHostileTerminal::statementMonth_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("message");
    AddHostileRows(HostileTexts(), [](QTestData &row, const QByteArray &) { row << RefusalText(RefusalCode::MonthInvalid); });
    QTest::newRow("blanks and line breaks only") << QStringLiteral(" \t\r\n ") << int(Entry::Set)
                                                 << RefusalText(RefusalCode::MonthMissing);
    QTest::newRow("full-width blank") << QStringLiteral("\u3000") << int(Entry::Set)
                                      << RefusalText(RefusalCode::MonthMissing);
}

// A hostile month: refused with the month messages, nothing queried, no
// spreadsheet written.
void TstHostileTerminal::statementMonth()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, message);

    MessageRecorder messages;
    SpreadsheetRecorder sheets;
    QPointer<StatementsPanel> panel = new StatementsPanel;
    panel->show();
    Enter(panel->findChild<UsrText *>(QStringLiteral("UsrM")), text, Entry(how));
    ClickVisible(panel->findChild<SkinButton *>(QStringLiteral("skinButton3")));
    QVERIFY(panel && !panel->isSequenceRunning());
    QCOMPARE(messages.texts(), QStringList{message});
    QCOMPARE(sheets.paths(), QStringList());
    QCOMPARE(SnapshotDatabase(), m_before);
}

QTEST_MAIN(TstHostileTerminal)
#include "tst_hostile_terminal.moc"
