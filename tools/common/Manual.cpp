#include "tools/common/Manual.h"

#include <QRegularExpression>

namespace ToolManual {

namespace {

bool isValueWord(const QString &word)
{
    static const QRegularExpression value(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    return value.match(word).hasMatch();
}

// One word of a term or synopsis: brackets and bars stay in the roman face,
// the rest is bold, or italic for a value.
QString markWord(const QString &word)
{
    static const QRegularExpression pieces(QStringLiteral("([\\[\\]|]+)|([^\\[\\]|]+)"));
    QString out;
    auto it = pieces.globalMatch(word);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            out += m.captured(1);
            continue;
        }
        const QString piece = m.captured(2);
        out += (isValueWord(piece) ? QStringLiteral("\\fI") : QStringLiteral("\\fB")) + RoffText(piece)
               + QStringLiteral("\\fR");
    }
    return out;
}

QString markTerm(const QString &term)
{
    QStringList words;
    for (const QString &word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words << markWord(word);
    return words.join(QLatin1Char(' '));
}

} // namespace

QString HelpList(const QList<Entry> &entries)
{
    QString text;
    for (const Entry &entry : entries) {
        text += QStringLiteral("  %1\n").arg(entry.term);
        for (const QString &line : entry.text.split(QLatin1Char('\n')))
            text += QStringLiteral("      %1\n").arg(line);
    }
    return text;
}

QString RoffText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    out.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

QString RoffEntries(const QString &title, const QList<Entry> &entries)
{
    QString out = QStringLiteral(".SH %1\n").arg(title);
    for (const Entry &entry : entries) {
        out += QStringLiteral(".TP\n%1\n").arg(markTerm(entry.term));
        // One filled paragraph; a line may not begin with a control character.
        for (const QString &line : entry.text.split(QLatin1Char('\n')))
            out += RoffText(line.trimmed()) + QLatin1Char('\n');
    }
    return out;
}

QString RoffSynopsis(const QStringList &lines)
{
    QString out = QStringLiteral(".SH SYNOPSIS\n.nf\n");
    for (const QString &line : lines) {
        // The leading blanks of a continued line line it up as printed.
        const qsizetype indent = line.size() - line.trimmed().size();
        out += QString(indent, QLatin1Char(' ')).prepend(indent > 0 ? QStringLiteral("\\&") : QString())
               + markTerm(line) + QLatin1Char('\n');
    }
    out += QStringLiteral(".fi\n");
    return out;
}

} // namespace ToolManual
