#include "backoffice/CardListModel.h"

#include "data/records/Recordset.h"
#include "data/session/clsCurrentDb.h"
#include "ui/Messages.h"

namespace {
const QString kCardColumn = QStringLiteral("卡号");
}

CardListModel::CardListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

CardListModel::~CardListModel() = default;

const QString &CardListModel::pageSql() const
{
    return m_page;
}

CardListModel::Page CardListModel::fetchPage(qint64 afterID) const
{
    // The query's last two placeholders are the start ID and the row limit, so these values go
    // last and in this order. When the last row held has ID 900, the next page binds 900 and 256.
    QVariantList values = m_values;
    values << afterID << kPageSize;
    const RecordsetPtr records = CurrentDb().OpenRecordset(m_page, values);
    Page page;
    const int idField = records->fieldIndex(QStringLiteral("ID"));
    const int cardField = records->fieldIndex(kCardColumn);
    const int count = records->RecordCount();
    page.ids.reserve(count);
    page.cards.reserve(count);
    for (int row = 0; row < count; ++row) {
        page.ids.append(records->valueAt(row, idField).toLongLong());
        page.cards.append(Recordset::displayText(records->valueAt(row, cardField)));
    }
    records->Close();
    return page;
}

void CardListModel::load(const QString &page, const QVariantList &values)
{
    // fetchPage() reads the members, so the new query has to be in place first. If it throws, the
    // old query is put back and still matches the rows, which are untouched until the reset below.
    const QString previousPage = std::exchange(m_page, page);
    const QVariantList previousValues = std::exchange(m_values, values);
    Page first;
    try {
        first = fetchPage(0);
    } catch (...) {
        m_page = previousPage;
        m_values = previousValues;
        throw;
    }
    beginResetModel();
    m_ids = std::move(first.ids);
    m_cards = std::move(first.cards);
    // A full page of 256 may be followed by more, one of 255 cannot. A list of exactly 256 rows
    // costs one further query, which comes back empty.
    m_exhausted = m_ids.size() < kPageSize;
    m_loaded = true;
    endResetModel();
}

void CardListModel::clear()
{
    beginResetModel();
    m_ids.clear();
    m_cards.clear();
    m_page.clear();
    m_values.clear();
    m_exhausted = true;
    m_loaded = false;
    endResetModel();
}

bool CardListModel::isLoaded() const
{
    return m_loaded;
}

QString CardListModel::cardAt(int row) const
{
    // value() gives an empty string for a row out of range; the picker's double-click takes that
    // as no card.
    return m_cards.value(row);
}

int CardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

int CardListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= m_cards.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_cards.at(index.row());
    return {};
}

QVariant CardListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section == 0 ? QVariant(kCardColumn) : QVariant();
    return section + 1;
}

Qt::ItemFlags CardListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool CardListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_loaded && !m_exhausted;
}

void CardListModel::fetchMore(const QModelIndex &parent)
{
    // This check also covers constLast() below: a list that is loaded and not exhausted ended on a
    // full page, so m_ids is not empty.
    if (!canFetchMore(parent))
        return;
    Page next;
    // Called by the view while it scrolls or paints: an error is reported here
    // and ends the list where it stands.
    if (!RunGuarded([&] { next = fetchPage(m_ids.constLast()); })) {
        m_exhausted = true;
        return;
    }
    m_exhausted = next.ids.size() < kPageSize;
    if (next.ids.isEmpty())
        return;
    // With 256 rows held and 10 new ones, rows 256 to 265 are announced. An empty page has left
    // already, as its last row would lie before its first.
    const int first = int(m_ids.size());
    beginInsertRows({}, first, first + int(next.ids.size()) - 1);
    m_ids.append(next.ids);
    m_cards.append(next.cards);
    endInsertRows();
}
