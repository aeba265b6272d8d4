#pragma once
// The workers' journals: one text file per worker process, one line per event,
// each line written and flushed before the worker's next database call, so that
// a worker killed at any moment leaves at most one operation without an outcome.
//
// Lines (fields separated by one blank; free texts are percent-encoded):
//   start <worker> <incarnation> <pid>
//   login <card> <session>
//   begin <op> <card> <input> [<target>] <session>     op: withdraw transfer deposit pin
//   key <op> <key> <epoch-ms>    the posting key of a withdrawal, transfer or deposit, as it is sent
//   indoubt <op> <key> <posted|absent|unknown>   its COMMIT went unanswered; what its key showed
//   unresolved <op> <key>        still unknown when the worker gave up asking
//   ok <op> <card> <amount> <session> [<target>|<manager>]
//   at <op> <epoch-ms>           after "ok" of a posting: when the worker was told it stood
//   took <op> <microseconds>     after "ok withdraw": from its first check to its commit
//   refused <op> <kind>
//   error <op> <message>
//   end

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace Stress {

class JournalWriter final
{
public:
    explicit JournalWriter(const QString &path);
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    bool isOpen() const;
    // Writes one line (a "\n" is added) and pushes it to the operating system;
    // a process killed afterwards cannot lose it.
    void line(const QStringList &fields);

    // A free text as one field without blanks ("" becomes "%").
    static QString encode(const QString &text);
    static QString decode(const QString &field);

private:
    QFile m_file;
};

struct JournalLine
{
    int number = 0;         // 1-based line number in the file
    QString verb;           // start, login, begin, ok, refused, error, end
    QStringList fields;     // the fields after the verb
};

struct Journal
{
    QString path;
    QList<JournalLine> lines;  // complete lines only; a torn last line is dropped
    bool tornLastLine = false;
};

// Reads a journal; a missing file gives an empty journal.
Journal ReadJournal(const QString &path);

} // namespace Stress
