#pragma once
// The back office's member rules without widgets: the save checks of the member
// records window (after its required-field check) and the operator's change of
// a card password.

#include <QString>

namespace MemberRules {

inline constexpr int kCardLength = 15;
inline constexpr int kPasswordLength = 6;

inline constexpr const char16_t *kCardLengthWrong = u"银行卡号必须为15位!";
inline constexpr const char16_t *kPasswordLengthWrong = u"密码必须为6位!";

struct SaveCheck {
    enum class Focus { None, Card, Password };
    bool ok = true;
    QString message;          // empty when ok
    Focus focus = Focus::None;
};

// The text for a card number that exists already when adding.
QString CardExistsMessage(const QString &card);

// Checks in this order and stops at the first failure: the card number, without
// surrounding blanks, has 15 characters; the password, without surrounding
// blanks, has 6 characters (only when `passwordTyped`, i.e. a new password is
// to be stored); when `adding`, no tblMember row has the card number exactly as
// typed. The required inputs were checked by the window before.
SaveCheck CheckMemberSave(const QString &card, const QString &password, bool passwordTyped, bool adding);

inline constexpr const char16_t *kOldPasswordWrong = u"该卡号对应的密码错误,请重试!!";
inline constexpr const char16_t *kNewPasswordLength = u"密码长度必须为6位,请重试!!";
inline constexpr const char16_t *kNewPasswordRepeat = u"新密码二次输入有误,请重试!!";
inline constexpr const char16_t *kPasswordChanged = u"密码成功修改";
inline constexpr const char16_t *kPasswordNotChanged = u"密码没有修改（该会员的记录可能已被删除）";

// The `ID` (as text) of the member whose card number equals `card` without
// surrounding blanks and whose stored password hash verifies `password`; ""
// when there is none.
QString FindCardWithPassword(const QString &card, const QString &password);

// The operator's change of a card password, after the window's required check
// and confirmation. In this order: the current password must verify for the
// trimmed card number; the new password has exactly 6 characters; the repetition
// equals it exactly; then the hash of the new password is stored for that
// member. Returns the message to show (kPasswordChanged on success). Throws
// DbError, also when the update changed no row (UnwrittenChange with
// kPasswordNotChanged).
QString ChangeCardPassword(const QString &card, const QString &oldPassword, const QString &newPassword,
                           const QString &repeatedPassword);

} // namespace MemberRules
