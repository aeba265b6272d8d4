#include "data/PostingKeys.h"

#include "data/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/clsCurrentDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

QString NewPostingKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {

const char *const kFindKey =
    R"(SELECT "Kind", "CardID", "Momeny", "Balance", "LogInCount" FROM "CorvanPostings" WHERE "Key" = ?)";

PostingRecord recordOf(const QVariantList &row)
{
    PostingRecord record;
    record.kind = row.at(0).toString();
    record.cardID = row.at(1).toString();
    record.amount = Money::fromUnits(row.at(2).toLongLong());
    record.balance = Money::fromUnits(row.at(3).toLongLong());
    record.logInCount = row.at(4).toLongLong();
    return record;
}

} // namespace

std::optional<PostingRecord> FindPosting(const QString &key)
{
    const std::optional<QVariantList> row = CurrentDb().FirstRow(QString::fromUtf8(kFindKey), {key});
    if (!row || row->size() < 5)
        return std::nullopt;
    return recordOf(*row);
}

void RecordPosting(const QString &key, const PostingRecord &record)
{
    const clsCurrentDb::Outcome outcome = CurrentDb().Execute(
        QStringLiteral(R"(INSERT INTO "CorvanPostings" ("Key", "Kind", "CardID", "Momeny", "Balance", "LogInCount") )"
                       R"(VALUES (?, ?, ?, ?, ?, ?))"),
        {key, record.kind, record.cardID, record.amount.units(), record.balance.units(), record.logInCount});
    if (outcome.rowsAffected != 1)
        throw DbError(QStringLiteral("交易编号没有按要求写入（数据库报告写入了 %1 行），本次操作未完成。")
                          .arg(outcome.rowsAffected));
}

KeyLookup LookUpPostingKey(const QString &key)
{
    KeyLookup lookup;
    clsCurrentDb &db = CurrentDb();
    if (!db.Reconnect()) {
        lookup.reason = db.lastOpenError();
        return lookup;
    }
    try {
        if (const std::optional<PostingRecord> record = FindPosting(key)) {
            lookup.state = KeyLookup::State::Posted;
            lookup.record = *record;
        } else {
            lookup.state = KeyLookup::State::NotPosted;
        }
    } catch (const DbError &error) {
        lookup.reason = error.message();
    }
    return lookup;
}

KeyLookup LookUpPostingKeyAt(const QString &location, const QString &key)
{
    KeyLookup lookup;
    const QString name = QStringLiteral("corvan-key-lookup-") + NewPostingKey();
    const DatabaseEngine &engine = EngineFor(location);
    lookup.reason = engine.open(name, location, false);
    if (!lookup.reason.isEmpty())
        return lookup;   // open() removed the connection again
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (query.prepare(QString::fromUtf8(kFindKey))) {
            query.addBindValue(key);
            if (query.exec()) {
                if (query.next()) {
                    lookup.state = KeyLookup::State::Posted;
                    lookup.record = recordOf({query.value(0), query.value(1), query.value(2), query.value(3),
                                              query.value(4)});
                } else {
                    lookup.state = KeyLookup::State::NotPosted;
                }
            }
        }
        if (lookup.state == KeyLookup::State::Unreachable)
            lookup.reason = query.lastError().text();
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return lookup;
}
