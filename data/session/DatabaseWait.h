#pragma once
// Waiting for the database: for another session's lock (a write that finds
// the database or one of its cards locked by another terminal waits for it up
// to kWaitMs), or for a server's answer. Meanwhile the observer hears of it,
// so that the windows can show the wait cursor and keep painting (ui installs
// one; the tools have none). No statement of this process may run from inside
// the observer: the session is in the middle of the one that waits. Waits are
// told only on the thread that opened the Scope (the windows' thread): a
// connection of a thread of its own waits unannounced.

#include <QtGlobal>

#include <functional>

namespace DatabaseWait {

// How long a write waits for another session's lock before it gives up.
inline constexpr int kWaitMs = 5000;

// How long a server's answer to one statement is awaited before the
// connection is cut: 15 s unless the site's settings say otherwise
// (clsCurrentDb reads them at every open) or a test sets it. One figure for
// the whole process; 0 or less puts the default back.
inline constexpr int kDefaultAnswerBoundMs = 15000;
int AnswerBoundMs();
void SetAnswerBoundMs(int milliseconds);

// How many times this process has sent a server something and awaited its
// answer (one statement, or one batch of statements sent together): the
// round trips, for the stress tool's and the benchmarks' reports.
qint64 RoundTrips();
void CountRoundTrip();

enum class Phase {
    Started,   // the first pause of a wait
    Waiting,   // every later pause
    Ended,     // the statement that waited has returned (taken the lock or given up)
};
using Observer = std::function<void(Phase)>;
// An empty function removes the observer.
void SetObserver(Observer observer);

// Around every statement of the session (and around a loop of attempts that
// belong together): the wait ends when the outermost one goes.
class Scope final
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// Called by an engine while it waits: tells the observer, then sleeps `ms`.
void Pause(int ms);
// The same without the sleep, for a wait that sleeps on its own (a server's
// answer awaited on its socket between two calls).
void Waiting();
// True while the observer runs: a statement asked for now is refused.
bool InsideObserver();

} // namespace DatabaseWait
