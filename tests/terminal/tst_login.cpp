#include "TerminalTestHelpers.h"

#include "data/keys/Password.h"
#include "data/session/SessionState.h"
#include "ledger/CardLogin.h"
#include "ledger/modAccount.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QTest>

#include <memory>

using namespace TerminalTest;
using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::AddMemberStoredAs;
using TestSupport::MessageRecorder;
using TestSupport::ProgramFolder;

namespace {

// Opening the login window records this text first, so tests that compare later messages either
// clear the recorder after openLogin() or expect this text at the head of the list.
const QString kWarning =
    QStringLiteral("请您确认,在没有偷窥的情况下输入密码，最多一次登录只能提取1000元,当日最多只能提取5000元");
// Takes the place of the failed(n) text for a click with an empty field. That click still uses up
// a chance.
const QString kRequired = QStringLiteral("必填项,不允许为空!");
const QString kTooMany = QStringLiteral("错误达到最大限度 :(");

// The number is what remains after the failed click, counted down from 4: the first failure
// expects failed(3), the second failed(2), the third failed(1).
QString failed(int chances)
{
    return QStringLiteral("卡号或密码错误,请重试!! 您还有%1次机会!").arg(chances);
}

} // namespace

// Qt Test runs each private slot as a test, except the reserved names and the _data slots, which
// supply rows. init() and cleanup() surround every single row, so each row of attempts() starts
// with a new database and no open login.
class tst_Login final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QuietOffscreenWarnings(); }
    void init();
    void cleanup();

    void warningBeforeTheWindowShows();
    void attempts_data();
    void attempts();
    void blanksAroundTheCardNumber();
    void passwordComparedExactly();
    void passwordInTheClearFromTheOriginal();
    void requiredFieldOrder_data();
    void requiredFieldOrder();
    void freshWindowAfterCancel();
    void focusOnOpenAndAfterEnter();
    void enterInPasswordConfirms();
    void sessionNumbers();
    void attemptCounterRule();

private:
    // Start screen → "插入磁卡" → the login window.
    frmUserLogin *openLogin();
    // Types the entries and clicks 确定.
    void attempt(frmUserLogin *login, const QString &card, const QString &pin);

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

// The database has to exist before members can be added. The ledger starts out empty, which is why
// a first login expects session number 1.
void tst_Login::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, kPin);
    AddMember(kOtherCard, kOtherPin, QStringLiteral("李四"));
    m_messages = std::make_unique<MessageRecorder>();
    // ShowStartScreen() is expected to open a frmLogo, and openLogin() depends on that. cleanup()
    // puts an empty function in its place.
    RegisterStartScreen(&ShowNewStartScreen);
    CurrentCardID.clear();
    CurrentLogInCount.clear();
}

// Windows are closed first, while the recorder and the program folder they may still use exist.
void tst_Login::cleanup()
{
    closeEverything();
    RegisterStartScreen({});
    m_messages.reset();
    m_folder.reset();
}

frmUserLogin *tst_Login::openLogin()
{
    // A start screen that is already open is used again. This lets a test call openLogin()
    // repeatedly, for example after Cancel or after the card was taken out.
    if (!openWindow<frmLogo>())
        ShowStartScreen();
    frmLogo *logo = openWindow<frmLogo>();
    // Every failed step returns null instead of failing the test here, so callers have to check
    // the pointer before they use it.
    if (!logo || !click(button(logo, "cmdCarID")))
        return nullptr;
    frmUserLogin *login = openWindow<frmUserLogin>();
    // Keyboard focus belongs to the active window. Without this wait, the tests that read
    // QApplication::focusWidget() could look before the window has it.
    if (login && !QTest::qWaitForWindowActive(login))
        return nullptr;
    return login;
}

// Makes exactly one click on the confirm button. The click may close the window, so a caller that
// goes on using the login pointer afterwards should hold it in a QPointer, as attempts() does.
void tst_Login::attempt(frmUserLogin *login, const QString &card, const QString &pin)
{
    UsrText *cardBox = box(login, "UsrCarID");
    QLineEdit *pinBox = edit(login, "txtPassWord");
    // The window keeps its entries after a refused click, so both fields are emptied before the
    // next pair is typed. An empty argument then simply leaves its field empty.
    cardBox->setText(QString());
    pinBox->clear();
    if (!card.isEmpty())
        type(cardBox, card);
    if (!pin.isEmpty())
        type(pinBox, pin);
    click(button(login, "cmdOk"));
}

void tst_Login::warningBeforeTheWindowShows()
{
    // Starts at a value no count can have. If the presenter never runs, the comparison with 0
    // fails instead of passing by accident.
    int visibleLogins = -1;
    QString shown;
    int shownStyle = 0;
    // The presenter is called while the warning is being shown, so counting windows inside it
    // captures that very moment. A count taken after the click would already include the login
    // window.
    SetMessagePresenter([&](const QString &text, int style, const QString &) {
        shown = text;
        shownStyle = style;
        visibleLogins = countWindows<frmUserLogin>();
        return kAnswerOk;
    });
    ShowStartScreen();
    QVERIFY(click(button(openWindow<frmLogo>(), "cmdCarID")));
    SetMessagePresenter({});
    QCOMPARE(shown, kWarning);
    QCOMPARE(shownStyle, kMsgInfo);
    QCOMPARE(visibleLogins, 0);
    QVERIFY(openWindow<frmUserLogin>());
    QCOMPARE(countWindows<frmLogo>(), 0);
}

// cards and pins run in parallel, one pair for each click, and must have equal length. messages
// holds one text for each refused click and nothing for the successful one.
void tst_Login::attempts_data()
{
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QStringList>("messages");   // after the warning
    QTest::addColumn<bool>("loggedIn");

    const QString right = kPin;
    QTest::newRow("right at once") << QStringList{kCard} << QStringList{right} << QStringList{} << true;
    QTest::newRow("wrong then right") << QStringList{kCard, kCard} << QStringList{"111111", right}
                                      << QStringList{failed(3)} << true;
    // The number begins with a valid card but must match as a whole. The refusal has the same text
    // as for a wrong password, so it does not tell which entry was wrong.
    QTest::newRow("unknown card") << QStringList{kCard + "9"} << QStringList{right} << QStringList{failed(3)} << false;
    // Two wrong clicks leave 4 - 2 = 2 chances, and the third click is still checked against the
    // database.
    QTest::newRow("third check still possible")
        << QStringList{kCard, kCard, kCard} << QStringList{"1", "2", right} << QStringList{failed(3), failed(2)}
        << true;
    // The right password no longer helps on the fourth click: the messages count 3, 2, 1 and then
    // report the limit.
    QTest::newRow("fourth click refused without looking")
        << QStringList{kCard, kCard, kCard, kCard} << QStringList{"1", "2", "3", right}
        << QStringList{failed(3), failed(2), failed(1), kTooMany} << false;
    // The limit comes before the check for empty fields, so the last message is kTooMany and not
    // kRequired.
    QTest::newRow("fourth click with empty entries")
        << QStringList{kCard, kCard, kCard, ""} << QStringList{"1", "2", "3", ""}
        << QStringList{failed(3), failed(2), failed(1), kTooMany} << false;
    // The first click gets kRequired but is counted, so the next wrong password leaves 2 chances,
    // not 3.
    QTest::newRow("an empty password counts")
        << QStringList{kCard, kCard, kCard, kCard} << QStringList{"", "2", "3", right}
        << QStringList{kRequired, failed(2), failed(1), kTooMany} << false;
    QTest::newRow("other member's password") << QStringList{kCard} << QStringList{kOtherPin}
                                             << QStringList{failed(3)} << false;
}

void tst_Login::attempts()
{
    QFETCH(QStringList, cards);
    QFETCH(QStringList, pins);
    QFETCH(QStringList, messages);
    QFETCH(bool, loggedIn);

    frmUserLogin *login = openLogin();
    QVERIFY(login);
    QCOMPARE(m_messages->texts(), QStringList{kWarning});
    m_messages->clear();
    // Turns null once the window is deleted. The loop can then stop with a clear message instead
    // of calling into a dead window.
    QPointer<frmUserLogin> window = login;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        QVERIFY2(window, "the login window went away too early");
        attempt(window, cards.at(i), pins.at(i));
    }
    QCOMPARE(m_messages->texts(), messages);
    if (loggedIn) {
        QVERIFY(openWindow<frmMain>());
        QCOMPARE(countWindows<frmLogo>(), 0);
        QCOMPARE(CurrentCardID, kCard);
        QCOMPARE(CurrentLogInCount, QStringLiteral("1"));
    } else {
        QVERIFY(!openWindow<frmMain>());
        QVERIFY(CurrentCardID.isEmpty());
    }
    if (messages.endsWith(kTooMany)) {
        // Back at the start screen, the login window gone.
        QVERIFY(openWindow<frmLogo>());
        // The deletion may wait for the event loop, so this keeps processing events until the
        // pointer is null.
        QTRY_VERIFY(window.isNull());
    } else if (!loggedIn) {
        QVERIFY(window && window->isVisible());
        // The rows that get here end without a login and below the limit, so the window must still
        // be open with one attempt counted for each click.
        QCOMPARE(window->attempts(), int(cards.size()));
        // The entries stay as typed.
        QCOMPARE(box(window, "UsrCarID")->Text(), cards.constLast());
        QCOMPARE(edit(window, "txtPassWord")->text(), pins.constLast());
    }
    if (loggedIn)
        QTRY_VERIFY(window.isNull());
}

void tst_Login::blanksAroundTheCardNumber()
{
    frmUserLogin *login = openLogin();
    QVERIFY(login);
    // Blanks cannot be typed into the number box; they arrive by pasting.
    box(login, "UsrCarID")->setText(QStringLiteral("  ") + kCard + QStringLiteral("   "));
    type(edit(login, "txtPassWord"), kPin);
    QVERIFY(click(button(login, "cmdOk")));
    QVERIFY(openWindow<frmMain>());
    // The session keeps the number without the pasted blanks.
    QCOMPARE(CurrentCardID, kCard);
}

// Three clicks on one window: wrong letter case leaves 3 chances, a trailing blank leaves 2, and
// the exact password logs in. Unlike the card number, the password is not trimmed.
void tst_Login::passwordComparedExactly()
{
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE "卡号" = ?)"),
                       {HashPassword(QStringLiteral("abcDEF")), kCard});
    frmUserLogin *login = openLogin();
    QVERIFY(login);
    m_messages->clear();
    // The number box takes digits only: the card goes in by pasting.
    box(login, "UsrCarID")->setText(kCard);
    type(edit(login, "txtPassWord"), QStringLiteral("ABCdef"));
    click(button(login, "cmdOk"));
    QCOMPARE(m_messages->texts(), QStringList{failed(3)});
    edit(login, "txtPassWord")->clear();
    type(edit(login, "txtPassWord"), QStringLiteral("abcDEF "));
    click(button(login, "cmdOk"));
    QCOMPARE(m_messages->lastText(), failed(2));
    edit(login, "txtPassWord")->clear();
    type(edit(login, "txtPassWord"), QStringLiteral("abcDEF"));
    click(button(login, "cmdOk"));
    QVERIFY(openWindow<frmMain>());
}

// Covers a member whose password is stored as plain text: a failed login leaves it alone, and a
// successful one replaces it with a hash.
void tst_Login::passwordInTheClearFromTheOriginal()
{
    // A database of the original program: the PIN stored as typed.
    m_folder.reset();
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createOriginalLayoutDatabase();
    AddMemberStoredAs(kCard, QStringLiteral("abcDEF"));
    // Queries the table anew on each call, so the same helper shows the value before and after the
    // login.
    const auto stored = [] {
        return CurrentDb()
            .FirstValue(QStringLiteral(R"(SELECT "CardPsw" FROM "tblMember" WHERE "卡号" = ?)"), {kCard})
            ->toString();
    };

    frmUserLogin *login = openLogin();
    QVERIFY(login);
    m_messages->clear();
    box(login, "UsrCarID")->setText(kCard);
    type(edit(login, "txtPassWord"), QStringLiteral("abcDE"));
    click(button(login, "cmdOk"));
    QCOMPARE(m_messages->texts(), QStringList{failed(3)});
    QCOMPARE(stored(), QStringLiteral("abcDEF"));

    // Compared as the original compared it: letter case does not count.
    edit(login, "txtPassWord")->clear();
    type(edit(login, "txtPassWord"), QStringLiteral("ABCdef"));
    click(button(login, "cmdOk"));
    QVERIFY(openWindow<frmMain>());
    QCOMPARE(CurrentCardID, kCard);
    // From now on the stored password is a hash.
    QVERIFY2(IsPasswordHash(stored()), qPrintable(stored()));
    // The login used ABCdef, yet the hash answers to abcDEF. It is made from the stored spelling,
    // since hashed passwords are compared with letter case.
    QVERIFY(VerifyPassword(stored(), QStringLiteral("abcDEF")));
}

// The card is checked before the password, so with both fields empty the focus goes to the card
// field.
void tst_Login::requiredFieldOrder_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("focused");

    QTest::newRow("both empty") << "" << "" << "txtText1";
    QTest::newRow("card empty") << "" << "123456" << "txtText1";
    QTest::newRow("password empty") << kCard << "" << "txtPassWord";
}

void tst_Login::requiredFieldOrder()
{
    QFETCH(QString, card);
    QFETCH(QString, pin);
    QFETCH(QString, focused);

    frmUserLogin *login = openLogin();
    QVERIFY(login);
    m_messages->clear();
    attempt(login, card, pin);
    QCOMPARE(m_messages->texts(), QStringList{kRequired});
    QWidget *focus = login->focusWidget();
    QVERIFY(focus);
    QCOMPARE(focus->objectName(), focused);
    // txtText1 is the inner field of a box, so its name alone does not say which box it is in. The
    // parent settles that.
    if (focused == QLatin1String("txtText1"))
        QCOMPARE(focus->parentWidget(), box(login, "UsrCarID"));
    QCOMPARE(login->attempts(), 1);
}

// The count belongs to the window. If the two failures carried over, the second window would begin
// with failed(1) instead of failed(3).
void tst_Login::freshWindowAfterCancel()
{
    QPointer<frmUserLogin> first = openLogin();
    QVERIFY(first);
    attempt(first, kCard, QStringLiteral("000000"));
    attempt(first, kCard, QStringLiteral("000001"));
    QCOMPARE(first->attempts(), 2);
    QVERIFY(click(button(first, "cmdCancle")));
    QVERIFY(openWindow<frmLogo>());
    QTRY_VERIFY(first.isNull());

    m_messages->clear();
    frmUserLogin *second = openLogin();
    QVERIFY(second);
    QCOMPARE(second->attempts(), 0);
    QCOMPARE(box(second, "UsrCarID")->Text(), QString());
    QCOMPARE(edit(second, "txtPassWord")->text(), QString());
    for (const char *pin : {"1", "2", "3"})
        attempt(second, kCard, QString::fromLatin1(pin));
    QCOMPARE(m_messages->texts(), (QStringList{kWarning, failed(3), failed(2), failed(1)}));
}

void tst_Login::focusOnOpenAndAfterEnter()
{
    frmUserLogin *login = openLogin();
    QVERIFY(login);
    UsrText *cardBox = box(login, "UsrCarID");
    QLineEdit *pinBox = edit(login, "txtPassWord");
    QTRY_COMPARE(QApplication::focusWidget(), cardBox->lineEdit());

    QTest::keyClicks(cardBox->lineEdit(), kCard);
    QTest::keyClick(cardBox->lineEdit(), Qt::Key_Return);
    // The box's own move to the next field runs after the key; the focus must
    // end in the password box and stay there.
    QTRY_COMPARE(QApplication::focusWidget(), pinBox);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), pinBox);
    // Enter in the card field only moves on; it is not counted as a click on the confirm button.
    QCOMPARE(login->attempts(), 0);
}

// Covers both the main Return key and the Enter key of the number pad. Either one acts like a
// click and is counted as an attempt.
void tst_Login::enterInPasswordConfirms()
{
    frmUserLogin *login = openLogin();
    QVERIFY(login);
    m_messages->clear();
    QLineEdit *pinBox = edit(login, "txtPassWord");
    box(login, "UsrCarID")->setText(kCard);
    type(pinBox, QStringLiteral("999999"));
    QTest::keyClick(pinBox, Qt::Key_Return);
    QCOMPARE(login->attempts(), 1);
    QCOMPARE(m_messages->texts(), QStringList{failed(3)});

    pinBox->clear();
    type(pinBox, kPin);
    QTest::keyClick(pinBox, Qt::Key_Enter);
    QVERIFY(openWindow<frmMain>());
}

// A session number is used up only when something is posted under it.
void tst_Login::sessionNumbers()
{
    // Failures come back as marker texts because QVERIFY returns without a value and cannot be
    // used in a lambda that returns a QString. The comparison in the caller then fails and shows
    // the marker.
    auto logInAndOut = [this](bool postSomething) -> QString {
        frmUserLogin *login = openLogin();
        if (!login)
            return QStringLiteral("<no login>");
        attempt(login, kCard, kPin);
        frmMain *menu = openWindow<frmMain>();
        if (!menu)
            return QStringLiteral("<no menu>");
        const QString session = CurrentLogInCount;
        if (postSomething)
            AddLedgerRow(kCard, Money::fromYuan(-1), int(LedgerAction::Withdrawal), {}, {}, session.toLongLong());
        click(button(menu, "cmdExitCard"));
        return session;
    };
    // This deposit carries no session number, so the first login still gets 1. The posting in
    // session 1 makes the next number 2, the one in session 2 makes it 3, and 3 then repeats
    // because nothing is posted under it.
    AddLedgerRow(kCard, Money::fromYuan(100), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    QCOMPARE(logInAndOut(false), QStringLiteral("1"));
    QCOMPARE(logInAndOut(true), QStringLiteral("1"));   // nothing posted before: same number
    QCOMPARE(logInAndOut(true), QStringLiteral("2"));
    QCOMPARE(logInAndOut(false), QStringLiteral("3"));
    QCOMPARE(logInAndOut(false), QStringLiteral("3"));
    QVERIFY(openWindow<frmLogo>());
}

// chancesLeft() starts at 4 and drops by one with each click. countClick() accepts three clicks
// and returns false on the fourth, until reset() sets the count back to 0.
void tst_Login::attemptCounterRule()
{
    CardLoginAttempts attempts;
    QCOMPARE(attempts.chancesLeft(), 4);
    QVERIFY(attempts.countClick());
    QCOMPARE(attempts.chancesLeft(), 3);
    QVERIFY(attempts.countClick());
    QVERIFY(attempts.countClick());
    QCOMPARE(attempts.chancesLeft(), 1);
    QVERIFY(!attempts.countClick());
    attempts.reset();
    QCOMPARE(attempts.clicks(), 0);
    // What the window says: the chances left after a failed check, and the
    // limit after the refused click.
    QVERIFY(attempts.countClick());
    QVERIFY(attempts.countClick());
    // refusal() follows from the count alone: two clicks give LoginFailed with 2 chances, four
    // give LoginTooManyAttempts.
    QCOMPARE(attempts.refusal().code, RefusalCode::LoginFailed);
    QCOMPARE(RefusalText(attempts.refusal()), failed(2));
    QVERIFY(attempts.countClick());
    QVERIFY(!attempts.countClick());
    QCOMPARE(attempts.refusal().code, RefusalCode::LoginTooManyAttempts);
    QCOMPARE(RefusalText(attempts.refusal()), kTooMany);
}

QTEST_MAIN(tst_Login)
#include "tst_login.moc"
