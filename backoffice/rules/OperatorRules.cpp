#include "backoffice/rules/OperatorRules.h"

#include "data/DbError.h"
#include "data/keys/LegacyPasswords.h"
#include "data/keys/Password.h"
#include "data/records/Recordset.h"
#include "data/session/SessionState.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

const QString kSelectByName = QStringLiteral(R"(SELECT * FROM "tblUser" WHERE "UserName" = ?)");

// The level column as the text of a whole number, "" when it holds none.
QString levelText(const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    // Examples: "+2" becomes "2" and " 03 " becomes "3", while "2.5" and an empty text give "". A
    // number too long for 64 bits passes the pattern but fails the conversion, and also gives "".
    static const QRegularExpression wholeNumber(QStringLiteral(R"(^[+-]?\d+$)"));
    const QString text = stored.toString().trimmed();
    if (!wholeNumber.match(text).hasMatch())
        return {};
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    return ok ? QString::number(number) : QString();
}

// The engine's NOCASE collation folds A-Z only.
QChar foldAscii(QChar c)
{
    // Capital and small ASCII letters lie 32 apart: 'A' is 65, 'a' is 97.
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
}

bool sameNameAsDatabase(const QString &a, const QString &b)
{
    // Equal lengths are required first, which also keeps the index valid for both strings in the
    // loop.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a.at(i)) != foldAscii(b.at(i)))
            return false;
    }
    return true;
}

} // namespace

int LevelNumberFromText(const QString &text)
{
    // The text must match exactly; 0 stands for no level, so a caller can refuse it.
    if (text == QStringLiteral("超级管理员"))
        return kLevelSuperAdministrator;
    if (text == QStringLiteral("管理员"))
        return kLevelAdministrator;
    if (text == QStringLiteral("普通用户"))
        return kLevelOrdinaryUser;
    return 0;
}

QString OperatorLoginLevel(clsCurrentDb &db, const QString &name, const QString &password)
{
    RecordsetPtr rows = db.OpenRecordset(kSelectByName, {name});
    QString level;
    // No row and several rows are refused alike, since with several it would be unclear whose
    // level applies.
    if (rows->RecordCount() == 1) {
        rows->MoveFirst();
        if (VerifyOperatorPassword(db, rows->text(QStringLiteral("UserName")), rows->text(QStringLiteral("Password")),
                                   password))
            level = levelText(rows->value(QStringLiteral("UserLevel")));
    }
    rows->Close();
    return level;
}

bool TryOperatorLogin(const QString &name, const QString &password)
{
    const QString level = OperatorLoginLevel(CurrentDb(), name, password);
    // A failed login returns before the session variables are touched, so they keep their earlier
    // values.
    if (level.isEmpty())
        return false;
    OperatorLoggedIn = true;
    OperatorName = name;
    OperatorLevel = level;
    return true;
}

QString FailedLoginMessage(int failedCount)
{
    if (LoginAttemptsExhausted(failedCount))
        return QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");
    // Example: after the third failure the text offers 10 - 3 = 7 more tries.
    return QStringLiteral("您输入的用户或密码不正确,请重新输入!") + QStringLiteral("\r\n") + QStringLiteral("还有")
        + QString::number(kMaxLoginAttempts - failedCount) + QStringLiteral("机会!");
}

bool LoginAttemptsExhausted(int failedCount)
{
    return failedCount >= kMaxLoginAttempts;
}

bool PasswordsMatch(const QString &first, const QString &second)
{
    return first == second;
}

bool OperatorNameExists(const Recordset &records, const QString &name)
{
    const int field = records.fieldIndex(QStringLiteral("UserName"));
    // A record set without the UserName column reports no duplicate.
    if (field < 0)
        return false;
    // Searches the rows already held in the record set and sends no query of its own.
    for (int row = 0; row < records.RecordCount(); ++row) {
        if (sameNameAsDatabase(Recordset::displayText(records.valueAt(row, field)), name))
            return true;
    }
    return false;
}

void AddOperatorRow(Recordset &records, const QString &name, const QString &password, int level)
{
    records.AddNew();
    try {
        records.setValue(QStringLiteral("UserName"), name);
        records.setValue(QStringLiteral("Password"), HashPassword(password));
        records.setValue(QStringLiteral("UserID"), level);
        records.setValue(QStringLiteral("UserLevel"), level);
        records.Update();
    } catch (const DbError &) {
        // Drops the half-filled new row, so the record set is not left in the middle of an
        // addition, and then passes the error on.
        records.CancelUpdate();
        throw;
    }
}

bool IsOnlySuperAdministrator(clsCurrentDb &db, const QString &name)
{
    RecordsetPtr named = db.OpenRecordset(kSelectByName, {name});
    bool only = false;
    if (named->RecordCount() > 0) {
        named->MoveFirst();
        // An operator of another level, or a name that is not found, gives false without counting.
        // Once the named row is known to be level 1, a count of one means that it is that row.
        if (levelText(named->value(QStringLiteral("UserLevel"))) == QLatin1String("1")) {
            RecordsetPtr supers = db.OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblUser" WHERE "UserLevel" = 1)"));
            only = supers->RecordCount() == 1;
            supers->Close();
        }
    }
    named->Close();
    return only;
}

OperatorDeletion DeleteCurrentOperator(Recordset &records, clsCurrentDb &db)
{
    if (!records.hasCurrentRow())
        return OperatorDeletion::NoCurrentRow;
    // The write lock is held from the count to the deletion: another session
    // that wants to delete the other super administrator waits and then sees
    // that only one is left.
    const QString name = records.text(QStringLiteral("UserName"));
    {
        WriteTransaction transaction(db);
        transaction.lockOperators();
        if (IsOnlySuperAdministrator(db, name))
            return OperatorDeletion::OnlySuperAdministrator;
        db.Execute(QStringLiteral(R"(DELETE FROM "tblUser" WHERE "UserName" = ?)"), {name});
        transaction.commit();
    }
    // Committed: now drop the row from the window's snapshot as well (its own
    // delete by the same key finds nothing left to remove).
    records.Delete();
    return OperatorDeletion::Deleted;
}

bool NewPasswordForGrid(QVariant &value)
{
    const QString typed = value.toString();
    // An empty entry leaves value untouched. Blanks are not trimmed, so a single space counts as a
    // password.
    if (typed.isEmpty())
        return false;
    value = HashPassword(typed);
    return true;
}
