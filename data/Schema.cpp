#include "data/Schema.h"

#include "data/DbError.h"
#include "data/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

// Texts that queries compare ("卡号", "名字", "年龄", "CardID", "UserName") use the
// engine's case-insensitive comparison. CardPsw and Password hold hashes and
// are compared in code, exactly.
const char *const kStatements[] = {
    R"(CREATE TABLE "tblMember" (
        "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "卡号" TEXT COLLATE NOCASE,
        "名字" TEXT COLLATE NOCASE,
        "CardPsw" TEXT,
        "性别" TEXT,
        "年龄" TEXT COLLATE NOCASE,
        "联系电话" TEXT,
        "邮箱" TEXT,
        "通信地址" TEXT,
        "邮编" TEXT,
        "备注" TEXT,
        "身份证号" TEXT
    ))",
    // Momeny: a whole number of ten-thousandths (Money::units). "date" is local
    // time as text, so that the engine's date functions read it as it is.
    R"(CREATE TABLE "tblAccount" (
        "CardID" TEXT COLLATE NOCASE,
        "Momeny" INTEGER NOT NULL DEFAULT 0,
        "Action" TEXT,
        "FlagCardID" TEXT,
        "ManagerID" TEXT,
        "LogInCount" INTEGER,
        "date" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))
    ))",
    R"(CREATE TABLE "tblUser" (
        "UserID" INTEGER,
        "UserName" TEXT COLLATE NOCASE,
        "Password" TEXT,
        "UserLevel" INTEGER
    ))",
    R"(CREATE UNIQUE INDEX "uxMemberCard" ON "tblMember" ("卡号"))",
    R"(CREATE UNIQUE INDEX "uxUserName" ON "tblUser" ("UserName"))",
    // Balances and the day's withdrawals are answered from the first index
    // alone (it carries the amount), statements read a card's rows in date
    // order through it; session numbers look for a card's largest LogInCount.
    R"(CREATE INDEX "ixAccountCardDate" ON "tblAccount" ("CardID", "date", "Momeny"))",
    R"(CREATE INDEX "ixAccountCardLogIn" ON "tblAccount" ("CardID", "LogInCount"))",
};

QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

namespace Schema {

void Create(QSqlDatabase db)
{
    for (const char *statement : kStatements) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromUtf8(statement)))
            throw DbError(QStringLiteral("无法建立数据库表：%1").arg(errorText(q.lastError())));
    }
}

void CreateDatabaseFile(const QString &path)
{
    if (path.isEmpty())
        throw DbError(QStringLiteral("没有给出数据库文件的路径。"));
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(path)));

    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("corvan-schema-%1").arg(++counter);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(Sql::DriverName(), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = errorText(db.lastError());
        } else {
            try {
                QSqlQuery wal(db);
                if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next())
                    throw DbError(errorText(wal.lastError()));
                if (wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                    throw DbError(QStringLiteral("不能使用预写日志模式（%1）").arg(wal.value(0).toString()));
                wal.finish();
                if (!db.transaction())
                    throw DbError(errorText(db.lastError()));
                try {
                    Create(db);
                } catch (...) {
                    db.rollback();
                    throw;
                }
                if (!db.commit())
                    throw DbError(errorText(db.lastError()));
            } catch (const DbError &error) {
                failure = error.message();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) {
        removeDatabaseFiles(path);
        throw DbError(QStringLiteral("无法创建数据库文件 %1：%2").arg(QDir::toNativeSeparators(path), failure));
    }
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
