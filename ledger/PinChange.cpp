#include "ledger/PinChange.h"

#include "data/Password.h"
#include "data/clsCurrentDb.h"

QString CheckPinChange(const QString &first, const QString &second)
{
    if (first.size() != kCardPinLength)
        return QString::fromUtf16(kPinWrongLength);
    if (first != second)
        return QString::fromUtf16(kPinMismatch);
    return {};
}

void ChangeCardPin(const QString &cardID, const QString &newPin)
{
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE "卡号" = ?)"),
                       {HashPassword(newPin), cardID});
}
