#pragma once
// The terminal's card-password change: two checks when "确认" is pressed, the
// update at the end of the progress sequence.

#include "ledger/Refusal.h"

#include <QString>

inline constexpr const char16_t *kPinChanged = u"密码成功修改";
inline constexpr int kCardPinLength = 6;

// None when the new password passes: the first entry exactly 6 characters
// long, the second equal to it (exact comparison, letter case counts).
Refusal CheckPinChange(const QString &first, const QString &second);

inline constexpr const char16_t *kPinNotChanged = u"密码没有修改（该卡的会员记录可能已被删除）";

// Stores the hash of `newPin` as the password of the card `cardID`. Throws
// DbError (UnwrittenChange with kPinNotChanged when no member's row changed),
// or PasswordError when the hash cannot be made.
void ChangeCardPin(const QString &cardID, const QString &newPin);
