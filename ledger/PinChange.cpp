/*
 * Checks a new card password's two entries and, in a separate call, stores it.
 */
#include "ledger/PinChange.h"

#include "data/CardPasswordStore.h"
#include "data/DbError.h"
#include "data/Password.h"
#include "data/clsCurrentDb.h"

Refusal CheckPinChange(const QString &first, const QString &second)
{
    if (first.size() != kCardPinLength)
        return Refuse(RefusalCode::PinWrongLength);
    if (first != second)
        return Refuse(RefusalCode::PinMismatch);
    return {};
}

// Neither check is repeated here, so CheckPinChange has to pass first.
void ChangeCardPin(const QString &cardID, const QString &newPin)
{
    StoreCardPassword(CardRow::ByCardNumber, cardID, newPin, QString::fromUtf16(kPinNotChanged));
}
