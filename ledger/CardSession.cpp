/*
 * Zeroes the withdrawn sum on a copy; the other session fields carry over.
 */
#include "ledger/CardSession.h"

CardSession StartMenu(CardSession session)
{
    session.withdrawn = Money();
    return session;
}
