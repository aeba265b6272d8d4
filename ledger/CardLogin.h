#pragma once
// The card login's rules: the attempt count of one login window and the check
// of a card number and password against tblMember. A login that matches starts
// a card session.

#include "ledger/CardSession.h"
#include "ledger/Refusal.h"

#include <QString>
#include <optional>

inline constexpr const char16_t *kLoginWarning =
    u"请您确认,在没有偷窥的情况下输入密码，最多一次登录只能提取1000元,当日最多只能提取5000元";

// Clicks on the login's confirm button. The fourth click is refused without
// looking at the entries, so at most three checks are made per window.
class CardLoginAttempts final
{
public:
    static constexpr int kRefusedClick = 4;

    // Counts one click; false when this click is the refused one.
    bool countClick();
    int clicks() const { return m_clicks; }
    // Shown after a failed check: 4 minus the clicks counted so far (3, 2, 1).
    int chancesLeft() const { return kRefusedClick - m_clicks; }
    void reset() { m_clicks = 0; }
    // What the window says now: LoginTooManyAttempts after the refused click,
    // else (after a failed check) LoginFailed with the chances left.
    Refusal refusal() const;

private:
    int m_clicks = 0;
};

// The member's card number (blanks around the entry removed) and password (as
// typed, compared exactly with the stored hash; a password still in the clear
// ignoring letter case, and then replaced by its hash, VerifyCardPassword). On
// a match the new card session: the trimmed number, NextLogInCount, nothing
// withdrawn or posted yet. nullopt (and nothing changed) otherwise. Throws DbError.
std::optional<CardSession> CardLogin(const QString &cardEntry, const QString &password);
