#include "ledger/Statements.h"

#include "data/Platform.h"
#include "data/engines/SqlDialect.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

#include <QRegularExpression>

namespace {

// Rounds a plain decimal text to a whole number, halves to even, exactly (no
// floating point). nullopt when it is not such a number or lies far outside
// any month.
std::optional<int> roundedWholeNumber(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral(R"(^([+-]?)([0-9]*)(?:\.([0-9]*))?$)"));
    const QRegularExpressionMatch match = plain.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;   // ".", "+", "-."
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // Beyond the 16-bit range nothing can be a month: say "out of range" early.
    if (whole.size() > 5)
        return negative ? -100000 : 100000;
    int value = whole.isEmpty() ? 0 : whole.toInt();

    int direction = 0;   // fraction compared with one half: -1 below, 0 equal, 1 above
    if (!fraction.isEmpty()) {
        if (fraction.at(0) > QLatin1Char('5')) {
            direction = 1;
        } else if (fraction.at(0) < QLatin1Char('5')) {
            direction = -1;
        } else {
            direction = 0;
            for (qsizetype i = 1; i < fraction.size(); ++i) {
                if (fraction.at(i) != QLatin1Char('0')) {
                    direction = 1;
                    break;
                }
            }
        }
    } else {
        direction = -1;
    }
    if (direction > 0 || (direction == 0 && value % 2 == 1))
        ++value;
    return negative ? -value : value;
}

} // namespace

MonthCheck CheckStatementMonth(const QString &text)
{
    MonthCheck check;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        check.refusal = Refuse(RefusalCode::MonthMissing, RefusalFocus::Month);
        return check;
    }
    const std::optional<int> month = roundedWholeNumber(trimmed);
    if (!month || *month < 1 || *month > 12) {
        check.refusal = Refuse(RefusalCode::MonthInvalid, RefusalFocus::Month);
        return check;
    }
    check.accepted = true;
    check.month = *month;
    return check;
}

StatementQuery BuildStatementQuery(StatementKind kind, const CardSession &session, int month)
{
    return BuildStatementQuery(CurrentDb().engine(), kind, session, month);
}

StatementQuery BuildStatementQuery(const DatabaseEngine &engine, StatementKind kind, const CardSession &session,
                                   int month)
{
    StatementQuery query;
    query.sql = QStringLiteral(R"(SELECT %1 FROM "tblAccount" WHERE "CardID" = ?)").arg(Sql::LedgerColumns());
    query.values.append(session.cardID);
    switch (kind) {
    case StatementKind::ThisSession:
        // The session's few rows are found first, by the card and session
        // index, and put in order afterwards. Asked in one piece, the order
        // makes the date index (which gives it) look as good as that one
        // wherever the planner has no statistics, and that reads the card's
        // whole history.
        query.sql = QStringLiteral(R"(WITH "sessionRows" AS MATERIALIZED (SELECT %1, %2 AS "posted" FROM "tblAccount" )"
                                   R"(WHERE "CardID" = ? AND "LogInCount" = ?) SELECT %1 FROM "sessionRows" )"
                                   R"(ORDER BY "date", "posted")")
                        .arg(Sql::LedgerColumns(), CurrentDb().engine().ledgerRowOrder());
        query.values.append(session.logInCount);
        return query;
    case StatementKind::CurrentMonth:
        query.sql += QStringLiteral(" AND ") + Sql::SameMonthAsNow(engine, QStringLiteral("date"));
        break;
    case StatementKind::NamedMonth: {
        const SqlCondition inMonth = Sql::InMonthOfThisYear(engine, QStringLiteral("date"), month);
        query.sql += QStringLiteral(" AND ") + inMonth.sql;
        query.values.append(inMonth.values);
        break;
    }
    case StatementKind::All:
        break;
    }
    // Read as posted; without an order the engine returns the rows in the
    // order of whichever index it picked.
    query.sql += QStringLiteral(" ORDER BY ") + Sql::LedgerOrder(engine);
    return query;
}

RecordsetPtr OpenStatement(const StatementQuery &query)
{
    return CurrentDb().OpenRecordset(query.sql, query.values);
}

qint64 ExportStatement(const StatementQuery &query, QObject *owner)
{
    const ExportOptions options{{}, owner};
    if (Platform::PreviewWanted(owner)) {
        // The preview pages through the rows: they are gathered first.
        RecordsetPtr records = OpenStatement(query);
        const int count = records->RecordCount();
        if (count > 0)
            ExportToExcel(*records, options);
        records->Close();
        return count;
    }
    return ExportQueryToExcel(query.sql, query.values, options).rows;
}
