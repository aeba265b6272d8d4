#include "backoffice/rules/MemberRules.h"

#include "data/keys/CardPasswordStore.h"
#include "data/DbError.h"
#include "data/keys/LegacyPasswords.h"
#include "data/keys/Password.h"
#include "data/records/Recordset.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

namespace MemberRules {

namespace {

SaveCheck refused(const QString &message, SaveCheck::Focus focus = SaveCheck::Focus::None)
{
    // A default SaveCheck means accepted, so a refusal has to clear ok itself.
    SaveCheck check;
    check.ok = false;
    check.message = message;
    check.focus = focus;
    return check;
}

bool hasLedgerRows(const QString &card)
{
    // LIMIT 1 makes this an existence test: one row is enough, and the amounts don't matter.
    return QueryFirstValue(QStringLiteral(R"(SELECT 1 FROM "tblAccount" WHERE "CardID" = ? LIMIT 1)"), {card.trimmed()})
        .has_value();
}

// The card number the member `id` holds now; nullopt when it is gone.
std::optional<QString> storedCardOf(const QVariant &id)
{
    const QueryResult card = QueryFirstValue(QStringLiteral(R"(SELECT "卡号" FROM "tblMember" WHERE "ID" = ?)"), {id});
    if (!card)
        return std::nullopt;
    // A row that is gone gives nullopt, while a row with an empty card number still gives a text,
    // so callers can tell the two apart.
    return ResultText(card);
}

bool editing(bool adding, const QVariant &editedID)
{
    // Without a usable ID there is no stored number to compare with, so such a call counts as
    // neither adding nor editing and skips the database checks.
    return !adding && editedID.isValid() && !editedID.isNull();
}

} // namespace

QString CardExistsMessage(const QString &card)
{
    return QStringLiteral("库中已经存在 ") + card + QStringLiteral(" 卡号的信息! 无法保存...");
}

QString CardHasHistoryMessage(const QString &card)
{
    return QStringLiteral("卡号 ") + card.trimmed() + QStringLiteral(" 已有账目记录,不能再发给其他会员! 无法保存...");
}

QString OwnCardHasHistoryMessage(const QString &card)
{
    return QStringLiteral("该会员的卡号 ") + card.trimmed() + QStringLiteral(" 已有账目记录,不能修改卡号! 无法保存...");
}

SaveCheck CheckMemberEntries(const QString &card, const QString &password, bool passwordTyped)
{
    // Surrounding blanks don't count: 15 characters with a blank on each side still pass, 14 and a
    // blank do not.
    if (card.trimmed().size() != kCardLength)
        return refused(QString::fromUtf16(kCardLengthWrong));
    if (passwordTyped && password.trimmed().size() != kPasswordLength)
        return refused(QString::fromUtf16(kPasswordLengthWrong));
    return {};
}

SaveCheck CheckMemberSave(const QString &card, const QString &password, bool passwordTyped, bool adding,
                          const QVariant &editedID)
{
    const SaveCheck entries = CheckMemberEntries(card, password, passwordTyped);
    if (!entries.ok)
        return entries;
    constexpr SaveCheck::Focus onCard = SaveCheck::Focus::Card;
    if (adding) {
        const QueryResult existing =
            LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("卡号"), card}});
        if (existing.has_value())
            return refused(CardExistsMessage(card), onCard);
        // The rows of a deleted member would become the new member's money.
        if (hasLedgerRows(card))
            return refused(CardHasHistoryMessage(card), onCard);
        return {};
    }
    if (!editing(adding, editedID))
        return {};
    // A member gone meanwhile: the write says so itself.
    const std::optional<QString> stored = storedCardOf(editedID);
    // An unchanged number ends the check here, before the ledger is looked at; otherwise a member
    // whose card has postings could not be saved even to correct another field.
    if (!stored || *stored == card)
        return {};
    const QString holder = ResultText(
        LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("卡号"), card}}));
    // The holder may be the edited member itself, so the IDs are compared as text before the
    // number counts as taken.
    if (!holder.isEmpty() && holder != editedID.toString())
        return refused(CardExistsMessage(card), onCard);
    if (hasLedgerRows(*stored))
        return refused(OwnCardHasHistoryMessage(*stored), onCard);
    // A number no member holds can still have rows left by a deleted member, so being free in
    // tblMember is not enough.
    if (hasLedgerRows(card))
        return refused(CardHasHistoryMessage(card), onCard);
    return {};
}

SaveCheck SaveMember(const QString &card, const QString &password, bool passwordTyped, bool adding,
                     const QVariant &editedID, const std::function<void()> &write)
{
    // Cheap refusals first, before the write lock is taken.
    const SaveCheck entries = CheckMemberEntries(card, password, passwordTyped);
    if (!entries.ok)
        return entries;
    WriteTransaction transaction;
    // The typed number and the member's own: a posting to either, or a save
    // of another operator, waits until this one is written or refused. The
    // member's number is read again once locked, in case it moved meanwhile.
    QStringList cards{card};
    // Besides answering, this extends the list: a stored number not yet in it is appended and
    // false returned, telling the caller to lock again. A member that is gone gives true, as there
    // is nothing more to lock.
    const auto lockedCardsCover = [&] {
        const std::optional<QString> stored = storedCardOf(editedID);
        if (!stored || cards.contains(*stored))
            return true;
        cards.append(*stored);
        return false;
    };
    // Called for its side effect, so the first lock already includes the member's own number.
    if (editing(adding, editedID))
        lockedCardsCover();
    transaction.lockCards(cards);
    // Example: B is typed and the member holds A, so B and A are locked. If the reread then finds
    // C, the list becomes B, A, C and is locked again. There are at most three such rounds, and
    // none when the number stayed the same.
    for (int attempt = 0; attempt < 3 && editing(adding, editedID) && !lockedCardsCover(); ++attempt)
        transaction.lockCards(cards);
    // The entries are checked a second time here, but the database part counts: it must run after
    // the locks, or another save could change its answer before the write.
    const SaveCheck check = CheckMemberSave(card, password, passwordTyped, adding, editedID);
    if (!check.ok)
        return check;   // rolled back: nothing written
    if (write)
        write();
    // An exception from write skips this line, so the transaction ends uncommitted.
    transaction.commit();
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
        // A row with a blank ID is passed over, because an empty result means that no member
        // matched.
        if (!id.isEmpty()
            && VerifyCardPassword(CurrentDb(), rows->valueAt(row, idField), rows->valueAt(row, hashField).toString(),
                                  password)) {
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
    // The current password is tested first, so faults in the new one are not reported until the
    // old one has been proved.
    const QString memberID = FindCardWithPassword(card, oldPassword);
    if (memberID.isEmpty())
        return QString::fromUtf16(kOldPasswordWrong);
    if (newPassword.size() != kPasswordLength)
        return QString::fromUtf16(kNewPasswordLength);
    if (newPassword != repeatedPassword)
        return QString::fromUtf16(kNewPasswordRepeat);
    // The row is addressed by the ID whose password matched, not by the card number, so another
    // row with the same number keeps its password.
    StoreCardPassword(CardRow::ByMemberID, memberID.toLongLong(), newPassword,
                      QString::fromUtf16(kPasswordNotChanged));
    return QString::fromUtf16(kPasswordChanged);
}

} // namespace MemberRules
