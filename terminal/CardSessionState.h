#pragma once
// The terminal keeps its card session in the session variables
// (data/session/SessionState.h); these two move it between them and the value the
// ledger's rules take and return.

#include "ledger/CardSession.h"

// CurrentCardID, CurrentLogInCount (as a number), CurrentWithdrawn and
// CurrentSessionPosted as one value.
CardSession CurrentCardSession();
// Stores `session` in the session variables.
void KeepCardSession(const CardSession &session);
