#pragma once
// The program's few contacts with the platform, each replaceable so that tests
// run without a person and without blocking. Production handlers are installed
// by app/main.cpp (the GUI ones live above this layer); tests install recorders.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class ExportRows;
class QObject;

namespace Platform {

// Program folder: the executable's folder unless a test set another one.
// An empty text restores the executable's folder.
void SetAppFolderOverride(const QString &folder);
QString AppFolderOverride();

// "End the program at once": nothing is released or saved. Production leaves
// the process immediately; a test handler records the call and returns, so
// every caller must cope with the call returning.
using EndProgramHandler = std::function<void(int exitCode)>;
void SetEndProgramHandler(EndProgramHandler handler);
void EndProgram(int exitCode = 0);

// The one-line modal input box of the database location prompt. Returns the
// entry, or std::nullopt for Cancel. Without a handler the prompt counts as
// cancelled.
using LocationPrompt = std::function<std::optional<QString>(const QString &prompt,
                                                            const QString &title,
                                                            const QString &prefill)>;
void SetLocationPrompt(LocationPrompt prompt);
std::optional<QString> AskLocation(const QString &prompt, const QString &title, const QString &prefill);

// One message about a database location that cannot be used as entered (why
// the prompt is shown again, or a warning about where the file lies). Without
// a handler it goes to standard error.
using LocationNotice = std::function<void(const QString &text)>;
void SetLocationNotice(LocationNotice notice);
void NotifyLocation(const QString &text);

// Where the statement folder goes (data/StatementFiles): tests give a
// temporary folder in place of $XDG_CACHE_HOME. An empty text restores it.
void SetCacheHomeOverride(const QString &folder);
QString CacheHomeOverride();
// The same for $XDG_STATE_HOME (the terminal's journal of unconfirmed postings).
void SetStateHomeOverride(const QString &folder);
QString StateHomeOverride();

// Open a finished spreadsheet with the desktop's program. Returns false when
// nothing could show it.
using SpreadsheetOpener = std::function<bool(const QString &xlsxPath)>;
void SetSpreadsheetOpener(SpreadsheetOpener opener);
bool OpenSpreadsheet(const QString &xlsxPath);

// Where the desktop has no program for spreadsheets: show the rows in a
// printable preview that reads them where they are, instead of writing a file.
// `owner` is the window that asked (may be null); the preview goes when it
// goes. Returns false when the rows are to go into a file instead (there is a
// spreadsheet program, or no windows at all); without a handler, always false.
using RecordsPreviewer = std::function<bool(std::shared_ptr<const ExportRows> rows, QObject *owner)>;
void SetRecordsPreviewer(RecordsPreviewer previewer);
bool PreviewRecords(std::shared_ptr<const ExportRows> rows, QObject *owner);
// Whether PreviewRecords would show rows now: a caller that can write rows
// straight from the database into a file asks first, and gathers them into a
// record set only for a preview. True when a previewer is installed and the
// check installed with it, if any, says so.
using PreviewCheck = std::function<bool(QObject *owner)>;
void SetPreviewCheck(PreviewCheck check);
bool PreviewWanted(QObject *owner);

// Watching a long piece of work (an export): told now and then how far it got,
// it keeps the windows painted and, past half a second, shows a progress
// dialog the user can cancel. Without a factory (tests, tools) nothing is
// shown and nothing cancels.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    // False once the user cancelled. A `total` below 0 is not known yet
    // (rows read as they come): the work is shown going on, without a share.
    virtual bool advance(qint64 done, qint64 total) = 0;
};
using ProgressFactory = std::function<std::unique_ptr<ProgressSink>(const QString &label, QObject *owner)>;
void SetProgressFactory(ProgressFactory factory);

// One piece of work watched from its start (construction) to its end
// (destruction, which closes any dialog).
class Progress final
{
public:
    Progress(const QString &label, QObject *owner);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    bool advance(qint64 done, qint64 total);
    // False when nobody watches (no factory, or it declined).
    bool watched() const;

private:
    std::unique_ptr<ProgressSink> m_sink;
};

// Start a program as a detached process. Returns false when it could not start.
using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
void SetProgramStarter(ProgramStarter starter);
bool StartProgram(const QString &program, const QStringList &arguments = {});

} // namespace Platform
