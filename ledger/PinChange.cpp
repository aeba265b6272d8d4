#include "ledger/PinChange.h"

#include "data/keys/CardPasswordStore.h"
#include "data/DbError.h"
#include "data/keys/Password.h"
#include "data/session/clsCurrentDb.h"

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
