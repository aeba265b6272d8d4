#include "data/records/Recordset.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Money.h"
#include "data/schema/Schema.h"
#include "data/engines/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>
#include <map>
#include <variant>

namespace {

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The stored form "yyyy-MM-dd HH:mm:ss" read by hand: QDateTime::fromString
// sets up a format parser on every call, which dominates reading many rows.
// Anything else, and a local time that the clock skips, is left to it.
QDateTime parseStoredForm(QStringView text)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':')
        return {};
    const auto number = [&](int from, int digits, int &value) {
        value = 0;
        for (int i = from; i < from + digits; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour)
        || !number(14, 2, minute) || !number(17, 2, second))
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    QDateTime dt(date, time);
    if (!dt.isValid() || dt.date() != date || dt.time() != time)
        return {};
    return dt;
}

QDateTime parseStoredDate(const QString &text)
{
    QDateTime dt = parseStoredForm(text);
    if (dt.isValid())
        return dt;
    dt = QDateTime::fromString(text, kStoredDateFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            dt = day.startOfDay();
    }
    return dt;
}

bool isMoneyName(const QString &name)
{
    return name.compare(QLatin1String("Momeny"), Qt::CaseInsensitive) == 0;
}

bool isDateName(const QString &name)
{
    return name.compare(QLatin1String("date"), Qt::CaseInsensitive) == 0;
}

QVariant typedFromStored(bool money, bool date, const QVariant &raw)
{
    if (isNullValue(raw))
        return {};
    // A server's driver hands out 32-bit numbers as int and positive 64-bit
    // ones unsigned; every whole number reads as a signed 64-bit one, as the
    // embedded engine gives them.
    if (!money) {
        const int type = raw.metaType().id();
        if (type == QMetaType::Int || type == QMetaType::UInt)
            return QVariant(raw.toLongLong());
        if (type == QMetaType::ULongLong)
            return raw.toULongLong() <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(raw.toLongLong()) : raw;
    }
    if (money)
        return QVariant::fromValue(Money::fromUnits(raw.toLongLong()));
    if (date) {
        if (raw.metaType().id() == QMetaType::QDateTime)
            return raw;
        const QDateTime dt = parseStoredDate(raw.toString());
        return dt.isValid() ? QVariant(dt) : raw;
    }
    return raw;
}

QString ledgerRefusal()
{
    return QStringLiteral("账目记录只能添加，不能修改或删除。");
}

} // namespace

struct Recordset::Private
{
    clsCurrentDb *db = nullptr;
    QString table;
    QStringList fields;
    QList<bool> money;
    QList<bool> date;
    // A row of the snapshot: typed values, or the engine's cells as fetched,
    // typed when read (a row written to holds values from then on), or only
    // the row's key while a record set opened by key has not read it yet.
    using Row = std::variant<QVariantList, PackedRow, qint64>;
    mutable QList<Row> all;     // every row, in the order of the record set
    QList<int> visible;         // indexes into `all` that pass the filter
    QString filterColumn;
    QString filterText;
    int position = 0;
    bool open = true;
    bool adding = false;
    std::map<int, QVariant> pending;   // field -> value buffered by setValue

    void classifyFields()
    {
        money.clear();
        date.clear();
        for (const QString &f : std::as_const(fields)) {
            money.append(isMoneyName(f));
            date.append(isDateName(f));
        }
    }

    QVariant fromStored(int field, const QVariant &raw) const
    {
        return typedFromStored(money.at(field), date.at(field), raw);
    }

    QVariant cell(const Row &row, int field) const
    {
        if (const auto *packed = std::get_if<PackedRow>(&row)) {
            if (field < 0 || field >= fields.size())
                return {};
            return fromStored(field, packed->value(field));
        }
        if (const auto *key = std::get_if<qint64>(&row))
            return field == keyField() ? QVariant(*key) : QVariant();
        return std::get<QVariantList>(row).value(field);
    }

    // all[index], read from the database first when only its key is known:
    // with it the unread rows around it (a screenful and more), by key, in one
    // query. A row that another session deleted since keeps only its key.
    const Row &rowAt(int index) const
    {
        if (std::holds_alternative<qint64>(all.at(index)))
            readAround(index);
        return all.at(index);
    }

    static constexpr int kReadAhead = 128;

    void readAround(int index) const
    {
        const int key = keyField();
        QList<int> wanted;
        QVariantList keys;
        const int from = std::max(0, index - kReadAhead / 2);
        const int to = std::min(int(all.size()), from + kReadAhead);
        for (int i = from; i < to; ++i) {
            if (const auto *k = std::get_if<qint64>(&all.at(i))) {
                wanted.append(i);
                keys.append(*k);
            }
        }
        RecordsetPtr read;
        try {
            read = session().OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2 IN (%3)")
                                               .arg(Sql::Id(table), Sql::Id(fields.at(key)),
                                                    QStringList(keys.size(), QStringLiteral("?")).join(u',')),
                                           keys);
        } catch (const DbError &) {
            // Read while painting or exporting: the rows stay unread (their
            // cells empty) and are asked for again the next time.
            return;
        }
        QHash<qint64, int> byKey;
        const int readKey = read->fieldIndex(fields.at(key));
        for (int row = 0; row < int(read->d->all.size()); ++row)
            byKey.insert(read->d->cell(read->d->all.at(row), readKey).toLongLong(), row);
        const bool sameFields = read->d->fields == fields;
        for (int i : std::as_const(wanted)) {
            const qint64 k = std::get<qint64>(all.at(i));
            const auto found = byKey.constFind(k);
            if (found == byKey.cend()) {
                QVariantList gone(fields.size());
                gone[key] = k;
                all[i] = std::move(gone);
            } else if (sameFields) {
                all[i] = std::move(read->d->all[found.value()]);
            } else {
                QVariantList values(fields.size());
                for (int f = 0; f < fields.size(); ++f)
                    values[f] = read->valueAt(found.value(), read->fieldIndex(fields.at(f)));
                all[i] = std::move(values);
            }
        }
    }

    QVariantList valuesOf(const Row &row) const
    {
        if (const auto *values = std::get_if<QVariantList>(&row))
            return *values;
        QVariantList values;
        values.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            values.append(cell(row, i));
        return values;
    }

    QVariant toStored(int field, const QVariant &value) const
    {
        if (isNullValue(value))
            return {};
        if (value.metaType() == QMetaType::fromType<Money>())
            return value.value<Money>().units();
        if (money.at(field)) {
            const std::optional<Money> parsed = Money::parse(value.toString().trimmed());
            if (!parsed)
                throw DbError(QStringLiteral("金额格式不正确：%1").arg(value.toString()));
            return parsed->units();
        }
        if (value.metaType().id() == QMetaType::QDateTime)
            return value.toDateTime().toString(kStoredDateFormat);
        if (value.metaType().id() == QMetaType::QDate)
            return value.toDate().startOfDay().toString(kStoredDateFormat);
        return value;
    }

    int keyField() const
    {
        const QString key = Schema::KeyColumn(table);
        if (key.isEmpty())
            return -1;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    clsCurrentDb &session() const
    {
        return clsCurrentDb::isLive(db) ? *db : CurrentDb();
    }

    void requireOpen() const
    {
        if (!open)
            throw DbError(QStringLiteral("记录集已关闭。"));
    }

    // The field of the record set that changes go to for updates and deletes.
    int requireKeyForChange() const
    {
        requireOpen();
        if (table.compare(QLatin1String("tblAccount"), Qt::CaseInsensitive) == 0)
            throw DbError(ledgerRefusal());
        const int key = keyField();
        if (table.isEmpty() || key < 0)
            throw DbError(QStringLiteral("此记录集不能写回数据库（查询没有包含表的关键字段）。"));
        return key;
    }

    // Values of one row as the database holds it now, mapped onto our fields;
    // fields the table does not have keep `fallback`.
    QVariantList reread(const QString &where, const QVariant &key, const QVariantList &fallback) const
    {
        const RecordsetPtr fresh =
            session().OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(Sql::Id(table), where), {key});
        if (fresh->RecordCount() == 0)
            return fallback;
        QVariantList row = fallback;
        for (int i = 0; i < fields.size(); ++i) {
            const int at = fresh->fieldIndex(fields.at(i));
            if (at >= 0)
                row[i] = fresh->valueAt(0, at);   // typed by the same field names
        }
        return row;
    }

    bool matchesFilter(const Row &row) const
    {
        if (filterColumn.isEmpty())
            return true;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).compare(filterColumn, Qt::CaseInsensitive) == 0)
                return Recordset::displayText(cell(row, i)) == filterText;
        }
        return false;
    }

    void rebuildVisible()
    {
        visible.clear();
        visible.reserve(all.size());
        for (int i = 0; i < all.size(); ++i) {
            if (filterColumn.isEmpty() || matchesFilter(rowAt(i)))
                visible.append(i);
        }
    }

    // Writes `changes` to the row all[rowIndex] (UPDATE by key), then refreshes it.
    void writeChanges(int rowIndex, const std::map<int, QVariant> &changes)
    {
        const int key = requireKeyForChange();
        if (changes.empty())
            return;
        const QVariantList old = valuesOf(rowAt(rowIndex));
        QStringList sets;
        QVariantList values;
        for (const auto &[field, value] : changes) {
            sets.append(Sql::Id(fields.at(field)) + QStringLiteral(" = ?"));
            values.append(toStored(field, value));
        }
        const QVariant oldKey = toStored(key, old.at(key));
        values.append(oldKey);
        const clsCurrentDb::Outcome written =
            session().Execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                  .arg(Sql::Id(table), sets.join(QStringLiteral(", ")), Sql::Id(fields.at(key))),
                              values);
        if (written.rowsAffected == 0)
            throw DbError(QStringLiteral("该记录已不在数据库中（可能已被其他用户删除），修改没有保存。"));

        QVariantList fallback = old;
        for (const auto &[field, value] : changes)
            fallback[field] = fromStored(field, toStored(field, value));
        const auto keyChange = changes.find(key);
        const QVariant newKey = keyChange != changes.end() ? toStored(key, keyChange->second) : oldKey;
        QVariantList fresh = fallback;
        try {
            fresh = reread(Sql::Id(fields.at(key)) + QStringLiteral(" = ?"), newKey, fallback);
        } catch (const DbError &) {
            // The change is written; show what we wrote.
        }
        all[rowIndex] = std::move(fresh);
    }
};

Recordset::Recordset(clsCurrentDb *db, QString table, QStringList fields, QList<QVariantList> rows)
    : d(std::make_unique<Private>())
{
    d->db = db;
    d->table = std::move(table);
    d->fields = std::move(fields);
    d->classifyFields();
    // Only money and date cells change form; every other cell stays as read,
    // with null made an invalid QVariant.
    d->all.reserve(rows.size());
    for (QVariantList &row : rows) {
        const int width = int(std::min(row.size(), d->fields.size()));
        for (int i = 0; i < width; ++i) {
            QVariant &cell = row[i];
            if (d->money.at(i) || d->date.at(i))
                cell = d->fromStored(i, cell);
            else if (cell.isValid() && cell.isNull())
                cell = QVariant();
        }
        d->all.append(std::move(row));
    }
    d->rebuildVisible();
}

Recordset::Recordset(clsCurrentDb *db, QString table, QStringList fields, QList<PackedRow> rows)
    : d(std::make_unique<Private>())
{
    d->db = db;
    d->table = std::move(table);
    d->fields = std::move(fields);
    d->classifyFields();
    d->all.reserve(rows.size());
    for (PackedRow &row : rows)
        d->all.append(std::move(row));
    d->rebuildVisible();
}

Recordset::Recordset(clsCurrentDb *db, QString table, QStringList fields, QList<qint64> keys)
    : d(std::make_unique<Private>())
{
    d->db = db;
    d->table = std::move(table);
    d->fields = std::move(fields);
    d->classifyFields();
    if (d->keyField() < 0)
        throw DbError(QStringLiteral("此记录集不能按关键字段读取。"));
    d->all.reserve(keys.size());
    for (qint64 key : std::as_const(keys))
        d->all.append(key);
    d->rebuildVisible();
}

Recordset::~Recordset() = default;

QString Recordset::table() const
{
    return d->table;
}

int Recordset::fieldCount() const
{
    return int(d->fields.size());
}

QString Recordset::fieldName(int index) const
{
    return d->fields.value(index);
}

int Recordset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < d->fields.size(); ++i) {
        if (d->fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Recordset::isMoneyField(int index) const
{
    return index >= 0 && index < d->money.size() && d->money.at(index);
}

bool Recordset::isDateField(int index) const
{
    return index >= 0 && index < d->date.size() && d->date.at(index);
}

int Recordset::RecordCount() const
{
    return int(d->visible.size());
}

int Recordset::position() const
{
    return d->position;
}

void Recordset::setPosition(int row)
{
    const int clamped = std::clamp(row, -1, RecordCount());
    d->adding = false;
    d->pending.clear();
    if (clamped == d->position)
        return;
    d->position = clamped;
    Q_EMIT currentChanged(d->position);
}

bool Recordset::isBOF() const
{
    return RecordCount() == 0 || d->position < 0;
}

bool Recordset::isEOF() const
{
    return RecordCount() == 0 || d->position >= RecordCount();
}

bool Recordset::hasCurrentRow() const
{
    return d->position >= 0 && d->position < RecordCount();
}

void Recordset::MoveFirst()
{
    setPosition(0);
}

void Recordset::MoveNext()
{
    setPosition(d->position + 1);
}

void Recordset::MovePrevious()
{
    setPosition(d->position - 1);
}

void Recordset::MoveLast()
{
    setPosition(std::max(RecordCount() - 1, 0));
}

QVariant Recordset::value(int index) const
{
    if (index < 0 || index >= fieldCount())
        throw DbError(QStringLiteral("记录集中没有第 %1 个字段。").arg(index));
    if (d->adding || hasCurrentRow()) {
        const auto it = d->pending.find(index);
        if (it != d->pending.end())
            return d->fromStored(index, d->toStored(index, it->second));
    }
    if (d->adding || !hasCurrentRow())
        return {};
    return d->cell(d->rowAt(d->visible.at(d->position)), index);
}

QVariant Recordset::value(const QString &field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        throw DbError(QStringLiteral("记录集中没有字段“%1”。").arg(field));
    return value(index);
}

QString Recordset::text(int index) const
{
    return displayText(value(index));
}

QString Recordset::text(const QString &field) const
{
    return displayText(value(field));
}

QVariant Recordset::valueAt(int row, int index) const
{
    if (row < 0 || row >= RecordCount() || index < 0 || index >= fieldCount())
        return {};
    return d->cell(d->rowAt(d->visible.at(row)), index);
}

bool Recordset::storedCellAt(int row, int index, PackedRow::Cell &cell) const
{
    if (row < 0 || row >= RecordCount() || index < 0 || index >= fieldCount())
        return false;
    const auto *packed = std::get_if<PackedRow>(&d->rowAt(d->visible.at(row)));
    if (!packed)
        return false;
    cell = packed->cell(index);
    return true;
}

void Recordset::AddNew()
{
    d->requireOpen();
    if (d->table.isEmpty())
        throw DbError(QStringLiteral("此记录集不能写回数据库（查询不是单独一张表）。"));
    d->pending.clear();
    d->adding = true;
}

void Recordset::setValue(const QString &field, const QVariant &value)
{
    d->requireOpen();
    const int index = fieldIndex(field);
    if (index < 0)
        throw DbError(QStringLiteral("记录集中没有字段“%1”。").arg(field));
    if (!d->adding && !hasCurrentRow())
        throw DbError(QStringLiteral("没有当前记录，无法修改。"));
    // Refuse a bad value now (e.g. money text), not at Update.
    d->toStored(index, value);
    d->pending[index] = value;
}

void Recordset::setValueAt(int row, const QString &field, const QVariant &value)
{
    d->requireOpen();
    const int index = fieldIndex(field);
    if (index < 0)
        throw DbError(QStringLiteral("记录集中没有字段“%1”。").arg(field));
    if (row < 0 || row >= RecordCount())
        throw DbError(QStringLiteral("没有第 %1 行记录。").arg(row + 1));
    d->writeChanges(d->visible.at(row), {{index, value}});
    Q_EMIT rowChanged(row);
}

void Recordset::Update()
{
    d->requireOpen();
    if (d->adding) {
        QStringList columns;
        QStringList marks;
        QVariantList values;
        for (const auto &[field, value] : d->pending) {
            columns.append(Sql::Id(d->fields.at(field)));
            marks.append(QStringLiteral("?"));
            values.append(d->toStored(field, value));
        }
        const QString sql = columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Sql::Id(d->table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(Sql::Id(d->table), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        // The new row is read back by what identifies it: the engine's row id
        // (the last insert id), or the key column the engine hands back.
        const QString keyName = Schema::KeyColumn(d->table);
        const QString rereadColumn = keyName.isEmpty() ? QStringLiteral("rowid") : keyName;
        const QString returning = d->session().engine().returningKey(rereadColumn);
        const clsCurrentDb::Outcome written = d->session().Execute(sql + returning, values);
        const QVariant rowKey = returning.isEmpty() ? written.lastInsertId : written.returned;

        QVariantList row;
        for (int i = 0; i < fieldCount(); ++i) {
            const auto it = d->pending.find(i);
            row.append(it == d->pending.end() ? QVariant() : d->fromStored(i, d->toStored(i, it->second)));
        }
        if (rowKey.isValid()) {
            try {
                row = d->reread((returning.isEmpty() ? QStringLiteral("rowid") : Sql::Id(rereadColumn))
                                    + QStringLiteral(" = ?"),
                                rowKey, row);
            } catch (const DbError &) {
                // The row is written; show what we wrote.
            }
        }
        d->adding = false;
        d->pending.clear();
        d->all.append(std::move(row));
        d->visible.append(int(d->all.size()) - 1);
        d->position = RecordCount() - 1;
        Q_EMIT rowInserted(d->position);
        Q_EMIT currentChanged(d->position);
        return;
    }
    if (d->pending.empty())
        return;
    if (!hasCurrentRow())
        throw DbError(QStringLiteral("没有当前记录，无法修改。"));
    d->writeChanges(d->visible.at(d->position), d->pending);
    d->pending.clear();
    Q_EMIT rowChanged(d->position);
}

void Recordset::CancelUpdate()
{
    d->adding = false;
    d->pending.clear();
}

bool Recordset::isAdding() const
{
    return d->adding;
}

void Recordset::Delete()
{
    const int key = d->requireKeyForChange();
    if (!hasCurrentRow())
        throw DbError(QStringLiteral("没有当前记录，无法删除。"));
    const int row = d->position;
    const int rowIndex = d->visible.at(row);
    d->session().Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(Sql::Id(d->table), Sql::Id(d->fields.at(key))),
                         {d->toStored(key, d->cell(d->all.at(rowIndex), key))});
    // A row already deleted by someone else is gone all the same.
    d->pending.clear();
    d->adding = false;
    d->all.removeAt(rowIndex);
    d->visible.removeAt(row);
    for (int &i : d->visible) {
        if (i > rowIndex)
            --i;
    }
    Q_EMIT rowRemoved(row);
    Q_EMIT currentChanged(d->position);
}

void Recordset::setFilter(const QString &column, const QString &text)
{
    if (!column.isEmpty() && fieldIndex(column) < 0)
        throw DbError(QStringLiteral("记录集中没有字段“%1”。").arg(column));
    d->adding = false;
    d->pending.clear();
    d->filterColumn = column;
    d->filterText = column.isEmpty() ? QString() : text;
    d->rebuildVisible();
    d->position = 0;
    Q_EMIT reset();
    Q_EMIT currentChanged(d->position);
}

std::shared_ptr<Recordset> Recordset::Clone() const
{
    auto copy = std::make_shared<Recordset>(d->db, d->table, d->fields, QList<QVariantList>{});
    copy->d->all = d->all;
    copy->d->visible = d->visible;
    copy->d->filterColumn = d->filterColumn;
    copy->d->filterText = d->filterText;
    copy->d->open = d->open;
    copy->d->position = 0;
    return copy;
}

void Recordset::Close()
{
    d->open = false;
    d->adding = false;
    d->pending.clear();
    d->all.clear();
    d->visible.clear();
    d->position = 0;
    Q_EMIT reset();
}

bool Recordset::isOpen() const
{
    return d->open;
}

QList<QVariantList> Recordset::rows() const
{
    QList<QVariantList> result;
    result.reserve(d->visible.size());
    for (int i : std::as_const(d->visible))
        result.append(d->valuesOf(d->rowAt(i)));
    return result;
}

QString Recordset::displayText(const QVariant &value)
{
    if (isNullValue(value))
        return {};
    if (value.metaType() == QMetaType::fromType<Money>())
        return value.value<Money>().toString();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(kStoredDateFormat);
    return value.toString();
}

QVariant Recordset::typedValue(const QString &fieldName, const QVariant &raw)
{
    return typedFromStored(isMoneyName(fieldName), isDateName(fieldName), raw);
}

bool Recordset::isMoneyName(const QString &fieldName)
{
    return ::isMoneyName(fieldName);
}

bool Recordset::isDateName(const QString &fieldName)
{
    return ::isDateName(fieldName);
}
