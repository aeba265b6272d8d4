// Two terminals logged in to the same card at the same time get the same
// session number at the login; the first posting of each session claims the
// number, so that the two sessions' rows never run together.

#include "common/TestSupport.h"
#include "data/SessionState.h"
#include "data/clsCurrentDb.h"
#include "ledger/CardLogin.h"
#include "ledger/SessionClaim.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QSqlQuery>
#include <QTest>

using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::ProgramFolder;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOther = QStringLiteral("622200000000002");
const QString kPin = QStringLiteral("123456");

// The card session of one terminal. Every process has one set of session
// variables; a test plays two terminals by swapping them.
struct Terminal {
    QString card;
    QString logInCount;
    Money withdrawn;
    bool posted = false;

    static Terminal loginNow(const QString &card)
    {
        if (!CardLogin(card, kPin))
            qFatal("login refused");
        CurrentWithdrawn = Money();   // the main menu loads
        return save();
    }
    static Terminal save()
    {
        return Terminal{CurrentCardID, CurrentLogInCount, CurrentWithdrawn, CurrentSessionPosted};
    }
    void activate() const
    {
        CurrentCardID = card;
        CurrentLogInCount = logInCount;
        CurrentWithdrawn = withdrawn;
        CurrentSessionPosted = posted;
    }
};

// Runs one operation of kind `op` ("withdraw" or "transfer") on the active
// terminal; true when it was posted.
bool post(const QString &op, qint64 yuan)
{
    const QString amount = QString::number(yuan);
    if (op == QLatin1String("withdraw")) {
        const WithdrawalCheck check = CheckWithdrawal(amount);
        return check.accepted && PostWithdrawal(check.request).posted;
    }
    const TransferCheck check = CheckTransfer(kOther, amount);
    return check.accepted && PostTransfer(check.request).posted;
}

// Session numbers of the card's own postings (取出, 转出), in row order.
QList<qint64> sessionsOf(const QString &card)
{
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "LogInCount" FROM "tblAccount" WHERE "CardID" = ? AND "Action" IN ('取出', '转出') ORDER BY rowid)"),
        {card});
    QList<qint64> sessions;
    while (q.next())
        sessions.append(q.value(0).toLongLong());
    return sessions;
}

} // namespace

class tst_SessionClaim final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<ProgramFolder>();
        m_folder->createDatabase();
        AddMember(kCard, kPin);
        AddMember(kOther, kPin);
        AddLedgerRow(kCard, Money::fromYuan(3000), 0);
        // Two earlier sessions: the next login gets 3.
        AddLedgerRow(kCard, -Money::fromYuan(50), 1, {}, {}, 1);
        AddLedgerRow(kCard, -Money::fromYuan(50), 1, {}, {}, 2);
    }
    void cleanup()
    {
        m_folder.reset();
    }

    void twoLoginsOfOneCardPostUnderTwoNumbers_data()
    {
        QTest::addColumn<QString>("firstOp");
        QTest::addColumn<QString>("secondOp");
        QTest::newRow("withdraw, withdraw") << "withdraw" << "withdraw";
        QTest::newRow("withdraw, transfer") << "withdraw" << "transfer";
        QTest::newRow("transfer, withdraw") << "transfer" << "withdraw";
        QTest::newRow("transfer, transfer") << "transfer" << "transfer";
    }
    void twoLoginsOfOneCardPostUnderTwoNumbers()
    {
        QFETCH(QString, firstOp);
        QFETCH(QString, secondOp);

        Terminal a = Terminal::loginNow(kCard);
        Terminal b = Terminal::loginNow(kCard);
        // The login still hands out the highest number + 1 to both.
        QCOMPARE(a.logInCount, QStringLiteral("3"));
        QCOMPARE(b.logInCount, QStringLiteral("3"));

        a.activate();
        QVERIFY(post(firstOp, 100));
        QCOMPARE(CurrentLogInCount, QStringLiteral("3"));   // first to post keeps its number
        a = Terminal::save();

        b.activate();
        QVERIFY(post(secondOp, 200));
        QCOMPARE(CurrentLogInCount, QStringLiteral("4"));   // taken: a fresh number
        QVERIFY(post(secondOp, 50));
        QCOMPARE(CurrentLogInCount, QStringLiteral("4"));   // and kept from then on
        b = Terminal::save();

        a.activate();
        QVERIFY(post(firstOp, 50));
        QCOMPARE(CurrentLogInCount, QStringLiteral("3"));

        QCOMPARE(sessionsOf(kCard), (QList<qint64>{1, 2, 3, 4, 4, 3}));
        // A transfer's incoming row carries the number its outgoing row carries.
        QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(
            R"(SELECT o.rowid FROM "tblAccount" o WHERE o."Action" = '转出' AND NOT EXISTS (SELECT 1 FROM "tblAccount" i
               WHERE i."Action" = '转入' AND i."CardID" = o."FlagCardID" AND i."FlagCardID" = o."CardID"
               AND i."Momeny" = -o."Momeny" AND i."LogInCount" = o."LogInCount"))"));
        QVERIFY2(!q.next(), "a 转出 row without its 转入 twin");

        // The next login comes after both numbers.
        Terminal::loginNow(kCard);
        QCOMPARE(CurrentLogInCount, QStringLiteral("5"));
    }

    void sessionLimitHoldsForTwoLoginsOfOneCard()
    {
        Terminal a = Terminal::loginNow(kCard);
        Terminal b = Terminal::loginNow(kCard);
        a.activate();
        QVERIFY(post(QStringLiteral("withdraw"), 600));
        a = Terminal::save();
        b.activate();
        QVERIFY(post(QStringLiteral("withdraw"), 600));

        QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(
            R"(SELECT "LogInCount", -SUM("Momeny") FROM "tblAccount" WHERE "CardID" = ? AND "Action" = '取出'
               GROUP BY "LogInCount" HAVING -SUM("Momeny") > ?)"),
            {kCard, Money::fromYuan(1000).units()});
        QVERIFY2(!q.next(), "one session number with more than 1000 withdrawn");
    }

    void numberCarriedOnlyByAnIncomingTransferIsGivenUp()
    {
        // The other card's session 3 transfers to this card while this card's
        // session 3 has posted nothing yet: the incoming row already carries 3.
        Terminal mine = Terminal::loginNow(kCard);
        AddLedgerRow(kOther, Money::fromYuan(500), 0);
        AddLedgerRow(kOther, -Money::fromYuan(10), 1, {}, {}, 2);
        Terminal other = Terminal::loginNow(kOther);
        QCOMPARE(other.logInCount, QStringLiteral("3"));
        const TransferCheck check = CheckTransfer(kCard, QStringLiteral("100"));
        QVERIFY(check.accepted);
        QVERIFY(PostTransfer(check.request).posted);

        mine.activate();
        QVERIFY(post(QStringLiteral("withdraw"), 100));
        QCOMPARE(CurrentLogInCount, QStringLiteral("4"));
    }

    void postedSessionKeepsItsNumber()
    {
        Terminal::loginNow(kCard);
        QVERIFY(post(QStringLiteral("withdraw"), 100));
        QVERIFY(CurrentSessionPosted);
        QCOMPARE(CurrentLogInCount, QStringLiteral("3"));
        // Its own rows carry the number now; that is no reason to move.
        QCOMPARE(ClaimSessionNumber(kCard, 3), qint64(3));
        QVERIFY(post(QStringLiteral("transfer"), 100));
        QCOMPARE(sessionsOf(kCard), (QList<qint64>{1, 2, 3, 3}));
    }

    void loginStartsAnUnpostedSession()
    {
        Terminal::loginNow(kCard);
        QVERIFY(post(QStringLiteral("withdraw"), 100));
        QVERIFY(CurrentSessionPosted);
        Terminal::loginNow(kCard);
        QVERIFY(!CurrentSessionPosted);
        QCOMPARE(CurrentLogInCount, QStringLiteral("4"));
    }

    void refusedPostingClaimsNothing()
    {
        Terminal a = Terminal::loginNow(kCard);
        Terminal b = Terminal::loginNow(kCard);
        a.activate();
        QVERIFY(post(QStringLiteral("withdraw"), 100));
        b.activate();
        // Passes the checks, then the balance is gone before the posting.
        const WithdrawalCheck check = CheckWithdrawal(QStringLiteral("500"));
        QVERIFY(check.accepted);
        AddLedgerRow(kCard, -GetBalance(kCard), 1, {}, {}, 1);
        QVERIFY(!PostWithdrawal(check.request).posted);
        QVERIFY(!CurrentSessionPosted);
        QCOMPARE(sessionsOf(kCard).count(4), 0);
    }

    void requestOfAnotherSessionIsLeftAlone()
    {
        Terminal::loginNow(kCard);
        // Rows under 2 exist, but 2 is not this session's number (nor is the
        // other card this session's card): nothing to claim, nothing marked.
        QCOMPARE(ClaimSessionNumber(kCard, 2), qint64(2));
        QCOMPARE(ClaimSessionNumber(kOther, 3), qint64(3));
        MarkSessionPosted(kCard, 2);
        MarkSessionPosted(kOther, 3);
        QCOMPARE(CurrentLogInCount, QStringLiteral("3"));
        QVERIFY(!CurrentSessionPosted);
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

QTEST_MAIN(tst_SessionClaim)
#include "tst_sessionclaim.moc"
