#include "data/Platform.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Platform {

namespace {

// Handlers live for the whole process; they are set once by app/main.cpp or
// swapped by the test recorders.
QString &appFolderOverride()
{
    // Built on the first call, so a setter used during static initialization of another source
    // still finds a finished object. The reference lets setter and reader share it.
    static QString folder;
    return folder;
}

EndProgramHandler &endProgramHandler()
{
    static EndProgramHandler handler;
    return handler;
}

LocationPrompt &locationPrompt()
{
    static LocationPrompt prompt;
    return prompt;
}

LocationNotice &locationNotice()
{
    static LocationNotice notice;
    return notice;
}

QString &cacheHomeOverride()
{
    static QString folder;
    return folder;
}

QString &stateHomeOverride()
{
    static QString folder;
    return folder;
}

SpreadsheetOpener &spreadsheetOpener()
{
    static SpreadsheetOpener opener;
    return opener;
}

RecordsPreviewer &recordsPreviewer()
{
    static RecordsPreviewer previewer;
    return previewer;
}

PreviewCheck &previewCheck()
{
    static PreviewCheck check;
    return check;
}

ProgressFactory &progressFactory()
{
    static ProgressFactory factory;
    return factory;
}

ProgramStarter &programStarter()
{
    static ProgramStarter starter;
    return starter;
}

} // namespace

void SetAppFolderOverride(const QString &folder)
{
    appFolderOverride() = folder;
}

QString AppFolderOverride()
{
    return appFolderOverride();
}

void SetEndProgramHandler(EndProgramHandler handler)
{
    endProgramHandler() = std::move(handler);
}

void EndProgram(int exitCode)
{
    // An empty std::function tests as false. The handler runs through a reference, not a copy, so
    // it must not replace itself while it is running.
    if (const EndProgramHandler &handler = endProgramHandler()) {
        handler(exitCode);
        return;
    }
    // "At once": no destructors, no event loop, nothing saved. Only what is
    // already printed is pushed out so that a message on the console survives.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

void SetLocationPrompt(LocationPrompt prompt)
{
    locationPrompt() = std::move(prompt);
}

std::optional<QString> AskLocation(const QString &prompt, const QString &title, const QString &prefill)
{
    if (const LocationPrompt &handler = locationPrompt())
        return handler(prompt, title, prefill);
    return std::nullopt;
}

void SetLocationNotice(LocationNotice notice)
{
    locationNotice() = std::move(notice);
}

void NotifyLocation(const QString &text)
{
    if (const LocationNotice &handler = locationNotice()) {
        handler(text);
        return;
    }
    // The text is an argument and not the format, so a percent sign in a path prints as it stands.
    // The converted bytes live until the end of this statement.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void SetSpreadsheetOpener(SpreadsheetOpener opener)
{
    spreadsheetOpener() = std::move(opener);
}

bool OpenSpreadsheet(const QString &xlsxPath)
{
    if (const SpreadsheetOpener &opener = spreadsheetOpener())
        return opener(xlsxPath);
    return false;
}

void SetCacheHomeOverride(const QString &folder)
{
    cacheHomeOverride() = folder;
}

QString CacheHomeOverride()
{
    return cacheHomeOverride();
}

void SetStateHomeOverride(const QString &folder)
{
    stateHomeOverride() = folder;
}

QString StateHomeOverride()
{
    return stateHomeOverride();
}

void SetRecordsPreviewer(RecordsPreviewer previewer)
{
    recordsPreviewer() = std::move(previewer);
}

bool PreviewRecords(std::shared_ptr<const ExportRows> rows, QObject *owner)
{
    if (const RecordsPreviewer &previewer = recordsPreviewer())
        return previewer(std::move(rows), owner);
    return false;
}

void SetPreviewCheck(PreviewCheck check)
{
    previewCheck() = std::move(check);
}

bool PreviewWanted(QObject *owner)
{
    if (!recordsPreviewer())
        return false;
    const PreviewCheck &check = previewCheck();
    return !check || check(owner);
}

void SetProgressFactory(ProgressFactory factory)
{
    progressFactory() = std::move(factory);
}

Progress::Progress(const QString &label, QObject *owner)
{
    // The factory is asked once, here; installing another one later changes only pieces of work
    // begun after that.
    if (const ProgressFactory &factory = progressFactory())
        m_sink = factory(label, owner);
}

Progress::~Progress() = default;

bool Progress::advance(qint64 done, qint64 total)
{
    // Without a sink the answer is true, "carry on", so a work loop needs no separate case for
    // being unwatched.
    return !m_sink || m_sink->advance(done, total);
}

bool Progress::watched() const
{
    return bool(m_sink);
}

void SetProgramStarter(ProgramStarter starter)
{
    programStarter() = std::move(starter);
}

bool StartProgram(const QString &program, const QStringList &arguments)
{
    if (const ProgramStarter &starter = programStarter())
        return starter(program, arguments);
    // True means only that the program was started; its exit code is not seen here.
    return QProcess::startDetached(program, arguments);
}

} // namespace Platform
