#include "ledger/PinChange.h"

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

void ChangeCardPin(const QString &cardID, const QString &newPin)
{
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE "卡号" = ?)"),
                       {HashPassword(newPin), cardID});
}
