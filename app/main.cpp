// corvan: the cash machine and the back office over one ledger database.
// The program opens on the start screen (on the operator login when started
// for the back office); nothing else is prepared at start.

#include "backoffice/frmLogin.h"
#include "data/SiteFolder.h"
#include "data/StatementFiles.h"
#include "data/modIni.h"
#include "terminal/frmLogo.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/PlatformGui.h"
#include "ui/ToolkitTranslations.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>

namespace {

// The icon drawn for the program, in every size the build rendered.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/corvan-%1.png").arg(size), QSize(size, size));
    return icon;
}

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
    QApplication::setWindowIcon(applicationIcon());
    // Windows come and go (start screen, login, menu); the program ends only
    // through its own exits.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallToolkitTranslations();

    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // The classic button face the skinned buttons were drawn for.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, QColor(236, 233, 216));
    palette.setColor(QPalette::Window, QColor(236, 233, 216));
    QApplication::setPalette(palette);
    QApplication::setFont(SongFont(9));

    InstallGuiPlatform();
    InstallDatabaseWaitFeedback();
    // Statements of earlier runs do not pile up (one day's are kept).
    RemoveOldStatements();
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

    ShowFirstWindow();
    return QApplication::exec();
}
