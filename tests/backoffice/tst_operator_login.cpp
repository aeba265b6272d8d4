// The operator login: attempts and their messages, the tenth failure ending the
// program, which rows may log in, the session state and the remembered name,
// the focus rules and the placement of the dialog.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/frmLogin.h"
#include "backoffice/mdiFrm.h"
#include "backoffice/rules/OperatorRules.h"
#include "data/keys/Password.h"
#include "data/Platform.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

// Expected text for the tenth failure. It is compared character for character with what
// FailedLoginMessage(10) returns and with the last recorded message, so a changed punctuation mark
// on either side fails the tests.
const QString kLimit =
    QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");

// Expected text for failures one to nine, where `left` is ten minus the failures so far: 9 after
// the first, 1 after the ninth. The CR LF pair is part of the comparison.
QString attemptsLeft(int left)
{
    return QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有%1机会!").arg(left);
}

// Opens a login dialog for one test and drives it through its child widgets. The dialog may delete
// itself on login or cancel; the QPointer then turns null, which tests read as "closed and gone".
// The accessors dereference it unchecked, so they may be called only while the dialog lives.
struct LoginDialog {
    QPointer<frmLogin> dialog;

    // The dialog opens right here, so stored settings, database and scripted prompts must be in
    // place before a LoginDialog is declared.
    LoginDialog() : dialog(OpenOperatorLogin()) {}
    ~LoginDialog()
    {
        // Null when the dialog has already destroyed itself, so nothing is deleted twice; a dialog
        // still open at the end of a test goes here.
        if (dialog)
            delete dialog.data();
    }
    // Looked up by object name. Renaming a child in the dialog makes findChild return null, and
    // the test then crashes instead of failing with a message.
    UsrText *user() const { return dialog->findChild<UsrText *>(QStringLiteral("TxtUser")); }
    QLineEdit *password() const { return dialog->findChild<QLineEdit *>(QStringLiteral("txtPws")); }
    SkinButton *button(const char *name) const { return dialog->findChild<SkinButton *>(QLatin1String(name)); }

    // Replaces both texts directly, without key events or a change of focus. Nothing is submitted
    // until pressEnter() or clickLogin() follows.
    void type(const QString &name, const QString &password) const
    {
        user()->setText(name);
        this->password()->setText(password);
    }
    // Enter in the password box acts as 登陆.
    void pressEnter() const { QTest::keyClick(password(), Qt::Key_Return); }
    void clickLogin() const
    {
        SkinButton *ok = button("skbOK");
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    }
};

// Another window takes the activation, then `dialog` gets it back.
bool leaveAndComeBack(QWidget *dialog)
{
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    // Activation arrives through the event loop. Without this wait the dialog might never lose it,
    // and the last wait would succeed at once with no change of activation having taken place.
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    // `other` is still open at this point, so the dialog regains the activation by asking for it
    // and not because its rival closed.
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog);
}

// Deletes main windows until BackOfficeWindow() returns null. The loop ends only because a deleted
// frame is no longer returned by that function.
void closeBackOffice()
{
    while (mdiFrm *frame = BackOfficeWindow())
        delete frame;
}

} // namespace

// Each test, and each row of a data-driven one, runs between its own init() and cleanup(), so
// failure counts, stored names and operators do not carry over. The `_data` slots supply the rows
// for the slot of the same name.
class tst_operator_login final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void messages_data();
    void messages();
    void failedAttemptsCount_data();
    void failedAttemptsCount();
    void tenthFailureEndsProgram();
    void cancelGivesTenFreshAttempts();

    void login_data();
    void login();
    void twoRowsWithOneNameNobodyLogsIn();
    void passwordInTheClearFromTheOriginal();
    void rowWithoutLevelCannotLogIn_data();
    void rowWithoutLevelCannotLogIn();
    void successClosesRemembersAndOpensBackOffice();
    void clickOnLoginButtonLogsIn();

    void nameBoxShowsRememberedName();
    void adminWhenNoNameStored();
    void locationPromptComesAtOpening();
    void focusStartsInPasswordBoxWhenNameGiven();
    void focusStartsInNameBoxWhenNameEmpty();
    void focusAfterFailureWithEmptyName();
    void dialogLooks();

    void placement_data();
    void placement();

private:
    // Holds the settings file and the database of the running test.
    // passwordInTheClearFromTheOriginal() swaps it for another one halfway.
    std::unique_ptr<ProgramFolder> m_folder;
    // Collects the message boxes in the order they came, so the tests can check count, text, style
    // and title without anyone answering them.
    std::unique_ptr<MessageRecorder> m_messages;
    // Records requests to end the program together with their exit codes, which lets a test carry
    // on after the tenth failure and inspect the outcome.
    std::unique_ptr<EndRecorder> m_end;
    // Raised by the callback that init() registers: 1 after a cancel, 0 after a successful login.
    int m_startScreens = 0;
};

// The order matters: the folder comes before its database, and the database before the operators
// added to it. The three operators cover the levels 1, 2 and 3.
void tst_operator_login::init()
{
    ResetOperatorSession();
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_messages = std::make_unique<MessageRecorder>();
    m_end = std::make_unique<EndRecorder>();
    m_startScreens = 0;
    RegisterStartScreen([this] { ++m_startScreens; });
    AddOperator(QStringLiteral("admin"), QStringLiteral("Secret1"), 1);
    AddOperator(QStringLiteral("clerk"), QStringLiteral("pw2"), 2);
    AddOperator(QStringLiteral("teller"), QStringLiteral("pw3"), 3);
}

// Takes things down roughly in reverse: windows first, while recorders and database still exist,
// and the folder after everything that may use it.
void tst_operator_login::cleanup()
{
    closeBackOffice();
    // The registered callback captures `this`; an empty one replaces it so that no later call
    // reaches this object.
    RegisterStartScreen({});
    m_end.reset();
    m_messages.reset();
    m_folder.reset();
    ResetOperatorSession();
}

// The rows sit on both sides of the limit: 9 failures still leave one attempt, while 10 switch to
// the final text.
void tst_operator_login::messages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << 1 << attemptsLeft(9);
    QTest::newRow("second") << 2 << attemptsLeft(8);
    QTest::newRow("ninth") << 9 << attemptsLeft(1);
    QTest::newRow("tenth") << 10 << kLimit;
}

void tst_operator_login::messages()
{
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(FailedLoginMessage(count), expected);
    // Exhaustion must set in at exactly the count where the text changes: false for 1, 2 and 9,
    // true for 10.
    QCOMPARE(LoginAttemptsExhausted(count), count == 10);
}

void tst_operator_login::failedAttemptsCount_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("one") << 1;
    QTest::newRow("five") << 5;
    QTest::newRow("nine") << 9;
}

void tst_operator_login::failedAttemptsCount()
{
    QFETCH(int, failures);
    LoginDialog login;
    for (int i = 0; i < failures; ++i) {
        login.type(QStringLiteral("nobody"), QStringLiteral("x"));
        login.pressEnter();
    }
    QCOMPARE(m_messages->count(), failures);
    for (int i = 0; i < failures; ++i) {
        // `i` counts from zero, so message `i` belongs to failure `i + 1`. With five failures the
        // texts announce 9, 8, 7, 6 and 5 remaining attempts.
        QCOMPARE(m_messages->messages().at(i).text, attemptsLeft(9 - i));
        QCOMPARE(m_messages->messages().at(i).style, kMsgInfo);
        QCOMPARE(m_messages->messages().at(i).title, MessageTitle());
    }
    QCOMPARE(m_end->calls(), 0);
    QVERIFY(login.dialog && login.dialog->isVisible());
    QCOMPARE(login.dialog->failedAttempts(), failures);
    QVERIFY(!OperatorLoggedIn);
    // After a failure the password box has the focus with its text selected.
    QTRY_VERIFY(login.password()->hasFocus());
    QCOMPARE(login.password()->selectedText(), QStringLiteral("x"));
}

void tst_operator_login::tenthFailureEndsProgram()
{
    LoginDialog login;
    // A known name with a wrong password counts like an unknown one.
    for (int i = 0; i < 9; ++i) {
        // Even turns use the unknown name and odd turns the known one, five and four of the nine
        // failures. Both kinds must feed the same counter for the check on one remaining attempt
        // to hold.
        login.type(i % 2 ? QStringLiteral("admin") : QStringLiteral("nobody"), QStringLiteral("wrong"));
        login.pressEnter();
    }
    QCOMPARE(m_end->calls(), 0);
    QCOMPARE(m_messages->lastText(), attemptsLeft(1));

    login.type(QStringLiteral("admin"), QStringLiteral("wrong"));
    login.pressEnter();
    QCOMPARE(m_messages->count(), 10);
    QCOMPARE(m_messages->lastText(), kLimit);
    // Comparing the whole list proves two things at once: the program was ended a single time, and
    // with exit code 0.
    QCOMPARE(m_end->codes(), QList<int>{0});
    QVERIFY(!OperatorLoggedIn);
    QVERIFY(!BackOfficeWindow());
}

void tst_operator_login::cancelGivesTenFreshAttempts()
{
    {
        // The inner scope confines the first dialog, so the second one opened below starts without
        // it.
        LoginDialog login;
        for (int i = 0; i < 9; ++i) {
            login.type(QStringLiteral("nobody"), QString());
            login.pressEnter();
        }
        SkinButton *cancel = login.button("skbCancel");
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        // The dialog is not necessarily destroyed within the click, so the check keeps the event
        // loop running until the pointer turns null.
        QTRY_VERIFY(!login.dialog);   // closed and gone
    }
    QCOMPARE(m_startScreens, 1);
    QVERIFY(!BackOfficeWindow());
    // Cancelling saves nothing: the stored name is still the default.
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("admin"));

    // Drops the nine earlier messages; the list compared below then holds just the one from the
    // new dialog.
    m_messages->clear();
    LoginDialog again;
    QCOMPARE(again.dialog->failedAttempts(), 0);
    again.type(QStringLiteral("nobody"), QString());
    again.pressEnter();
    QCOMPARE(m_messages->texts(), QStringList{attemptsLeft(9)});
    QCOMPARE(m_end->calls(), 0);
}

// The level column doubles as the verdict: a value is the level expected after login, an empty one
// means refusal. Names match regardless of case while passwords do not, and blanks count in both.
// The name "%" would match every row if the lookup used LIKE, so it must be refused.
void tst_operator_login::login_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("level");   // "" = refused

    QTest::newRow("super administrator") << "admin" << "Secret1" << "1";
    QTest::newRow("administrator") << "clerk" << "pw2" << "2";
    QTest::newRow("ordinary user") << "teller" << "pw3" << "3";
    QTest::newRow("name in other case") << "ADMIN" << "Secret1" << "1";
    QTest::newRow("password in other case") << "admin" << "secret1" << "";
    QTest::newRow("password upper case") << "admin" << "SECRET1" << "";
    QTest::newRow("name with trailing blank") << "admin " << "Secret1" << "";
    QTest::newRow("name with leading blank") << " admin" << "Secret1" << "";
    QTest::newRow("password with blank") << "admin" << "Secret1 " << "";
    QTest::newRow("other operator's password") << "admin" << "pw2" << "";
    QTest::newRow("unknown name") << "nobody" << "Secret1" << "";
    QTest::newRow("empty name and password") << "" << "" << "";
    QTest::newRow("pattern as name") << "%" << "Secret1" << "";
}

void tst_operator_login::login()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, level);

    LoginDialog login;
    login.type(name, password);
    login.pressEnter();
    if (level.isEmpty()) {
        // Nine attempts left shows that the refusal was counted once, even for an empty name and
        // password.
        QCOMPARE(m_messages->texts(), QStringList{attemptsLeft(9)});
        QVERIFY(!OperatorLoggedIn);
        QVERIFY(OperatorName.isEmpty());
        QVERIFY(OperatorLevel.isEmpty());
        QVERIFY(login.dialog && login.dialog->isVisible());
        QVERIFY(!BackOfficeWindow());
    } else {
        QCOMPARE(m_messages->count(), 0);
        QVERIFY(OperatorLoggedIn);
        QCOMPARE(OperatorName, name);   // as typed, not as stored
        QCOMPARE(OperatorLevel, level);
        QCOMPARE(ReadSetting(QStringLiteral("UserName")), name);
    }
}

void tst_operator_login::twoRowsWithOneNameNobodyLogsIn()
{
    // An old table without the unique index may hold a name twice.
    CurrentDb().ExeSql(QStringLiteral(R"(DROP INDEX "uxUserName")"));
    // Both rows share name and password and differ in level, so no single level could be chosen.
    // They can be inserted only once the index is dropped.
    AddOperator(QStringLiteral("twin"), QStringLiteral("same"), 1);
    AddOperator(QStringLiteral("twin"), QStringLiteral("same"), 2);
    // Asks the lookup directly, past the dialog. This does not touch the dialog's counter, which
    // is why its first failure below still leaves 9 attempts.
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("twin"), QStringLiteral("same")), QString());

    LoginDialog login;
    login.type(QStringLiteral("twin"), QStringLiteral("same"));
    login.pressEnter();
    QCOMPARE(m_messages->texts(), QStringList{attemptsLeft(9)});
    QVERIFY(!OperatorLoggedIn);
    // The name differing only in case is the same name to the database.
    login.type(QStringLiteral("TWIN"), QStringLiteral("same"));
    login.pressEnter();
    QCOMPARE(m_messages->lastText(), attemptsLeft(8));
    QVERIFY(!OperatorLoggedIn);
}

void tst_operator_login::passwordInTheClearFromTheOriginal()
{
    // Assigning alone would build the new folder while the old one still exists and destroy the
    // old one afterwards. Resetting first keeps their lifetimes apart. The operators from init()
    // go with the old database.
    m_folder.reset();
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createOriginalLayoutDatabase();
    AddOperatorStoredAs(QStringLiteral("chief"), QStringLiteral("Pa55word"), 1);
    // Runs the query anew at each call, so the same helper shows the column before and after the
    // login. The result is dereferenced unchecked, hence the row for chief must exist.
    const auto stored = [] {
        return CurrentDb()
            .FirstValue(QStringLiteral(R"(SELECT "Password" FROM "tblUser" WHERE "UserName" = 'chief')"))
            ->toString();
    };

    LoginDialog login;
    // Compared exactly, as the original compared it.
    login.type(QStringLiteral("chief"), QStringLiteral("pa55word"));
    login.pressEnter();
    QCOMPARE(m_messages->texts(), QStringList{attemptsLeft(9)});
    QVERIFY(!OperatorLoggedIn);
    // A failed attempt must leave the stored password as it was; only the successful one below
    // converts it.
    QCOMPARE(stored(), QStringLiteral("Pa55word"));

    login.type(QStringLiteral("chief"), QStringLiteral("Pa55word"));
    login.pressEnter();
    QVERIFY(OperatorLoggedIn);
    QCOMPARE(OperatorLevel, QStringLiteral("1"));
    // From now on a hash.
    QVERIFY2(IsPasswordHash(stored()), qPrintable(stored()));
    QVERIFY(VerifyPassword(stored(), QStringLiteral("Pa55word")));
    // Logs in once more against the converted row, proving that the hash is accepted where the
    // clear text was before.
    QCOMPARE(OperatorLoginLevel(CurrentDb(), QStringLiteral("chief"), QStringLiteral("Pa55word")), QStringLiteral("1"));
}

// An empty expectation means refusal. The level 7 is accepted and passed on unchanged: the login
// demands a whole number, not one from 1 to 3.
void tst_operator_login::rowWithoutLevelCannotLogIn_data()
{
    QTest::addColumn<QVariant>("storedLevel");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "";
    QTest::newRow("blank text") << QVariant(QStringLiteral(" ")) << "";
    QTest::newRow("not a number") << QVariant(QStringLiteral("boss")) << "";
    QTest::newRow("outside 1 to 3") << QVariant(7) << "7";
}

void tst_operator_login::rowWithoutLevelCannotLogIn()
{
    QFETCH(QVariant, storedLevel);
    QFETCH(QString, expected);
    // Skips just the rows holding text; the null and the 7 still run on a server.
    if (OnServer() && storedLevel.metaType().id() == QMetaType::QString)
        QSKIP("a server's whole-number column holds no text");
    // Written by SQL because the level has to be stored as given, null and text included. The
    // password is a proper hash, so the level alone can cause a refusal.
    CurrentDb().ExeSql(
        QStringLiteral(R"(INSERT INTO "tblUser" ("UserID", "UserName", "Password", "UserLevel") VALUES (0, ?, ?, ?))"),
        {QStringLiteral("odd"), HashPassword(QStringLiteral("pw")), storedLevel});

    LoginDialog login;
    login.type(QStringLiteral("odd"), QStringLiteral("pw"));
    login.pressEnter();
    QCOMPARE(OperatorLevel, expected);
    QCOMPARE(OperatorLoggedIn, !expected.isEmpty());
    QCOMPARE(m_messages->count(), expected.isEmpty() ? 1 : 0);
}

void tst_operator_login::successClosesRemembersAndOpensBackOffice()
{
    LoginDialog login;
    // Two failures first: success does not depend on a fresh count.
    login.type(QStringLiteral("admin"), QStringLiteral("nope"));
    login.pressEnter();
    login.type(QStringLiteral("Admin"), QStringLiteral("Secret1"));
    login.pressEnter();
    QCOMPARE(m_messages->count(), 1);
    QTRY_VERIFY(!login.dialog);
    QCOMPARE(OperatorName, QStringLiteral("Admin"));
    QCOMPARE(OperatorLevel, QStringLiteral("1"));
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("Admin"));
    mdiFrm *frame = BackOfficeWindow();
    QVERIFY(frame);
    QVERIFY(frame->isVisible());
    QVERIFY(frame->isMaximized());
    QCOMPARE(m_startScreens, 0);
    QCOMPARE(m_end->calls(), 0);

    // The next opening shows the name of this login.
    closeBackOffice();
    // With the session state cleared, the name in the next dialog can come only from the stored
    // setting.
    ResetOperatorSession();
    LoginDialog next;
    QCOMPARE(next.user()->Text(), QStringLiteral("Admin"));
    QVERIFY(next.password()->text().isEmpty());
}

void tst_operator_login::clickOnLoginButtonLogsIn()
{
    LoginDialog login;
    login.type(QStringLiteral("clerk"), QStringLiteral("pw2"));
    login.clickLogin();
    QVERIFY(OperatorLoggedIn);
    QCOMPARE(OperatorLevel, QStringLiteral("2"));
    // The session state is checked right after the click, but the main window is waited for, as it
    // may appear only in a later turn of the event loop.
    QTRY_VERIFY(BackOfficeWindow());
}

void tst_operator_login::nameBoxShowsRememberedName()
{
    // Stored before the dialog is declared, since the name box is filled while the dialog opens.
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("张三"));
    LoginDialog login;
    QCOMPARE(login.user()->Text(), QStringLiteral("张三"));
    QVERIFY(login.password()->text().isEmpty());
}

void tst_operator_login::adminWhenNoNameStored()
{
    // Makes sure the file holds no name beforehand; the value found in it at the end must then
    // have been written by opening the dialog.
    QVERIFY(ReadSetting(QStringLiteral("UserName"), std::nullopt, m_folder->file(QStringLiteral("UserDefault.ini")))
                .isEmpty());
    LoginDialog login;
    QCOMPARE(login.user()->Text(), QStringLiteral("admin"));
    // The default is stored as well.
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), std::nullopt, m_folder->file(QStringLiteral("UserDefault.ini"))),
             QStringLiteral("admin"));
}

void tst_operator_login::locationPromptComesAtOpening()
{
    CORVAN_ONLY_ON_SQLITE("a database file moved away before the login opens");
    // The database is elsewhere: the prompt comes while the dialog opens.
    ProgramFolder elsewhere;
    const QString other = elsewhere.path() + QStringLiteral("bank.mdb");
    QVERIFY(QFile::rename(m_folder->file(QStringLiteral("Data.mdb")), other));
    Platform::SetAppFolderOverride(m_folder->path());   // `elsewhere` took the override
    // The scripted answer has to be ready before the dialog is declared, because the prompt comes
    // up inside the LoginDialog constructor.
    PromptScript prompt({other});
    LoginDialog login;
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), other);
    QCOMPARE(m_end->calls(), 0);

    // Left empty, the prompt ends the program.
    WriteSetting(QStringLiteral("DataBaseFilePath"), QString());
    // An empty answer stands for a prompt left blank. The count of ended programs was still 0
    // after the first dialog, so the 1 below belongs to this one.
    PromptScript empty({QString()});
    LoginDialog second;
    QCOMPARE(m_end->calls(), 1);
}

void tst_operator_login::focusStartsInPasswordBoxWhenNameGiven()
{
    LoginDialog login;
    QVERIFY(QTest::qWaitForWindowActive(login.dialog));
    QVERIFY(!login.user()->Text().isEmpty());
    QTRY_VERIFY(login.password()->hasFocus());

    // Focus arriving in the password box selects its text.
    login.password()->setText(QStringLiteral("abc"));
    login.user()->SetFocus();
    QTRY_VERIFY(login.user()->lineEdit()->hasFocus());
    // Clears any selection first, so that the one found afterwards can only come from the focus
    // arriving by Tab.
    login.password()->deselect();
    QTest::keyClick(login.user()->lineEdit(), Qt::Key_Tab);
    QTRY_VERIFY(login.password()->hasFocus());
    QTRY_COMPARE(login.password()->selectedText(), QStringLiteral("abc"));
}

void tst_operator_login::focusStartsInNameBoxWhenNameEmpty()
{
    LoginDialog login;
    QVERIFY(QTest::qWaitForWindowActive(login.dialog));
    // The dialog opened with the default name filled in, so its first activation saw a name.
    // Emptying the box now leaves the coming reactivation as the moment when the rule for an empty
    // name applies.
    login.user()->setText(QString());

    // Activation moves the focus again: leave for another window and come back.
    QVERIFY(leaveAndComeBack(login.dialog));
    QTRY_VERIFY(login.user()->lineEdit()->hasFocus());
}

void tst_operator_login::focusAfterFailureWithEmptyName()
{
    // The message box as the platform shows it: a window that takes the
    // activation while it is up; the dialog gets it back only afterwards.
    m_messages.reset();
    // Filled by the presenter below, which holds references to both locals. It also runs a real
    // window, so the dialog loses its activation during each message.
    QStringList shown;
    bool boxWasActive = false;
    SetMessagePresenter([&](const QString &text, int, const QString &) {
        shown.append(text);
        QWidget box;
        box.resize(120, 60);
        box.show();
        box.activateWindow();
        boxWasActive = QTest::qWaitForWindowActive(&box);
        return kAnswerOk;
    });

    LoginDialog login;
    QVERIFY(QTest::qWaitForWindowActive(login.dialog));
    // An empty name would normally send the focus to the name box on activation. After a failure
    // the password box must win, and this input sets the two rules against each other.
    login.type(QString(), QStringLiteral("typed"));
    login.pressEnter();
    QCOMPARE(shown, QStringList{attemptsLeft(9)});
    QVERIFY(boxWasActive);
    login.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(login.dialog));
    QTRY_VERIFY(login.password()->hasFocus());
    QTRY_COMPARE(login.password()->selectedText(), QStringLiteral("typed"));
    // Held over several turns of the event loop.
    QTest::qWait(50);
    QVERIFY(login.password()->hasFocus());

    // Where the activation comes back only with the next click into the
    // dialog, the click decides: into the name box, the focus stays there.
    login.pressEnter();
    QCOMPARE(shown.size(), 2);
    // The click comes before the activation returns. The focus still owed to the password box must
    // be given up by then, or it would pull the cursor away from the box the operator chose.
    QTest::mouseClick(login.user()->lineEdit(), Qt::LeftButton);
    login.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(login.dialog));
    QTest::qWait(50);
    QVERIFY(login.user()->lineEdit()->hasFocus());

    // Leaving for another window and coming back still follows the rule.
    login.password()->setFocus();
    // Starts from the password box so that the later move to the name box is a visible change. The
    // focus rule after a failure must apply once and not to every later activation.
    QTRY_VERIFY(login.password()->hasFocus());
    QVERIFY(leaveAndComeBack(login.dialog));
    QTRY_VERIFY(login.user()->lineEdit()->hasFocus());

    // The presenter refers to locals of this function, so it is removed before they go out of
    // scope. A fresh recorder then restores what cleanup() expects.
    SetMessagePresenter({});
    m_messages = std::make_unique<MessageRecorder>();
}

void tst_operator_login::dialogLooks()
{
    LoginDialog login;
    QCOMPARE(login.dialog->windowTitle(), QStringLiteral("Corvan用户登陆-") + GetAppTitle());
    // In pixels. At 15 twips each this is 4125 by 1275, the dialog size used in the first
    // placement row.
    QCOMPARE(login.dialog->size(), QSize(275, 85));
    QVERIFY(!login.dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!login.dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!login.dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(login.dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(login.button("skbOK")->Caption(), QStringLiteral("登陆"));
    QCOMPARE(login.button("skbCancel")->Caption(), QStringLiteral("取消"));
    QCOMPARE(login.password()->echoMode(), QLineEdit::Password);
    QVERIFY(login.dialog->findChild<QWidget *>(QStringLiteral("imgKey")));

    // Escape does not leave the dialog.
    QTest::keyClick(login.password(), Qt::Key_Escape);
    QVERIFY(login.dialog && login.dialog->isVisible());
    QCOMPARE(m_startScreens, 0);
}

// All sizes and positions are in twips. The dialog is centred across and has a quarter of the free
// height above it. In the first row (15360 - 4125) / 2 = 5617.5 becomes 5618, and (11520 - 1275) /
// 4 = 2561.25 becomes 2561.
void tst_operator_login::placement_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");
    // 1024 x 768 pixels; a half twip goes to the even neighbour.
    QTest::newRow("half to even up") << QSize(15360, 11520) << QSize(4125, 1275) << QPoint(5618, 2561);
    // Both coordinates are halves here: 11205 / 2 = 5602.5 and 10250 / 4 = 2562.5. Each goes down
    // to its even neighbour, where ordinary rounding would give 5603 and 2563.
    QTest::newRow("half to even down") << QSize(15360, 11520) << QSize(4155, 1270) << QPoint(5602, 2562);
    // Divides without remainder: 15000 / 2 = 7500 and 14400 / 4 = 3600, so a failure here points
    // to the formula and not to the rounding.
    QTest::newRow("quarter of free height") << QSize(19200, 16200) << QSize(4200, 1800) << QPoint(7500, 3600);
    // 10803 / 4 = 2700.75 must become 2701; cutting off the fraction would give 2700.
    QTest::newRow("three quarters round up") << QSize(19200, 10803) << QSize(4200, 0) << QPoint(7500, 2701);
}

void tst_operator_login::placement()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    QCOMPARE(LoginPlacementTwips(screen, dialog), expected);
}

// The class with Q_OBJECT lives in this source file, so its generated moc code has to be included
// after the class definition.
QTEST_MAIN(tst_operator_login)
#include "tst_operator_login.moc"
