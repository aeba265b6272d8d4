#include "Journal.h"

#include <QByteArray>
#include <QUrl>

namespace Stress {

JournalWriter::JournalWriter(const QString &path) : m_file(path)
{
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

JournalWriter::~JournalWriter()
{
    m_file.close();
}

bool JournalWriter::isOpen() const
{
    return m_file.isOpen();
}

void JournalWriter::line(const QStringList &fields)
{
    if (!m_file.isOpen())
        return;
    QByteArray bytes = fields.join(QLatin1Char(' ')).toUtf8();
    bytes.append('\n');
    m_file.write(bytes);
    // QFile buffers in the process; flush hands the line to the kernel, which
    // keeps it even when the process is killed the next moment.
    m_file.flush();
}

QString JournalWriter::encode(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("%");
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString JournalWriter::decode(const QString &field)
{
    if (field == QLatin1String("%"))
        return QString();
    return QUrl::fromPercentEncoding(field.toLatin1());
}

Journal ReadJournal(const QString &path)
{
    Journal journal;
    journal.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return journal;
    const QByteArray all = file.readAll();
    const QList<QByteArray> parts = all.split('\n');
    // split leaves an empty last part after a final "\n"; anything else in the
    // last part is a line the worker was writing when it was killed.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (last) {
            journal.tornLastLine = !parts.at(i).isEmpty();
            break;
        }
        const QString text = QString::fromUtf8(parts.at(i)).trimmed();
        if (text.isEmpty())
            continue;
        QStringList fields = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        JournalLine line;
        line.number = int(i + 1);
        line.verb = fields.takeFirst();
        line.fields = fields;
        journal.lines.append(line);
    }
    return journal;
}

} // namespace Stress
