#pragma once
// Program-wide session state of the two roads. Plain variables, as the program
// has always had them; each process has its own.

#include "data/Money.h"
#include <QString>

// Card session of the terminal: set from the card login's result and kept
// from what each posting returns (the ledger's rules take and return it as
// one value; the terminal keeps it here).
inline QString CurrentCardID;      // card number of the logged-in card, trimmed
inline QString CurrentLogInCount;  // decimal text of this login's session number
inline Money CurrentWithdrawn;     // withdrawn in this card session; 0 whenever the main menu loads
inline bool CurrentSessionPosted = false;  // this card session has rows (ledger/SessionClaim.h); false at each login

// Operator session (set once per run by the operator login).
inline QString OperatorName;       // as typed at the login
inline QString OperatorLevel;      // "1", "2" or "3"
inline bool OperatorLoggedIn = false;

// ID of a member picked in the member search or the card picker; the member
// window shows only that member at its next loading and then empties it.
inline QString SelectedMemberID;

// OperatorLevel as a number; 0 when it is not a number.
int OperatorLevelNumber();
