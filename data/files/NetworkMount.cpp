#include "data/files/NetworkMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

bool isNetworkType(const QString &type)
{
    static const QStringList network{
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),        QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),       QStringLiteral("ncpfs"),
        QStringLiteral("afs"),       QStringLiteral("ceph"),        QStringLiteral("glusterfs"),
        QStringLiteral("9p"),        QStringLiteral("fuse.sshfs"),  QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.s3fs"), QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.curlftpfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.smbnetfs"), QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("davfs"),
    };
    return network.contains(type);
}

// The mount table escapes blanks and the like as octal (\040).
QString unescaped(const QString &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

} // namespace

QString NetworkFileSystemOf(const QString &path, const QString &mountTable)
{
    QString table = mountTable;
    if (table.isEmpty()) {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        if (!mounts.open(QIODevice::ReadOnly))
            return {};
        table = QString::fromLocal8Bit(mounts.readAll());
    }
    QString where = QFileInfo(path).canonicalFilePath();
    if (where.isEmpty())
        where = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    // The mount with the longest mount point that holds the path decides.
    QString bestPoint;
    QString bestType;
    for (const QString &line : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        const QString point = unescaped(fields.at(1));
        const bool holds = point == QLatin1String("/") || where == point
            || where.startsWith(point.endsWith(QLatin1Char('/')) ? point : point + QLatin1Char('/'));
        if (holds && point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestType = fields.at(2);
        }
    }
    return isNetworkType(bestType) ? bestType : QString();
}
