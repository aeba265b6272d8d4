#pragma once
// A table model over a Recordset for QTableView. Money shows as plain money
// text, dates as "yyyy-MM-dd HH:mm:ss", nulls as empty cells. Columns can be
// masked (passwords) and made editable one by one.

#include "data/DbError.h"
#include "data/records/Recordset.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <functional>

class RecordsetModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordsetModel)

public:
    // Fixed shows "******" for any stored password; an empty or null cell
    // holds none and stays empty under either mask.
    enum class Mask { None, PerCharacter, Fixed };

    explicit RecordsetModel(QObject *parent = nullptr);
    void setRecordset(RecordsetPtr records);
    RecordsetPtr recordset() const;

    // Masks and captions are given by field index, like the editable columns.
    void setColumnMask(int column, Mask mask);
    Mask columnMask(int field) const;
    void setHeaderCaption(int column, const QString &caption);
    void setVisibleColumns(const QList<int> &columns);  // empty: all, in field order
    void setEditableColumns(const QSet<int> &columns);  // field indexes
    // Called before an edited value is written; return false to refuse it (the
    // cell keeps its stored value). May change the value (e.g. hash it).
    std::function<bool(int row, int field, QVariant &value)> beforeWrite;
    // Called when writing an edited value failed in the database (the cell keeps
    // its stored value and setData returns false). The grid reports it; without
    // a handler the error is dropped, as an edit delegate cannot take it.
    std::function<void(const DbError &error)> writeFailed;

    int fieldForColumn(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    QString cellText(int row, int field) const;

    RecordsetPtr m_records;
    QList<QMetaObject::Connection> m_connections;
    QHash<int, Mask> m_masks;
    QHash<int, QString> m_captions;
    QList<int> m_columns;
    QSet<int> m_editable;
};
