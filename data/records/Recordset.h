#pragma once
// A complete client-side snapshot of a query's rows that callers read, add to,
// change, delete from, filter and clone. Every change is written back to the
// database at once, by the row's key (tblMember: ID, tblUser: UserName; ledger
// rows are only ever added). Field names match without regard to letter case.
// Typed values: the "Momeny" column reads as Money, "date" as QDateTime, null as
// an invalid QVariant.

#include "data/records/PackedRow.h"
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>

class clsCurrentDb;

class Recordset final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Recordset)

public:
    // Built by clsCurrentDb::OpenRecordset.
    Recordset(clsCurrentDb *db, QString table, QStringList fields, QList<QVariantList> rows);
    // The same over rows read straight through the engine: their cells take
    // their typed form when read, so the snapshot costs little to make.
    Recordset(clsCurrentDb *db, QString table, QStringList fields, QList<PackedRow> rows);
    // The rows of `table` with the keys `keys` (of its key column,
    // Schema::KeyColumn), in that order, each read when it is first asked for,
    // together with the unread rows around it: a table of a million rows opens
    // at the cost of its keys. Built by clsCurrentDb::OpenTableByKey.
    Recordset(clsCurrentDb *db, QString table, QStringList fields, QList<qint64> keys);
    ~Recordset() override;

    QString table() const;                    // "" when the query was not one table
    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldIndex(const QString &name) const; // -1 when missing
    bool isMoneyField(int index) const;
    bool isDateField(int index) const;

    // Rows visible through the current filter.
    int RecordCount() const;
    // Current row: -1 before the first row (BOF), RecordCount() after the last (EOF).
    int position() const;
    void setPosition(int row);
    bool isBOF() const;
    bool isEOF() const;
    bool hasCurrentRow() const;
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();

    // Values of the current row (or of the new row while adding).
    QVariant value(int index) const;
    QVariant value(const QString &field) const;
    QString text(int index) const;             // null gives ""; money and dates as plain text
    QString text(const QString &field) const;
    QVariant valueAt(int row, int index) const;
    // The cell of a visible row as the engine handed it out, without making a
    // QVariant: for writers that stream many rows. False when the row holds
    // typed values instead (a row written through this record set, or one read
    // through the Qt driver) or the cell is outside the rows: read it with
    // valueAt then. The cell's bytes live as long as the row is unchanged.
    bool storedCellAt(int row, int index, PackedRow::Cell &cell) const;

    // Editing: AddNew starts a new row, setValue buffers, Update writes it at once
    // (INSERT or UPDATE by key) and refreshes the row from the database; on a
    // database error DbError is thrown and the snapshot is unchanged.
    void AddNew();
    void setValue(const QString &field, const QVariant &value);
    void setValueAt(int row, const QString &field, const QVariant &value); // writes at once
    void Update();
    void CancelUpdate();
    bool isAdding() const;
    // Deletes the current row from the database and the snapshot; the next row
    // becomes current (EOF after the last).
    void Delete();

    // Narrows the visible rows to those whose `column` equals `text` exactly;
    // an empty column name removes the filter.
    void setFilter(const QString &column, const QString &text);

    std::shared_ptr<Recordset> Clone() const;
    void Close();
    bool isOpen() const;

    // A copy of all visible rows. Exports and printouts read the rows in place
    // (valueAt, storedCellAt) instead.
    QList<QVariantList> rows() const;

    // The plain text of a typed value: "" for null, Money::toString for money,
    // "yyyy-MM-dd HH:mm:ss" for dates, QVariant::toString otherwise.
    static QString displayText(const QVariant &value);
    // A stored value as a field called `fieldName` reads it: Money for
    // "Momeny", QDateTime for "date", an invalid QVariant for null.
    static QVariant typedValue(const QString &fieldName, const QVariant &raw);
    // Whether a field of this name reads as money / as a date.
    static bool isMoneyName(const QString &fieldName);
    static bool isDateName(const QString &fieldName);

Q_SIGNALS:
    void reset();                 // rows or filter replaced
    void rowChanged(int row);     // one visible row's values changed
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentChanged(int row);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

using RecordsetPtr = std::shared_ptr<Recordset>;
