#include "data/files/SiteFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

QString FinalLinkTarget(const QString &path)
{
    QString current = path;
    for (int depth = 0; depth < 16; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            break;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            break;
        current = next;
    }
    return current;
}

QString SiteFolderOf(const QString &appFolder)
{
    for (const char *name : {"UserDefault.ini", "Data.mdb"}) {
        const QString link = QDir(appFolder).filePath(QLatin1String(name));
        if (QFileInfo(link).isSymLink()) {
            QString folder = QFileInfo(FinalLinkTarget(link)).absolutePath();
            if (!folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            return folder;
        }
    }
    return appFolder;
}

namespace {

SiteCheck checkLink(const QString &link)
{
    SiteCheck check;
    if (!QFileInfo(link).isSymLink())
        return check;
    const QFileInfo folder(QFileInfo(FinalLinkTarget(link)).absolutePath());
    check.folder = QDir::toNativeSeparators(folder.filePath());
    check.group = folder.group();
    if (!folder.isDir()) {
        check.access = SiteAccess::FolderMissing;
        return check;
    }
    // The effective ids decide, as they do for the open() and rename() that follow.
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder.filePath()).constData(), R_OK | W_OK | X_OK, AT_EACCESS) != 0)
        check.access = SiteAccess::NoRights;
    return check;
}

} // namespace

SiteCheck CheckSiteFolder(const QString &appFolder)
{
    for (const char *name : {"UserDefault.ini", "Data.mdb"}) {
        const SiteCheck check = checkLink(QDir(appFolder).filePath(QLatin1String(name)));
        if (check.access != SiteAccess::Usable)
            return check;
    }
    return {};
}

QString SiteCheckMessage(const SiteCheck &check)
{
    switch (check.access) {
    case SiteAccess::Usable:
        break;
    case SiteAccess::FolderMissing:
        return QStringLiteral("数据目录 %1 不存在,程序的安装不完整。\n请系统管理员重新安装本程序。").arg(check.folder);
    case SiteAccess::NoRights:
        return QStringLiteral("您没有使用数据目录 %1 的权限。\n请系统管理员把您的账户加入 %2 组,然后重新登录桌面。")
            .arg(check.folder, check.group.isEmpty() ? QStringLiteral("本程序的") : check.group);
    }
    return {};
}
