#pragma once
// The tools' --help and their man pages come from one table each: the entries
// below (a command or an option as it is typed, and what it does) are printed
// as the help text and, with --help-man, as the sections of the man page that
// packaging/man/ fills in at build time, so that the two cannot drift apart.

#include <QList>
#include <QString>
#include <QStringList>

namespace ToolManual {

struct Entry {
    QString term;  // as typed: "init PATH --admin NAME", "--workers N"; upper-case words are values
    QString text;  // lines of help text
};

// "  TERM\n      line\n      line\n" for each entry.
QString HelpList(const QList<Entry> &entries);

// A section ".SH TITLE" with one tagged paragraph per entry: literal words in
// bold, value words (upper case) in italics, the text as one filled paragraph.
QString RoffEntries(const QString &title, const QList<Entry> &entries);

// ".SH SYNOPSIS" with `lines` as they are printed (no filling), words marked
// as RoffEntries does.
QString RoffSynopsis(const QStringList &lines);

// Text for roff: backslashes and minus signs escaped, a leading control
// character neutralised.
QString RoffText(const QString &text);

} // namespace ToolManual
