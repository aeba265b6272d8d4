#pragma once
// The parent of a stress run: prepares the database and a private work folder,
// runs the worker processes (plain, then with kills), and checks the result.

#include "Checker.h"
#include "Options.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <random>

namespace Stress {

// What one run measured.
struct RunFigures {
    QString database;
    qint64 postings = 0;
    double seconds = 0;
    double postingsPerSecond = 0;
    double p50Ms = 0, p99Ms = 0;      // withdrawals, check to commit
    double roundTripsPerPosting = -1; // -1: no server
    double workerCpuSeconds = 0;      // user + system of every worker
    double serverCpuSeconds = -1;     // of the server's processes on this machine; -1: none found
    qint64 violations = 0;
};

// The figures of runs on two databases taken in turn, as a table, and the
// medians of each with their ratio.
QString SideBySide(const QList<RunFigures> &runs);

class Runner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Runner)

public:
    explicit Runner(Options options, QObject *parent = nullptr);
    ~Runner() override;

    // Returns the exit code: 0 when no violation was found, 1 on violations,
    // 2 when the run could not be made, 128 + the signal when SIGTERM or
    // SIGINT ended it (every worker is ended first).
    int run();

    // Installs the handlers of SIGTERM and SIGINT that end a run.
    static void HandleStopSignals();
    // Whether a stop signal came.
    static bool StopSignalled();

    const RunFigures &figures() const { return m_figures; }

private:
    struct Phase {
        QString name;            // plain, kill
        qint64 durationMs = -1;  // -1: until the workers' operations are done
        qint64 operationsPerWorker = -1;
        int kills = 0;
    };
    struct Slot {
        QProcess *process = nullptr;
        int record = -1;         // index into m_run.workers
        int incarnations = 0;
    };

    QList<Phase> planPhases() const;
    void runPhase(const Phase &phase);
    void startWorker(int index, const Phase &phase, const QString &stopFile);
    void killOne();
    void waitForAll(qint64 graceMs);
    // A stop signal came: every worker is ended (SIGTERM, then SIGKILL).
    bool stopRequested() const;
    void endAllWorkers();

    Options m_options;
    QTemporaryDir m_work;
    QString m_folder;            // program folder of the workers, ends in "/"
    QString m_databasePath;
    RunRecord m_run;
    QList<Slot> m_slots;
    std::mt19937_64 m_random;
    qint64 m_epochMs = 0;
    int m_groups = 1;
    int m_kills = 0;
    RunFigures m_figures;
};

} // namespace Stress
