#include "Runner.h"

#include "Seed.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Platform.h"
#include "data/engines/ServerLocation.h"
#include "data/session/SideConnection.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QMap>
#include <QTextStream>
#include <QThread>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace Stress {

namespace {

// Default run (no --seconds, no --operations): both modes in about 25 s.
constexpr double kDefaultSeconds = 22.0;
constexpr int kDefaultKills = 25;
// Share of the time the plain mode gets when both modes run.
constexpr double kPlainShare = 0.4;
// Without a time for the kill mode, one kill this often.
constexpr qint64 kDefaultKillIntervalMs = 300;
// A worker that does not end this long after it was told to stop is killed and
// counted as a fault.
constexpr qint64 kStopGraceMs = 60000;

// One shared stream with its own buffer; the explicit flush() calls make progress visible while a
// run is still going on.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal(int signal)
{
    stopSignal = signal;
}

double cpuSeconds(const timeval &user, const timeval &system)
{
    return double(user.tv_sec + system.tv_sec) + double(user.tv_usec + system.tv_usec) / 1e6;
}

// The workers' CPU so far: the children this process has waited for.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return cpuSeconds(usage.ru_utime, usage.ru_stime);
}

// A process's parent and its CPU so far (from /proc); false when there is
// no such process here.
bool processCpu(qint64 pid, qint64 &parent, double &seconds, bool withEndedChildren = false)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return false;
    // After the command: state, ppid, …; utime and stime are the 12th and
    // 13th fields from there.
    parent = fields.at(1).toLongLong();
    qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    // cutime and cstime: the children it has seen end (the sessions of the
    // workers that have gone).
    if (withEndedChildren && fields.size() >= 15)
        ticks += fields.at(13).toLongLong() + fields.at(14).toLongLong();
    seconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
    return true;
}

// The server process (postmaster) of `location` when it runs on this
// machine: the parent of a session's backend; 0 when it is elsewhere.
qint64 serverProcess(const QString &location)
{
    qint64 backend = 0;
    {
        const SideConnection connection(location, SideConnection::Access::Read, QStringLiteral("stress-server-cpu"));
        if (!connection.isOpen())
            return 0;
        try {
            backend = connection.engine().sessionIdentity(connection.db()).pid;   // 0 where there is none
        } catch (const DbError &) {
            return 0;
        }
    }
    qint64 parent = 0;
    double ignored = 0;
    return backend > 0 && processCpu(backend, parent, ignored) ? parent : 0;
}

// The CPU of the server process `postmaster` and of every process it
// started (the sessions, the writers); -1 where it is not on this machine.
double serverCpuSeconds(qint64 postmaster)
{
    double total = 0;
    qint64 parent = 0;
    double seconds = 0;
    if (postmaster <= 0 || !processCpu(postmaster, parent, seconds, true))
        return -1;
    total += seconds;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && processCpu(pid, parent, seconds) && parent == postmaster)
            total += seconds;
    }
    return total;
}
} // namespace

// A seed taken from the clock is stored back into the options, so the seed printed by run() and
// passed on to the workers is the one really used, and can be given again with --seed.
Runner::Runner(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_work(QDir::tempPath() + QStringLiteral("/corvan-stress-XXXXXX"))
{
    if (!m_options.seedGiven)
        m_options.seed = quint64(nowMs());
    m_random.seed(m_options.seed);
    m_work.setAutoRemove(!m_options.keepWork);
}

QString SideBySide(const QList<RunFigures> &runs)
{
    const auto number = [](double v, int decimals) {
        return v < 0 ? QStringLiteral("-") : QString::number(v, 'f', decimals);
    };
    QString text = QStringLiteral("side by side, rounds taken in turn:\n"
                                  "round | database | postings/s | p50 ms | p99 ms | workers' CPU s | server's CPU s | "
                                  "round trips/posting | violations\n");
    QMap<QString, QList<double>> rates;
    QStringList order;
    for (int i = 0; i < runs.size(); ++i) {
        const RunFigures &r = runs.at(i);
        if (!order.contains(r.database))
            order.append(r.database);
        rates[r.database].append(r.postingsPerSecond);
        text += QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9\n")
                    .arg(i / 2 + 1)
                    .arg(r.database, number(r.postingsPerSecond, 1), number(r.p50Ms, 2), number(r.p99Ms, 2),
                         number(r.workerCpuSeconds, 1), number(r.serverCpuSeconds, 1), number(r.roundTripsPerPosting, 2))
                    .arg(r.violations);
    }
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0.0 : (v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2);
    };
    QList<double> medians;
    for (const QString &database : std::as_const(order)) {
        medians.append(median(rates.value(database)));
        text += QStringLiteral("median postings/s of %1: %2\n").arg(database, number(medians.constLast(), 1));
    }
    if (medians.size() == 2 && medians.at(0) > 0)
        text += QStringLiteral("ratio (second / first): %1\n").arg(medians.at(1) / medians.at(0), 0, 'f', 2);
    return text;
}

bool Runner::StopSignalled()
{
    return stopSignal != 0;
}

void Runner::HandleStopSignals()
{
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool Runner::stopRequested() const
{
    return stopSignal != 0;
}

void Runner::endAllWorkers()
{
    int running = 0;
    for (Slot &slot : m_slots) {
        if (slot.process && slot.process->state() != QProcess::NotRunning) {
            slot.process->terminate();
            ++running;
        }
    }
    err() << "corvan-stress: stopped by signal " << int(stopSignal) << "; ending " << running << " workers\n";
    err().flush();
    QElapsedTimer clock;
    clock.start();
    for (Slot &slot : m_slots) {
        if (!slot.process || slot.process->state() == QProcess::NotRunning)
            continue;
        if (!slot.process->waitForFinished(int(qMax<qint64>(1, 3000 - clock.elapsed())))) {
            slot.process->kill();
            slot.process->waitForFinished(5000);
        }
    }
    int left = 0;
    for (const Slot &slot : std::as_const(m_slots))
        left += slot.process && slot.process->state() != QProcess::NotRunning ? 1 : 0;
    err() << "corvan-stress: " << running - left << " of " << running << " workers ended\n";
    err().flush();
}

Runner::~Runner()
{
    for (Slot &slot : m_slots) {
        if (slot.process && slot.process->state() != QProcess::NotRunning) {
            slot.process->kill();
            slot.process->waitForFinished(5000);
        }
    }
}

// Splits the time and the operations between the phases. With no options, 22 s become about 8.8 s
// of plain mode and 13.2 s of kill mode with 25 kills. With --operations alone, the plain phase
// gets no duration and ends when its workers finish.
QList<Runner::Phase> Runner::planPhases() const
{
    const bool plain = m_options.mode != QLatin1String("kill");
    const bool kill = m_options.mode != QLatin1String("plain");
    std::optional<double> seconds = m_options.seconds;
    if (!seconds && !m_options.operations)
        seconds = kDefaultSeconds;
    const int kills = m_options.kills.value_or(kDefaultKills);

    QList<Phase> phases;
    if (plain) {
        Phase p;
        p.name = QStringLiteral("plain");
        if (seconds)
            p.durationMs = qint64(*seconds * 1000.0 * (kill ? kPlainShare : 1.0));
        // Rounds up, so the total is never less than asked for: 100 operations for 8 workers give
        // 107 / 8 = 13 each, 104 in all.
        if (m_options.operations)
            p.operationsPerWorker = (*m_options.operations + m_options.workers - 1) / m_options.workers;
        phases.append(p);
    }
    if (kill) {
        Phase p;
        p.name = QStringLiteral("kill");
        p.kills = kills;
        // Without a time the duration follows from the kills: 25 kills give 7500 ms, while 1 kill
        // would give 300 ms and is raised to 1000 ms.
        if (seconds)
            p.durationMs = qint64(*seconds * 1000.0 * (plain ? 1.0 - kPlainShare : 1.0));
        else
            p.durationMs = qMax<qint64>(1000, kills * kDefaultKillIntervalMs);
        phases.append(p);
    }
    return phases;
}

int Runner::run()
{
    if (!m_work.isValid()) {
        err() << "corvan-stress: cannot make a work folder: " << m_work.errorString() << '\n';
        return 2;
    }
    m_folder = QDir(m_work.path()).absolutePath() + QLatin1Char('/');
    const DatabaseEngine &engine = EngineFor(m_options.database);
    const bool onServer = !engine.keepsDatabaseInFile();
    m_databasePath = engine.absoluteLocation(m_options.database);

    // The workers find the database the way the program does: "Data.mdb" in
    // their program folder, here a link to the file under test (the engine
    // follows the link, so its lock and log files stay beside the real file);
    // a server location is named in the folder's settings file.
    const QString settings = m_folder + QLatin1String(kSettingsFileName);
    if (m_options.answerSeconds > 0)
        WriteSetting(QStringLiteral("DatabaseTimeoutSeconds"), QString::number(m_options.answerSeconds), settings);
    if (onServer) {
        // A location that is refused as it stands (a password in it) is not
        // written anywhere, not even into the work folder.
        if (const ServerLocation server = ParseServerLocation(m_databasePath); !server.error.isEmpty()) {
            err() << "corvan-stress: cannot use " << server.display() << ": " << server.error << '\n';
            return 2;
        }
        WriteSetting(QStringLiteral("DataBaseFilePath"), m_databasePath, settings);
        if (ReadSetting(QStringLiteral("DataBaseFilePath"), std::nullopt, settings) != m_databasePath) {
            const QString why = SettingRefusal(QStringLiteral("DataBaseFilePath"), m_databasePath);
            err() << "corvan-stress: cannot name the database in " << settings << " ("
                  << (why.isEmpty() ? QStringLiteral("the file cannot be written") : why) << ")\n";
            return 2;
        }
    } else if (!QFile::link(m_databasePath, m_folder + QStringLiteral("Data.mdb"))) {
        err() << "corvan-stress: cannot link the database into " << m_folder << '\n';
        return 2;
    }

    const QList<Phase> phases = planPhases();
    qint64 plannedMs = 0;
    for (const Phase &p : phases)
        plannedMs += qMax<qint64>(p.durationMs, 0);
    // The workers move on to fresh cards every groupSeconds, so that cards whose
    // day limit is spent give way to cards that can still be withdrawn from.
    m_groups = plannedMs > 0 ? int(std::ceil(plannedMs / (m_options.groupSeconds * 1000.0))) + 1 : 8;
    m_groups = qBound(1, m_groups, 100000);

    Platform::SetAppFolderOverride(m_folder);
    bool created = false;
    try {
        const int added = PrepareDatabase(m_databasePath, m_groups * m_options.cardsPerGroup, created);
        if (created)
            err() << "corvan-stress: created " << DisplayLocation(m_databasePath) << '\n';
        if (added > 0)
            err() << "corvan-stress: added " << added << " stress cards\n";
    } catch (const MessageError &error) {   // DbError, PasswordError
        CloseDatabase();
        err() << "corvan-stress: cannot prepare " << DisplayLocation(m_databasePath) << ": " << error.message() << '\n';
        return 2;
    }
    CloseDatabase();

    m_run.firstRowid = NextLedgerRowid(m_databasePath);
    if (m_run.firstRowid <= 0 || !ReadMembersAtStart(m_databasePath, m_run)) {
        err() << "corvan-stress: cannot read the ledger of " << DisplayLocation(m_databasePath) << '\n';
        return 2;
    }
    m_epochMs = nowMs();
    err() << "corvan-stress: seed " << m_options.seed << ", " << m_options.workers << " workers, "
          << m_groups << " groups of " << m_options.cardsPerGroup << " cards, work folder " << m_folder << '\n';
    err().flush();

    const double workersBefore = childrenCpuSeconds();
    const qint64 postmaster = onServer ? serverProcess(m_databasePath) : 0;
    const double serverBefore = serverCpuSeconds(postmaster);
    QElapsedTimer runClock;
    runClock.start();
    for (const Phase &phase : phases) {
        runPhase(phase);
        if (stopRequested()) {
            m_work.setAutoRemove(false);
            err() << "corvan-stress: the run was stopped; no check made; work folder kept in " << m_folder << '\n';
            return 128 + int(stopSignal);
        }
    }
    const qint64 runMs = runClock.elapsed();
    const double workersCpu = childrenCpuSeconds() - workersBefore;
    const double serverAfter = serverCpuSeconds(postmaster);

    if (!WriteRunRecord(m_folder, m_run))
        err() << "corvan-stress: cannot write " << m_folder << "run.txt\n";
    const CheckReport report = CheckDatabase(m_databasePath, &m_run);
    QTextStream out(stdout);
    PrintReport(report, out);
    const qint64 violations = report.violations.size() + (report.fatal.isEmpty() ? 0 : 1);
    if (violations > 0 && !m_options.keepWork) {
        // The journals explain the violations: keep them.
        m_work.setAutoRemove(false);
        out << "journals kept in " << m_folder << '\n';
    }
    // Every posting counted was committed (durably, as the engine is set up)
    // before its worker wrote its "ok".
    const qint64 postings = Postings(report);
    const double seconds = qMax<qint64>(runMs, 1) / 1000.0;
    out << "performance: " << postings << " postings in " << QString::number(seconds, 'f', 1) << " s, "
        << QString::number(postings / seconds, 'f', 1) << " postings/s; withdrawal check to commit ("
        << report.withdrawalMicros.size() << "): p50 " << QString::number(Quantile(report.withdrawalMicros, 0.5) / 1000.0, 'f', 2)
        << " ms, p99 " << QString::number(Quantile(report.withdrawalMicros, 0.99) / 1000.0, 'f', 2) << " ms\n";
    m_figures.database = DisplayLocation(m_databasePath);
    m_figures.postings = postings;
    m_figures.seconds = seconds;
    m_figures.postingsPerSecond = postings / seconds;
    // A run in which no withdrawal went through has no latency ("-"), not 0 ms.
    const bool timed = !report.withdrawalMicros.isEmpty();
    m_figures.p50Ms = timed ? Quantile(report.withdrawalMicros, 0.5) / 1000.0 : -1;
    m_figures.p99Ms = timed ? Quantile(report.withdrawalMicros, 0.99) / 1000.0 : -1;
    m_figures.workerCpuSeconds = workersCpu;
    m_figures.roundTripsPerPosting = onServer && postings > 0 ? double(report.roundTrips) / double(postings) : -1;
    m_figures.serverCpuSeconds = serverBefore >= 0 && serverAfter >= 0 ? serverAfter - serverBefore : -1;
    m_figures.violations = violations;
    out << "cost: workers' CPU " << QString::number(workersCpu, 'f', 1) << " s";
    if (m_figures.serverCpuSeconds >= 0)
        out << ", the server's CPU " << QString::number(m_figures.serverCpuSeconds, 'f', 1) << " s";
    if (m_figures.roundTripsPerPosting >= 0)
        out << ", " << QString::number(m_figures.roundTripsPerPosting, 'f', 2)
            << " round trips to the server per posting (every operation's, refusals and logins included)";
    out << '\n';
    if (!m_options.events.isEmpty()) {
        for (const QString &line : OutageFigures(report, m_options.events))
            out << line << '\n';
    }
    out << report.operations << " operations, " << report.refusals << " refusals, " << m_kills << " kills, "
        << violations << " violations\n";
    out.flush();
    return violations == 0 ? 0 : 1;
}

void Runner::runPhase(const Phase &phase)
{
    const QString stopFile = m_folder + QStringLiteral("stop-") + phase.name;
    m_slots.clear();
    m_slots.resize(m_options.workers);
    for (int i = 0; i < m_options.workers; ++i)
        startWorker(i, phase, stopFile);

    QElapsedTimer clock;
    clock.start();
    std::uniform_real_distribution<double> jitter(0.3, 1.7);
    const double meanKillMs = phase.kills > 0 && phase.durationMs > 0 ? double(phase.durationMs) / (phase.kills + 1) : 0;
    qint64 nextKillMs = qint64(meanKillMs * jitter(m_random));
    int killsDone = 0;

    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (stopRequested()) {
            endAllWorkers();
            return;
        }
        const qint64 elapsed = clock.elapsed();

        // Restart the slots whose worker was killed; a worker that ended by
        // itself is not replaced (its share of operations is done).
        bool anyRunning = false;
        for (int i = 0; i < m_slots.size(); ++i) {
            Slot &slot = m_slots[i];
            if (slot.process->state() != QProcess::NotRunning) {
                anyRunning = true;
                continue;
            }
            if (m_run.workers.at(slot.record).killed && !QFile::exists(stopFile)) {
                startWorker(i, phase, stopFile);
                anyRunning = true;
            }
        }

        if (killsDone < phase.kills && elapsed >= nextKillMs) {
            killOne();
            ++killsDone;
            nextKillMs = elapsed + qint64(meanKillMs * jitter(m_random));
        }

        const bool timeUp = phase.durationMs >= 0 && elapsed >= phase.durationMs && killsDone >= phase.kills;
        if (timeUp || !anyRunning)
            break;
        QThread::msleep(2);
    }

    QFile stop(stopFile);
    stop.open(QIODevice::WriteOnly);
    stop.close();
    waitForAll(kStopGraceMs);
    err() << "corvan-stress: " << phase.name << " mode done (" << killsDone << " kills)\n";
    err().flush();
}

// Starts a new process in the slot `index`, both at the beginning of a phase and after a kill. The
// incarnation is the number of records so far, across all slots and phases, so no two processes
// share a journal name: with 8 workers, the first phase starts with 0 to 7.
void Runner::startWorker(int index, const Phase &phase, const QString &stopFile)
{
    Slot &slot = m_slots[index];
    const int incarnation = m_run.workers.size();
    WorkerRecord record;
    record.worker = index;
    record.incarnation = incarnation;
    record.journalPath = m_folder + QStringLiteral("journal-%1-w%2-%3.log").arg(phase.name).arg(index).arg(incarnation);
    m_run.workers.append(record);
    slot.record = int(m_run.workers.size() - 1);
    ++slot.incarnations;

    if (slot.process)
        slot.process->deleteLater();
    slot.process = new QProcess(this);
    slot.process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The handler keeps the record's index, not a reference or the slot: appending further records
    // may move the list's elements, and the slot will point to a newer record after a restart.
    const int recordIndex = slot.record;
    QProcess *process = slot.process;
    connect(process, &QProcess::finished, this, [this, recordIndex](int exitCode, QProcess::ExitStatus status) {
        WorkerRecord &r = m_run.workers[recordIndex];
        r.exitCode = exitCode;
        if (!r.killed && (status != QProcess::NormalExit || exitCode != 0))
            r.crashed = true;
    });

    // Must match the names in addWorkerOptions(). The seed is derived from the incarnation, so a
    // restarted worker does not repeat its predecessor's random sequence: seed 1 and incarnation 9
    // give 1000012. Overflow is harmless, since unsigned arithmetic wraps.
    const QStringList args{
        QStringLiteral("--worker"),
        QStringLiteral("--folder"), m_folder,
        QStringLiteral("--journal"), record.journalPath,
        QStringLiteral("--stop-file"), stopFile,
        QStringLiteral("--index"), QString::number(index),
        QStringLiteral("--incarnation"), QString::number(incarnation),
        QStringLiteral("--seed"), QString::number(m_options.seed * 1000003ULL + quint64(incarnation)),
        QStringLiteral("--operations"), QString::number(phase.operationsPerWorker),
        QStringLiteral("--epoch-ms"), QString::number(m_epochMs),
        QStringLiteral("--cards"), QString::number(m_options.cardsPerGroup),
        QStringLiteral("--groups"), QString::number(m_groups),
        QStringLiteral("--group-seconds"), QString::number(m_options.groupSeconds),
        QStringLiteral("--think-ms"), QString::number(m_options.thinkMs),
        QStringLiteral("--logins"), QString::number(m_options.loginPercent),
    };
    if (m_options.hosts > 0) {
        // As a terminal on host <index mod hosts>: "ip netns exec" runs the
        // worker itself (same process), so a kill still hits the worker.
        const QString netns = m_options.netns + QString::number(index % m_options.hosts);
        process->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns,
                                                         QCoreApplication::applicationFilePath()}
                                                 + args);
    } else {
        process->start(QCoreApplication::applicationFilePath(), args);
    }
    // A process that never started emits no finished signal, so its failure is recorded here. As
    // it is not marked killed, the slot is not tried again.
    if (!process->waitForStarted(10000)) {
        WorkerRecord &r = m_run.workers[recordIndex];
        r.crashed = true;
        r.exitCode = -1;
        err() << "corvan-stress: worker " << index << " did not start: " << process->errorString() << '\n';
    }
}

// Chooses evenly among the slots running now. When none is running it returns without raising
// m_kills, so the total printed at the end counts only processes that were really killed.
void Runner::killOne()
{
    QList<int> running;
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i).process->state() == QProcess::Running)
            running.append(i);
    }
    if (running.isEmpty())
        return;
    std::uniform_int_distribution<qsizetype> pick(0, running.size() - 1);
    Slot &slot = m_slots[running.at(pick(m_random))];
    // Marked before the kill, because the finished handler runs inside waitForFinished() and would
    // otherwise record the death as a crash.
    m_run.workers[slot.record].killed = true;
    slot.process->kill();   // SIGKILL: no handler, no flush, no clean-up
    slot.process->waitForFinished(10000);
    ++m_kills;
}

void Runner::waitForAll(qint64 graceMs)
{
    QElapsedTimer clock;
    clock.start();
    for (Slot &slot : m_slots) {
        // Waited for a moment at a time, so that a stop signal is heard.
        while (slot.process->state() != QProcess::NotRunning && clock.elapsed() < graceMs && !stopRequested())
            slot.process->waitForFinished(200);
        if (stopRequested()) {
            endAllWorkers();
            return;
        }
        if (slot.process->state() != QProcess::NotRunning) {
            err() << "corvan-stress: worker " << m_run.workers.at(slot.record).worker << " did not stop; killed\n";
            m_run.workers[slot.record].crashed = true;
            slot.process->kill();
            slot.process->waitForFinished(10000);
        }
    }
    QCoreApplication::processEvents();
}

} // namespace Stress
