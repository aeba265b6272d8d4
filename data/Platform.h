#pragma once
// The program's few contacts with the platform, each replaceable so that tests
// run without a person and without blocking. Production handlers are installed
// by app/main.cpp (the GUI ones live above this layer); tests install recorders.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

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

// Open a finished spreadsheet with the desktop's program. `rows` is the table
// that was written, for a fallback that shows it in a printable preview.
// Returns false when nothing could show it.
using SpreadsheetOpener = std::function<bool(const QString &xlsxPath, const QList<QVariantList> &rows)>;
void SetSpreadsheetOpener(SpreadsheetOpener opener);
bool OpenSpreadsheet(const QString &xlsxPath, const QList<QVariantList> &rows);

// Start a program as a detached process. Returns false when it could not start.
using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
void SetProgramStarter(ProgramStarter starter);
bool StartProgram(const QString &program, const QStringList &arguments = {});

} // namespace Platform
