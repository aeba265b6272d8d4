#pragma once
// The card login's rules: the attempt count of one login window and the check
// of a card number and password against tblMember. On success the card session
// starts (CurrentCardID, CurrentLogInCount).

#include <QString>

inline constexpr const char16_t *kLoginWarning =
    u"请您确认,在没有偷窥的情况下输入密码，最多一次登录只能提取1000元,当日最多只能提取5000元";
inline constexpr const char16_t *kLoginTooManyAttempts = u"错误达到最大限度 :(";

// "卡号或密码错误,请重试!! 您还有" + chancesLeft + "次机会!"
QString LoginFailedMessage(int chancesLeft);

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

private:
    int m_clicks = 0;
};

// The member's card number (blanks around the entry removed) and password (as
// typed, compared exactly with the stored hash; a password still in the clear
// ignoring letter case, and then replaced by its hash, VerifyCardPassword). On
// a match the card session starts: CurrentCardID = the trimmed number, CurrentLogInCount = the text of
// NextLogInCount. Returns false (and changes nothing) otherwise. Throws DbError.
bool CardLogin(const QString &cardEntry, const QString &password);
