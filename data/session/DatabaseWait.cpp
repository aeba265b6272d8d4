#include "data/session/DatabaseWait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace DatabaseWait {

namespace {

std::atomic<int> answerBoundMs{kDefaultAnswerBoundMs};
std::atomic<qint64> roundTrips{0};

struct State {
    int depth = 0;            // open Scopes
    bool waiting = false;     // a wait has started inside them
    bool insideObserver = false;
};

// Per thread: only the windows' thread opens Scopes, and an observer that
// paints windows must never run on another.
State &state()
{
    thread_local State s;
    return s;
}

Observer &observer()
{
    static Observer o;
    return o;
}

void tell(Phase phase)
{
    State &s = state();
    // Copy: the observer may replace itself.
    if (const Observer told = observer()) {
        s.insideObserver = true;
        told(phase);
        s.insideObserver = false;
    }
}

} // namespace

void SetObserver(Observer given)
{
    observer() = std::move(given);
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

void Waiting()
{
    State &s = state();
    // Outside every Scope (a connection of a tool's own) nobody would hear of
    // the end: the wait goes unannounced.
    if (s.depth > 0 && !s.insideObserver) {
        const bool first = !s.waiting;
        s.waiting = true;
        tell(first ? Phase::Started : Phase::Waiting);
    }
}

void Pause(int ms)
{
    Waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int AnswerBoundMs()
{
    return answerBoundMs.load();
}

void SetAnswerBoundMs(int milliseconds)
{
    answerBoundMs = milliseconds > 0 ? milliseconds : kDefaultAnswerBoundMs;
}

qint64 RoundTrips()
{
    return roundTrips.load();
}

void CountRoundTrip()
{
    ++roundTrips;
}

bool InsideObserver()
{
    return state().insideObserver;
}

} // namespace DatabaseWait
