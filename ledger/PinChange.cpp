#include "ledger/PinChange.h"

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

void ChangeCardPin(const QString &cardID, const QString &newPin)
{
    const QSqlQuery update = CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE "卡号" = ?)"),
                                                {HashPassword(newPin), cardID});
    // No row changed (the member was deleted meanwhile, or something planted
    // in the database swallowed the change): never "密码成功修改".
    if (update.numRowsAffected() != 1)
        throw UnwrittenChange(QString::fromUtf16(kPinNotChanged), update.numRowsAffected());
}
