// corvan: the cash machine and the back office over one ledger database.
// The program opens on the start screen; nothing else is prepared at start.

#include "backoffice/frmLogin.h"
#include "data/StatementFiles.h"
#include "terminal/frmLogo.h"
#include "ui/Fonts.h"
#include "ui/Navigator.h"
#include "ui/PlatformGui.h"
#include "ui/modFunction.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(CORVAN_VERSION_MAJOR)
                                            .arg(CORVAN_VERSION_MINOR)
                                            .arg(CORVAN_VERSION_PATCH));
    // Windows come and go (start screen, login, menu); the program ends only
    // through its own exits.
    QApplication::setQuitOnLastWindowClosed(false);

    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // The classic button face the skinned buttons were drawn for.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, QColor(236, 233, 216));
    palette.setColor(QPalette::Window, QColor(236, 233, 216));
    QApplication::setPalette(palette);
    QApplication::setFont(SongFont(9));

    InstallGuiPlatform();
    // Statements of earlier runs do not pile up (one day's are kept).
    RemoveOldStatements();
    RegisterStartScreen(&ShowNewStartScreen);
    RegisterOperatorLogin(&ShowNewOperatorLogin);

    ShowStartScreen();
    return QApplication::exec();
}
