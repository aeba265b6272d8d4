#pragma once
// A question about what a server session did, asked on a connection of its
// own once that session can no longer commit: after its answer was lost, the
// session may still be at work on the server (its COMMIT on its way, held up
// by the network), and a question asked before it is ended would be answered
// too early. The engine fences it first (DatabaseEngine::fenceSession); the
// answer then says whether a row that is not there is as good as absent.

#include "data/engines/DatabaseEngine.h"

#include <QString>
#include <QVariantList>
#include <optional>

struct FencedAnswer {
    enum class State {
        Definitive,     // the session is gone: what is there stands, what is not never will be
        PresentOnly,    // a row that is there stands; no row proves nothing (the session may still commit)
        Unreachable,    // the database could not be asked
    };
    State state = State::Unreachable;
    std::optional<QVariantList> row;   // the question's first row, every cell as the driver gives it
    QString reason;                    // why not Definitive, in Chinese
};

// Opens `location` on a connection of its own (never the shared session),
// fences `who`, then runs `sql` with `values`; every step within about
// `boundMs`. Safe to call from any thread.
FencedAnswer AskAfterFence(const QString &location, const ServerSessionId &who, const QString &sql,
                           const QVariantList &values, int boundMs);

// The same from the windows' thread: asked in a thread of its own while this
// one waits with the windows painted (the wait is told as a lock wait is).
FencedAnswer AskAfterFenceWaiting(const QString &location, const ServerSessionId &who, const QString &sql,
                                  const QVariantList &values, int boundMs);
