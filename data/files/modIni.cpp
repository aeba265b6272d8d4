#include "data/files/modIni.h"

#include "data/Platform.h"

#include <QCoreApplication>
#include <QDir>

QString GetAppFolder()
{
    QString folder = Platform::AppFolderOverride();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    folder = QDir::fromNativeSeparators(folder);
    // Exactly one "/" at the end: the root folder "/" stays as it is, any other
    // folder gets one (and loses doubled ones) so that "folder + name" is a path.
    while (folder.size() > 1 && folder.endsWith(QLatin1String("//")))
        folder.chop(1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
