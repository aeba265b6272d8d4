#include "ledger/CardLogin.h"

#include "data/keys/LegacyPasswords.h"
#include "data/records/Recordset.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/modAccount.h"

bool CardLoginAttempts::countClick()
{
    ++m_clicks;
    return m_clicks != kRefusedClick;
}

Refusal CardLoginAttempts::refusal() const
{
    if (m_clicks == kRefusedClick)
        return Refuse(RefusalCode::LoginTooManyAttempts);
    return Refuse(RefusalCode::LoginFailed, RefusalFocus::Keep, RefusalValues{Money(), chancesLeft()});
}

std::optional<CardSession> CardLogin(const QString &cardEntry, const QString &password)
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
        return std::nullopt;
    // The number is claimed at the session's first posting (SessionClaim.h).
    return CardSession{card, NextLogInCount(card), Money(), false};
}
