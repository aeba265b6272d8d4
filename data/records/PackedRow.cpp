#include "data/records/PackedRow.h"

#include <QString>
#include <cstring>

quint32 PackedRow::word(qsizetype at) const
{
    quint32 w = 0;
    std::memcpy(&w, m_data.constData() + at, sizeof w);
    return w;
}

int PackedRow::size() const
{
    return m_data.isEmpty() ? 0 : int(word(0));
}

PackedRow::Kind PackedRow::kind(int index) const
{
    const int count = size();
    if (index < 0 || index >= count)
        return Kind::Null;
    return Kind(quint8(m_data.at(qsizetype(sizeof(quint32)) * (1 + count) + index)));
}

PackedRow::Cell PackedRow::cell(int index) const
{
    Cell cell;
    const int count = size();
    if (index < 0 || index >= count)
        return cell;
    const qsizetype payload = qsizetype(sizeof(quint32)) * (1 + count) + count;
    const quint32 begin = index == 0 ? 0 : word(qsizetype(sizeof(quint32)) * index);
    const quint32 end = word(qsizetype(sizeof(quint32)) * (1 + index));
    const char *bytes = m_data.constData() + payload + begin;
    cell.kind = Kind(quint8(m_data.at(qsizetype(sizeof(quint32)) * (1 + count) + index)));
    switch (cell.kind) {
    case Kind::Null:
        break;
    case Kind::Integer:
    case Kind::Boolean:   // 0 or 1
        std::memcpy(&cell.integer, bytes, sizeof cell.integer);
        break;
    case Kind::Real:
        std::memcpy(&cell.real, bytes, sizeof cell.real);
        break;
    case Kind::Text:
    case Kind::Blob:
        cell.bytes = QByteArrayView(bytes, qsizetype(end - begin));
        break;
    }
    return cell;
}

QVariant PackedRow::value(int index) const
{
    return valueOf(cell(index));
}

QVariant PackedRow::valueOf(const Cell &c)
{
    switch (c.kind) {
    case Kind::Null:
        break;
    case Kind::Integer:
        return QVariant(qlonglong(c.integer));
    case Kind::Boolean:
        return QVariant(c.integer != 0);
    case Kind::Real:
        return QVariant(c.real);
    case Kind::Text:
        // An empty text is an empty string, not a null one (as the driver reads it).
        return QVariant(c.bytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(c.bytes));
    case Kind::Blob:
        // The engine gives no bytes for an empty blob; the driver makes that a null array.
        return QVariant(c.bytes.isEmpty() ? QByteArray() : c.bytes.toByteArray());
    }
    return {};
}

void PackedRow::Builder::start(int columns)
{
    m_ends.clear();
    m_kinds.clear();
    m_payload.clear();
    m_ends.reserve(std::size_t(columns));
    m_kinds.reserve(std::size_t(columns));
}

void PackedRow::Builder::add(Kind kind, const void *data, qsizetype bytes)
{
    if (bytes > 0) {
        const char *from = static_cast<const char *>(data);
        m_payload.insert(m_payload.end(), from, from + bytes);
    }
    m_ends.push_back(quint32(m_payload.size()));
    m_kinds.push_back(quint8(kind));
}

void PackedRow::Builder::addNull()
{
    add(Kind::Null, nullptr, 0);
}

void PackedRow::Builder::addInteger(qint64 value)
{
    add(Kind::Integer, &value, sizeof value);
}

void PackedRow::Builder::addBoolean(bool value)
{
    const qint64 stored = value ? 1 : 0;
    add(Kind::Boolean, &stored, sizeof stored);
}

void PackedRow::Builder::addReal(double value)
{
    add(Kind::Real, &value, sizeof value);
}

void PackedRow::Builder::addText(const char *utf8, qsizetype bytes)
{
    add(Kind::Text, utf8, utf8 ? bytes : 0);
}

void PackedRow::Builder::addBlob(const void *data, qsizetype bytes)
{
    add(Kind::Blob, data, data ? bytes : 0);
}

PackedRow PackedRow::Builder::finish()
{
    const quint32 count = quint32(m_kinds.size());
    const qsizetype header = qsizetype(sizeof(quint32)) * (1 + count) + count;
    QByteArray data(header + qsizetype(m_payload.size()), Qt::Uninitialized);
    char *to = data.data();
    std::memcpy(to, &count, sizeof count);
    to += sizeof count;
    if (count > 0) {
        std::memcpy(to, m_ends.data(), sizeof(quint32) * count);
        to += sizeof(quint32) * count;
        std::memcpy(to, m_kinds.data(), count);
        to += count;
    }
    if (!m_payload.empty())
        std::memcpy(to, m_payload.data(), m_payload.size());
    return PackedRow(std::move(data));
}
