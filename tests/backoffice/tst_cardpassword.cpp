// The operator's change of a card password: the order of the checks, the
// confirmation, and that afterwards only the new password opens the card.

#include "common/GuiSupport.h"

#include "backoffice/CardPasswordWindow.h"
#include "backoffice/rules/MemberRules.h"
#include "data/keys/Password.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/CardLogin.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"

#include <QLineEdit>
#include <QPointer>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

// These tests change a card's password both by calling MemberRules::ChangeCardPassword and by
// filling in frmUserChangeWsp, then check the messages, the value stored in tblMember and what
// CardLogin accepts. The window first looks for empty boxes, then asks for confirmation, and only
// then applies the rule, which checks the old password, the length and the repetition in that
// order. init() creates two cards, so a test can also use a password that belongs to the other
// one.
const QString kCard = QStringLiteral("622200000000001");
const QString kOld = QStringLiteral("111111");

// Returns the CardPsw column as it is stored, which can also be clear text in the old layout. An
// unknown card gives an empty string.
QString storedHash(const QString &card)
{
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT "CardPsw" FROM "tblMember" WHERE "卡号" = ?)"), {card});
    return q.next() ? q.value(0).toString() : QString();
}

// Finds the four boxes by object name. The window owns them, so a Boxes object must not be used
// after its window is gone.
struct Boxes {
    QLineEdit *card, *old, *first, *second;
    explicit Boxes(QWidget *w)
        : card(w->findChild<QLineEdit *>(QStringLiteral("Text1"))),
          old(w->findChild<QLineEdit *>(QStringLiteral("txtOldPsw"))),
          first(w->findChild<QLineEdit *>(QStringLiteral("txtPsw1"))),
          second(w->findChild<QLineEdit *>(QStringLiteral("txtPsw2")))
    {
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so a password changed in
// one of them does not carry over to the next.
class tst_cardpassword final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void ruleOrder_data();
    void ruleOrder();
    void successThenOnlyNewPinOpensCard();
    void swallowedChangeIsNoSuccess();
    void currentPasswordInTheClearFromTheOriginal();
    void requiredOrder_data();
    void requiredOrder();
    void passwordBoxesMasked();
    void unknownCardStillConfirmed();
    void blanksAroundCardFoundAndShown();
    void cancelDoesNothing();
    void closeButtonClosesWindow();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

// The database must exist before the members are added. The second card serves as the source of a
// wrong old password and as the card that must stay unchanged.
void tst_cardpassword::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, kOld);
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("222222"));
    OperatorLevel = QStringLiteral("2");
    m_messages = std::make_unique<MessageRecorder>();
}

// The recorder goes before the program folder, in the reverse of the order in which init() made
// them.
void tst_cardpassword::cleanup()
{
    m_messages.reset();
    m_folder.reset();
}

void tst_cardpassword::ruleOrder_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");

    const QString wrongOld = QStringLiteral("该卡号对应的密码错误,请重试!!");
    const QString length = QStringLiteral("密码长度必须为6位,请重试!!");
    const QString repeat = QStringLiteral("新密码二次输入有误,请重试!!");
    // Several rows break more than one rule at once, and the expected message shows which check
    // comes first. Here the old password is wrong, the new one has 5 characters and the repetition
    // differs, yet only the old password is reported.
    QTest::newRow("wrong old before short new") << kCard << "111112" << "12345" << "54321" << wrongOld;
    QTest::newRow("old of another card") << kCard << "222222" << "123456" << "123456" << wrongOld;
    // The old password here carries a trailing blank. It must be refused, so blanks are not
    // trimmed from a password as they are from a card number.
    QTest::newRow("old differs in case") << QStringLiteral("622200000000002") << "222222 " << "123456" << "123456"
                                         << wrongOld;
    // An unknown card gets the same message as a wrong password, so the answer does not tell
    // whether the card exists.
    QTest::newRow("unknown card") << "622200000000009" << "111111" << "123456" << "123456" << wrongOld;
    QTest::newRow("short new before mismatch") << kCard << kOld << "12345" << "54321" << length;
    QTest::newRow("long new") << kCard << kOld << "1234567" << "1234567" << length;
    // Six digits and a blank make 7 characters, which shows that the length is taken before any
    // trimming.
    QTest::newRow("new with blank is 7 long") << kCard << kOld << "123456 " << "123456 " << length;
    QTest::newRow("repeat differs") << kCard << kOld << "123456" << "123465" << repeat;
    // Both entries have 6 characters and pass the length check, so the refusal comes from the
    // comparison, which respects letter case.
    QTest::newRow("repeat differs in case") << kCard << kOld << "abcdef" << "ABCDEF" << repeat;
}

void tst_cardpassword::ruleOrder()
{
    QFETCH(QString, card);
    QFETCH(QString, old);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);
    const QString before = storedHash(kCard);
    // The rule returns its result as the message text. Whichever card the row names, the value
    // stored for kCard must not have changed.
    QCOMPARE(MemberRules::ChangeCardPassword(card, old, first, second), message);
    QCOMPARE(storedHash(kCard), before);
}

void tst_cardpassword::successThenOnlyNewPinOpensCard()
{
    CardPasswordWindow window;
    window.show();
    Boxes boxes(&window);
    QTest::keyClicks(boxes.card, kCard);
    QTest::keyClicks(boxes.old, kOld);
    QTest::keyClicks(boxes.first, QStringLiteral("654321"));
    QTest::keyClicks(boxes.second, QStringLiteral("654321"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->texts(), (QStringList{QStringLiteral("您确认修改") + kCard + QStringLiteral("对应的密码?"),
                                               QStringLiteral("密码成功修改")}));
    QCOMPARE(m_messages->messages()[0].style, 33);
    QCOMPARE(m_messages->messages()[0].title, GetAppTitle());
    QCOMPARE(m_messages->messages()[1].style, 64);
    // The boxes are kept.
    QCOMPARE(boxes.first->text(), QStringLiteral("654321"));

    const QString hash = storedHash(kCard);
    QVERIFY(hash != QStringLiteral("654321"));
    QVERIFY(VerifyPassword(hash, QStringLiteral("654321")));
    QVERIFY(CardLogin(kCard, QStringLiteral("654321")));
    QVERIFY(!CardLogin(kCard, kOld));
    // The other card is untouched.
    QVERIFY(CardLogin(QStringLiteral("622200000000002"), QStringLiteral("222222")));
}

// The password's UPDATE changed no row (a trigger planted in the database
// swallowed it): the operator is told it failed, never "密码成功修改".
void tst_cardpassword::swallowedChangeIsNoSuccess()
{
    const QString before = storedHash(kCard);
    PlantSwallowedMemberUpdate();
    CardPasswordWindow window;
    window.show();
    Boxes boxes(&window);
    QTest::keyClicks(boxes.card, kCard);
    QTest::keyClicks(boxes.old, kOld);
    QTest::keyClicks(boxes.first, QStringLiteral("654321"));
    QTest::keyClicks(boxes.second, QStringLiteral("654321"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->count(), 2);
    const QString text = m_messages->lastText();
    QVERIFY2(text.startsWith(QString::fromUtf16(kDatabaseFailurePrefix)), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf16(MemberRules::kPasswordNotChanged)), qPrintable(text));
    QVERIFY2(!text.contains(QString::fromUtf16(MemberRules::kPasswordChanged)), qPrintable(text));
    QCOMPARE(storedHash(kCard), before);
    QVERIFY(CardLogin(kCard, kOld));
}

void tst_cardpassword::requiredOrder_data()
{
    QTest::addColumn<QStringList>("filled");
    QTest::addColumn<QString>("focused");
    // The boxes are checked from the last to the first: repetition, new password, old password,
    // card. With all of them empty the focus therefore lands on txtPsw2, and each further row
    // fills one more box to move it on.
    QTest::newRow("all empty") << QStringList{} << "txtPsw2";
    QTest::newRow("repeat filled") << QStringList{"txtPsw2"} << "txtPsw1";
    QTest::newRow("both new filled") << QStringList{"txtPsw2", "txtPsw1"} << "txtOldPsw";
    QTest::newRow("only card empty") << QStringList{"txtPsw2", "txtPsw1", "txtOldPsw"} << "Text1";
    QTest::newRow("only card filled") << QStringList{"Text1"} << "txtPsw2";
}

void tst_cardpassword::requiredOrder()
{
    QFETCH(QStringList, filled);
    QFETCH(QString, focused);
    CardPasswordWindow window;
    window.show();
    for (const QString &name : filled)
        window.findChild<QLineEdit *>(name)->setText(QStringLiteral("123456"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("必填项,不允许为空!")});
    QCOMPARE(window.focusWidget(), window.findChild<QLineEdit *>(focused));
}

void tst_cardpassword::passwordBoxesMasked()
{
    CardPasswordWindow window;
    for (const char *name : {"txtOldPsw", "txtPsw1", "txtPsw2"}) {
        auto *box = window.findChild<QLineEdit *>(QString::fromLatin1(name));
        QVERIFY(box);
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QCOMPARE(box->property("Tag").toString(), QStringLiteral("1"));
        box->setText(QStringLiteral("abc"));
        QCOMPARE(box->displayText(), QStringLiteral("***"));
    }
}

void tst_cardpassword::unknownCardStillConfirmed()
{
    CardPasswordWindow window;
    Boxes boxes(&window);
    boxes.card->setText(QStringLiteral("999999999999999"));
    boxes.old->setText(kOld);
    boxes.first->setText(QStringLiteral("12345"));
    boxes.second->setText(QStringLiteral("12345"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->texts(), (QStringList{QStringLiteral("您确认修改999999999999999对应的密码?"),
                                               QStringLiteral("该卡号对应的密码错误,请重试!!")}));
}

void tst_cardpassword::currentPasswordInTheClearFromTheOriginal()
{
    m_folder.reset();
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createOriginalLayoutDatabase();
    AddMemberStoredAs(kCard, QStringLiteral("abcDEF"));

    // Compared as at the card login: letter case does not count.
    QCOMPARE(MemberRules::ChangeCardPassword(kCard, QStringLiteral("abcDEX"), QStringLiteral("654321"),
                                             QStringLiteral("654321")),
             QStringLiteral("该卡号对应的密码错误,请重试!!"));
    QCOMPARE(storedHash(kCard), QStringLiteral("abcDEF"));
    // The current password matched (and is a hash from now on), the new one
    // is refused for its length.
    QCOMPARE(MemberRules::ChangeCardPassword(kCard, QStringLiteral("ABCdef"), QStringLiteral("65432"),
                                             QStringLiteral("65432")),
             QStringLiteral("密码长度必须为6位,请重试!!"));
    QVERIFY(IsPasswordHash(storedHash(kCard)));
    QVERIFY(VerifyPassword(storedHash(kCard), QStringLiteral("abcDEF")));

    CardPasswordWindow window;
    Boxes boxes(&window);
    boxes.card->setText(kCard);
    boxes.old->setText(QStringLiteral("abcDEF"));
    boxes.first->setText(QStringLiteral("654321"));
    boxes.second->setText(QStringLiteral("654321"));
    m_messages->clear();
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("密码成功修改"));
    QVERIFY(VerifyPassword(storedHash(kCard), QStringLiteral("654321")));
}

void tst_cardpassword::blanksAroundCardFoundAndShown()
{
    CardPasswordWindow window;
    Boxes boxes(&window);
    const QString typed = QStringLiteral("  ") + kCard + QStringLiteral(" ");
    boxes.card->setText(typed);
    boxes.old->setText(kOld);
    boxes.first->setText(QStringLiteral("a1b2c3"));
    boxes.second->setText(QStringLiteral("a1b2c3"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->texts(), (QStringList{QStringLiteral("您确认修改") + typed + QStringLiteral("对应的密码?"),
                                               QStringLiteral("密码成功修改")}));
    QVERIFY(VerifyPassword(storedHash(kCard), QStringLiteral("a1b2c3")));
}

void tst_cardpassword::cancelDoesNothing()
{
    m_messages->script({kAnswerCancel});
    const QString before = storedHash(kCard);
    CardPasswordWindow window;
    Boxes boxes(&window);
    boxes.card->setText(kCard);
    boxes.old->setText(kOld);
    boxes.first->setText(QStringLiteral("654321"));
    boxes.second->setText(QStringLiteral("654321"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdChange")));
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(storedHash(kCard), before);
}

void tst_cardpassword::closeButtonClosesWindow()
{
    QPointer<CardPasswordWindow> window = new CardPasswordWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    auto *close = window->findChild<SkinButton *>(QStringLiteral("skinButton1"));
    QCOMPARE(close->Caption(), QStringLiteral("关闭"));
    ClickCentre(close);
    QTRY_VERIFY(window.isNull());
}

QTEST_MAIN(tst_cardpassword)
#include "tst_cardpassword.moc"
