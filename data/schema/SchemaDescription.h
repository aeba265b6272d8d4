#pragma once
// Every table, column and index of a Corvan database, described once, with
// the schema version each appeared in. Both engines make their DDL from it
// (each maps a column's kind onto its own types), the upgrade of an older
// database runs its steps, the copy between engines takes its column lists
// from it, and the server engine learns from it how the names are spelled.
// What an engine keeps in its own way (the card-number index, the per-card
// totals and the triggers that keep them, the place of the version mark) is
// its own part of each step (DatabaseEngine::versionFeatures).

#include <QString>
#include <QStringList>

#include <vector>

namespace Schema {

// The schema version this program writes; older databases are upgraded one
// step at a time (in one transaction), newer ones refused.
// 1: the three tables and their indexes. 2: CorvanPostings, the keys of the
// postings (PostingKeys.h). 3: the substring index of the card numbers.
// 4: CorvanCardTotals, each card's total, kept by the database itself.
inline constexpr int kVersion = 4;

enum class ColumnKind {
    Key,         // a whole number the engine hands out for each new row (and the table's key)
    Whole,       // a whole number, or null
    Amount,      // a whole number, never null, 0 by default (money in ten-thousandths, counts)
    Text,        // text compared exactly (hashes, free text)
    FoldedText,  // text the program compares without regard to letter case
    Moment,      // a point in time to the second; the database clock's present one by default
    RowOrder,    // the order rows were added in: the engine's own row id where it has one
};

struct Column {
    const char *name;
    ColumnKind kind;
    bool primaryKey = false;   // the key of a table whose key is not a Key column
    bool required = false;     // never null
};

struct Table {
    const char *name;
    int since;                 // the version it appeared in
    std::vector<Column> columns;
    const char *copyOrder;     // the column a copy reads the rows in order of
    bool serverOnly = false;   // kept only by the server engine (its version mark)
    bool derived = false;      // kept by the database itself from other tables: never copied
};

struct Index {
    const char *name;
    const char *table;
    std::vector<const char *> columns;
    bool unique;
    int since;
};

const std::vector<Table> &Tables();
const std::vector<Index> &Indexes();
// The table called `name` (letter case ignored); nullptr when there is none.
const Table *FindTable(const QString &name);
// The columns of `table` in their order, the row order (RowOrder) left out
// unless `withRowOrder`.
QStringList ColumnNames(const QString &table, bool withRowOrder = false);

} // namespace Schema
