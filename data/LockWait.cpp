#include "data/LockWait.h"

#include <chrono>
#include <thread>

namespace LockWait {

namespace {

struct State {
    Observer observer;
    int depth = 0;            // open Scopes
    bool waiting = false;     // a wait has started inside them
    bool insideObserver = false;
};

State &state()
{
    static State s;
    return s;
}

void tell(Phase phase)
{
    State &s = state();
    // Copy: the observer may replace itself.
    if (const Observer observer = s.observer) {
        s.insideObserver = true;
        observer(phase);
        s.insideObserver = false;
    }
}

} // namespace

void SetObserver(Observer observer)
{
    state().observer = std::move(observer);
}

Scope::Scope()
{
    ++state().depth;
}

Scope::~Scope()
{
    State &s = state();
    if (--s.depth > 0 || !s.waiting)
        return;
    s.waiting = false;
    tell(Phase::Ended);
}

void Pause(int ms)
{
    State &s = state();
    // Outside every Scope (a connection of a tool's own) nobody would hear of
    // the end: the wait goes unannounced.
    if (s.depth > 0 && !s.insideObserver) {
        const bool first = !s.waiting;
        s.waiting = true;
        tell(first ? Phase::Started : Phase::Waiting);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool InsideObserver()
{
    return state().insideObserver;
}

} // namespace LockWait
