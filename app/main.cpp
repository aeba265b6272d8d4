// corvan: the cash machine and the back office over one ledger database.
// The program opens on the start screen (on the operator login when started
// for the back office); nothing else is prepared at start, and what can wait
// until that window is drawn waits.

#include "backoffice/frmLogin.h"
#include "data/files/SiteFolder.h"
#include "data/files/StatementFiles.h"
#include "data/files/modIni.h"
#include "terminal/frmLogo.h"
#include "ui/ApplicationLook.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/PlatformGui.h"
#include "ui/ToolkitTranslations.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace {

// The icon drawn for the program, in every size the build rendered.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/corvan-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Work that the first window need not wait for runs once it has been drawn
// (or after a few seconds, should nothing be drawn): each piece costs the
// start as much as the window itself takes to appear.
class AfterFirstWindow final : public QObject
{
public:
    explicit AfterFirstWindow(std::function<void()> work) : m_work(std::move(work))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(kLatestMs, this, &AfterFirstWindow::run);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued: the window's drawing goes to the screen first.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            QTimer::singleShot(0, this, &AfterFirstWindow::run);
        return false;
    }

private:
    static constexpr int kLatestMs = 3000;

    void run()
    {
        qApp->removeEventFilter(this);
        if (std::function<void()> work = std::exchange(m_work, nullptr))
            work();
    }

    std::function<void()> m_work;
};

} // namespace

int main(int argc, char *argv[])
{
    // Before the application object: the toolkit reads its system locale once.
    UseChineseSystemLocale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(CORVAN_VERSION_MAJOR)
                                            .arg(CORVAN_VERSION_MINOR)
                                            .arg(CORVAN_VERSION_PATCH));
    // The desktop entry's name (Wayland matches windows to it by this id).
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVAN_APP_ID));
    // Windows come and go (start screen, login, menu); the program ends only
    // through its own exits.
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplicationLook();

    InstallGuiPlatform();
    InstallDatabaseWaitFeedback();
    RegisterStartScreen(&ShowNewStartScreen);
    RegisterOperatorLogin(&ShowNewOperatorLogin);

    // An installed program whose site folder this user may not use cannot
    // keep settings or reach its database: say so once instead of asking
    // for a database location that would not help.
    const SiteCheck site = CheckSiteFolder(GetAppFolder());
    if (site.access != SiteAccess::Usable) {
        ShowMessage(SiteCheckMessage(site), kMsgInfo);
        return 1;
    }

    const AfterFirstWindow later([] {
        // Eight sizes decoded and handed to the window system: the window
        // gets its icon a moment after it appears.
        QApplication::setWindowIcon(applicationIcon());
        // The desktop's spreadsheet program is asked in a process of its own.
        AskDesktopInBackground();
        // Statements of earlier runs do not pile up (one day's are kept).
        RemoveOldStatements();
    });
    ShowFirstWindow();
    return QApplication::exec();
}
