// Postings across a connection that breaks: through a proxy that cuts the
// connection after the COMMIT went out, delivers the COMMIT late or never,
// holds its answer for ever, cuts in the middle of a statement or right after
// a committed posting, or refuses new connections, every posting is either
// there exactly once and told so, or absent and told so only once it can no
// longer commit, or unknown; the key of one that stays unknown waits in the
// journal until it can be looked up.

#include "common/FaultProxy.h"
#include "common/TestSupport.h"
#include "data/session/CommitInDoubt.h"
#include "data/DbError.h"
#include "data/Platform.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "ledger/CounterDeposit.h"
#include "ledger/InDoubt.h"
#include "ledger/InDoubtResolver.h"
#include "ledger/PinChange.h"
#include "ledger/PostingAttempt.h"
#include "data/session/DatabaseWait.h"
#include "data/keys/Password.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <csignal>
#include <sys/stat.h>

using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::CountRows;
using TestSupport::OnServer;
using TestSupport::ProgramFolder;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOther = QStringLiteral("622200000000002");

Money yuan(qint64 y)
{
    return Money::fromYuan(y);
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// One posting of each kind, made the way its window makes it.
struct Posting {
    QString key;
    std::function<void()> post;   // throws what the posting throws
};

// The card's balance, or -1 while the database cannot be reached.
Money balanceOrNothing(const QString &card)
{
    try {
        return GetBalance(card);
    } catch (const DbError &) {
        return Money::fromUnits(-1);
    }
}

// The posting's COMMIT went unanswered: the session that sent it.
ServerSessionId inDoubtSession(const Posting &posting)
{
    try {
        posting.post();
    } catch (const CommitInDoubt &doubt) {
        return doubt.session();
    }
    qFatal("the posting was not in doubt");
}

Posting postingOf(const QString &kind, CardSession session)
{
    if (kind == QLatin1String("withdrawal")) {
        const WithdrawalCheck check = CheckWithdrawal(session, QStringLiteral("100"));
        if (!check.accepted)
            qFatal("withdrawal check refused: %s", qPrintable(check.message()));
        return {check.request.key, [session, request = check.request] {
                    if (!PostWithdrawal(session, request).posted)
                        throw DbError(QStringLiteral("refused"));
                }};
    }
    if (kind == QLatin1String("transfer")) {
        const TransferCheck check = CheckTransfer(session, kOther, QStringLiteral("100"));
        if (!check.accepted)
            qFatal("transfer check refused");
        return {check.request.key, [session, request = check.request] {
                    if (!PostTransfer(session, request).posted)
                        throw DbError(QStringLiteral("refused"));
                }};
    }
    const QString key = NewPostingKey();
    return {key, [key] {
                if (!BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin"), key).posted)
                    throw DbError(QStringLiteral("refused"));
            }};
}

} // namespace

class tst_InDoubt final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void journalKeepsEachKeyOnceAndPrivately();
    void journalReportNamesEachOutcome();

    void cutAfterCommit_data();
    void cutAfterCommit();
    void cutMidStatementPostsNothing_data();
    void cutMidStatementPostsNothing();
    void refusedConnectionsRetryBeforeAnythingIsSent();
    void delayedTrafficStillPostsOnce();
    void resolverGivesUpAfterItsTimeAndJournalResolvesLater();
    void pinChangeWhoseAnswerWasLost_data();
    void pinChangeWhoseAnswerWasLost();
    void lateCommitIsNeverToldAbsentWhenItLands_data();
    void lateCommitIsNeverToldAbsentWhenItLands();
    void heldCommitAnswerIsCutAtTheBound_data();
    void heldCommitAnswerIsCutAtTheBound();
    void stoppedServerSessionLeavesTheOutcomeUnknown();
    void cutRightAfterThePostingIsStillASuccess_data();
    void cutRightAfterThePostingIsStillASuccess();
    void failedFirstOpenIsRetriedWithPauses();
    void pinChangeOfUnknownOutcomeIsToldAsUnknown();

private:
    // The shared session goes through the proxy from the next operation on.
    void throughProxy();
    QString serverRows(const QString &card);

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<FaultProxy> m_proxy;
    QString m_location;
    CardSession m_session;
};

void tst_InDoubt::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_location = m_folder->createDatabase();
    m_state = std::make_unique<QTemporaryDir>();
    Platform::SetStateHomeOverride(m_state->path());
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kOther, QStringLiteral("654321"), QStringLiteral("李四"));
    AddLedgerRow(kCard, yuan(1000), 0);
    m_session = CardSession{kCard, 1, Money(), false};
}

void tst_InDoubt::cleanup()
{
    DatabaseWait::SetAnswerBoundMs(DatabaseWait::kDefaultAnswerBoundMs);
    CloseDatabase();
    m_proxy.reset();
    Platform::SetStateHomeOverride(QString());
    m_state.reset();
    m_folder.reset();
}

void tst_InDoubt::throughProxy()
{
    m_proxy = std::make_unique<FaultProxy>(m_location);
    CloseDatabase();
    WriteSetting(QStringLiteral("DataBaseFilePath"), m_proxy->location());
    QVERIFY(CurrentDb().isOpen() || CountRows(QStringLiteral("tblMember")) == 2);
    QCOMPARE(CurrentDb().path(), m_proxy->location());
}

// Amounts of the card's rows in order, read on a connection of its own
// straight to the server (not through the proxy).
QString serverRows(const QString &location, const QString &card)
{
    TestSupport::OtherProgram other(location);
    return other.amounts(card);
}

QString tst_InDoubt::serverRows(const QString &card)
{
    return ::serverRows(m_location, card);
}

void tst_InDoubt::journalKeepsEachKeyOnceAndPrivately()
{
    const InDoubtPosting posting{NewPostingKey(),
                                 QString::fromLatin1(PostingKind::kWithdrawal),
                                 kCard,
                                 -yuan(100),
                                 QDateTime::currentDateTime(),
                                 QStringLiteral("postgresql://h/db?x=a\tb"),
                                 ServerSessionId{QStringLiteral("7726141960466921915"), 1767346606314489, 4242,
                                                 1767346606468128}};
    QCOMPARE(JournalInDoubt(posting), QString());
    QCOMPARE(JournalInDoubt(posting), QString());
    const InDoubtPosting second{NewPostingKey(), QString::fromLatin1(PostingKind::kDeposit), kOther, yuan(5),
                                QDateTime::currentDateTime(), QStringLiteral("/a folder/Data.mdb"), {}};
    QCOMPARE(JournalInDoubt(second), QString());

    const QList<InDoubtPosting> pending = PendingInDoubt();
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.at(0).key, posting.key);
    QCOMPARE(pending.at(0).location, posting.location);
    QCOMPARE(pending.at(0).amount, -yuan(100));
    QCOMPARE(pending.at(0).session.toText(), posting.session.toText());
    QCOMPARE(pending.at(1).cardID, kOther);
    QVERIFY(pending.at(1).session.isEmpty());
    QCOMPARE(modeOf(InDoubtJournalPath()), mode_t(0600));
    QCOMPARE(modeOf(QFileInfo(InDoubtJournalPath()).path()), mode_t(0700));
    QVERIFY(InDoubtJournalPath().startsWith(m_state->path()));

    QCOMPARE(ForgetInDoubt(posting.key), QString());
    QCOMPARE(PendingInDoubt().size(), 1);
    QCOMPARE(PendingInDoubt().at(0).key, second.key);
    QVERIFY(!QFileInfo::exists(InDoubtJournalPath() + QStringLiteral(".part")));
}

void tst_InDoubt::journalReportNamesEachOutcome()
{
    // Posted, absent, and a database that cannot be reached: only the last
    // stays in the journal.
    const QString posted = NewPostingKey();
    QVERIFY(BookCounterDeposit(kCard, QStringLiteral("7"), QStringLiteral("admin"), posted).posted);
    const QString absent = NewPostingKey();
    const QDateTime when = QDateTime::currentDateTime();
    const QString unreachable = OnServer() ? QStringLiteral("postgresql://postgres@127.0.0.1:1/none?connect_timeout=1")
                                           : m_folder->file(QStringLiteral("gone/Data.mdb"));
    // The session that sent them has ended since (a program that was closed).
    const ServerSessionId gone = CurrentDb().sessionIdentity();
    QCOMPARE(gone.isEmpty(), !OnServer());
    CloseDatabase();
    JournalInDoubt({posted, QString::fromLatin1(PostingKind::kDeposit), kCard, yuan(7), when, m_location, gone});
    JournalInDoubt({absent, QString::fromLatin1(PostingKind::kWithdrawal), kCard, -yuan(50), when, m_location, gone});
    JournalInDoubt(
        {NewPostingKey(), QString::fromLatin1(PostingKind::kTransfer), kCard, -yuan(9), when, unreachable, gone});
    // A line of an older journal names no session: on a server its key can
    // be found posted, but never declared absent.
    const QString legacy = NewPostingKey();
    JournalInDoubt({legacy, QString::fromLatin1(PostingKind::kWithdrawal), kCard, -yuan(20), when, m_location, {}});

    const QList<InDoubtResolution> resolutions = ResolvePendingInDoubt();
    QCOMPARE(resolutions.size(), 4);
    QCOMPARE(resolutions.at(0).lookup.state, KeyLookup::State::Posted);
    QCOMPARE(resolutions.at(0).lookup.record.amount, yuan(7));
    QCOMPARE(resolutions.at(1).lookup.state, KeyLookup::State::NotPosted);
    QCOMPARE(resolutions.at(2).lookup.state, KeyLookup::State::Unreachable);
    QCOMPARE(resolutions.at(3).lookup.state, OnServer() ? KeyLookup::State::Unreachable : KeyLookup::State::NotPosted);
    const QList<InDoubtPosting> left = PendingInDoubt();
    QCOMPARE(left.size(), OnServer() ? 2 : 1);
    QCOMPARE(left.at(0).location, unreachable);

    const QStringList lines = InDoubtReport(resolutions).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines.at(1).contains(kCard) && lines.at(1).contains(QStringLiteral("存款 7 元:已记账")),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).contains(QStringLiteral("取款 50 元:没有记账")), qPrintable(lines.at(2)));
    QVERIFY2(lines.at(3).contains(QStringLiteral("转账 9 元:仍无法确认")), qPrintable(lines.at(3)));
}

void tst_InDoubt::cutAfterCommit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");   // the card's rows on the server afterwards
    QTest::newRow("withdrawal") << "withdrawal" << "1000,-100";
    QTest::newRow("transfer") << "transfer" << "1000,-100";
    QTest::newRow("deposit") << "deposit" << "1000,100";
}

void tst_InDoubt::cutAfterCommit()
{
    CORVAN_ONLY_ON_SERVER();
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    throughProxy();
    const Posting posting = postingOf(kind, m_session);
    m_proxy->setFault(FaultProxy::Fault::CutAfterCommit);
    const ServerSessionId session = inDoubtSession(posting);
    QCOMPARE(m_proxy->faultsFired(), 1);
    QVERIFY(!session.isEmpty());

    // It did commit: the key says so, and posting it again adds nothing.
    const KeyLookup lookup = LookUpPostingKeyAt(m_proxy->location(), posting.key, session);
    QCOMPARE(lookup.state, KeyLookup::State::Posted);
    QCOMPARE(lookup.record.cardID, kCard);
    QCOMPARE(lookup.record.balance, kind == QLatin1String("deposit") ? yuan(1100) : yuan(900));
    QCOMPARE(serverRows(kCard), expected);
    posting.post();   // the shared session opens again by itself
    QCOMPARE(serverRows(kCard), expected);
    if (kind == QLatin1String("transfer"))
        QCOMPARE(serverRows(kOther), QStringLiteral("100"));
}

void tst_InDoubt::cutMidStatementPostsNothing_data()
{
    // A posting sends what it reads in one batch and what it writes with its
    // COMMIT in another. Cut in the first, nothing was sent that could
    // commit: it is sent again on a new connection and posts once. Cut in
    // the second, its COMMIT went out with it: in doubt, and found absent.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<bool>("inDoubt");
    QTest::newRow("withdrawal at its row") << "withdrawal" << QByteArray("INSERT INTO \"tblAccount\"") << true;
    QTest::newRow("transfer at its key") << "transfer" << QByteArray("INSERT INTO \"CorvanPostings\"") << true;
    QTest::newRow("deposit at the lock") << "deposit" << QByteArray("advisory_xact_lock") << false;
    QTest::newRow("withdrawal at its balance") << "withdrawal" << QByteArray("FROM \"CorvanCardTotals\"") << false;
}

void tst_InDoubt::cutMidStatementPostsNothing()
{
    CORVAN_ONLY_ON_SERVER();
    QFETCH(QString, kind);
    QFETCH(QByteArray, statement);
    QFETCH(bool, inDoubt);
    throughProxy();
    const Posting posting = postingOf(kind, m_session);
    const ServerSessionId session = CurrentDb().sessionIdentity();
    m_proxy->setFault(FaultProxy::Fault::CutAtStatement, statement);
    bool wasInDoubt = false;
    try {
        posting.post();
        QVERIFY2(!inDoubt, "a posting whose COMMIT was cut off reported success");
    } catch (const CommitInDoubt &) {
        wasInDoubt = true;
    }
    QCOMPARE(m_proxy->faultsFired(), 1);
    QCOMPARE(wasInDoubt, inDoubt);
    if (inDoubt) {
        QCOMPARE(LookUpPostingKeyAt(m_location, posting.key, session).state, KeyLookup::State::NotPosted);
        QCOMPARE(serverRows(kCard), QStringLiteral("1000"));
        // The next try (same key, as a window would not do it blindly, but a
        // retry may) posts once.
        posting.post();
    }
    QCOMPARE(LookUpPostingKeyAt(m_location, posting.key, {}).state, KeyLookup::State::Posted);
    QCOMPARE(serverRows(kCard).count(u','), 1);
    posting.post();   // once, whatever happens to the request afterwards
    QCOMPARE(serverRows(kCard).count(u','), 1);
}

void tst_InDoubt::refusedConnectionsRetryBeforeAnythingIsSent()
{
    CORVAN_ONLY_ON_SERVER();
    throughProxy();
    const Posting posting = postingOf(QStringLiteral("withdrawal"), m_session);
    // The connection breaks while idle and the server refuses the first
    // new one: the posting opens again before it begins and posts once.
    m_proxy->cutAll();
    m_proxy->setFault(FaultProxy::Fault::RefuseNext);
    posting.post();
    QCOMPARE(m_proxy->refused(), 1);
    QCOMPARE(m_proxy->faultsFired(), 1);
    QCOMPARE(serverRows(kCard), QStringLiteral("1000,-100"));

    // While new connections are refused, the posting fails cleanly: nothing
    // sent, nothing posted, and the key is absent.
    const Posting second = postingOf(QStringLiteral("withdrawal"), m_session);
    const ServerSessionId session = CurrentDb().sessionIdentity();
    m_proxy->cutAll();
    m_proxy->setFault(FaultProxy::Fault::RefuseNew);
    QVERIFY_THROWS_EXCEPTION(DbError, second.post());
    QVERIFY(m_proxy->refused() >= 1);
    QCOMPARE(LookUpPostingKeyAt(m_location, second.key, session).state, KeyLookup::State::NotPosted);
    m_proxy->setFault(FaultProxy::Fault::None);
    second.post();
    QCOMPARE(serverRows(kCard), QStringLiteral("1000,-100,-100"));
}

void tst_InDoubt::delayedTrafficStillPostsOnce()
{
    CORVAN_ONLY_ON_SERVER();
    throughProxy();
    m_proxy->setDelay(30);
    const Posting posting = postingOf(QStringLiteral("transfer"), m_session);
    posting.post();
    posting.post();
    QCOMPARE(serverRows(kCard), QStringLiteral("1000,-100"));
    QCOMPARE(serverRows(kOther), QStringLiteral("100"));
}

void tst_InDoubt::resolverGivesUpAfterItsTimeAndJournalResolvesLater()
{
    CORVAN_ONLY_ON_SERVER();
    throughProxy();
    const Posting posting = postingOf(QStringLiteral("withdrawal"), m_session);
    m_proxy->setFault(FaultProxy::Fault::CutAfterCommit, {}, FaultProxy::Fault::RefuseNew);
    const ServerSessionId session = inDoubtSession(posting);
    const InDoubtPosting inDoubt{posting.key,        QString::fromLatin1(PostingKind::kWithdrawal),
                                 kCard,              -yuan(100),
                                 QDateTime::currentDateTime(), m_proxy->location(),
                                 session};

    InDoubtResolver resolver(inDoubt, 2);
    QSignalSpy seconds(&resolver, &InDoubtResolver::secondsLeft);
    QSignalSpy resolved(&resolver, &InDoubtResolver::resolved);
    QElapsedTimer clock;
    clock.start();
    resolver.start();
    // The wait for its end is generous: how soon it comes after the bound is
    // not the point (a resolver that never gives up still fails here).
    QVERIFY(resolved.wait(30000));
    // Its own clock starts after this one and it gives up once that clock
    // has passed the bound, so this figure cannot come out low on a busy
    // machine; only a resolver that gives up early makes it so.
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(resolved.at(0).at(0).value<KeyLookup>().state, KeyLookup::State::Unreachable);
    QVERIFY(seconds.size() >= 2);
    QCOMPARE(seconds.first().at(0).toInt(), 2);
    QCOMPARE(seconds.last().at(0).toInt(), 0);
    QVERIFY(m_proxy->refused() >= 1);

    // The server comes back: the journal's entry is found posted.
    JournalInDoubt(inDoubt);
    m_proxy->setFault(FaultProxy::Fault::None);
    InDoubtResolver again(inDoubt, 5);
    QSignalSpy resolvedAgain(&again, &InDoubtResolver::resolved);
    again.start();
    QVERIFY(resolvedAgain.wait(5000));
    QCOMPARE(resolvedAgain.at(0).at(0).value<KeyLookup>().state, KeyLookup::State::Posted);
    const QList<InDoubtResolution> resolutions = ResolvePendingInDoubt();
    QCOMPARE(resolutions.size(), 1);
    QCOMPARE(resolutions.at(0).lookup.state, KeyLookup::State::Posted);
    QVERIFY(PendingInDoubt().isEmpty());
    QCOMPARE(serverRows(kCard), QStringLiteral("1000,-100"));
}

void tst_InDoubt::pinChangeWhoseAnswerWasLost_data()
{
    QTest::addColumn<bool>("reachesServer");   // the UPDATE got there before the cut
    QTest::newRow("changed, answer lost") << true;
    QTest::newRow("cut before it was sent") << false;
}

void tst_InDoubt::pinChangeWhoseAnswerWasLost()
{
    CORVAN_ONLY_ON_SERVER();
    QFETCH(bool, reachesServer);
    throughProxy();
    ChangeCardPin(kCard, QStringLiteral("123456"));
    m_proxy->setFault(reachesServer ? FaultProxy::Fault::CutAfterStatement : FaultProxy::Fault::CutAtStatement,
                      QByteArray("UPDATE \"tblMember\""));
    // A changed PIN is told as changed; one that did not reach the server
    // is a failure, and the old PIN still opens the card.
    if (reachesServer) {
        ChangeCardPin(kCard, QStringLiteral("222222"));
    } else {
        QVERIFY_THROWS_EXCEPTION(DbError, ChangeCardPin(kCard, QStringLiteral("222222")));
    }
    QCOMPARE(m_proxy->faultsFired(), 1);
    const QString stored =
        CurrentDb().FirstValue(QStringLiteral(R"(SELECT "CardPsw" FROM "tblMember" WHERE "卡号" = ?)"), {kCard})
            .value_or(QVariant())
            .toString();
    QCOMPARE(VerifyPassword(stored, QStringLiteral("222222")), reachesServer);
    QCOMPARE(VerifyPassword(stored, QStringLiteral("123456")), !reachesServer);
}

void tst_InDoubt::lateCommitIsNeverToldAbsentWhenItLands_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("lateMs");   // -1: the COMMIT never arrives
    for (const char *kind : {"withdrawal", "transfer", "deposit"}) {
        QTest::addRow("%s, 150 ms late", kind) << kind << 150;
        QTest::addRow("%s, 700 ms late", kind) << kind << 700;
        QTest::addRow("%s, never", kind) << kind << -1;
    }
}

void tst_InDoubt::lateCommitIsNeverToldAbsentWhenItLands()
{
    CORVAN_ONLY_ON_SERVER();
    QFETCH(QString, kind);
    QFETCH(int, lateMs);
    throughProxy();
    const Posting posting = postingOf(kind, m_session);
    if (lateMs >= 0) {
        m_proxy->setLateCommit(lateMs);
        m_proxy->setFault(FaultProxy::Fault::CommitLate);
    } else {
        m_proxy->setFault(FaultProxy::Fault::CommitNever);
    }
    const ServerSessionId session = inDoubtSession(posting);
    QCOMPARE(m_proxy->faultsFired(), 1);

    // The lookup runs while the old session still holds its transaction (and
    // its COMMIT is on its way): the answer must be the one that stands once
    // the COMMIT would have landed.
    const KeyLookup lookup = LookUpPostingKeyAt(m_location, posting.key, session);
    QVERIFY2(lookup.state != KeyLookup::State::Unreachable, qPrintable(lookup.reason));
    // A COMMIT that is late arrives after the answer: its fate (committed,
    // or met an ended session) is awaited before the rows are read.
    if (lateMs >= 0)
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->lateCommitsSettled(), 1, 30000);
    const QString rows = serverRows(kCard);
    const QString before = QStringLiteral("1000");
    if (lookup.state == KeyLookup::State::NotPosted)
        QCOMPARE(rows, before);
    else
        QVERIFY2(rows != before, qPrintable(rows));
    // Ended before its COMMIT came, the session could not commit.
    if (lateMs < 0 || lateMs >= 700)
        QCOMPARE(lookup.state, KeyLookup::State::NotPosted);
}

void tst_InDoubt::heldCommitAnswerIsCutAtTheBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("withdrawal") << "withdrawal";
    QTest::newRow("transfer") << "transfer";
    QTest::newRow("deposit") << "deposit";
}

void tst_InDoubt::heldCommitAnswerIsCutAtTheBound()
{
    CORVAN_ONLY_ON_SERVER();
    QFETCH(QString, kind);
    throughProxy();
    DatabaseWait::SetAnswerBoundMs(1500);
    const Posting posting = postingOf(kind, m_session);
    m_proxy->setFault(FaultProxy::Fault::HoldCommitAnswer);
    QElapsedTimer clock;
    clock.start();
    const ServerSessionId session = inDoubtSession(posting);
    const qint64 waited = clock.elapsed();
    // Not before the bound that was set (its clock starts after this one, so
    // a busy machine cannot make this low); the upper figure only tells the
    // bound that was set from the default one, ten times longer, and is no
    // measure of how promptly it gives up.
    QVERIFY2(waited >= 1500, qPrintable(QString::number(waited)));
    QVERIFY2(waited < DatabaseWait::kDefaultAnswerBoundMs, qPrintable(QString::number(waited)));
    // The server had it: the key says posted, once.
    const KeyLookup lookup = LookUpPostingKeyAt(m_location, posting.key, session);
    QCOMPARE(lookup.state, KeyLookup::State::Posted);
    QCOMPARE(serverRows(kCard).count(u','), 1);
}

void tst_InDoubt::stoppedServerSessionLeavesTheOutcomeUnknown()
{
    // A server session that took the COMMIT and went still (a stalled
    // disk, a stopped process) can neither answer nor be ended: the outcome
    // is unknown, never absent; once it moves again the journal finds out.
    CORVAN_ONLY_ON_SERVER();
    throughProxy();
    DatabaseWait::SetAnswerBoundMs(1000);
    const qint64 pid = CurrentDb().sessionIdentity().pid;
    QVERIFY(pid > 0);
    if (::kill(pid_t(pid), 0) != 0)
        QSKIP("the server's processes cannot be signalled from this account");
    const Posting posting = postingOf(QStringLiteral("withdrawal"), m_session);
    m_proxy->setBeforeCommit([pid] { ::kill(pid_t(pid), SIGSTOP); });
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    const ServerSessionId session = inDoubtSession(posting);
    const KeyLookup lookup = LookUpPostingKeyAt(m_location, posting.key, session);
    QCOMPARE(lookup.state, KeyLookup::State::Unreachable);
    QVERIFY2(lookup.reason.contains(QStringLiteral("没有结束")), qPrintable(lookup.reason));

    ::kill(pid_t(pid), SIGCONT);
    KeyLookup later;
    QTRY_VERIFY_WITH_TIMEOUT((later = LookUpPostingKeyAt(m_location, posting.key, session)).state
                                 != KeyLookup::State::Unreachable,
                             10000);
    QCOMPARE(serverRows(kCard) != QStringLiteral("1000"), later.state == KeyLookup::State::Posted);
}

void tst_InDoubt::cutRightAfterThePostingIsStillASuccess_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("withdrawal") << "withdrawal" << "1000,-100";
    QTest::newRow("transfer") << "transfer" << "1000,-100";
    QTest::newRow("deposit") << "deposit" << "1000,100";
}

void tst_InDoubt::cutRightAfterThePostingIsStillASuccess()
{
    // The connection breaks at the first statement after the COMMIT was
    // answered: the posting stands and nothing may call it a failure.
    CORVAN_ONLY_ON_SERVER();
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    throughProxy();
    const Posting posting = postingOf(kind, m_session);
    m_proxy->setFault(FaultProxy::Fault::CutAfterPosting);
    posting.post();
    QCOMPARE(serverRows(kCard), expected);
    // The cut comes at the next operation (it fails, having changed
    // nothing); the one after opens again and goes on.
    QVERIFY_THROWS_EXCEPTION(DbError, GetBalance(kCard));
    QCOMPARE(m_proxy->faultsFired(), 1);
    QCOMPARE(GetBalance(kCard), kind == QLatin1String("deposit") ? yuan(1100) : yuan(900));
}

void tst_InDoubt::failedFirstOpenIsRetriedWithPauses()
{
    // The session's set-up is cut when it first opens: the next operation
    // opens it again; while the server keeps refusing, every operation waits
    // a growing pause first, so a caller that keeps trying never spins.
    CORVAN_ONLY_ON_SERVER();
    m_proxy = std::make_unique<FaultProxy>(m_location);
    CloseDatabase();
    WriteSetting(QStringLiteral("DataBaseFilePath"), m_proxy->location());
    // The location check that comes first passes; the session's own set-up
    // is cut.
    m_proxy->setSkipMatches(1);
    m_proxy->setFault(FaultProxy::Fault::CutAtStatement, QByteArray("SET lock_timeout"));
    QVERIFY(!CurrentDb().isOpen());
    QCOMPARE(m_proxy->faultsFired(), 1);
    QCOMPARE(GetBalance(kCard), yuan(1000));
    QVERIFY(CurrentDb().isOpen());

    m_proxy->cutAll();
    m_proxy->setFault(FaultProxy::Fault::RefuseNew);
    QElapsedTimer clock;
    clock.start();
    int failures = 0;
    while (clock.elapsed() < 3000 && failures < 1000) {
        try {
            GetBalance(kCard);
        } catch (const DbError &error) {
            QCOMPARE(error.failure(), DbFailure::ConnectionLost);
            ++failures;
        }
    }
    // Each failed operation tries a few times with pauses, and the next one
    // waits longer still: a handful of operations in three seconds. Only the
    // upper count says anything (operations without pauses would be
    // hundreds); a busy machine can only make it lower, never higher.
    QVERIFY2(failures >= 1 && failures <= 6, qPrintable(QString::number(failures)));
    QVERIFY2(m_proxy->refused() <= 6 * 4, qPrintable(QString::number(m_proxy->refused())));
    m_proxy->setFault(FaultProxy::Fault::None);
    QTRY_COMPARE_WITH_TIMEOUT(balanceOrNothing(kCard), yuan(1000), 10000);
}

void tst_InDoubt::pinChangeOfUnknownOutcomeIsToldAsUnknown()
{
    // The server session stops as the change reaches it: neither its answer
    // nor its end comes, so nobody can say whether the new PIN stands.
    CORVAN_ONLY_ON_SERVER();
    throughProxy();
    DatabaseWait::SetAnswerBoundMs(1000);
    ChangeCardPin(kCard, QStringLiteral("123456"));
    const qint64 pid = CurrentDb().sessionIdentity().pid;
    if (::kill(pid_t(pid), 0) != 0)
        QSKIP("the server's processes cannot be signalled from this account");
    m_proxy->setBeforeCommit([pid] { ::kill(pid_t(pid), SIGSTOP); }, QByteArray("UPDATE \"tblMember\""));
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    try {
        ChangeCardPin(kCard, QStringLiteral("222222"));
        QFAIL("a change of unknown outcome was told as done");
    } catch (const OutcomeUnknown &unknown) {
        QVERIFY2(unknown.message().contains(QStringLiteral("无法确认")), qPrintable(unknown.message()));
    } catch (const DbError &error) {
        QFAIL(qPrintable(QStringLiteral("told as not done: ") + error.message()));
    }
}

QTEST_GUILESS_MAIN(tst_InDoubt)
#include "tst_indoubt.moc"
