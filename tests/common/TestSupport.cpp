#include "common/TestSupport.h"

#include "data/engines/DatabaseEngine.h"
#include "data/keys/Password.h"
#include "data/Platform.h"
#include "data/schema/Schema.h"
#include "data/session/SideConnection.h"
#include "data/session/SessionState.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "ledger/modAccount.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlError>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace TestSupport {

// ---------------------------------------------------------------- engines

bool OnServer()
{
    static const bool server = qEnvironmentVariable("CORVAN_TEST_ENGINE").compare(
                                   QLatin1String("postgresql"), Qt::CaseInsensitive)
        == 0;
    return server;
}

QString EngineName()
{
    return OnServer() ? PostgresEngine().name() : SqliteEngine().name();
}

namespace {

// Runs one statement on the server's administration database; a failure ends
// the run (a test meant for the server never passes without it).
void administer(const QString &statement)
{
    const QString admin = qEnvironmentVariable("CORVAN_TEST_PG");
    if (admin.isEmpty()) {
        std::fprintf(stderr, "FATAL: CORVAN_TEST_ENGINE=postgresql but CORVAN_TEST_PG names no server "
                             "(scripts/test.sh starts one; CORVAN_TEST_NO_POSTGRESQL=1 leaves these tests out)\n");
        std::exit(1);
    }
    QString failure;
    {
        const SideConnection connection(PostgresEngine(), admin, SideConnection::Access::Write, QStringLiteral("tst-admin"));
        failure = connection.error();
        if (connection.isOpen()) {
            QSqlQuery q(connection.db());
            if (!q.exec(statement))
                failure = q.lastError().text();
            q.finish();
        }
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "FATAL: the test server refused \"%s\": %s\n", qPrintable(statement),
                     qPrintable(failure));
        std::exit(1);
    }
}

QString databaseNameOf(const QString &location)
{
    return QUrl(location).path().mid(1);
}

} // namespace

QString NewServerDatabase(const QString &templateName)
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("corvan_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    administer(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE \"%2\" ENCODING 'UTF8'")
                   .arg(name, templateName.isEmpty() ? QStringLiteral("template0") : templateName));
    QUrl url(qEnvironmentVariable("CORVAN_TEST_PG"));
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

void DropServerDatabase(const QString &location)
{
    const QString name = databaseNameOf(location);
    if (name.startsWith(QLatin1String("corvan_t_")))
        administer(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
}

// ---------------------------------------------------------------- end of program

EndRecorder::EndRecorder()
{
    Platform::SetEndProgramHandler([this](int exitCode) { m_codes.append(exitCode); });
}

namespace {

// Outside an EndRecorder the program must not end: a test process that left
// at once with exit code 0 would look like a run that passed.
void unexpectedEnd(int exitCode)
{
    std::fprintf(stderr, "FATAL: the program was ended (exit code %d) where no test expected it\n", exitCode);
    std::fflush(stderr);
    std::abort();
}

const bool kUnexpectedEndInstalled = [] {
    Platform::SetEndProgramHandler(unexpectedEnd);
    return true;
}();

} // namespace

EndRecorder::~EndRecorder()
{
    Platform::SetEndProgramHandler(unexpectedEnd);
}

int EndRecorder::calls() const
{
    return int(m_codes.size());
}

QList<int> EndRecorder::codes() const
{
    return m_codes;
}

// ---------------------------------------------------------------- location prompt

PromptScript::PromptScript(QList<std::optional<QString>> entries) : m_entries(std::move(entries))
{
    Platform::SetLocationPrompt([this](const QString &prompt, const QString &title, const QString &prefill)
                                    -> std::optional<QString> {
        m_shown.append(Shown{prompt, title, prefill});
        if (m_entries.isEmpty())
            return std::nullopt;
        return m_entries.takeFirst();
    });
}

PromptScript::~PromptScript()
{
    Platform::SetLocationPrompt({});
}

void PromptScript::script(QList<std::optional<QString>> entries)
{
    m_entries.append(entries);
}

const QList<PromptScript::Shown> &PromptScript::shown() const
{
    return m_shown;
}

NoticeRecorder::NoticeRecorder()
{
    Platform::SetLocationNotice([this](const QString &text) { m_notices.append(text); });
}

NoticeRecorder::~NoticeRecorder()
{
    Platform::SetLocationNotice({});
}

QStringList NoticeRecorder::notices() const
{
    return m_notices;
}

// ---------------------------------------------------------------- spreadsheet opener

SpreadsheetRecorder::SpreadsheetRecorder(bool opened) : m_opened(opened)
{
    Platform::SetSpreadsheetOpener([this](const QString &path) {
        m_paths.append(path);
        return m_opened;
    });
}

SpreadsheetRecorder::~SpreadsheetRecorder()
{
    Platform::SetSpreadsheetOpener({});
    for (const QString &path : std::as_const(m_paths))
        QFile::remove(path);
}

QStringList SpreadsheetRecorder::paths() const
{
    return m_paths;
}


// ---------------------------------------------------------------- program starter

StarterRecorder::StarterRecorder(bool started) : m_started(started)
{
    Platform::SetProgramStarter([this](const QString &program, const QStringList &arguments) {
        m_commands.append(QStringList{program} + arguments);
        return m_started;
    });
}

StarterRecorder::~StarterRecorder()
{
    Platform::SetProgramStarter({});
}

QList<QStringList> StarterRecorder::commands() const
{
    return m_commands;
}

// ---------------------------------------------------------------- program folder

ProgramFolder::ProgramFolder()
{
    CloseDatabase();
    if (!m_dir.isValid())
        qFatal("cannot create a temporary program folder: %s", qPrintable(m_dir.errorString()));
    if (!m_cache.isValid())
        qFatal("cannot create a temporary cache folder: %s", qPrintable(m_cache.errorString()));
    Platform::SetAppFolderOverride(path());
    Platform::SetCacheHomeOverride(m_cache.path());
}

ProgramFolder::~ProgramFolder()
{
    CloseDatabase();
    Platform::SetAppFolderOverride(QString());
    if (!EngineFor(m_location).keepsDatabaseInFile() && m_ownsLocation)
        DropServerDatabase(m_location);
    Platform::SetCacheHomeOverride(QString());
}

QString ProgramFolder::cacheHome() const
{
    return m_cache.path();
}

QString ProgramFolder::path() const
{
    QString folder = QDir::cleanPath(m_dir.path());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ProgramFolder::file(const QString &name) const
{
    return path() + name;
}

QString ProgramFolder::createDatabase()
{
    if (OnServer()) {
        m_location = NewServerDatabase();
        Schema::CreateDatabase(m_location);
        WriteSetting(QStringLiteral("DataBaseFilePath"), m_location);
        return m_location;
    }
    m_location = file(QStringLiteral("Data.mdb"));
    Schema::CreateDatabaseFile(m_location);
    return m_location;
}

QString ProgramFolder::databaseLocation() const
{
    return m_location;
}

QString ProgramFolder::createDatabaseFrom(const DatabaseTemplate &source)
{
    if (OnServer()) {
        // The working database gets exactly the fixture's rows again (IDs and
        // row order included); whatever the last case wrote goes.
        m_location = source.m_serverName;
        m_ownsLocation = false;
        const DatabaseEngine &engine = PostgresEngine();
        {
            const SideConnection connection(engine, m_location, SideConnection::Access::Write, QStringLiteral("tst-fixture-load"));
            if (!connection.isOpen())
                qFatal("cannot open the fixture database: %s", qPrintable(connection.error()));
            QSqlDatabase db = connection.db();
            QStringList tables;
            for (const DatabaseTemplate::Table &table : source.m_tables)
                tables.append(QLatin1Char('"') + table.name + QLatin1Char('"'));
            QSqlQuery truncate(db);
            if (!truncate.exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY").arg(tables.join(u','))))
                qFatal("cannot empty the fixture database: %s", qPrintable(truncate.lastError().text()));
            for (const DatabaseTemplate::Table &table : source.m_tables) {
                QStringList quoted;
                for (const QString &c : table.columns)
                    quoted.append(QLatin1Char('"') + c + QLatin1Char('"'));
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                   .arg(table.name, quoted.join(u','),
                                        QStringList(table.columns.size(), QStringLiteral("?")).join(u',')));
                for (const QVariantList &row : table.rows) {
                    for (qsizetype i = 0; i < row.size(); ++i)
                        insert.bindValue(int(i), row.at(i));
                    if (!insert.exec())
                        qFatal("cannot load the fixture rows: %s", qPrintable(insert.lastError().text()));
                }
            }
            engine.afterBulkLoad(db);
        }
        WriteSetting(QStringLiteral("DataBaseFilePath"), m_location);
        return m_location;
    }
    m_location = file(QStringLiteral("Data.mdb"));
    QFile out(m_location);
    if (!out.open(QIODevice::WriteOnly) || out.write(source.m_bytes) != source.m_bytes.size())
        qFatal("cannot copy the fixture database to %s", qPrintable(m_location));
    return m_location;
}

DatabaseTemplate::DatabaseTemplate(ProgramFolder &folder)
{
    CloseDatabase();
    const QString location = folder.databaseLocation();
    if (OnServer()) {
        m_serverName = NewServerDatabase(databaseNameOf(location));
        {
            const SideConnection connection(PostgresEngine(), m_serverName, SideConnection::Access::Write,
                                            QStringLiteral("tst-fixture-read"));
            if (!connection.isOpen())
                qFatal("cannot read the fixture database %s", qPrintable(m_serverName));
            QSqlDatabase db = connection.db();
            for (const char *table : {"tblMember", "tblAccount", "tblUser", "CorvanPostings"}) {
                Table copy;
                copy.name = QLatin1String(table);
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(copy.name)))
                    qFatal("cannot read the fixture rows: %s", qPrintable(q.lastError().text()));
                const QSqlRecord record = q.record();
                for (int i = 0; i < record.count(); ++i)
                    copy.columns.append(record.fieldName(i));
                while (q.next()) {
                    QVariantList row;
                    for (int i = 0; i < record.count(); ++i) {
                        const QVariant v = q.value(i);
                        row.append(v.metaType().id() == QMetaType::QDateTime
                                       ? QVariant(v.toDateTime().toString(kStoredDateFormat))
                                       : v);
                    }
                    copy.rows.append(row);
                }
                m_tables.append(copy);
            }
        }
        return;
    }
    QFile in(location);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture database %s", qPrintable(location));
    m_bytes = in.readAll();
}

DatabaseTemplate::~DatabaseTemplate()
{
    if (!m_serverName.isEmpty())
        DropServerDatabase(m_serverName);
}

QString ProgramFolder::createOriginalLayoutDatabase()
{
    const QString dbPath = file(QStringLiteral("Data.mdb"));
    CreateOriginalLayoutDatabase(dbPath);
    return dbPath;
}

void CreateOriginalLayoutDatabase(const QString &path)
{
    const char *const tables[] = {
        R"(CREATE TABLE "tblMember" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "卡号" TEXT, "名字" TEXT,
           "CardPsw" TEXT, "性别" TEXT, "年龄" TEXT, "联系电话" TEXT, "邮箱" TEXT, "通信地址" TEXT, "邮编" TEXT,
           "备注" TEXT, "身份证号" TEXT))",
        R"(CREATE TABLE "tblAccount" ("CardID" TEXT, "Momeny" INTEGER NOT NULL DEFAULT 0, "Action" TEXT,
           "FlagCardID" TEXT, "ManagerID" TEXT, "LogInCount" INTEGER,
           "date" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))))",
        R"(CREATE TABLE "tblUser" ("UserID" INTEGER, "UserName" TEXT, "Password" TEXT, "UserLevel" INTEGER))",
    };
    const QString name = QStringLiteral("original-layout");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot create %s", qPrintable(path));
        for (const char *table : tables) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromUtf8(table)))
                qFatal("cannot create a table of %s", qPrintable(path));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// ---------------------------------------------------------------- fixture rows

QStringList TableColumns(const QString &table)
{
    QStringList names;
    QSqlQuery q = OnServer()
        ? CurrentDb().ExeSql(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                            "WHERE table_schema = 'public' AND table_name = ? ORDER BY ordinal_position"),
                             {table})
        : CurrentDb().ExeSql(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

void MakeOlderDatabase(int version)
{
    QStringList statements;
    if (version < 4) {
        if (OnServer())
            statements << QStringLiteral(R"(DROP FUNCTION "CorvanKeepCardTotals"() CASCADE)")
                       << QStringLiteral(R"(DROP FUNCTION "CorvanForgetCardTotals"() CASCADE)");
        else
            for (const char *trigger : {"CorvanTotalAdded", "CorvanTotalRemoved", "CorvanTotalChanged"})
                statements << QStringLiteral(R"(DROP TRIGGER "%1")").arg(QLatin1String(trigger));
        statements << QStringLiteral(R"(DROP TABLE "CorvanCardTotals")");
    }
    if (version < 3) {
        if (OnServer()) {
            statements << QStringLiteral(R"(DROP INDEX IF EXISTS "ixMemberCardTrigram")");
        } else {
            for (const char *trigger : {"CorvanMemberCardAdded", "CorvanMemberCardRemoved", "CorvanMemberCardChanged"})
                statements << QStringLiteral(R"(DROP TRIGGER "%1")").arg(QLatin1String(trigger));
            statements << QStringLiteral(R"(DROP TABLE "CorvanMemberCardIndex")");
        }
    }
    if (version < 2)
        statements << QStringLiteral(R"(DROP TABLE "CorvanPostings")");
    statements << (OnServer() ? QStringLiteral(R"(UPDATE "CorvanSchema" SET "version" = %1)").arg(version)
                              : QStringLiteral("PRAGMA user_version = %1").arg(version));
    for (const QString &statement : std::as_const(statements))
        CurrentDb().ExeSql(statement);
}

QStringList CardsWithWrongTotals()
{
    const RecordsetPtr wrong = CurrentDb().OpenRecordset(QStringLiteral(
        R"(SELECT COALESCE(s."CardID", t."CardID") AS "card" FROM
             (SELECT "CardID", SUM("Momeny" >> 32) AS "High", SUM("Momeny" & 4294967295) AS "Low" FROM "tblAccount"
              WHERE "CardID" IS NOT NULL GROUP BY "CardID") s
           FULL OUTER JOIN "CorvanCardTotals" t ON t."CardID" = s."CardID"
           WHERE COALESCE(s."High", 0) <> COALESCE(t."High", 0) OR COALESCE(s."Low", 0) <> COALESCE(t."Low", 0)
              OR (s."CardID" IS NULL AND (t."High" <> 0 OR t."Low" <> 0)))"));
    QStringList cards;
    for (int row = 0; row < wrong->RecordCount(); ++row)
        cards.append(wrong->valueAt(row, 0).toString());
    return cards;
}

void PlantFailingLedgerInsert(const QString &action)
{
    QString quoted = action;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (OnServer()) {
        CurrentDb().ExeSql(QStringLiteral(
            "CREATE FUNCTION \"tstRefuse\"() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'disk on fire'; END $$"));
        CurrentDb().ExeSql(QStringLiteral("CREATE TRIGGER \"tstRefuseInsert\" BEFORE INSERT ON \"tblAccount\" FOR EACH ROW %1 "
                                          "EXECUTE FUNCTION \"tstRefuse\"()")
                               .arg(action.isEmpty() ? QString() : QStringLiteral("WHEN (NEW.\"Action\" = '%1')").arg(quoted)));
        return;
    }
    CurrentDb().ExeSql(QStringLiteral("CREATE TRIGGER \"tstRefuseInsert\" BEFORE INSERT ON \"tblAccount\" %1"
                                      " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END")
                           .arg(action.isEmpty() ? QString() : QStringLiteral("WHEN NEW.\"Action\" = '%1'").arg(quoted)));
}

namespace {

QString plantSwallowing(const QString &table, const QString &event, const QString &name, const QString &when,
                        bool asRule)
{
    const QString condition = when.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(when);
    if (OnServer()) {
        if (asRule) {
            CurrentDb().ExeSql(QStringLiteral("CREATE RULE \"%1\" AS ON %2 TO \"%3\"%4 DO INSTEAD NOTHING")
                                   .arg(name, event, table,
                                        when.isEmpty() ? QString() : QStringLiteral(" WHERE %1").arg(when)));
            return name;
        }
        CurrentDb().ExeSql(QStringLiteral(
            "CREATE OR REPLACE FUNCTION \"tstSwallow\"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$"));
        CurrentDb().ExeSql(QStringLiteral("CREATE TRIGGER \"%1\" BEFORE %2 ON \"%3\" FOR EACH ROW%4 EXECUTE FUNCTION \"tstSwallow\"()")
                               .arg(name, event, table, condition));
        return name;
    }
    CurrentDb().ExeSql(QStringLiteral("CREATE TRIGGER \"%1\" BEFORE %2 ON \"%3\"%4 BEGIN SELECT RAISE(IGNORE); END")
                           .arg(name, event, table, condition));
    return name;
}

} // namespace

QString PlantSwallowedLedgerInsert(const QString &when, bool asRule)
{
    return plantSwallowing(QStringLiteral("tblAccount"), QStringLiteral("INSERT"), QStringLiteral("tstSwallowInsert"),
                           when, asRule);
}

QString PlantSwallowedMemberUpdate(bool asRule)
{
    return plantSwallowing(QStringLiteral("tblMember"), QStringLiteral("UPDATE"), QStringLiteral("tstSwallowUpdate"),
                           QString(), asRule);
}

void RemovePlanted(const QString &location, const QString &name, const QString &table, bool asRule)
{
    OtherProgram other(location);
    const QString sql = asRule ? QStringLiteral("DROP RULE \"%1\" ON \"%2\"").arg(name, table)
        : OnServer()           ? QStringLiteral("DROP TRIGGER \"%1\" ON \"%2\"").arg(name, table)
                               : QStringLiteral("DROP TRIGGER \"%1\"").arg(name);
    QVERIFY2(other.exec(sql), qPrintable(sql));
}

int AddMemberStoredAs(const QString &card, const QVariant &storedPassword, const QString &name,
                      const QString &age)
{
    const QString returning = CurrentDb().engine().returningKey(QStringLiteral("ID"));
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字", "CardPsw", "性别", "年龄", "联系电话", )"
                       R"("邮箱", "通信地址", "邮编", "备注", "身份证号") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))")
            + returning,
        {card, name, storedPassword, QStringLiteral("男"), age, QStringLiteral("13800138000"),
         QStringLiteral("member@example.com"), QStringLiteral("北京市海淀区中关村大街1号"),
         QStringLiteral("100080"), QStringLiteral("测试会员"), QStringLiteral("110108199001011234")});
    if (!returning.isEmpty())
        return q.next() ? q.value(0).toInt() : -1;
    return q.lastInsertId().toInt();
}

int AddMember(const QString &card, const QString &pin, const QString &name, const QString &age)
{
    return AddMemberStoredAs(card, HashPassword(pin), name, age);
}

void AddOperatorStoredAs(const QString &name, const QVariant &storedPassword, int level)
{
    CurrentDb().ExeSql(
        QStringLiteral(R"(INSERT INTO "tblUser" ("UserID", "UserName", "Password", "UserLevel") VALUES (?, ?, ?, ?))"),
        {level, name, storedPassword, level});
}

void AddOperator(const QString &name, const QString &password, int level)
{
    AddOperatorStoredAs(name, HashPassword(password), level);
}

void AddLedgerRow(const QString &card, Money amount, int action, const QString &flagCardID,
                  const QString &managerID, qint64 logInCount, const QString &dateText)
{
    QDateTime date;
    if (!dateText.isEmpty()) {
        date = QDateTime::fromString(dateText, kStoredDateFormat);
        if (!date.isValid())
            qFatal("AddLedgerRow: %s is no date in the stored form", qPrintable(dateText));
    }
    const LedgerInsert insert = LedgerEntryInsert(
        LedgerEntry{card, amount, static_cast<LedgerAction>(action), flagCardID, managerID, logInCount, date});
    CurrentDb().ExeSql(insert.sql, insert.values);
}

int CountRows(const QString &table)
{
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(quoted));
    return q.next() ? q.value(0).toInt() : -1;
}

namespace {
const QString kOtherProgramConnection = QStringLiteral("tst-other-program");
} // namespace

OtherProgram::OtherProgram(const QString &location)
{
    m_open = EngineFor(location).open(kOtherProgramConnection, location, false).isEmpty();
}

OtherProgram::~OtherProgram()
{
    QSqlDatabase::database(kOtherProgramConnection, false).close();
    QSqlDatabase::removeDatabase(kOtherProgramConnection);
}

bool OtherProgram::post(const QString &card, Money amount, const QString &action)
{
    QSqlQuery q(QSqlDatabase::database(kOtherProgramConnection, false));
    q.prepare(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action") VALUES (?, ?, ?))"));
    q.addBindValue(card);
    q.addBindValue(amount.units());
    q.addBindValue(action);
    return m_open && q.exec();
}

QString OtherProgram::amounts(const QString &card)
{
    QSqlQuery q(QSqlDatabase::database(kOtherProgramConnection, false));
    q.prepare(QStringLiteral(R"(SELECT "Momeny" FROM "tblAccount" WHERE "CardID" = ? ORDER BY "rowid")"));
    q.addBindValue(card);
    QStringList amounts;
    if (m_open && q.exec())
        while (q.next())
            amounts.append(Money::fromUnits(q.value(0).toLongLong()).toString());
    return amounts.join(u',');
}

bool OtherProgram::exec(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(kOtherProgramConnection, false));
    return m_open && q.exec(sql);
}

namespace {

// The tables and indexes of the open database, and the order rows are listed in.
QList<QPair<QString, QString>> snapshotObjects()
{
    QList<QPair<QString, QString>> objects;
    QSqlQuery q(CurrentDb().connection());
    if (OnServer()) {
        q.exec(QStringLiteral("SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'i') ORDER BY c.relname"));
        while (q.next()) {
            const QString name = q.value(0).toString();
            // Each card's total is derived from tblAccount and written with
            // it; tst_modaccount holds it to the ledger's sums.
            if (name.startsWith(QLatin1String("CorvanCardTotals")))
                continue;
            QString order;
            if (q.value(1).toString() == QLatin1String("r"))
                order = name == QLatin1String("tblMember") ? QStringLiteral("\"ID\"")
                    : name == QLatin1String("tblAccount")  ? QStringLiteral("\"rowid\"")
                                                            : QStringLiteral("1");
            objects.append({name, order});
        }
    } else {
        // The card-number index (an FTS5 table and the tables it keeps its
        // data in) is derived from tblMember and written with it; what it
        // holds is checked by tst_cardindex. Each card's total is derived
        // from tblAccount; tst_modaccount holds it to the ledger's sums.
        q.exec(QStringLiteral("SELECT name, type FROM sqlite_master WHERE type IN ('table','index') "
                              "AND name NOT LIKE 'CorvanMemberCardIndex%' AND name NOT LIKE 'CorvanCardTotals%' "
                              "AND name NOT LIKE 'sqlite_autoindex_CorvanCardTotals%' ORDER BY name"));
        while (q.next())
            objects.append({q.value(0).toString(),
                            q.value(1).toString() == QLatin1String("table") ? QStringLiteral("rowid") : QString()});
    }
    return objects;
}

} // namespace

DatabaseSnapshot SnapshotDatabase()
{
    DatabaseSnapshot result;
    for (const auto &[name, order] : snapshotObjects()) {
        QList<QStringList> rows;
        if (!order.isEmpty()) {
            QSqlQuery q(CurrentDb().connection());
            QString quoted = name;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            if (q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY %2").arg(quoted, order))) {
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                    rows.append(row);
                }
            }
        }
        result.insert(name, rows);   // an index reads as an empty list
    }
    return result;
}

QList<QStringList> AddedRows(const DatabaseSnapshot &before, DatabaseSnapshot after, const QString &table)
{
    const QList<QStringList> was = before.value(table);
    QList<QStringList> now = after.value(table);
    if (OnServer() && table == QLatin1String("tblUser")) {
        // The server keeps no order of operator rows: every earlier row is
        // still there, unchanged, and what is left was added.
        for (const QStringList &row : was) {
            const qsizetype at = now.indexOf(row);
            if (at < 0)
                return {{QStringLiteral("<rows of %1 changed>").arg(table)}};
            now.removeAt(at);
        }
    } else {
        if (now.size() < was.size() || now.mid(0, was.size()) != was)
            return {{QStringLiteral("<rows of %1 changed>").arg(table)}};
        now = now.mid(was.size());
    }
    after.insert(table, was);
    // The engine's own counter of automatic row numbers moves with every new
    // member; it is bookkeeping, not data.
    DatabaseSnapshot others = before;
    const QString counters = QStringLiteral("sqlite_sequence");
    others.remove(counters);
    after.remove(counters);
    if (after != others)
        return {{QStringLiteral("<other tables changed>")}};
    return now;
}

QList<QStringList> TakePostingKeys(DatabaseSnapshot &after, const DatabaseSnapshot &before)
{
    const QString table = QStringLiteral("CorvanPostings");
    QList<QStringList> keys = after.value(table);
    for (const QStringList &row : before.value(table))
        keys.removeOne(row);
    after.insert(table, before.value(table));
    return keys;
}

// ---------------------------------------------------------------- operator session

void ResetOperatorSession()
{
    OperatorLoggedIn = false;
    OperatorName.clear();
    OperatorLevel.clear();
}

// ---------------------------------------------------------------- commands and mounts

bool RunCommand(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString MountReadOnly(const QString &dir)
{
    QString out;
    if (!RunCommand(QStringLiteral("mount"), {QStringLiteral("--bind"), dir, dir}, &out))
        return QStringLiteral("bind mount not permitted: ") + out;
    if (!RunCommand(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), dir}, &out)) {
        Unmount(dir);
        return QStringLiteral("read-only remount not permitted: ") + out;
    }
    return {};
}

void Unmount(const QString &dir)
{
    RunCommand(QStringLiteral("umount"), {dir});
}

// ---------------------------------------------------------------- spreadsheets

namespace {

// Prints the first sheet as a JSON list of rows of cell texts (or, with
// "types", of the cells' Python type names).
const char *const kReadXlsxScript = R"PY(
import sys, json, datetime
try:
    import openpyxl
except ImportError:
    sys.exit(3)
mode = sys.argv[2]
if mode == "sizes":
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
    print(json.dumps([[str(ws.max_row or 0), str(ws.max_column or 0)] for ws in wb.worksheets]))
    sys.exit(0)
wb = openpyxl.load_workbook(sys.argv[1], read_only=(mode == "sheet"))
types = mode == "types"
ws = wb.worksheets[int(sys.argv[3])]
rows = []
if mode == "sheet" or ws.max_row > 1 or ws.max_column > 1 or ws.cell(1, 1).value is not None:
    for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=ws.max_column, values_only=True):
        out = []
        for v in row:
            if types:
                out.append(type(v).__name__)
            elif v is None:
                out.append("")
            elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                out.append(v.isoformat())
            else:
                out.append(str(v))
        rows.append(out)
print(json.dumps(rows))
)PY";

QList<QStringList> runXlsxReader(const QString &path, const QString &mode, int sheet = 0)
{
    // The system interpreter carries the distribution's openpyxl; a python3
    // earlier on PATH (pyenv, venv) may not.
    QStringList interpreters;
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        interpreters.append(QStringLiteral("/usr/bin/python3"));
    interpreters.append(QStringLiteral("python3"));

    QString failure;
    for (const QString &python : std::as_const(interpreters)) {
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QString::fromUtf8(kReadXlsxScript), path, mode, QString::number(sheet)});
        if (!process.waitForFinished(60000)) {
            failure = QStringLiteral("%1 did not finish: %2").arg(python, process.errorString());
            process.kill();
            process.waitForFinished();
            continue;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            failure = QStringLiteral("%1 failed (%2): %3")
                          .arg(python)
                          .arg(process.exitCode())
                          .arg(QString::fromUtf8(process.readAllStandardError()));
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray()) {
            failure = QStringLiteral("unreadable output of %1: %2").arg(python, error.errorString());
            continue;
        }
        QList<QStringList> rows;
        for (const QJsonValue &row : doc.array()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells.append(cell.toString());
            rows.append(cells);
        }
        return rows;
    }
    QTest::qFail(qPrintable(QStringLiteral("ReadXlsx(%1): %2").arg(path, failure)), __FILE__, __LINE__);
    return {};
}

} // namespace

QList<QStringList> ReadXlsx(const QString &path)
{
    return runXlsxReader(path, QStringLiteral("texts"));
}

QList<QStringList> ReadXlsxTypes(const QString &path)
{
    return runXlsxReader(path, QStringLiteral("types"));
}

QList<QStringList> ReadXlsxSheet(const QString &path, int sheet)
{
    return runXlsxReader(path, QStringLiteral("sheet"), sheet);
}

QList<QPair<int, int>> XlsxSheetSizes(const QString &path)
{
    QList<QPair<int, int>> sizes;
    for (const QStringList &sheet : runXlsxReader(path, QStringLiteral("sizes")))
        sizes.append({sheet.value(0).toInt(), sheet.value(1).toInt()});
    return sizes;
}

} // namespace TestSupport
