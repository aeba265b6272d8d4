#include "data/keys/CardPasswordStore.h"

#include "data/session/CommitInDoubt.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/FencedQuery.h"
#include "data/keys/PostingKeys.h"
#include "data/keys/Password.h"
#include "data/session/clsCurrentDb.h"

#include <optional>

namespace {

QString whereColumn(CardRow row)
{
    return row == CardRow::ByCardNumber ? QStringLiteral(R"("卡号")") : QStringLiteral(R"("ID")");
}

const char *const kNotKnown = "与数据库服务器的连接中断，本次密码修改的结果暂时无法确认。请稍后分别用新密码和原密码登录核对。";

} // namespace

void StoreCardPassword(CardRow row, const QVariant &key, const QString &password, const QString &notChanged)
{
    const QString hash = HashPassword(password);
    clsCurrentDb &db = CurrentDb();
    int changed = 0;
    try {
        changed = db.Execute(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE %1 = ?)").arg(whereColumn(row)),
                             {hash, key})
                      .rowsAffected;
    } catch (const DbError &) {
        if (db.isOpen() && !db.engine().isConnectionLost(db.connection()))
            throw;
        // The connection broke while the change was on its way to the
        // server: whether it stands is read back once the session that sent
        // it can no longer commit, and only a stored new password is a
        // success. A read that cannot be definitive leaves it unknown.
        const FencedAnswer answer = AskAfterFenceWaiting(
            db.path(), db.sessionIdentity(),
            QStringLiteral(R"(SELECT "CardPsw" FROM "tblMember" WHERE %1 = ?)").arg(whereColumn(row)), {key},
            kKeyLookupBoundMs);
        if (answer.row && !answer.row->isEmpty() && VerifyPassword(answer.row->constFirst().toString(), password))
            return;
        if (answer.state == FencedAnswer::State::Definitive)
            throw;
        throw OutcomeUnknown(QString::fromUtf8(kNotKnown));
    }
    // The member deleted since the check, or the change swallowed by
    // something planted in the database: never a success.
    if (changed != 1)
        throw UnwrittenChange(notChanged, changed);
}
