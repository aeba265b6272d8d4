#pragma once
// One card session of a terminal, as a value: the rules take it as it is now
// and hand back the session as their posting left it. The terminal keeps it in
// its session variables (data/session/SessionState.h); the stress tool keeps one per
// worker.

#include "data/Money.h"
#include <QString>

struct CardSession {
    QString cardID;          // the logged-in card's number, trimmed
    qint64 logInCount = 0;   // the session number its rows are to carry
    Money withdrawn;         // withdrawn since the main menu loaded
    bool posted = false;     // rows carry logInCount already (ledger/SessionClaim.h)
};

// The main menu loads: a new count of the session's withdrawals begins, so
// each menu may take out up to the session limit again.
CardSession StartMenu(CardSession session);
