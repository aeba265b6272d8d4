#pragma once
// The back office's member rules without widgets: the save checks of the member
// records window (after its required-field check) and the operator's change of
// a card password.

#include <QString>
#include <QVariant>
#include <functional>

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
// The ledger rows of a card number outlive its member: such a number is never
// handed to another member, and a member whose card has rows keeps it.
QString CardHasHistoryMessage(const QString &card);
QString OwnCardHasHistoryMessage(const QString &card);

// The checks of the typed entries alone, in this order: the card number,
// without surrounding blanks, has 15 characters; the password, without
// surrounding blanks, has 6 characters (only when `passwordTyped`, i.e. a new
// password is to be stored). The required inputs were checked by the window
// before.
SaveCheck CheckMemberEntries(const QString &card, const QString &password, bool passwordTyped);

// CheckMemberEntries, then the card number against the database, each failure
// with the focus in the card box:
//  - when `adding`: no tblMember row has the card number exactly as typed, and
//    it has no ledger rows (they were another member's, who is gone);
//  - when editing the member `editedID` to a card number other than the one it
//    holds: no other member has that number, the member's own card has no
//    ledger rows (they would stay behind on the old number), and the new
//    number has none either.
SaveCheck CheckMemberSave(const QString &card, const QString &password, bool passwordTyped, bool adding,
                          const QVariant &editedID = {});

// One save of the member window: in a write transaction that locks the card
// numbers concerned (the typed one and the edited member's own), so that no
// posting or other save comes between, CheckMemberSave runs; when it passes,
// `write` (which writes the record) runs and the transaction commits. Nothing
// is written otherwise. Returns the check; throws DbError (rolled back).
SaveCheck SaveMember(const QString &card, const QString &password, bool passwordTyped, bool adding,
                     const QVariant &editedID, const std::function<void()> &write);

inline constexpr const char16_t *kOldPasswordWrong = u"该卡号对应的密码错误,请重试!!";
inline constexpr const char16_t *kNewPasswordLength = u"密码长度必须为6位,请重试!!";
inline constexpr const char16_t *kNewPasswordRepeat = u"新密码二次输入有误,请重试!!";
inline constexpr const char16_t *kPasswordChanged = u"密码成功修改";
inline constexpr const char16_t *kPasswordNotChanged = u"密码没有修改（该会员的记录可能已被删除）";

// The `ID` (as text) of the member whose card number equals `card` without
// surrounding blanks and whose stored password verifies `password` as at the
// card login (VerifyCardPassword); "" when there is none.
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
