/*
 * Stores and finds the outcome of a posting under its key in CorvanPostings, so that a repeated or
 * unanswered posting can be answered from the first one. FindPosting and RecordPosting run inside
 * the caller's transaction and throw, while LookUpPostingKey reconnects first and turns a DbError
 * into a result.
 */
#include "data/PostingKeys.h"

#include "data/DbError.h"
#include "data/clsCurrentDb.h"

#include <QUuid>

QString NewPostingKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<PostingRecord> FindPosting(const QString &key)
{
    const std::optional<QVariantList> row = CurrentDb().FirstRow(
        QStringLiteral(R"(SELECT "Kind", "CardID", "Momeny", "Balance", "LogInCount" FROM "CorvanPostings" WHERE "Key" = ?)"),
        {key});
    // The indexes below follow the column order of the SELECT, so both must change together.
    if (!row || row->size() < 5)
        return std::nullopt;
    PostingRecord record;
    record.kind = row->at(0).toString();
    record.cardID = row->at(1).toString();
    record.amount = Money::fromUnits(row->at(2).toLongLong());
    record.balance = Money::fromUnits(row->at(3).toLongLong());
    record.logInCount = row->at(4).toLongLong();
    return record;
}

void RecordPosting(const QString &key, const PostingRecord &record)
{
    const clsCurrentDb::Outcome outcome = CurrentDb().Execute(
        QStringLiteral(R"(INSERT INTO "CorvanPostings" ("Key", "Kind", "CardID", "Momeny", "Balance", "LogInCount") )"
                       R"(VALUES (?, ?, ?, ?, ?, ?))"),
        {key, record.kind, record.cardID, record.amount.units(), record.balance.units(), record.logInCount});
    // The posting and its key must stand or fall together, so any count but one throws before the
    // caller can commit.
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
            // Set only once the query has run and found no record; a failed query must not end
            // here, or the caller might post twice.
            lookup.state = KeyLookup::State::NotPosted;
        }
    } catch (const DbError &error) {
        // The state still holds its default, Unreachable.
        lookup.reason = error.message();
    }
    return lookup;
}
