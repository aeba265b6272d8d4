#pragma once
// The terminal's statements: which ledger rows of the logged-in card each of
// the four statement buttons selects, and the check of the named month.

#include "data/engines/DatabaseEngine.h"
#include "data/records/Recordset.h"
#include "ledger/CardSession.h"
#include "ledger/Refusal.h"

#include <QString>
#include <QVariantList>

class QObject;

inline constexpr const char16_t *kNoStatementRows = u"暂无记录数据";

enum class StatementKind { ThisSession, CurrentMonth, NamedMonth, All };

struct MonthCheck {
    bool accepted = false;
    Refusal refusal;   // the reason when not accepted
    int month = 0;     // 1..12 when accepted
};

// The month box: blanks around it ignored; empty → MonthMissing. A plain
// decimal number (optional sign, digits, optional fraction) is rounded to the
// nearest whole number, halves to the even one (0.5 → 0, 1.5 → 2, 12.5 → 12);
// anything else, and any result outside 1..12, gives MonthInvalid. Either
// refusal puts the focus back in the month box.
MonthCheck CheckStatementMonth(const QString &text);

struct StatementQuery {
    QString sql;
    QVariantList values;
};

// All columns of tblAccount in table order for the session card's rows,
// narrowed by kind: this session (its LogInCount), the current month, month
// `month` of the current year, or none; in posting order (Sql::LedgerOrder),
// as `engine` is to run it.
StatementQuery BuildStatementQuery(const DatabaseEngine &engine, StatementKind kind, const CardSession &session,
                                   int month = 0);
// The same for the shared session (its engine), which it is opened through.
StatementQuery BuildStatementQuery(StatementKind kind, const CardSession &session, int month = 0);

// Opens the query through the shared session. Throws DbError.
RecordsetPtr OpenStatement(const StatementQuery &query);

// The end of a statement: its rows handed to the user as ExportToExcel hands
// a record set's. Where the desktop shows a printable preview instead
// (Platform::PreviewWanted) they are opened as a record set for it;
// otherwise they go from the engine's cursor straight into the spreadsheet
// file (ExportQueryToExcel), none of them held. `owner` is the panel that
// asked. Returns the number of rows: 0 when there are none (nothing is shown
// or written). Throws DbError, SpreadsheetError.
qint64 ExportStatement(const StatementQuery &query, QObject *owner);
