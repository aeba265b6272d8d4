#pragma once
// One fetched row kept as the engine handed it out: every cell's kind and bytes
// in a single buffer (text stays UTF-8), turned into a QVariant only when read.
// A large snapshot so costs one allocation per row instead of one per cell.

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>
#include <vector>

class PackedRow final
{
public:
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob, Boolean };

    PackedRow() = default;

    int size() const;
    Kind kind(int index) const;   // Null outside the row
    // The cell as the Qt driver gives it: qlonglong, double, QString,
    // QByteArray, bool (a server's truth value), or an invalid QVariant for
    // null and outside the row.
    QVariant value(int index) const;

    // The cell without making a QVariant, for writers that stream many rows.
    // `bytes` (UTF-8 for text) points into the row and lives as long as it.
    struct Cell {
        Kind kind = Kind::Null;
        qint64 integer = 0;
        double real = 0;
        QByteArrayView bytes;
        // A zero byte follows `bytes` (text handed out by an engine's client
        // library): a writer may take them as a C string without a copy.
        bool zeroTerminated = false;
    };
    Cell cell(int index) const;
    // A cell as value() gives it.
    static QVariant valueOf(const Cell &cell);

    // Collects the cells of one row after another; the buffers are kept from
    // row to row.
    class Builder final
    {
    public:
        void start(int columns);
        void addNull();
        void addInteger(qint64 value);
        void addBoolean(bool value);
        void addReal(double value);
        void addText(const char *utf8, qsizetype bytes);
        void addBlob(const void *data, qsizetype bytes);
        PackedRow finish();

    private:
        void add(Kind kind, const void *data, qsizetype bytes);

        std::vector<quint32> m_ends;
        std::vector<quint8> m_kinds;
        std::vector<char> m_payload;
    };

private:
    // [count][end of each cell's bytes][kind of each cell][bytes of every cell]
    explicit PackedRow(QByteArray data) : m_data(std::move(data)) {}
    quint32 word(qsizetype at) const;

    QByteArray m_data;
};
