#include "data/modIni.h"

#include "data/Platform.h"

#include <QCoreApplication>
#include <QDir>

QString GetAppFolder()
{
    QString folder = Platform::AppFolderOverride();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    folder = QDir::fromNativeSeparators(folder);
    // A root folder already ends in "/"; everything else gets exactly one.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
