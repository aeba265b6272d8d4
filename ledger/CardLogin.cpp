#include "ledger/CardLogin.h"

#include "data/LegacyPasswords.h"
#include "data/Recordset.h"
#include "data/SessionState.h"
#include "data/clsCurrentDb.h"
#include "ledger/modAccount.h"

QString LoginFailedMessage(int chancesLeft)
{
    return QStringLiteral("卡号或密码错误,请重试!! 您还有") + QString::number(chancesLeft) + QStringLiteral("次机会!");
}

bool CardLoginAttempts::countClick()
{
    ++m_clicks;
    return m_clicks != kRefusedClick;
}

bool CardLogin(const QString &cardEntry, const QString &password)
{
    const QString card = cardEntry.trimmed();
    // The card number selects the row (the engine's text equality); the
    // password is checked here against the stored hash, exactly (a password
    // still in the clear as the original compared it, LegacyPasswords.h).
    RecordsetPtr member = CurrentDb().OpenRecordset(
        QStringLiteral(R"(SELECT "ID", "CardPsw" FROM "tblMember" WHERE "卡号" = ?)"), {card});
    bool matched = false;
    for (member->MoveFirst(); !member->isEOF() && !matched; member->MoveNext()) {
        if (member->text(QStringLiteral("ID")).trimmed().isEmpty())
            continue;
        matched = VerifyCardPassword(CurrentDb(), member->value(QStringLiteral("ID")),
                                     member->text(QStringLiteral("CardPsw")), password);
    }
    member->Close();
    if (!matched)
        return false;

    const QString logInCount = QString::number(NextLogInCount(card));
    CurrentCardID = card;
    CurrentLogInCount = logInCount;
    CurrentSessionPosted = false;   // the number is claimed at the first posting (SessionClaim.h)
    return true;
}
