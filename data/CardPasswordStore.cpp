/*
 * Replaces the password hash in one member row and settles what happened when the connection
 * breaks during the update. StoreCardPassword hashes first, runs the UPDATE, and turns to
 * storedAfterReconnect only if the error came with a lost connection. whereColumn gives both
 * statements the same key column, so the check reads the row that the update addressed.
 */
#include "data/CardPasswordStore.h"

#include "data/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Password.h"
#include "data/clsCurrentDb.h"

#include <QSqlQuery>

#include <optional>

namespace {

QString whereColumn(CardRow row)
{
    return row == CardRow::ByCardNumber ? QStringLiteral(R"("卡号")") : QStringLiteral(R"("ID")");
}

// After a broken connection: true when the row holds `password` now.
bool storedAfterReconnect(CardRow row, const QVariant &key, const QString &password)
{
    clsCurrentDb &db = CurrentDb();
    if (!db.Reconnect())
        return false;
    try {
        // A missing row yields no value and counts as not stored.
        const std::optional<QVariant> stored = db.FirstValue(
            QStringLiteral(R"(SELECT "CardPsw" FROM "tblMember" WHERE %1 = ?)").arg(whereColumn(row)), {key});
        return stored && VerifyPassword(stored->toString(), password);
    } catch (const DbError &) {
        return false;
    }
}

} // namespace

void StoreCardPassword(CardRow row, const QVariant &key, const QString &password, const QString &notChanged)
{
    // Hashing comes before any database work, so a failure here leaves the row as it was.
    const QString hash = HashPassword(password);
    clsCurrentDb &db = CurrentDb();
    int changed = 0;
    try {
        const QSqlQuery update =
            db.ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "CardPsw" = ? WHERE %1 = ?)").arg(whereColumn(row)),
                      {hash, key});
        changed = update.numRowsAffected();
    } catch (const DbError &) {
        // With the connection still up, the error is a definite answer from the database and goes
        // straight to the caller.
        if (db.isOpen() && !db.engine().isConnectionLost(db.connection()))
            throw;
        if (storedAfterReconnect(row, key, password))
            return;
        // Rethrows the UPDATE's own error; a failure during the check was already turned into
        // false.
        throw;
    }
    // The member deleted since the check, or the change swallowed by
    // something planted in the database: never a success.
    if (changed != 1)
        throw UnwrittenChange(notChanged, changed);
}
