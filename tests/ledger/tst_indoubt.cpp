// Postings across a connection that breaks: through a proxy that cuts the
// connection after the COMMIT went out, in the middle of a statement, or
// refuses new connections, every posting is either there exactly once and
// told so, or absent and told so, and the key of one that stays unknown waits
// in the journal until it can be looked up.

#include "common/FaultProxy.h"
#include "common/TestSupport.h"
#include "data/CommitInDoubt.h"
#include "data/DbError.h"
#include "data/Platform.h"
#include "data/clsCurrentDb.h"
#include "data/modFrmConfig.h"
#include "ledger/CounterDeposit.h"
#include "ledger/InDoubt.h"
#include "ledger/InDoubtResolver.h"
#include "ledger/PinChange.h"
#include "data/Password.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>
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
    const InDoubtPosting posting{NewPostingKey(), QString::fromLatin1(PostingKind::kWithdrawal), kCard, -yuan(100),
                                 QDateTime::currentDateTime(), QStringLiteral("postgresql://h/db?x=a\tb")};
    QCOMPARE(JournalInDoubt(posting), QString());
    QCOMPARE(JournalInDoubt(posting), QString());
    const InDoubtPosting second{NewPostingKey(), QString::fromLatin1(PostingKind::kDeposit), kOther, yuan(5),
                                QDateTime::currentDateTime(), QStringLiteral("/a folder/Data.mdb")};
    QCOMPARE(JournalInDoubt(second), QString());

    const QList<InDoubtPosting> pending = PendingInDoubt();
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.at(0).key, posting.key);
    QCOMPARE(pending.at(0).location, posting.location);
    QCOMPARE(pending.at(0).amount, -yuan(100));
    QCOMPARE(pending.at(1).cardID, kOther);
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
    JournalInDoubt({posted, QString::fromLatin1(PostingKind::kDeposit), kCard, yuan(7), when, m_location});
    JournalInDoubt({absent, QString::fromLatin1(PostingKind::kWithdrawal), kCard, -yuan(50), when, m_location});
    JournalInDoubt({NewPostingKey(), QString::fromLatin1(PostingKind::kTransfer), kCard, -yuan(9), when, unreachable});

    const QList<InDoubtResolution> resolutions = ResolvePendingInDoubt();
    QCOMPARE(resolutions.size(), 3);
    QCOMPARE(resolutions.at(0).lookup.state, KeyLookup::State::Posted);
    QCOMPARE(resolutions.at(0).lookup.record.amount, yuan(7));
    QCOMPARE(resolutions.at(1).lookup.state, KeyLookup::State::NotPosted);
    QCOMPARE(resolutions.at(2).lookup.state, KeyLookup::State::Unreachable);
    const QList<InDoubtPosting> left = PendingInDoubt();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).location, unreachable);

    const QStringList lines = InDoubtReport(resolutions).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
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
    QVERIFY_THROWS_EXCEPTION(CommitInDoubt, posting.post());
    QCOMPARE(m_proxy->faultsFired(), 1);

    // It did commit: the key says so, and posting it again adds nothing.
    const KeyLookup lookup = LookUpPostingKeyAt(m_proxy->location(), posting.key);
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
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("statement");
    QTest::newRow("withdrawal at its row") << "withdrawal" << QByteArray("INSERT INTO \"tblAccount\"");
    QTest::newRow("transfer at its key") << "transfer" << QByteArray("INSERT INTO \"CorvanPostings\"");
    QTest::newRow("deposit at the lock") << "deposit" << QByteArray("advisory_xact_lock");
}

void tst_InDoubt::cutMidStatementPostsNothing()
{
    CORVAN_ONLY_ON_SERVER();
    QFETCH(QString, kind);
    QFETCH(QByteArray, statement);
    throughProxy();
    const Posting posting = postingOf(kind, m_session);
    m_proxy->setFault(FaultProxy::Fault::CutAtStatement, statement);
    try {
        posting.post();
        QFAIL("a posting whose connection broke before COMMIT reported success");
    } catch (const CommitInDoubt &) {
        QFAIL("nothing was committed, yet the posting says it may have been");
    } catch (const DbError &) {
    }
    QCOMPARE(m_proxy->faultsFired(), 1);
    QCOMPARE(LookUpPostingKeyAt(m_location, posting.key).state, KeyLookup::State::NotPosted);
    QCOMPARE(serverRows(kCard), QStringLiteral("1000"));
    // The next try (same key, as a window would not do it blindly, but a
    // retry may) posts once.
    posting.post();
    QCOMPARE(LookUpPostingKeyAt(m_location, posting.key).state, KeyLookup::State::Posted);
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
    m_proxy->setFault(FaultProxy::Fault::RefuseNew);
    // The posting blocks this thread while it asks again: the server comes
    // back from another one.
    std::thread back([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_proxy->setFault(FaultProxy::Fault::None);
    });
    posting.post();
    back.join();
    QVERIFY(m_proxy->refused() >= 1);
    QCOMPARE(serverRows(kCard), QStringLiteral("1000,-100"));

    // While new connections are refused, the posting fails cleanly: nothing
    // sent, nothing posted, and the key is absent.
    const Posting second = postingOf(QStringLiteral("withdrawal"), m_session);
    m_proxy->cutAll();
    m_proxy->setFault(FaultProxy::Fault::RefuseNew);
    QVERIFY_THROWS_EXCEPTION(DbError, second.post());
    QVERIFY(m_proxy->refused() >= 1);
    QCOMPARE(LookUpPostingKeyAt(m_location, second.key).state, KeyLookup::State::NotPosted);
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
    QVERIFY_THROWS_EXCEPTION(CommitInDoubt, posting.post());

    InDoubtResolver resolver(m_proxy->location(), posting.key, 2);
    QSignalSpy seconds(&resolver, &InDoubtResolver::secondsLeft);
    QSignalSpy resolved(&resolver, &InDoubtResolver::resolved);
    QElapsedTimer clock;
    clock.start();
    resolver.start();
    QVERIFY(resolved.wait(5000));
    QVERIFY2(clock.elapsed() >= 1900, "gave up before its time");
    QCOMPARE(resolved.at(0).at(0).value<KeyLookup>().state, KeyLookup::State::Unreachable);
    QVERIFY(seconds.size() >= 2);
    QCOMPARE(seconds.first().at(0).toInt(), 2);
    QCOMPARE(seconds.last().at(0).toInt(), 0);
    QVERIFY(m_proxy->refused() >= 1);

    // The server comes back: the journal's entry is found posted.
    JournalInDoubt({posting.key, QString::fromLatin1(PostingKind::kWithdrawal), kCard, -yuan(100),
                    QDateTime::currentDateTime(), m_proxy->location()});
    m_proxy->setFault(FaultProxy::Fault::None);
    InDoubtResolver again(m_proxy->location(), posting.key, 5);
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
    // The driver prepares the statement first; the cut comes at its
    // execution, the statement that changes the row.
    ChangeCardPin(kCard, QStringLiteral("123456"));
    m_proxy->setFault(reachesServer ? FaultProxy::Fault::CutAfterStatement : FaultProxy::Fault::CutAtStatement,
                      QByteArray("EXECUTE"));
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

QTEST_GUILESS_MAIN(tst_InDoubt)
#include "tst_indoubt.moc"
