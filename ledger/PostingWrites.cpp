#include "ledger/PostingWrites.h"

#include "data/session/clsCurrentDb.h"

QList<BatchStatement> PostingWrites(const QList<WrittenRow> &rows, const QList<ExpectedTotal> &totals,
                                    const QString &key, const PostingRecord &record)
{
    QList<BatchStatement> writes;
    for (const WrittenRow &row : rows)
        writes.append(LedgerRowInsert(row.entry, row.key));
    const KeyStatement insert = RecordPostingInsert(key, record);
    writes.append({insert.sql, insert.values, {}});
    auto [condition, values] = WrittenRowsCondition(rows, totals);
    const KeyStatement recorded = RecordedPostingCondition(key, record);
    condition += QStringLiteral(" AND ") + recorded.sql;
    values += recorded.values;
    const QString message = QStringLiteral("账目写入后被数据库中的其他对象改动或删除，本次操作未完成，没有记账。"
                                           "请通知管理员检查数据库。");
    const auto [guard, guardValues] = CurrentDb().engine().guardStatement(condition, values, message);
    writes.append({guard, guardValues, message});
    return writes;
}
