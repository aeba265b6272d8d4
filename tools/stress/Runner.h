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
};

} // namespace Stress
