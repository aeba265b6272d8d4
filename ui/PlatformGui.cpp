#include "ui/PlatformGui.h"

#include "data/records/ExportRows.h"
#include "data/Platform.h"
#include "data/records/SpreadsheetError.h"
#include "data/modFunction.h"
#include "ui/Messages.h"
#include "ui/RecordsPreview.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A modal window comes first because it blocks the others. With no active window the result is
// null and the dialog has no parent.
QWidget *dialogParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// Cancel gives nullopt while an accepted empty box gives an empty string, so the caller can tell
// the two apart.
std::optional<QString> askLocation(const QString &prompt, const QString &title, const QString &prefill)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(dialogParent(), title, prompt, QLineEdit::Normal, prefill, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// Whether the desktop has a spreadsheet program: asked once in the
// background and kept, and asked again after every use, so that an export
// never waits for xdg-mime (only the very first one may, if it comes before
// the answer).
class DesktopAnswer final
{
public:
    // Blocks only while no answer is known. Otherwise the refresh started here serves the next
    // call, except that missing xdg tools change the answer at once.
    bool canOpen()
    {
        if (!m_known)
            m_known = DesktopCanOpenSpreadsheets();
        else
            refresh();
        return *m_known;
    }

    bool pending() const { return m_running != nullptr; }

    void refresh()
    {
        if (m_running)
            return;
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
            m_known = false;
            return;
        }
        auto *query = new QProcess;
        // Set before start(), so that done() can clear it even when the start fails straight away.
        m_running = query;
        QObject::connect(query, &QProcess::finished, query, [this, query](int code, QProcess::ExitStatus status) {
            m_known = status == QProcess::NormalExit && code == 0
                && !QString::fromLocal8Bit(query->readAllStandardOutput()).trimmed().isEmpty();
            done(query);
        });
        QObject::connect(query, &QProcess::errorOccurred, query, [this, query](QProcess::ProcessError error) {
            // A crash also emits finished, which deals with it. A failed start never does, so it
            // alone is handled here.
            if (error != QProcess::FailedToStart)
                return;
            m_known = false;
            done(query);
        });
        query->start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(kXlsxMime)});
    }

private:
    void done(QProcess *query)
    {
        if (m_running == query)
            m_running = nullptr;
        query->deleteLater();
    }

    std::optional<bool> m_known;
    QPointer<QProcess> m_running;
};

DesktopAnswer &desktopAnswer()
{
    static DesktopAnswer answer;
    return answer;
}

std::function<bool()> &spreadsheetCheck()
{
    static std::function<bool()> check;
    return check;
}

bool previewWanted(QObject *)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    return !(spreadsheetCheck() ? spreadsheetCheck()() : desktopAnswer().canOpen());
}

bool previewRecords(std::shared_ptr<const ExportRows> rows, QObject *owner)
{
    if (!previewWanted(owner))
        return false;
    QWidget *window = qobject_cast<QWidget *>(owner);
    auto *preview = new RecordsPreview(std::move(rows), window ? window : dialogParent());
    preview->show();
    preview->raise();
    preview->activateWindow();
    return true;
}

// Keeps the windows painted during long work, and past half a second shows a
// dialog that can cancel it. The dialog is not modal: the rest of the program
// stays usable (the terminal's 退卡 in particular), and the work gives up when
// the window it was done for goes.
class DialogProgress final : public Platform::ProgressSink
{
public:
    // An owner that is hidden at the start is not watched, or the first check would take it for
    // closed and cancel the work.
    DialogProgress(const QString &label, QObject *owner)
        : m_label(label), m_owner(qobject_cast<QWidget *>(owner)), m_watchOwner(m_owner && m_owner->isVisible())
    {
        m_started.start();
        m_lastEvents.start();
    }

    ~DialogProgress() override { delete m_dialog; }

    bool advance(qint64 done, qint64 total) override
    {
        if (m_cancelled)
            return false;
        if (m_lastEvents.elapsed() < kEventsEveryMs)
            return true;
        if (!m_dialog && m_started.elapsed() >= kDialogAfterMs)
            open();
        if (m_dialog) {
            // Rows that come as they are read have no total yet: the bar
            // runs to and fro until one is known.
            const int maximum = total < 0 ? 0 : kSteps;
            if (m_dialog->maximum() != maximum)
                m_dialog->setRange(0, maximum);
            m_dialog->setValue(total > 0 ? int(std::min<qint64>(kSteps - 1, done * kSteps / total)) : 0);
        }
        QCoreApplication::processEvents();
        m_lastEvents.restart();
        if ((m_dialog && m_dialog->wasCanceled()) || ownerGone())
            m_cancelled = true;
        return !m_cancelled;
    }

private:
    static constexpr qint64 kEventsEveryMs = 25;
    static constexpr qint64 kDialogAfterMs = 500;
    static constexpr int kSteps = 1000;

    bool ownerGone() const { return m_watchOwner && (!m_owner || !m_owner->isVisible()); }

    void open()
    {
        QWidget *parent = m_owner ? m_owner->window() : dialogParent();
        m_dialog = new QProgressDialog(m_label, QStringLiteral("取消"), 0, kSteps, parent);
        m_dialog->setObjectName(QStringLiteral("dlgProgress"));
        m_dialog->setWindowTitle(MessageTitle());
        m_dialog->setWindowModality(Qt::NonModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        // advance() has already waited the half second, so the dialog adds no delay of its own.
        m_dialog->setMinimumDuration(0);
        m_dialog->show();
        m_dialog->raise();
    }

    QString m_label;
    QPointer<QWidget> m_owner;
    // Must stay declared after m_owner, because its initialiser reads that member.
    bool m_watchOwner;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_started;
    QElapsedTimer m_lastEvents;
    bool m_cancelled = false;
};

std::unique_ptr<Platform::ProgressSink> newProgress(const QString &label, QObject *owner)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<DialogProgress>(label, owner);
}

bool openSpreadsheet(const QString &xlsxPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(xlsxPath));
}

bool startProgram(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

// _Exit runs no destructors or exit handlers and need not flush the C streams, so buffered output
// is written out first.
void endProgramNow(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

void installPreviewHandlers(std::function<bool()> canOpenSpreadsheets)
{
    spreadsheetCheck() = std::move(canOpenSpreadsheets);
    Platform::SetRecordsPreviewer(previewRecords);
    Platform::SetPreviewCheck(previewWanted);
    Platform::SetProgressFactory(newProgress);
}

} // namespace

void InstallGuiPlatform()
{
    Platform::SetLocationPrompt(askLocation);
    Platform::SetLocationNotice([](const QString &text) { ShowMessage(text, kMsgInfo); });
    Platform::SetSpreadsheetOpener(openSpreadsheet);
    Platform::SetProgramStarter(startProgram);
    Platform::SetEndProgramHandler(endProgramNow);
    installPreviewHandlers({});
}

void AskDesktopInBackground()
{
    if (!spreadsheetCheck())
        desktopAnswer().refresh();
}

void InstallPreviewAndProgress(std::function<bool()> canOpenSpreadsheets)
{
    installPreviewHandlers(std::move(canOpenSpreadsheets));
    AskDesktopInBackground();
}

bool ExportAndReport(Recordset &records, const ExportOptions &options)
{
    return ReportSpreadsheetFailure([&] { ExportToExcel(records, options); });
}

bool ReportSpreadsheetFailure(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const SpreadsheetError &error) {
        ShowMessage(error.message(), kMsgInfo);
        return false;
    }
}

bool DesktopQuestionPending()
{
    return desktopAnswer().pending();
}

// Waits for the answer: up to 5 seconds, then up to 1 more for the killed process to end. A
// timeout or a failed start counts as no.
bool DesktopCanOpenSpreadsheets()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(kXlsxMime)});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // The query can succeed and print nothing when no default program is set, so the exit code
    // alone is not enough.
    return !QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().isEmpty();
}
