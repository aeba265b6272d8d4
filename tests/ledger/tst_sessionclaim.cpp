// Two terminals logged in to the same card at the same time get the same
// session number at the login; the first posting of each session claims the
// number, so that the two sessions' rows never run together.

#include "common/TestSupport.h"
#include "data/session/clsCurrentDb.h"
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

// The card session of one terminal: what its login returned, then what each
// of its postings returned, as the panels keep it.
CardSession loginNow(const QString &card)
{
    const std::optional<CardSession> session = CardLogin(card, kPin);
    if (!session)
        qFatal("login refused");
    return StartMenu(*session);   // the main menu loads
}

// Runs one operation of kind `op` ("withdraw" or "transfer") on `terminal`;
// true when it was posted.
bool post(CardSession &terminal, const QString &op, qint64 yuan)
{
    const QString amount = QString::number(yuan);
    if (op == QLatin1String("withdraw")) {
        const WithdrawalCheck check = CheckWithdrawal(terminal, amount);
        if (!check.accepted)
            return false;
        const WithdrawalOutcome outcome = PostWithdrawal(terminal, check.request);
        terminal = outcome.session;
        return outcome.posted;
    }
    const TransferCheck check = CheckTransfer(terminal, kOther, amount);
    if (!check.accepted)
        return false;
    const TransferOutcome outcome = PostTransfer(terminal, check.request);
    terminal = outcome.session;
    return outcome.posted;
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

        CardSession a = loginNow(kCard);
        CardSession b = loginNow(kCard);
        // The login still hands out the highest number + 1 to both.
        QCOMPARE(a.logInCount, qint64(3));
        QCOMPARE(b.logInCount, qint64(3));

        QVERIFY(post(a, firstOp, 100));
        QCOMPARE(a.logInCount, qint64(3));   // first to post keeps its number

        QVERIFY(post(b, secondOp, 200));
        QCOMPARE(b.logInCount, qint64(4));   // taken: a fresh number
        QVERIFY(post(b, secondOp, 50));
        QCOMPARE(b.logInCount, qint64(4));   // and kept from then on

        QVERIFY(post(a, firstOp, 50));
        QCOMPARE(a.logInCount, qint64(3));

        QCOMPARE(sessionsOf(kCard), (QList<qint64>{1, 2, 3, 4, 4, 3}));
        // A transfer's incoming row carries the number its outgoing row carries.
        QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(
            R"(SELECT o.rowid FROM "tblAccount" o WHERE o."Action" = '转出' AND NOT EXISTS (SELECT 1 FROM "tblAccount" i
               WHERE i."Action" = '转入' AND i."CardID" = o."FlagCardID" AND i."FlagCardID" = o."CardID"
               AND i."Momeny" = -o."Momeny" AND i."LogInCount" = o."LogInCount"))"));
        QVERIFY2(!q.next(), "a 转出 row without its 转入 twin");

        // The next login comes after both numbers.
        QCOMPARE(loginNow(kCard).logInCount, qint64(5));
    }

    void sessionLimitHoldsForTwoLoginsOfOneCard()
    {
        CardSession a = loginNow(kCard);
        CardSession b = loginNow(kCard);
        QVERIFY(post(a, QStringLiteral("withdraw"), 600));
        QVERIFY(post(b, QStringLiteral("withdraw"), 600));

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
        CardSession mine = loginNow(kCard);
        AddLedgerRow(kOther, Money::fromYuan(500), 0);
        AddLedgerRow(kOther, -Money::fromYuan(10), 1, {}, {}, 2);
        CardSession other = loginNow(kOther);
        QCOMPARE(other.logInCount, qint64(3));
        const TransferCheck check = CheckTransfer(other, kCard, QStringLiteral("100"));
        QVERIFY(check.accepted);
        QVERIFY(PostTransfer(other, check.request).posted);

        QVERIFY(post(mine, QStringLiteral("withdraw"), 100));
        QCOMPARE(mine.logInCount, qint64(4));
    }

    void postedSessionKeepsItsNumber()
    {
        CardSession session = loginNow(kCard);
        QVERIFY(post(session, QStringLiteral("withdraw"), 100));
        QVERIFY(session.posted);
        QCOMPARE(session.logInCount, qint64(3));
        // Its own rows carry the number now; that is no reason to move.
        const SessionNumberClaim claim = ClaimSessionNumber(session, kCard, 3);
        QCOMPARE(claim.logInCount, qint64(3));
        QCOMPARE(claim.session.logInCount, qint64(3));
        QVERIFY(post(session, QStringLiteral("transfer"), 100));
        QCOMPARE(sessionsOf(kCard), (QList<qint64>{1, 2, 3, 3}));
    }

    void loginStartsAnUnpostedSession()
    {
        CardSession first = loginNow(kCard);
        QVERIFY(post(first, QStringLiteral("withdraw"), 100));
        QVERIFY(first.posted);
        const CardSession next = loginNow(kCard);
        QVERIFY(!next.posted);
        QCOMPARE(next.logInCount, qint64(4));
    }

    void refusedPostingClaimsNothing()
    {
        CardSession a = loginNow(kCard);
        const CardSession b = loginNow(kCard);
        QVERIFY(post(a, QStringLiteral("withdraw"), 100));
        // Passes the checks, then the balance is gone before the posting.
        const WithdrawalCheck check = CheckWithdrawal(b, QStringLiteral("500"));
        QVERIFY(check.accepted);
        AddLedgerRow(kCard, -GetBalance(kCard), 1, {}, {}, 1);
        const WithdrawalOutcome outcome = PostWithdrawal(b, check.request);
        QVERIFY(!outcome.posted);
        QVERIFY(!outcome.session.posted);
        QCOMPARE(outcome.session.logInCount, qint64(3));
        QCOMPARE(sessionsOf(kCard).count(4), 0);
    }

    void requestOfAnotherSessionIsLeftAlone()
    {
        const CardSession session = loginNow(kCard);
        // Rows under 2 exist, but 2 is not this session's number (nor is the
        // other card this session's card): nothing to claim, nothing marked.
        for (const auto &[card, number] : {std::pair{kCard, qint64(2)}, std::pair{kOther, qint64(3)}}) {
            const SessionNumberClaim claim = ClaimSessionNumber(session, card, number);
            QCOMPARE(claim.logInCount, number);
            QCOMPARE(claim.session.logInCount, qint64(3));
            QVERIFY(!MarkSessionPosted(session, card, number).posted);
        }
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

QTEST_MAIN(tst_SessionClaim)
#include "tst_sessionclaim.moc"
