#include "data/Schema.h"

#include "data/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/ServerLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <atomic>

namespace Schema {

void CreateDatabase(const QString &location)
{
    if (location.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有给出数据库的位置。"));
    const DatabaseEngine &engine = EngineFor(location);
    if (engine.isFile() && QFileInfo::exists(location))
        throw DbError(QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(location)));
    const QString what = engine.isFile() ? QStringLiteral("无法创建数据库文件 %1：%2") : QStringLiteral("无法建立数据库 %1：%2");
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("corvan-schema-%1").arg(++counter);
    const QString failure = engine.open(name, location, true);
    if (!failure.isEmpty())
        throw DbError(what.arg(DisplayLocation(location), failure));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        try {
            if (engine.isFile()) {
                QSqlQuery wal(db);
                if (!wal.exec(QStringLiteral("PRAGMA journal_mode")) || !wal.next()
                    || wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                    throw DbError(QStringLiteral("不能使用预写日志模式"));
            }
            engine.createSchema(db);
        } catch (const DbError &e) {
            error = e.message();
        }
        for (const QString &statement : engine.beforeClose())
            QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        if (engine.isFile())
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(location + QLatin1String(suffix));
        throw DbError(what.arg(DisplayLocation(location), error));
    }
}

void CreateDatabaseFile(const QString &path)
{
    if (path.isEmpty())
        throw DbError(QStringLiteral("没有给出数据库文件的路径。"));
    if (IsServerLocation(path))
        throw DbError(QStringLiteral("这不是数据库文件的路径：%1").arg(DisplayLocation(path)));
    CreateDatabase(path);
}

// Letter case is ignored, so "TBLUSER" gives "UserName"; other tables give an empty name.
QString KeyColumn(const QString &table)
{
    if (table.compare(QLatin1String("tblMember"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ID");
    if (table.compare(QLatin1String("tblUser"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("UserName");
    return {};
}

} // namespace Schema
