#include "data/keys/PostingKeys.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/FencedQuery.h"
#include "data/session/clsCurrentDb.h"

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

KeyStatement FindPostingQuery(const QString &key)
{
    return {QString::fromUtf8(kFindKey), {key}};
}

std::optional<PostingRecord> PostingFrom(const std::optional<QVariantList> &row)
{
    if (!row || row->size() < 5)
        return std::nullopt;
    return recordOf(*row);
}

KeyStatement RecordPostingInsert(const QString &key, const PostingRecord &record)
{
    return {QStringLiteral(R"(INSERT INTO "CorvanPostings" ("Key", "Kind", "CardID", "Momeny", "Balance", "LogInCount") )"
                           R"(VALUES (?, ?, ?, ?, ?, ?))"),
            {key, record.kind, record.cardID, record.amount.units(), record.balance.units(), record.logInCount}};
}

KeyStatement RecordedPostingCondition(const QString &key, const PostingRecord &record)
{
    return {QStringLiteral(R"((SELECT count(*) FROM "CorvanPostings" WHERE "Key" = ? AND "Kind" = ? AND "CardID" = ? )"
                           R"(AND "Momeny" = ? AND "Balance" = ? AND "LogInCount" = ?) = 1)"),
            {key, record.kind, record.cardID, record.amount.units(), record.balance.units(), record.logInCount}};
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
