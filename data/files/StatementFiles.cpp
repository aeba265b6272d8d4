#include "data/files/StatementFiles.h"

#include "data/Platform.h"
#include "data/records/SpreadsheetError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolder = S_IRWXU;   // 0700
constexpr qint64 kKeepSeconds = 24 * 60 * 60;

QString cacheHome()
{
    const QString override = Platform::CacheHomeOverride();
    if (!override.isEmpty())
        return override;
    return qEnvironmentVariable("XDG_CACHE_HOME");
}

QString folderOfThisRun()
{
    return StatementFolderFor(cacheHome(), qEnvironmentVariable("HOME"));
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void refuse(const QString &folder, const QString &why)
{
    throw SpreadsheetError(QStringLiteral("无法使用存放明细文件的文件夹 %1：%2")
                               .arg(QDir::toNativeSeparators(folder), why));
}

// One level of the path: made private when missing; when present it must be
// a folder, and `tighten` makes it private if it is ours and more open.
void ensureFolder(const QString &path, bool tighten)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        if (errno != ENOENT)
            refuse(path, systemReason());
        // mkdir's mode is cut by the umask, never widened: 0700 stays 0700.
        if (::mkdir(native.constData(), kPrivateFolder) != 0 && errno != EEXIST)
            refuse(path, systemReason());
        if (::stat(native.constData(), &info) != 0)
            refuse(path, systemReason());
    }
    if (!S_ISDIR(info.st_mode))
        refuse(path, QStringLiteral("这不是一个文件夹"));
    if (!tighten)
        return;
    if (info.st_uid != ::geteuid())
        refuse(path, QStringLiteral("该文件夹不属于当前用户"));
    if ((info.st_mode & 07777) != kPrivateFolder && ::chmod(native.constData(), kPrivateFolder) != 0)
        refuse(path, systemReason());
}

} // namespace

QString StatementFolderFor(const QString &xdgCacheHome, const QString &home)
{
    // The XDG rule: a relative value is to be ignored.
    QString base = xdgCacheHome;
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        if (home.isEmpty() || QDir::isRelativePath(home))
            return {};
        base = home + QStringLiteral("/.cache");
    }
    return QDir::cleanPath(base + QStringLiteral("/corvan/statements"));
}

QString PrepareStatementFolder()
{
    const QString folder = folderOfThisRun();
    if (folder.isEmpty())
        refuse(QStringLiteral("~/.cache/corvan/statements"), QStringLiteral("没有设置用户主文件夹"));
    const QString program = QFileInfo(folder).path();
    const QString base = QFileInfo(program).path();
    // The cache folder itself belongs to the desktop: made if missing, left as
    // it is otherwise. Ours below it are kept private.
    QDir().mkpath(QFileInfo(base).path());
    ensureFolder(base, false);
    ensureFolder(program, true);
    ensureFolder(folder, true);
    return folder;
}

int RemoveOldStatements(const QDateTime &now)
{
    const QString folder = folderOfThisRun();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    int removed = 0;
    const QDir dir(folder);
    // The folder holds statements only: every file in it is one of ours.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link's own age, not its target's; removing it leaves the target.
        struct stat info {};
        if (::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            continue;
        const QDateTime changed = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
        if (changed.secsTo(now) <= kKeepSeconds)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
