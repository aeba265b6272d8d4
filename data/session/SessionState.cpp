#include "data/session/SessionState.h"

int OperatorLevelNumber()
{
    // toInt gives 0 for anything that is not a plain number, which is what a
    // missing or damaged level must mean: no rights.
    return OperatorLevel.toInt();
}
