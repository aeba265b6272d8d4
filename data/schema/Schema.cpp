#include "data/schema/Schema.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/engines/ServerLocation.h"
#include "data/session/SideConnection.h"

#include <QDir>
#include <QFileInfo>

namespace Schema {

void CreateDatabase(const QString &location)
{
    if (location.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有给出数据库的位置。"));
    const DatabaseEngine &engine = EngineFor(location);
    const bool file = engine.keepsDatabaseInFile();
    if (file && QFileInfo::exists(location))
        throw DbError(QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(location)));
    const QString what = file ? QStringLiteral("无法创建数据库文件 %1：%2") : QStringLiteral("无法建立数据库 %1：%2");
    SideConnection connection(engine, location, SideConnection::Access::Create, QStringLiteral("schema"));
    if (!connection.isOpen())
        throw DbError(what.arg(DisplayLocation(location), connection.error()));
    QString error;
    try {
        error = engine.newDatabaseProblem(connection.db());
        if (error.isEmpty())
            engine.createSchema(connection.db());
    } catch (const DbError &e) {
        error = e.message();
    }
    connection.close();
    if (!error.isEmpty()) {
        // A server database was left as it was (the schema is one transaction).
        engine.removeDatabaseFiles(location);
        throw DbError(what.arg(DisplayLocation(location), error));
    }
}

void CreateDatabaseFile(const QString &path)
{
    if (path.isEmpty())
        throw DbError(QStringLiteral("没有给出数据库文件的路径。"));
    if (!EngineFor(path).keepsDatabaseInFile())
        throw DbError(QStringLiteral("这不是数据库文件的路径：%1").arg(DisplayLocation(path)));
    CreateDatabase(path);
}

QString KeyColumn(const QString &table)
{
    if (table.compare(QLatin1String("tblMember"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ID");
    if (table.compare(QLatin1String("tblUser"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("UserName");
    return {};
}

} // namespace Schema
