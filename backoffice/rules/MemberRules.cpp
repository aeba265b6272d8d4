#include "backoffice/rules/MemberRules.h"

#include "data/DbError.h"
#include "data/Password.h"
#include "data/Recordset.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"

namespace MemberRules {

QString CardExistsMessage(const QString &card)
{
    return QStringLiteral("库中已经存在 ") + card + QStringLiteral(" 卡号的信息! 无法保存...");
}

SaveCheck CheckMemberSave(const QString &card, const QString &password, bool passwordTyped, bool adding)
{
    SaveCheck check;
    if (card.trimmed().size() != kCardLength) {
        check.ok = false;
        check.message = QString::fromUtf16(kCardLengthWrong);
        return check;
    }
    if (passwordTyped && password.trimmed().size() != kPasswordLength) {
        check.ok = false;
        check.message = QString::fromUtf16(kPasswordLengthWrong);
        return check;
    }
    if (adding) {
        const QueryResult existing =
            LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("卡号"), card}});
        if (existing.has_value()) {
            check.ok = false;
            check.message = CardExistsMessage(card);
            check.focus = SaveCheck::Focus::Card;
            return check;
        }
    }
    return check;
}

QString FindCardWithPassword(const QString &card, const QString &password)
{
    // Hashes cannot be compared in the query; every row of the card number is
    // verified in turn, the first match wins.
    const RecordsetPtr rows = CurrentDb().OpenRecordset(
        QStringLiteral(R"(SELECT "ID", "CardPsw" FROM "tblMember" WHERE "卡号" = ?)"), {card.trimmed()});
    QString found;
    const int idField = rows->fieldIndex(QStringLiteral("ID"));
    const int hashField = rows->fieldIndex(QStringLiteral("CardPsw"));
    for (int row = 0; row < rows->RecordCount(); ++row) {
        const QString id = rows->valueAt(row, idField).toString().trimmed();
        if (!id.isEmpty() && VerifyPassword(rows->valueAt(row, hashField).toString(), password)) {
            found = id;
            break;
        }
    }
    rows->Close();
    return found;
}

QString ChangeCardPassword(const QString &card, const QString &oldPassword, const QString &newPassword,
                           const QString &repeatedPassword)
{
    const QString memberID = FindCardWithPassword(card, oldPassword);
    if (memberID.isEmpty())
        return QString::fromUtf16(kOldPasswordWrong);
    if (newPassword.size() != kPasswordLength)
        return QString::fromUtf16(kNewPasswordLength);
    if (newPassword != repeatedPassword)
        return QString::fromUtf16(kNewPasswordRepeat);
    const QSqlQuery update = CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE "ID" = ?)"),
                                                {HashPassword(newPassword), memberID.toLongLong()});
    // The member deleted since the check, or the change swallowed by
    // something planted in the database: never "密码成功修改".
    if (update.numRowsAffected() != 1)
        throw UnwrittenChange(QString::fromUtf16(kPasswordNotChanged), update.numRowsAffected());
    return QString::fromUtf16(kPasswordChanged);
}

} // namespace MemberRules
