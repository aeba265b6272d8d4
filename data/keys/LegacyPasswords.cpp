#include "data/keys/LegacyPasswords.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/SideConnection.h"
#include "data/session/TransactionGuard.h"
#include "data/keys/Password.h"
#include "data/engines/ServerLocation.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

struct PasswordColumn {
    const char *table;
    const char *column;
    const char *key;      // names the row
    bool ignoreCase;      // a value in the clear is compared as the database compares texts
};

constexpr PasswordColumn kCardPassword{"tblMember", "CardPsw", "ID", true};
constexpr PasswordColumn kOperatorPassword{"tblUser", "Password", "UserName", false};

QString id(const char *name)
{
    return Sql::Id(QString::fromUtf8(name));
}

bool verifyStored(clsCurrentDb &db, const PasswordColumn &where, const QVariant &key, const QString &stored,
                  const QString &typed)
{
    if (IsPasswordHash(stored))
        return VerifyPassword(stored, typed);
    // An empty value is no password: nobody logs in with it.
    if (stored.isEmpty())
        return false;

    const QString table = id(where.table);
    const QString column = id(where.column);
    const QString keyColumn = id(where.key);
    WriteTransaction transaction(db);
    // Read again under the write lock, so that the value compared is the one
    // replaced (another program may have converted or changed it meanwhile).
    const std::optional<QVariant> current =
        db.FirstValue(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(column, table, keyColumn), {key});
    const QString now = current ? current->toString() : QString();
    if (IsPasswordHash(now))
        return VerifyPassword(now, typed);
    if (now.isEmpty())
        return false;
    const bool matches = where.ignoreCase
        ? db.FirstValue(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND ").arg(table, keyColumn)
                            + Sql::TextEqualsIgnoringCase(db.engine(), QString::fromUtf8(where.column)),
                        {key, typed})
              .has_value()
        : now == typed;
    if (!matches)
        return false;
    db.Execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %2 = ?").arg(table, column, keyColumn),
               {HashPassword(now), key, now});
    transaction.commit();
    return true;
}

QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// Every value in the clear of one column replaced by its hash; the count.
int hashColumn(QSqlDatabase &db, const PasswordColumn &where)
{
    const QString table = id(where.table);
    const QString column = id(where.column);
    const QString keyColumn = id(where.key);
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1, %2 FROM %3").arg(keyColumn, column, table)))
        throw DbError(QStringLiteral("无法读取%1：%2").arg(table, errorText(read.lastError())));
    QList<std::pair<QVariant, QString>> plain;
    while (read.next()) {
        const QString stored = read.value(1).toString();
        if (!stored.isEmpty() && !IsPasswordHash(stored))
            plain.append({read.value(0), stored});
    }
    read.finish();

    QSqlQuery write(db);
    if (!write.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %2 = ?").arg(table, column, keyColumn)))
        throw DbError(QStringLiteral("无法修改%1：%2").arg(table, errorText(write.lastError())));
    for (const auto &[key, stored] : std::as_const(plain)) {
        write.addBindValue(HashPassword(stored));
        write.addBindValue(key);
        write.addBindValue(stored);
        if (!write.exec())
            throw DbError(QStringLiteral("无法修改%1：%2").arg(table, errorText(write.lastError())));
    }
    return int(plain.size());
}

void run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw DbError(errorText(query.lastError()));
}

} // namespace

bool VerifyCardPassword(clsCurrentDb &db, const QVariant &memberID, const QString &stored, const QString &typed)
{
    return verifyStored(db, kCardPassword, memberID, stored, typed);
}

bool VerifyOperatorPassword(clsCurrentDb &db, const QString &userName, const QString &stored, const QString &typed)
{
    return verifyStored(db, kOperatorPassword, userName, stored, typed);
}

HashedPasswordCount HashPlainTextPasswordsInFile(const QString &path)
{
    const DatabaseEngine &engine = EngineFor(path);
    if (engine.checkLocation(path).verdict == LocationCheck::Verdict::Missing)
        throw DbError(QStringLiteral("数据库文件不存在：%1").arg(QDir::toNativeSeparators(path)));

    HashedPasswordCount count;
    SideConnection connection(engine, path, SideConnection::Access::Write, QStringLiteral("legacy-passwords"));
    QString failure = connection.error();
    if (connection.isOpen()) {
        try {
            TransactionGuard transaction(connection, TransactionGuard::Kind::Write, run);
            QSqlDatabase db = connection.db();
            count.cardPasswords = hashColumn(db, kCardPassword);
            count.operatorPasswords = hashColumn(db, kOperatorPassword);
            transaction.commit();
        } catch (const DbError &error) {
            failure = error.message();
        }
    }
    if (!failure.isEmpty())
        throw DbError(QStringLiteral("无法转换 %1 中的密码：%2").arg(DisplayLocation(path), failure));
    return count;
}
