#pragma once
// Waiting for another session's lock. A write that finds the database (or one
// of its cards) locked by another terminal waits for it up to kWaitMs, a few
// milliseconds at a time. Meanwhile the observer hears of it, so that the
// windows can show the wait cursor and keep painting (ui installs one; the
// tools have none). No statement of this process may run from inside the
// observer: the session is in the middle of the one that waits.

#include <functional>

namespace LockWait {

// How long a write waits for another session's lock before it gives up.
inline constexpr int kWaitMs = 5000;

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
// True while the observer runs: a statement asked for now is refused.
bool InsideObserver();

} // namespace LockWait
