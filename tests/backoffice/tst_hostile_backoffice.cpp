// Hostile input in the back office: quotes, SQL, wildcards, a very long text,
// control characters, invalid UTF-8, huge and odd numbers and full-width
// digits, set or pasted into every input of the operator login, the operator
// accounts, the member records, the member search, the counter deposit and the
// card-password change, then the window's action button. Each must get one
// clear message or be treated literally (stored exactly, or matched only by
// the same text), nothing may crash, and the database keeps every table and
// every row besides the one the action was meant to add or change.

#include "backoffice/CardPasswordWindow.h"
#include "backoffice/CounterDepositWindow.h"
#include "backoffice/OperatorAccountsWindow.h"
#include "backoffice/frmFind.h"
#include "backoffice/frmLogin.h"
#include "backoffice/frmMember.h"
#include "backoffice/rules/MemberRules.h"
#include "backoffice/rules/OperatorRules.h"
#include "common/GuiSupport.h"
#include "common/HostileInput.h"
#include "data/keys/Password.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "ledger/CounterDeposit.h"
#include "ledger/modAccount.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"
#include "ui/usrBar.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString kCardA = QStringLiteral("622200000000001");
const QString kPinA = QStringLiteral("111111");
const QString kCardB = QStringLiteral("622200000000002");
// Members whose card number and name are themselves hostile texts, so that a
// literal match is told apart from a pattern or an injected condition.
const QString kHostileCard = QStringLiteral("62220000000%_'");
const QString kHostileName = QStringLiteral("O'Brien");
const QString kPercentName = QStringLiteral("%");
const QString kRequired = QStringLiteral("必填项,不允许为空!");

// "O'Brien" is a member's name here: the quoted-name text is another word.
HostileTextList hostileTexts()
{
    return HostileTexts(QStringLiteral("O'Brienne"));
}

// How many card numbers contain `text` literally.
int cardsContaining(const QStringList &cards, const QString &text)
{
    if (text.trimmed().isEmpty())
        return int(cards.size());
    int n = 0;
    for (const QString &card : cards)
        n += card.contains(text) ? 1 : 0;
    return n;
}

} // namespace

class TstHostileBackOffice final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void operatorLogin_data();
    void operatorLogin();
    void operatorAccountName_data();
    void operatorAccountName();
    void operatorAccountPassword_data();
    void operatorAccountPassword();
    void operatorAccountLevel_data();
    void operatorAccountLevel();
    void memberKeyBoxes_data();
    void memberKeyBoxes();
    void memberOtherBoxes_data();
    void memberOtherBoxes();
    void memberSearch_data();
    void memberSearch();
    void depositCard_data();
    void depositCard();
    void depositAmount_data();
    void depositAmount();
    void cardPasswordChange_data();
    void cardPasswordChange();

private:
    std::unique_ptr<DatabaseTemplate> m_template;
    QStringList m_cards;
    std::unique_ptr<ProgramFolder> m_folder;
    DatabaseSnapshot m_before;
};

// The fixture database is made once (password hashing is slow on purpose)
// and copied into a fresh program folder for every case.
void TstHostileBackOffice::initTestCase()
{
    ProgramFolder folder;
    folder.createDatabase();
    AddMember(kCardA, kPinA, QStringLiteral("张三"));
    AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));
    AddMember(kHostileCard, QStringLiteral("333333"), kHostileName, QStringLiteral("1e3"));
    AddMember(QStringLiteral("622200000000004"), QStringLiteral("444444"), kPercentName, QStringLiteral("-0"));
    AddOperator(QStringLiteral("admin"), QStringLiteral("admin1"), 1);
    AddOperator(QStringLiteral("clerk"), QStringLiteral("clerk1"), 3);
    AddLedgerRow(kCardA, Money::fromYuan(500), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    AddLedgerRow(kCardB, Money::fromYuan(80), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    m_template = std::make_unique<DatabaseTemplate>(folder);
    m_cards = QStringList{kCardA, kCardB, kHostileCard, QStringLiteral("622200000000004")};
}

void TstHostileBackOffice::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabaseFrom(*m_template);
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");
    OperatorLoggedIn = true;
    SelectedMemberID.clear();
    m_before = SnapshotDatabase();
    QCOMPARE(m_before.value(QStringLiteral("tblMember")).size(), 4);
    QCOMPARE(m_before.value(QStringLiteral("tblUser")).size(), 2);
    QCOMPARE(m_before.value(QStringLiteral("tblAccount")).size(), 2);
}

void TstHostileBackOffice::cleanup()
{
    DeleteTopLevelWindows();
    m_folder.reset();
}

// ---------------------------------------------------------------- operator login

void TstHostileBackOffice::operatorLogin_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("field");
    for (const char *field : {"TxtUser", "txtPws"}) {
        for (const auto &[name, text] : hostileTexts()) {
            for (Entry how : {Entry::Set, Entry::Paste}) {
                const QByteArray row = QByteArray(field) + ": " + name + (how == Entry::Set ? " (set)" : " (pasted)");
                QTest::newRow(row.constData()) << text << int(how) << QString::fromLatin1(field);
            }
        }
    }
}

// A hostile name with a right password, or a right name with a hostile
// password: the failed-login message, nobody logged in, nothing written (the
// remembered name in the settings file included).
void TstHostileBackOffice::operatorLogin()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, field);
    ResetOperatorSession();
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("admin"));
    const QString settingsFile = m_folder->file(QString::fromLatin1(kSettingsFileName));
    QFile settings(settingsFile);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();

    MessageRecorder messages;
    EndRecorder ends;
    QPointer<frmLogin> dialog = OpenOperatorLogin();
    QVERIFY(dialog);
    auto *user = dialog->findChild<UsrText *>(QStringLiteral("TxtUser"));
    auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("txtPws"));
    QVERIFY(user && password);
    if (field == QLatin1String("TxtUser")) {
        Enter(user, text, Entry(how));
        Enter(password, QStringLiteral("admin1"), Entry::Set);
    } else {
        Enter(user, QStringLiteral("admin"), Entry::Set);
        Enter(password, text, Entry(how));
    }
    messages.clear();
    ClickVisible(dialog->findChild<SkinButton *>(QStringLiteral("skbOK")));
    QCOMPARE(messages.texts(), QStringList{FailedLoginMessage(1)});
    QVERIFY(dialog);
    QCOMPARE(dialog->failedAttempts(), 1);
    QVERIFY(!OperatorLoggedIn);
    QCOMPARE(ends.calls(), 0);
    QCOMPARE(SnapshotDatabase(), m_before);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
}

// ---------------------------------------------------------------- operator accounts

namespace {

struct UserWindow {
    QPointer<OperatorAccountsWindow> window = new OperatorAccountsWindow;
    UserWindow() { window->show(); }
    UsrText *name() const { return window->findChild<UsrText *>(QStringLiteral("UsrUserName")); }
    QList<QLineEdit *> passwords() const { return window->findChildren<QLineEdit *>(QStringLiteral("txtPws1")); }
    QComboBox *level() const { return window->findChild<QComboBox *>(QStringLiteral("ComUserLevel")); }
    SkinButton *add() const { return window->findChild<SkinButton *>(QStringLiteral("skbAddUser")); }
};

} // namespace

void TstHostileBackOffice::operatorAccountName_data()
{
    AddEntryColumns();
    AddHostileRows(hostileTexts(), [](QTestData &, const QByteArray &) {});
}

// A hostile operator name is a name like any other: the operator is added
// with exactly that name (and can log in with it); nothing else changes.
void TstHostileBackOffice::operatorAccountName()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    MessageRecorder messages;
    UserWindow w;
    QVERIFY(w.window->isLoaded());
    QCOMPARE(w.passwords().size(), 2);
    Enter(w.name(), text, Entry(how));
    const QString typed = w.name()->Text();
    w.passwords().at(0)->setText(QStringLiteral("pw1234"));
    w.passwords().at(1)->setText(QStringLiteral("pw1234"));
    w.level()->setCurrentText(QStringLiteral("普通用户"));
    ClickVisible(w.add());
    QCOMPARE(messages.texts(), QStringList());

    const QList<QStringList> added = AddedRows(m_before, SnapshotDatabase(), QStringLiteral("tblUser"));
    QCOMPARE(added.size(), 1);
    // The added row as stored: UserID, UserName, Password, UserLevel.
    QCOMPARE(added.first().size(), 4);
    QCOMPARE(added.first().at(1), typed);
    QCOMPARE(added.first().at(3), QStringLiteral("3"));
    QVERIFY(TryOperatorLogin(typed, QStringLiteral("pw1234")));
}

void TstHostileBackOffice::operatorAccountPassword_data()
{
    AddEntryColumns();
    AddHostileRows(hostileTexts(), [](QTestData &, const QByteArray &) {});
}

// A hostile password (typed twice the same) is stored as a hash of exactly
// that text: the new operator logs in with it and with nothing else.
void TstHostileBackOffice::operatorAccountPassword()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    MessageRecorder messages;
    UserWindow w;
    w.name()->setText(QStringLiteral("newclerk"));
    Enter(w.passwords().at(0), text, Entry(how));
    Enter(w.passwords().at(1), text, Entry(how));
    const QString typed = w.passwords().at(0)->text();
    w.level()->setCurrentText(QStringLiteral("超级管理员"));
    ClickVisible(w.add());
    QCOMPARE(messages.texts(), QStringList());
    const QList<QStringList> added = AddedRows(m_before, SnapshotDatabase(), QStringLiteral("tblUser"));
    QCOMPARE(added.size(), 1);
    QVERIFY(!added.first().contains(typed) || typed.isEmpty());   // never stored readable
    QVERIFY(TryOperatorLogin(QStringLiteral("newclerk"), typed));
    QVERIFY(!TryOperatorLogin(QStringLiteral("newclerk"), typed + QLatin1Char('x')));
}

void TstHostileBackOffice::operatorAccountLevel_data()
{
    AddEntryColumns();
    AddHostileRows(hostileTexts(), [](QTestData &, const QByteArray &) {});
}

// A hostile level text is no level: "请选择合法的职位!", nothing added.
void TstHostileBackOffice::operatorAccountLevel()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    MessageRecorder messages;
    UserWindow w;
    w.name()->setText(QStringLiteral("newclerk"));
    w.passwords().at(0)->setText(QStringLiteral("pw1234"));
    w.passwords().at(1)->setText(QStringLiteral("pw1234"));
    w.level()->setCurrentText(QString());
    Enter(w.level()->lineEdit(), text, Entry(how));
    ClickVisible(w.add());
    QCOMPARE(messages.texts(), QStringList{QString::fromUtf16(kInvalidLevel)});
    QCOMPARE(SnapshotDatabase(), m_before);
}

// ---------------------------------------------------------------- member records

namespace {

struct MemberWindow {
    QPointer<frmMember> window = new frmMember;
    MemberWindow() { window->show(); }
    UsrText *box(const char *name) const { return window->findChild<UsrText *>(QString::fromLatin1(name)); }
    SkinButton *button(const char *name) const
    {
        return window->findChild<usrBar *>(QStringLiteral("usrBar1"))->button(QString::fromLatin1(name));
    }
    QComboBox *sex() const { return window->findChild<QComboBox *>(QStringLiteral("usrCombo4")); }
    QPlainTextEdit *remarks() const { return window->findChild<QPlainTextEdit *>(QStringLiteral("Text1")); }
    void fillValid(const QString &card)
    {
        box("UsrText1")->setText(card);
        QTest::keyClicks(box("UsrText6")->lineEdit(), QStringLiteral("654321"));
        box("UsrText5")->setText(QStringLiteral("王五"));
        box("UsrText2")->setText(QStringLiteral("41"));
        box("UsrText3")->setText(QStringLiteral("13900139000"));
        box("UsrText7")->setText(QStringLiteral("110108198001011234"));
        box("UsrText10")->setText(QStringLiteral("上海市浦东新区世纪大道100号"));
        box("UsrText11")->setText(QStringLiteral("200120"));
        box("UsrText4")->setText(QStringLiteral("wangwu@example.com"));
    }
};

// The free boxes of the member form and their columns.
const QList<QPair<const char *, const char *>> kFreeBoxes = {
    {"UsrText5", "名字"},  {"UsrText2", "年龄"},  {"UsrText3", "联系电话"}, {"UsrText7", "身份证号"},
    {"UsrText10", "通信地址"}, {"UsrText11", "邮编"}, {"UsrText4", "邮箱"},
};

} // namespace

void TstHostileBackOffice::memberKeyBoxes_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("box");
    for (const char *box : {"UsrText1", "UsrText6"}) {
        for (const auto &[name, text] : hostileTexts()) {
            for (Entry how : {Entry::Set, Entry::Paste}) {
                const QByteArray row = QByteArray(box) + ": " + name + (how == Entry::Set ? " (set)" : " (pasted)");
                QTest::newRow(row.constData()) << text << int(how) << QString::fromLatin1(box);
            }
        }
    }
}

// A hostile card number or card password is refused by the save checks (no
// hostile text is 15 or 6 characters long), and nothing is written.
void TstHostileBackOffice::memberKeyBoxes()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, box);
    MessageRecorder messages;
    MemberWindow w;
    QVERIFY(w.window->isLoaded());
    ClickVisible(w.button("skbAddNew"));
    w.fillValid(QStringLiteral("622200000000009"));
    Enter(w.box(box.toLatin1().constData()), text, Entry(how));
    ClickVisible(w.button("skbSave"));
    const QString expected = box == QLatin1String("UsrText1") ? QStringLiteral("银行卡号必须为15位!")
                                                             : QStringLiteral("密码必须为6位!");
    QCOMPARE(messages.texts(), QStringList{expected});
    QCOMPARE(SnapshotDatabase(), m_before);
}

void TstHostileBackOffice::memberOtherBoxes_data()
{
    AddEntryColumns();
    AddHostileRows(hostileTexts(), [](QTestData &, const QByteArray &) {});
}

// The same hostile text in every other box (the digits-only ones included,
// whose filter stops typed keys only), the sex box and the remarks: the member
// is saved with exactly those texts, without a message, and nothing else
// changes.
void TstHostileBackOffice::memberOtherBoxes()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    MessageRecorder messages;
    MemberWindow w;
    ClickVisible(w.button("skbAddNew"));
    const QString card = QStringLiteral("622200000000009");
    w.fillValid(card);
    QMap<QString, QString> expected;
    for (const auto &[box, column] : kFreeBoxes) {
        Enter(w.box(box), text, Entry(how));
        expected.insert(QString::fromUtf8(column), w.box(box)->Text());
    }
    w.sex()->setCurrentText(text);
    expected.insert(QStringLiteral("性别"), w.sex()->currentText());
    w.remarks()->setPlainText(text);
    expected.insert(QStringLiteral("备注"), w.remarks()->toPlainText());
    ClickVisible(w.button("skbSave"));
    QCOMPARE(messages.texts(), QStringList());

    // Exactly one new member row and nothing else changed (a change elsewhere
    // comes back as a one-cell marker row).
    const QList<QStringList> added = AddedRows(m_before, SnapshotDatabase(), QStringLiteral("tblMember"));
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().size() == 12, qPrintable(added.first().join(QLatin1Char('|'))));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QSqlQuery q = CurrentDb().ExeSql(
            QStringLiteral(R"(SELECT "%1" FROM "tblMember" WHERE "卡号" = ?)").arg(it.key()), {card});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), it.value());
    }
}

// ---------------------------------------------------------------- member search

void TstHostileBackOffice::memberSearch_data()
{
    AddEntryColumns();
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("found");
    for (int option = 0; option < 3; ++option) {
        for (const auto &[name, text] : hostileTexts()) {
            for (Entry how : {Entry::Set, Entry::Paste}) {
                const QByteArray row = QByteArray("option ") + QByteArray::number(option) + ": " + name
                                       + (how == Entry::Set ? " (set)" : " (pasted)");
                // Only the members whose column holds exactly the text.
                int found = 0;
                if (option == 1 && text == kPercentName)
                    found = 1;
                if (option == 2 && (text == QLatin1String("1e3") || text == QLatin1String("-0")))
                    found = 1;
                QTest::newRow(row.constData()) << text << int(how) << option << found;
            }
        }
    }
    QTest::newRow("card of quote and wildcards") << kHostileCard << int(Entry::Paste) << 0 << 1;
    QTest::newRow("name with apostrophe") << kHostileName << int(Entry::Set) << 1 << 1;
}

// A hostile search text is compared literally: it finds exactly the members
// whose column equals it (none, or the fixture members made for that), no
// message, nothing written.
void TstHostileBackOffice::memberSearch()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(int, option);
    QFETCH(int, found);
    MessageRecorder messages;
    QPointer<frmFind> window = new frmFind;
    window->show();
    QCOMPARE(window->recordset()->RecordCount(), 4);
    Enter(window->findChild<UsrText *>(QStringLiteral("UsrText1")), text, Entry(how));
    const QList<QRadioButton *> options = window->findChildren<QRadioButton *>(QStringLiteral("OptOp"));
    QCOMPARE(options.size(), 3);
    options.at(option)->click();
    ClickVisible(window->findChild<SkinButton *>(QStringLiteral("cmdFind")));
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(window->recordset()->RecordCount(), found);
    QCOMPARE(window->findChild<DataGrid *>(QStringLiteral("dg"))->model()->rowCount(), found);
    QCOMPARE(SnapshotDatabase(), m_before);
}

// ---------------------------------------------------------------- counter deposit

void TstHostileBackOffice::depositCard_data()
{
    AddEntryColumns();
    AddHostileRows(hostileTexts(), [](QTestData &, const QByteArray &) {});
}

// A hostile card number: the list shows the card numbers that contain it
// literally, the confirmation names it as typed, the booking says "银行卡号不存在"
// and posts nothing.
void TstHostileBackOffice::depositCard()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    MessageRecorder messages;
    QPointer<CounterDepositWindow> window = new CounterDepositWindow;
    window->show();
    auto *card = window->findChild<QLineEdit *>(QStringLiteral("Text1"));
    QVERIFY(card);
    Enter(card, text, Entry(how));
    const QString typed = card->text();
    QCOMPARE(messages.texts(), QStringList());
    auto *list = window->findChild<QTableView *>(QStringLiteral("DG"));
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(), cardsContaining(m_cards, typed));
    window->findChild<UsrText *>(QStringLiteral("text2"))->setText(QStringLiteral("100"));
    ClickVisible(window->findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.texts(), (QStringList{QStringLiteral("您确认这次") + typed + QStringLiteral("对应的交易吗?"),
                                            RefusalText(RefusalCode::DepositCardUnknown)}));
    QCOMPARE(messages.messages().first().style, kMsgOkCancelQuestion);
    QCOMPARE(SnapshotDatabase(), m_before);
}

void TstHostileBackOffice::depositAmount_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("posted");
    AddHostileRows(hostileTexts(), [](QTestData &row, const QByteArray &name) {
        if (name == "minus zero")
            row << QString::fromUtf16(kDepositDone) << true;
        else if (name == "negative")
            row << RefusalText(RefusalCode::DepositNegative) << false;
        else
            row << RefusalText(RefusalCode::DepositAmountInvalid) << false;
    });
    // The card number of quote and wildcards is a card like any other.
    QTest::newRow("to the card of quote and wildcards") << QStringLiteral("12.5") << int(Entry::Set)
                                                         << QString::fromUtf16(kDepositDone) << true;
}

// A hostile amount onto an existing card: refused with the deposit's
// messages, or ("-0") booked as 0; the balance never changes otherwise.
void TstHostileBackOffice::depositAmount()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, message);
    QFETCH(bool, posted);
    const QString card = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("to the card"))
                             ? kHostileCard
                             : kCardA;
    const Money balanceBefore = GetBalance(card);
    MessageRecorder messages;
    QPointer<CounterDepositWindow> window = new CounterDepositWindow;
    window->show();
    window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(card);
    Enter(window->findChild<UsrText *>(QStringLiteral("text2")), text, Entry(how));
    ClickVisible(window->findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.lastText(), message);

    DatabaseSnapshot after = SnapshotDatabase();
    QCOMPARE(TakePostingKeys(after, m_before).size(), posted ? 1 : 0);
    const QList<QStringList> added = AddedRows(m_before, after, QStringLiteral("tblAccount"));
    QCOMPARE(added.size(), posted ? 1 : 0);
    const Money amount = posted ? *Money::parse(text) : Money();
    QCOMPARE(GetBalance(card), balanceBefore + amount);
    if (posted)
        QCOMPARE(added.first().first(), card);
}

// ---------------------------------------------------------------- card password

void TstHostileBackOffice::cardPasswordChange_data()
{
    AddEntryColumns();
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    for (const char *field : {"Text1", "txtOldPsw", "txtPsw1"}) {
        for (const auto &[name, text] : hostileTexts()) {
            for (Entry how : {Entry::Set, Entry::Paste}) {
                const QByteArray row = QByteArray(field) + ": " + name + (how == Entry::Set ? " (set)" : " (pasted)");
                const QString message = QByteArray(field) == "txtPsw1" ? QString::fromUtf16(MemberRules::kNewPasswordLength)
                                                                      : QString::fromUtf16(MemberRules::kOldPasswordWrong);
                QTest::newRow(row.constData()) << text << int(how) << QString::fromLatin1(field) << message;
            }
        }
    }
    // Six characters of anything are a new password, taken literally.
    for (const QString &six : {QStringLiteral("';--%_"), QStringLiteral("\x01\x02\x03\x04\x05\x06"),
                               QStringLiteral("１２３４５６")}) {
        QTest::newRow(qPrintable(QStringLiteral("txtPsw1: six characters ") + QString::number(six.at(0).unicode())))
            << six << int(Entry::Paste) << QStringLiteral("txtPsw1")
            << QString::fromUtf16(MemberRules::kPasswordChanged);
    }
}

// A hostile card number or current password: "该卡号对应的密码错误,请重试!!";
// a hostile new password (the same in both boxes): the length message, or, at
// six characters, stored as exactly that password.
void TstHostileBackOffice::cardPasswordChange()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    QFETCH(QString, field);
    QFETCH(QString, message);
    MessageRecorder messages;
    QPointer<CardPasswordWindow> window = new CardPasswordWindow;
    window->show();
    auto *card = window->findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *old = window->findChild<QLineEdit *>(QStringLiteral("txtOldPsw"));
    auto *first = window->findChild<QLineEdit *>(QStringLiteral("txtPsw1"));
    auto *second = window->findChild<QLineEdit *>(QStringLiteral("txtPsw2"));
    QVERIFY(card && old && first && second);
    card->setText(kCardA);
    old->setText(kPinA);
    first->setText(QStringLiteral("222333"));
    second->setText(QStringLiteral("222333"));
    if (field == QLatin1String("Text1")) {
        Enter(card, text, Entry(how));
        auto *list = window->findChild<QTableView *>(QStringLiteral("DG"));
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(), cardsContaining(m_cards, card->text()));
    } else if (field == QLatin1String("txtOldPsw")) {
        Enter(old, text, Entry(how));
    } else {
        Enter(first, text, Entry(how));
        Enter(second, text, Entry(how));
    }
    const QString newPassword = first->text();
    ClickVisible(window->findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.messages().first().style, kMsgOkCancelQuestion);
    QCOMPARE(messages.lastText(), message);

    if (message != QString::fromUtf16(MemberRules::kPasswordChanged)) {
        QCOMPARE(SnapshotDatabase(), m_before);
        return;
    }
    QVERIFY(!MemberRules::FindCardWithPassword(kCardA, newPassword).isEmpty());
    QVERIFY(MemberRules::FindCardWithPassword(kCardA, kPinA).isEmpty());
}

QTEST_MAIN(TstHostileBackOffice)
#include "tst_hostile_backoffice.moc"
