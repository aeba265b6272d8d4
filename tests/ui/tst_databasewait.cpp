// While a write waits for another program's lock, the program shows the wait
// cursor and its windows keep painting; the timers (a panel's progress
// sequence) and the session itself wait until the write is back.

#include "common/FaultProxy.h"
#include "common/GuiSupport.h"

#include "data/session/CommitInDoubt.h"
#include "data/session/DatabaseWait.h"
#include "data/DbError.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "ledger/CounterDeposit.h"
#include "ledger/modAccount.h"
#include "ui/Messages.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");

// A window that notes every time it is painted and asks to be painted again.
class PaintProbe final : public QWidget
{
public:
    std::function<void()> onPaint;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        ++paints;
        if (onPaint)
            onPaint();
        update();
    }
};

} // namespace

class tst_DatabaseWait final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void waitShowsCursorAndKeepsPainting();
    void noWaitNoCursor();
    void heldServerAnswerKeepsPaintingUntilTheBound();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

void tst_DatabaseWait::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    m_messages = std::make_unique<MessageRecorder>();
    InstallDatabaseWaitFeedback();
}

void tst_DatabaseWait::cleanup()
{
    DatabaseWait::SetAnswerBoundMs(DatabaseWait::kDefaultAnswerBoundMs);
    CloseDatabase();
    DatabaseWait::SetObserver({});
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    m_messages.reset();
    m_folder.reset();
}

void tst_DatabaseWait::waitShowsCursorAndKeepsPainting()
{
    QCOMPARE(GetBalance(kCard), Money());   // the shared session is open

    // Another terminal holds the card (on the embedded engine: the database).
    auto other = std::make_unique<clsCurrentDb>();
    QVERIFY(other->isOpen());
    auto hold = std::make_unique<WriteTransaction>(*other);
    hold->lockCards({kCard});
    const LedgerInsert insert = LedgerEntryInsert({kCard, Money::fromYuan(7), LedgerAction::Deposit, {}, {}, 0, {}});
    QCOMPARE(other->Execute(insert.sql, insert.values).rowsAffected, 1);

    PaintProbe probe;
    probe.resize(120, 80);
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));

    int ticks = 0;
    QTimer sequence;   // stands for a panel's progress timer
    sequence.setInterval(1);
    connect(&sequence, &QTimer::timeout, this, [&ticks] { ++ticks; });
    sequence.start();
    QTRY_VERIFY(ticks > 0);

    QElapsedTimer clock;
    bool waiting = false;
    int paintsWhileWaiting = 0;
    int ticksAtFirstPaint = -1;
    int ticksAtLastPaint = -1;
    QList<Qt::CursorShape> cursors;
    bool sessionRefused = false;
    probe.onPaint = [&] {
        if (!waiting)
            return;
        ++paintsWhileWaiting;
        if (ticksAtFirstPaint < 0)
            ticksAtFirstPaint = ticks;
        ticksAtLastPaint = ticks;
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursors.append(cursor ? cursor->shape() : Qt::ArrowCursor);
        // A handler running meanwhile may not use the session that waits.
        try {
            GetBalance(kCard);
        } catch (const DbError &error) {
            sessionRefused = error.isBusy();
        }
        if (hold && clock.elapsed() >= 400) {
            hold->commit();   // the other terminal is done
            hold.reset();
        }
    };

    waiting = true;
    clock.start();
    DepositOutcome outcome;
    QVERIFY(RunGuarded([&outcome] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    waiting = false;
    const qint64 waited = clock.elapsed();

    QVERIFY2(outcome.posted, qPrintable(outcome.message()));
    QCOMPARE(m_messages->count(), 0);
    QVERIFY2(waited >= 400 && waited < DatabaseWait::kWaitMs, qPrintable(QString::number(waited)));
    QVERIFY2(!hold, "the write went through while the other terminal held the lock");
    QVERIFY2(paintsWhileWaiting >= 3, qPrintable(QString::number(paintsWhileWaiting)));
    QCOMPARE(cursors.count(Qt::WaitCursor), cursors.size());
    QCOMPARE(ticksAtLastPaint, ticksAtFirstPaint);
    QVERIFY(sessionRefused);
    // Back from the wait: the cursor is the window's own again, the timers run.
    QVERIFY(!QGuiApplication::overrideCursor());
    const int ticksAfter = ticks;
    QTRY_VERIFY(ticks > ticksAfter);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(107));
}

void tst_DatabaseWait::noWaitNoCursor()
{
    int heard = 0;
    PaintProbe probe;
    probe.onPaint = [&heard] {
        if (QGuiApplication::overrideCursor())
            ++heard;
    };
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));
    DepositOutcome outcome;
    QVERIFY(RunGuarded([&outcome] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    QVERIFY(outcome.posted);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(heard, 0);
}

void tst_DatabaseWait::heldServerAnswerKeepsPaintingUntilTheBound()
{
    // A server that takes the COMMIT and never answers, the connection alive
    // (a hung server, a stalled disk): the windows paint with the wait cursor
    // meanwhile, and at the bound the answer is given up: in doubt.
    CORVAN_ONLY_ON_SERVER();
    FaultProxy proxy(CurrentDb().path());
    CloseDatabase();
    WriteSetting(QStringLiteral("DataBaseFilePath"), proxy.location());
    QCOMPARE(GetBalance(kCard), Money());
    DatabaseWait::SetAnswerBoundMs(1500);
    proxy.setFault(FaultProxy::Fault::HoldCommitAnswer);

    PaintProbe probe;
    probe.resize(120, 80);
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe));
    bool waiting = false;
    int paintsWhileWaiting = 0;
    QList<Qt::CursorShape> cursors;
    QElapsedTimer clock;
    qint64 lastPaint = 0;
    qint64 longestStill = 0;   // the longest time without a paint while waiting
    probe.onPaint = [&] {
        if (!waiting)
            return;
        ++paintsWhileWaiting;
        longestStill = qMax(longestStill, clock.elapsed() - lastPaint);
        lastPaint = clock.elapsed();
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursors.append(cursor ? cursor->shape() : Qt::ArrowCursor);
    };
    clock.start();
    waiting = true;
    bool inDoubt = false;
    try {
        BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin"));
    } catch (const CommitInDoubt &) {
        inDoubt = true;
    }
    waiting = false;
    const qint64 waited = clock.elapsed();
    longestStill = qMax(longestStill, waited - lastPaint);
    qInfo("waited %lld ms for the held answer; the window stood still for at most %lld ms", waited, longestStill);
    QVERIFY(inDoubt);
    QVERIFY2(longestStill < 250, qPrintable(QString::number(longestStill)));
    QCOMPARE(proxy.faultsFired(), 1);
    QVERIFY2(waited >= 1400 && waited < 4000, qPrintable(QString::number(waited)));
    QVERIFY2(paintsWhileWaiting >= 10, qPrintable(QString::number(paintsWhileWaiting)));
    QCOMPARE(cursors.count(Qt::WaitCursor), cursors.size());
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(tst_DatabaseWait)
#include "tst_databasewait.moc"
