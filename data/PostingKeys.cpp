#include "data/PostingKeys.h"

#include "data/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/FencedQuery.h"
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
    const std::optional<PostingRecord> stored = FindPosting(key);
    if (!stored || stored->kind != record.kind || stored->cardID != record.cardID || stored->amount != record.amount
        || stored->balance != record.balance || stored->logInCount != record.logInCount)
        throw DbError(QStringLiteral("交易编号写入后被数据库中的其他对象改动或删除，本次操作未完成，没有记账。"
                                     "请通知管理员检查数据库。"));
}

KeyLookup LookUpPostingKeyAt(const QString &location, const QString &key, const ServerSessionId &session)
{
    KeyLookup lookup;
    const FencedAnswer answer =
        AskAfterFence(location, session, QString::fromUtf8(kFindKey), {key}, kKeyLookupBoundMs);
    if (answer.state == FencedAnswer::State::Unreachable) {
        lookup.reason = answer.reason;
        return lookup;
    }
    if (answer.row && answer.row->size() >= 5) {
        lookup.state = KeyLookup::State::Posted;
        lookup.record = recordOf(*answer.row);
        return lookup;
    }
    if (answer.state == FencedAnswer::State::Definitive) {
        lookup.state = KeyLookup::State::NotPosted;
        return lookup;
    }
    lookup.reason = answer.reason;
    return lookup;
}
