#include "data/files/PrivateFile.h"

#include "data/files/SiteFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

unsigned PrivateFileModeFor(const QString &folder)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (::stat(name.constData(), &info) == 0 && (info.st_mode & S_ISGID))
        return 0660;
    return 0600;
}

namespace {

// The folder that really holds `path`: the mode rule is the real folder's,
// not that of a link on the way (an installed program reaches its database
// through a link in a folder that is not the site's).
QString realFolderOf(const QString &path)
{
    const QFileInfo folder(QFileInfo(FinalLinkTarget(path)).absolutePath());
    const QString canonical = folder.canonicalFilePath();
    return canonical.isEmpty() ? folder.filePath() : canonical;
}

} // namespace

QString CreatePrivateFile(const QString &path)
{
    const unsigned mode = PrivateFileModeFor(realFolderOf(path));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return systemError(errno);
    // The umask may have taken bits away that the site group needs.
    const int rc = ::fchmod(fd, mode);
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        ::unlink(name.constData());
        return systemError(saved);
    }
    return {};
}

QString TightenFileMode(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const unsigned allowed = PrivateFileModeFor(realFolderOf(path));
    const unsigned current = info.st_mode & 07777;
    if ((current & ~allowed & 0777) == 0)
        return {};
    if (info.st_uid == ::geteuid() && ::chmod(name.constData(), current & allowed) == 0)
        return {};
    return QStringLiteral("corvan: 警告: 文件 %1 可被其他账户读取（权限 %2），请由其所有者执行 chmod %3")
        .arg(QDir::toNativeSeparators(path), QString::number(current, 8), QString::number(allowed, 8));
}
