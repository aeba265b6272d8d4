#include "backoffice/rules/DatabaseBackup.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/files/SiteFolder.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/files/modIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void removePartial(const QString &path)
{
    // The snapshot is a file of the embedded engine, whatever the database is.
    for (const QString &file : SqliteEngine().databaseFiles(path))
        if (QFileInfo(file).isFile())
            QFile::remove(file);
}

// Pushes the file (or folder entry) to the disk; false with errno on failure.
bool flushToDisk(const QString &path, bool directory)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

QString BackupFileName(const QString &databasePath, const QDateTime &when)
{
    const QString stamp = when.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("数据库备份.mdb");
    const QString beside = EngineFor(databasePath).besideDatabase(databasePath);
    if (!beside.isEmpty())
        return beside + stamp;
    // Nothing goes beside a server's database: the copy goes to the chosen
    // folder, or where the settings are (an installed program's own folder is
    // read-only), into the site folder.
    QString folder = ReadSetting(QStringLiteral("BackupFolder")).trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = SiteFolderOf(GetAppFolder());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + stamp;
}

void WriteDatabaseSnapshot(clsCurrentDb &db, const QString &copyPath)
{
    const QString partial = copyPath + QStringLiteral(".part");
    // A part left behind by an interrupted backup would be refused as a target.
    removePartial(partial);

    try {
        db.WriteSnapshot(partial);
    } catch (const DbError &) {
        removePartial(partial);
        throw;
    }

    if (!flushToDisk(partial, false)) {
        const QString reason = systemError(errno);
        removePartial(partial);
        throw DbError(QStringLiteral("无法把备份写入磁盘：%1").arg(reason));
    }
    // rename() replaces an older copy of the same name in one step.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(copyPath).constData()) != 0) {
        const QString reason = systemError(errno);
        removePartial(partial);
        throw DbError(QStringLiteral("无法保存备份文件 %1：%2").arg(QDir::toNativeSeparators(copyPath), reason));
    }
    flushToDisk(QFileInfo(copyPath).absolutePath(), true);
}
