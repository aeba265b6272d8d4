#pragma once
// Command line of corvan-stress (the parent's options and the worker's hidden ones).

#include <QString>
#include <QStringList>
#include <optional>

namespace Stress {

struct Options
{
    QString database;                 // DB (run) or the file of --check
    bool checkOnly = false;
    QString journals;                 // --check: work folder of a kept run (its journals and run.txt)
    QString events;                   // --events: moments of servers lost, for the failover figures
    int workers = 8;
    std::optional<double> seconds;    // whole run (both modes share it)
    std::optional<qint64> operations; // plain mode: operations in all
    std::optional<int> kills;         // kill mode: workers killed in all
    quint64 seed = 0;
    bool seedGiven = false;
    QString mode = QStringLiteral("both");   // plain, kill, both
    int cardsPerGroup = 6;            // cards played at any one moment
    double groupSeconds = 1.0;        // the workers move to the next cards this often
    int thinkMs = 3;                  // at most this pause between a check and its posting
    int loginPercent = 10;            // share of steps that log in again (each hashes a PIN)
    bool keepWork = false;            // keep the work folder (journals) after the run
    // Terminals on separate hosts: worker i runs in the network namespace
    // <netns><i mod hosts> (made beforehand, e.g. by scripts/stress-hosts.sh).
    int hosts = 0;
    QString netns;
    // How long a server's answer is awaited before the connection is cut
    // (the workers' DatabaseTimeoutSeconds); 0: the program's default.
    int answerSeconds = 0;
    // The same run on a second database, the two taken in turn `rounds`
    // times, and the figures side by side at the end.
    QString versus;
    int rounds = 1;
};

// Worker options (hidden --worker mode).
struct WorkerOptions
{
    QString folder;          // program folder with Data.mdb
    QString journal;
    QString stopFile;        // the worker ends before its next operation once this exists
    int worker = 0;
    int incarnation = 0;
    quint64 seed = 0;
    qint64 operations = -1;  // -1: until stopped
    qint64 epochMs = 0;      // start of the card groups' clock
    int cardsPerGroup = 6;
    int groups = 1;
    double groupSeconds = 2.0;
    int thinkMs = 3;
    int loginPercent = 10;
};

// What the command line asks for.
enum class Request { Run, Worker, Help, HelpMan, Version };

struct CommandLine
{
    Request request = Request::Run;
    Options options;        // Request::Run (a run, or --check)
    WorkerOptions worker;   // Request::Worker
};

// Parses `args` (the program's name first). Returns a one-line refusal ("" when
// fine): an unknown option, a missing or bad value, a missing database.
QString ParseCommandLine(const QStringList &args, CommandLine &result);
QString Usage();
// The man page's synopsis and options, in roff, from the same table as Usage.
QString ManSections();

} // namespace Stress
