#include "data/records/RecordsetModel.h"

RecordsetModel::RecordsetModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void RecordsetModel::setRecordset(RecordsetPtr records)
{
    beginResetModel();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_records = std::move(records);
    if (m_records) {
        Recordset *rs = m_records.get();
        m_connections.append(connect(rs, &Recordset::reset, this, [this] {
            beginResetModel();
            endResetModel();
        }));
        m_connections.append(connect(rs, &Recordset::rowChanged, this, [this](int row) {
            if (columnCount() > 0)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        }));
        // The record set has already changed when it tells; the view only needs
        // to learn which row came or went.
        m_connections.append(connect(rs, &Recordset::rowInserted, this, [this](int row) {
            beginInsertRows({}, row, row);
            endInsertRows();
        }));
        m_connections.append(connect(rs, &Recordset::rowRemoved, this, [this](int row) {
            beginRemoveRows({}, row, row);
            endRemoveRows();
        }));
    }
    endResetModel();
}

RecordsetPtr RecordsetModel::recordset() const
{
    return m_records;
}

void RecordsetModel::setColumnMask(int column, Mask mask)
{
    if (mask == Mask::None)
        m_masks.remove(column);
    else
        m_masks.insert(column, mask);
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

RecordsetModel::Mask RecordsetModel::columnMask(int field) const
{
    return m_masks.value(field, Mask::None);
}

void RecordsetModel::setHeaderCaption(int column, const QString &caption)
{
    m_captions.insert(column, caption);
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void RecordsetModel::setVisibleColumns(const QList<int> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void RecordsetModel::setEditableColumns(const QSet<int> &columns)
{
    m_editable = columns;
}

int RecordsetModel::fieldForColumn(int column) const
{
    if (m_columns.isEmpty())
        return column;
    return m_columns.value(column, -1);
}

int RecordsetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_records)
        return 0;
    return m_records->RecordCount();
}

int RecordsetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_records)
        return 0;
    return m_columns.isEmpty() ? m_records->fieldCount() : int(m_columns.size());
}

QString RecordsetModel::cellText(int row, int field) const
{
    const QString stored = Recordset::displayText(m_records->valueAt(row, field));
    switch (m_masks.value(field, Mask::None)) {
    case Mask::None:
        return stored;
    case Mask::PerCharacter:
        return QString(stored.size(), QLatin1Char('*'));
    case Mask::Fixed:
        return stored.isEmpty() ? QString() : QStringLiteral("******");
    }
    return stored;
}

QVariant RecordsetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_records || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int field = fieldForColumn(index.column());
    if (field < 0 || field >= m_records->fieldCount())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), field);
    if (role == Qt::EditRole) {
        // A masked cell starts its edit empty: the stored text is never shown.
        if (m_masks.contains(field))
            return QString();
        return Recordset::displayText(m_records->valueAt(index.row(), field));
    }
    return {};
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const int field = fieldForColumn(section);
    if (m_captions.contains(field))
        return m_captions.value(field);
    return m_records ? m_records->fieldName(field) : QString();
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable.contains(fieldForColumn(index.column())))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_records)
        return false;
    const int field = fieldForColumn(index.column());
    if (!m_editable.contains(field) || field < 0 || field >= m_records->fieldCount())
        return false;
    QVariant written = value;
    if (beforeWrite && !beforeWrite(index.row(), field, written))
        return false;
    try {
        m_records->setValueAt(index.row(), m_records->fieldName(field), written);
    } catch (const DbError &error) {
        if (writeFailed)
            writeFailed(error);
        return false;
    }
    return true;
}
