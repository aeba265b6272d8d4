#include "common/TestSupport.h"
#include "data/DbError.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/Transfer.h"
#include "ledger/modAccount.h"

#include <QDate>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <limits>

#include <memory>
#include <stdexcept>

using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::CountRows;
using TestSupport::OtherProgram;
using TestSupport::ProgramFolder;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kTarget = QStringLiteral("622200000000002");
const QString kStranger = QStringLiteral("622200000000009");   // no member has it
// The opening deposit is added without a session number, so a 7 in the ledger can only have come
// from a transfer.
constexpr qint64 kSession = 7;

Money yuan(qint64 y)
{
    return Money::fromYuan(y);
}

// One ledger row as stored, with the amount in raw units. Flag, manager and session stay QVariant
// so that a NULL column can be told from an empty text or a 0.
struct Row {
    QString card;
    qint64 units = 0;
    QString action;
    QVariant flag;
    QVariant manager;
    QVariant session;
    QString date;
};

QList<Row> ledgerRows()
{
    // Ordering by rowid gives the rows in the order they were written. The tests rely on it: index
    // 0 is the opening deposit of init(), and a transfer adds its outgoing row just before its
    // incoming one.
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(
        R"(SELECT "CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date" FROM "tblAccount" ORDER BY rowid)"));
    QList<Row> rows;
    while (q.next())
        rows.append(Row{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString(), q.value(3), q.value(4),
                        q.value(5), q.value(6).toString()});
    return rows;
}

} // namespace

class tst_Transfer final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checks_data();
    void checks();
    void bothRowsWithTheirColumns();
    void wholeBalanceAndZero();
    void failureBetweenTheInsertsLeavesNeither_data();
    void failureBetweenTheInsertsLeavesNeither();
    void balanceCheckedAgainAtPosting();
    void targetGoneAtPosting();
    void targetSessionNumberFollows();
    void receivingCardPastTheRangeRefused();
    void receivingCardPastTheRangeAtPostingRefused();
    void bothRowsCarryOneMoment();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    // Kept so that a test can open the same database a second time as another program and post to
    // it between check and posting.
    QString m_dbPath;
    CardSession m_session;
};

void tst_Transfer::init()
{
    // Replacing the folder gives each test, and each data row, its own database. The 500 yuan
    // deposit is the one ledger row at the start, and the row counts in the tests include it.
    m_folder = std::make_unique<ProgramFolder>();
    m_dbPath = m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kTarget, QStringLiteral("654321"), QStringLiteral("李四"));
    AddLedgerRow(kCard, yuan(500), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    m_session = CardSession{kCard, kSession, Money(), false};
}

void tst_Transfer::cleanup()
{
    // A failed check returns from the test at once and skips the test's own reset. Without this
    // line the hook would stay set for the next test, possibly with references to locals that are
    // gone.
    SetTransferMidPostingHook({});
    m_folder.reset();
}

void tst_Transfer::checks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("focusAmount");

    // The rows fix the order of the checks: own card, unknown card, amount text, balance. Where an
    // input breaks two rules, the earlier one must give the message, as with the stranger's card
    // and 9999, which is over the balance too.
    const QString own = RefusalText(RefusalCode::TransferOwnCard);
    const QString unknown = RefusalText(RefusalCode::TransferUnknownCard);
    const QString balance = RefusalText(RefusalCode::TransferOverBalance);

    // The balance is 500.
    QTest::newRow("own card") << kCard << "100" << own << false;
    QTest::newRow("own card with blanks") << "  " + kCard + " " << "100" << own << false;
    QTest::newRow("own card before the balance") << kCard << "9999" << own << false;
    QTest::newRow("unknown card") << kStranger << "100" << unknown << false;
    QTest::newRow("unknown card before the balance") << kStranger << "9999" << unknown << false;
    QTest::newRow("unknown card before the amount") << kStranger << "." << unknown << false;
    // The limit is the exact balance: 500.01 is refused, while 500 further down is accepted.
    QTest::newRow("over the balance") << kTarget << "500.01" << balance << true;
    QTest::newRow("not a number") << kTarget << "1.2.3" << RefusalText(RefusalCode::TransferNotANumber) << true;
    QTest::newRow("lone point") << kTarget << "." << RefusalText(RefusalCode::TransferNotANumber) << true;
    QTest::newRow("negative") << kTarget << "-100" << RefusalText(RefusalCode::TransferNegative) << true;
    // Blanks around the card are dropped before the lookup, and the request must then hold the
    // bare number. The own-card comparison needs the same trimming, or a blank would let a card
    // transfer to itself.
    QTest::newRow("target with blanks") << " " + kTarget + "  " << "100" << QString() << false;
    QTest::newRow("whole balance") << kTarget << "500" << QString() << false;
    QTest::newRow("any fraction") << kTarget << "0.5" << QString() << false;
}

void tst_Transfer::checks()
{
    QFETCH(QString, target);
    QFETCH(QString, amount);
    QFETCH(QString, refusal);
    QFETCH(bool, focusAmount);

    const TransferCheck check = CheckTransfer(m_session, target, amount);
    QCOMPARE(check.message(), refusal);
    QCOMPARE(check.accepted, refusal.isEmpty());
    if (!check.accepted) {
        // Refusals about the card keep the focus where it is, and refusals about the amount send
        // it to the amount field.
        QCOMPARE(check.refusal.focus, focusAmount ? RefusalFocus::Amount : RefusalFocus::Keep);
        return;
    }
    QCOMPARE(check.request.fromCard, kCard);
    QCOMPARE(check.request.toCard, kTarget);
    // Dereferencing the parse result is fine here because refused rows have returned above, and
    // the amounts of the accepted rows all parse.
    QCOMPARE(check.request.amount, *Money::parse(amount));
    QCOMPARE(check.request.logInCount, kSession);
}

void tst_Transfer::bothRowsWithTheirColumns()
{
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("120.5"));
    QVERIFY2(check.accepted, qPrintable(check.message()));
    const TransferOutcome outcome = PostTransfer(m_session, check.request);
    QVERIFY(outcome.posted);
    QCOMPARE(outcome.message(), QStringLiteral("操作成功! 您卡上有金额379.5"));
    // Money counts ten-thousandths of a yuan: 500 - 120.5 = 379.5, which is 3795000 units.
    QCOMPARE(outcome.newBalance, Money::fromUnits(3795000));
    // A transfer marks the session as posted but adds nothing to its withdrawn total, which stays
    // zero.
    QCOMPARE(outcome.session.withdrawn, Money());
    QVERIFY(outcome.session.posted);

    const QList<Row> rows = ledgerRows();
    QCOMPARE(rows.size(), 3);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const Row &out = rows.at(1);
    QCOMPARE(out.card, kCard);
    // 120.5 yuan is 1200000 + 5000 units. The sender's row stores it as a negative and the
    // target's row as a positive, so the pair adds up to zero.
    QCOMPARE(out.units, -yuan(120).units() - 5000);
    QCOMPARE(out.action, QStringLiteral("转出"));
    // Each row names the other card of the pair, and the manager stays NULL because no counter
    // clerk took part.
    QCOMPARE(out.flag.toString(), kTarget);
    QVERIFY(out.manager.isNull());
    QCOMPARE(out.session.toLongLong(), kSession);
    QCOMPARE(out.date.left(10), today);
    const Row &in = rows.at(2);
    QCOMPARE(in.card, kTarget);
    QCOMPARE(in.units, yuan(120).units() + 5000);
    QCOMPARE(in.action, QStringLiteral("转入"));
    QCOMPARE(in.flag.toString(), kCard);
    QVERIFY(in.manager.isNull());
    QCOMPARE(in.session.toLongLong(), kSession);
    QCOMPARE(in.date.left(10), today);

    QCOMPARE(GetBalance(kCard).toString(), QStringLiteral("379.5"));
    QCOMPARE(GetBalance(kTarget).toString(), QStringLiteral("120.5"));
}

void tst_Transfer::wholeBalanceAndZero()
{
    const TransferCheck all = CheckTransfer(m_session, kTarget, QStringLiteral("500"));
    QVERIFY(all.accepted);
    const TransferOutcome first = PostTransfer(m_session, all.request);
    QCOMPARE(first.message(), QStringLiteral("操作成功! 您卡上有金额0"));
    // The session comes back as a new value in the outcome, so it has to be stored before the next
    // transfer is checked.
    m_session = first.session;
    QCOMPARE(GetBalance(kTarget), yuan(500));

    // An amount of 0 is accepted even on an empty card, and it still writes both rows. The count
    // is then 1 deposit + 2 + 2 = 5.
    const TransferCheck zero = CheckTransfer(m_session, kTarget, QStringLiteral("0"));
    QVERIFY(zero.accepted);
    QVERIFY(PostTransfer(m_session, zero.request).posted);
    const QList<Row> rows = ledgerRows();
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(3).units, 0);
    QCOMPARE(rows.at(3).action, QStringLiteral("转出"));
    QCOMPARE(rows.at(4).units, 0);
    QCOMPARE(rows.at(4).action, QStringLiteral("转入"));
    // Both transfers are rows of the one session.
    for (int i = 1; i < 5; ++i)
        QCOMPARE(rows.at(i).session.toLongLong(), kSession);
}

void tst_Transfer::failureBetweenTheInsertsLeavesNeither_data()
{
    // Both kinds of exception are tried because the rollback must not depend on the type thrown:
    // one is the database layer's own DbError, the other a plain std::runtime_error.
    QTest::addColumn<bool>("databaseError");
    QTest::newRow("database error") << true;
    QTest::newRow("any other exception") << false;
}

void tst_Transfer::failureBetweenTheInsertsLeavesNeither()
{
    QFETCH(bool, databaseError);
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("200"));
    QVERIFY(check.accepted);

    // Starts at -1 so that a hook that never ran cannot pass for one that saw rows.
    int outRowsSeen = -1;
    SetTransferMidPostingHook([&] {
        // The first row is written by now (inside the transaction).
        outRowsSeen = CountRows(QStringLiteral("tblAccount"));
        if (databaseError)
            throw DbError(QStringLiteral("injected failure"));
        throw std::runtime_error("injected failure");
    });
    // The exception must reach the caller with its type intact; the rollback may not swallow it or
    // turn it into a refusal.
    if (databaseError)
        QVERIFY_THROWS_EXCEPTION(DbError, PostTransfer(m_session, check.request));
    else
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, PostTransfer(m_session, check.request));
    // Cleared here because the same request is posted again below and would otherwise throw once
    // more.
    SetTransferMidPostingHook({});

    // The hook saw two rows, the deposit and the outgoing one, and afterwards one is left. That
    // proves the first insert had been made and was then undone.
    QCOMPARE(outRowsSeen, 2);
    QCOMPARE(ledgerRows().size(), 1);
    QCOMPARE(GetBalance(kCard), yuan(500));
    QCOMPARE(GetBalance(kTarget), Money());
    // The session is usable afterwards and the same request now goes through.
    QVERIFY(PostTransfer(m_session, check.request).posted);
    QCOMPARE(ledgerRows().size(), 3);
}

void tst_Transfer::balanceCheckedAgainAtPosting()
{
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("450"));
    QVERIFY(check.accepted);
    // Another program takes 100 from the card while the sequence runs.
    QVERIFY(OtherProgram(m_dbPath).post(kCard, -yuan(100), QStringLiteral("取出")));
    const TransferOutcome outcome = PostTransfer(m_session, check.request);
    // The check passed with 450 against 500, but 400 is left at posting. An overdraft is avoided
    // only because PostTransfer() reads the balance again; the outcome is a refusal with the same
    // text and focus as in CheckTransfer(), not an exception.
    QVERIFY(!outcome.posted);
    QCOMPARE(outcome.message(), RefusalText(RefusalCode::TransferOverBalance));
    QCOMPARE(outcome.refusal.focus, RefusalFocus::Amount);
    QVERIFY(!outcome.session.posted);
    // The two rows are the opening deposit and the other program's withdrawal, so the refused
    // transfer wrote nothing.
    QCOMPARE(ledgerRows().size(), 2);
    QCOMPARE(GetBalance(kCard), yuan(400));
    QCOMPARE(GetBalance(kTarget), Money());
}

void tst_Transfer::targetGoneAtPosting()
{
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("100"));
    QVERIFY(check.accepted);
    // The target passes the check and is removed afterwards. Posting has to look the card up
    // again, or the money would go to a card that no member holds.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "卡号" = ?)"), {kTarget});
    const TransferOutcome outcome = PostTransfer(m_session, check.request);
    QVERIFY(!outcome.posted);
    QCOMPARE(outcome.message(), RefusalText(RefusalCode::TransferUnknownCard));
    QCOMPARE(outcome.refusal.focus, RefusalFocus::Keep);
    QCOMPARE(ledgerRows().size(), 1);
}

void tst_Transfer::targetSessionNumberFollows()
{
    // The incoming row carries the sender's session number, so the target's
    // next login is numbered above it.
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("10"));
    QVERIFY(check.accepted);
    QVERIFY(PostTransfer(m_session, check.request).posted);
    // The target has no session of its own yet, so the 7 on the incoming row is its highest number
    // and the next login gets 8. A reused 7 would show this transfer in the statement of the new
    // session.
    QCOMPARE(NextLogInCount(kTarget), kSession + 1);
}

// The receiving card's balance would pass the money range: refused like the
// counter deposit, before anything is written, with the focus in the amount.
void tst_Transfer::receivingCardPastTheRangeRefused()
{
    const qint64 max = std::numeric_limits<qint64>::max();
    // Leaves room for exactly 100 yuan, or 1000000 units, below the largest qint64. The amount
    // 100.0001 is one unit more, so adding it would overflow.
    AddLedgerRow(kTarget, Money::fromUnits(max - yuan(100).units()), int(LedgerAction::Deposit), {},
                 QStringLiteral("admin"));
    const QString tooLarge = QStringLiteral("转账金额过大,对方卡上余额将超出可记账的范围,无法转账!");

    const TransferCheck over = CheckTransfer(m_session, kTarget, QStringLiteral("100.0001"));
    QVERIFY(!over.accepted);
    QCOMPARE(over.refusal.code, RefusalCode::TransferTooLarge);
    QCOMPARE(over.message(), tooLarge);
    QCOMPARE(over.refusal.focus, RefusalFocus::Amount);
    // The balance is examined first.
    QCOMPARE(CheckTransfer(m_session, kTarget, QStringLiteral("600")).refusal.code, RefusalCode::TransferOverBalance);

    // Up to the last unit of the range it goes through.
    const TransferCheck exact = CheckTransfer(m_session, kTarget, QStringLiteral("100"));
    QVERIFY2(exact.accepted, qPrintable(exact.message()));
    QVERIFY(PostTransfer(m_session, exact.request).posted);
    QCOMPARE(GetBalance(kTarget), Money::fromUnits(max));
    // Four rows: the two deposits and the two rows of the transfer.
    QCOMPARE(ledgerRows().size(), 4);

    // Nothing more fits on the target, not even the smallest amount.
    const TransferCheck unit = CheckTransfer(m_session, kTarget, QStringLiteral("0.0001"));
    QCOMPARE(unit.refusal.code, RefusalCode::TransferTooLarge);
    QCOMPARE(ledgerRows().size(), 4);
}

void tst_Transfer::receivingCardPastTheRangeAtPostingRefused()
{
    const qint64 max = std::numeric_limits<qint64>::max();
    AddLedgerRow(kTarget, Money::fromUnits(max - yuan(300).units()), int(LedgerAction::Deposit), {},
                 QStringLiteral("admin"));
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("200"));
    QVERIFY(check.accepted);
    // The counter books 150 onto the target while the sequence runs.
    QVERIFY(OtherProgram(m_dbPath).post(kTarget, yuan(150), QStringLiteral("存入")));
    // 200 fitted while 300 was free. After the 150 just 150 is free, so the range has to be tested
    // again at posting, against the target's balance of that moment.
    const TransferOutcome outcome = PostTransfer(m_session, check.request);
    QVERIFY(!outcome.posted);
    QCOMPARE(outcome.refusal.code, RefusalCode::TransferTooLarge);
    QCOMPARE(outcome.refusal.focus, RefusalFocus::Amount);
    QVERIFY(!outcome.session.posted);
    // Three rows: the two deposits of the setup and the 150 from the counter. Neither half of the
    // transfer is among them.
    QCOMPARE(ledgerRows().size(), 3);
    QCOMPARE(GetBalance(kCard), yuan(500));
    QCOMPARE(GetBalance(kTarget), Money::fromUnits(max - yuan(150).units()));
}

// Both rows of a transfer carry one moment taken once: even when the second
// row is written more than a second after the first (here the gap is forced
// between the two inserts), the day's limit and the month statements see the
// whole transfer on one side of midnight.
void tst_Transfer::bothRowsCarryOneMoment()
{
    // The pause is longer than a second, so a second row that took its own time stamp would differ
    // from the first even if stamps hold whole seconds.
    SetTransferMidPostingHook([] { QThread::msleep(1100); });
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("10"));
    QVERIFY(check.accepted);
    QVERIFY(PostTransfer(m_session, check.request).posted);
    SetTransferMidPostingHook({});
    // These run without the pause and give many chances for a second to change between two
    // inserts. They need 40 yuan, and the first transfer left 490.
    for (int i = 0; i < 40; ++i) {
        const TransferCheck again = CheckTransfer(m_session, kTarget, QStringLiteral("1"));
        QVERIFY(again.accepted);
        const TransferOutcome outcome = PostTransfer(m_session, again.request);
        QVERIFY(outcome.posted);
        m_session = outcome.session;
    }
    const QList<Row> rows = ledgerRows();
    // One deposit and 41 transfers of two rows each make 83. The loop starts at 1 to skip the
    // deposit and steps by two, so i is an outgoing row and i + 1 its partner.
    QCOMPARE(rows.size(), 1 + 2 * 41);
    for (int i = 1; i < rows.size(); i += 2) {
        QCOMPARE(rows.at(i).action, QStringLiteral("转出"));
        QCOMPARE(rows.at(i + 1).action, QStringLiteral("转入"));
        QCOMPARE(rows.at(i + 1).date, rows.at(i).date);
    }
}

QTEST_MAIN(tst_Transfer)
#include "tst_transfer.moc"
