// Runs the built corvan-admin (found through CORVAN_BUILD_DIR) and checks the
// databases it writes (files, or on the test server databases of their own)
// with a connection of the test's own.

#include "common/TestSupport.h"
#include "data/Money.h"
#include "data/engines/DatabaseEngine.h"
#include "data/keys/Password.h"
#include "data/records/Recordset.h"
#include "data/schema/Schema.h"
#include "data/StoredDate.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString adminProgram()
{
    const QString buildDir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("CORVAN_BUILD_DIR"));
    return QDir(buildDir).filePath(QStringLiteral("corvan-admin"));
}

Run runAdmin(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess p;
    p.start(adminProgram(), arguments);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// One line on stderr, nothing that looks like success.
bool isOneErrorLine(const Run &r)
{
    const QString err = r.err.trimmed();
    return r.exitCode > 0 && !err.isEmpty() && !err.contains(QLatin1Char('\n'))
           && err.startsWith(QLatin1String("corvan-admin: "));
}

// A look at a database of either engine, closed again at the end of the scope.
class Db final
{
public:
    explicit Db(const QString &location) : m_name(QStringLiteral("check-%1").arg(++s_count))
    {
        m_ok = EngineFor(location).open(m_name, location, false).isEmpty();
    }
    ~Db()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    // All rows of `sql`, each as a list of values.
    QList<QVariantList> rows(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        QList<QVariantList> result;
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return result;
        }
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i));
            result.append(row);
        }
        return result;
    }
    int count(const QString &table) const
    {
        const auto r = rows(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        return r.isEmpty() ? -1 : r.constFirst().constFirst().toInt();
    }
    // Every row of every table, cells as text (dates in the stored form), for
    // comparing two databases.
    QStringList everything() const
    {
        QStringList out;
        const QList<std::pair<const char *, const char *>> tables = {
            {"tblMember", R"("ID", "卡号", "名字", "CardPsw", "性别", "年龄", "联系电话", "邮箱", "通信地址", "邮编", "备注", "身份证号")"},
            {"tblAccount", R"(rowid, "CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date")"},
            {"tblUser", R"("UserID", "UserName", "Password", "UserLevel")"}};
        for (const auto &[table, columns] : tables) {
            for (const QVariantList &row :
                 rows(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY 1, 2").arg(QString::fromUtf8(columns), QLatin1String(table)))) {
                QStringList cells;
                for (const QVariant &cell : row)
                    cells.append(cell.isNull() ? QStringLiteral("<null>")
                                               : cell.metaType().id() == QMetaType::QDateTime
                                               ? cell.toDateTime().toString(kStoredDateFormat)
                                               : cell.toString());
                out.append(QLatin1String(table) + QLatin1Char(':') + cells.join(u'|'));
            }
        }
        return out;
    }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_ok = false;
};

} // namespace

class tst_Admin final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void help();
    void initReadsPasswordFromStdin();
    void initRefuses_data();
    void initRefuses();
    void refusesToOverwrite_data();
    void refusesToOverwrite();
    void demoDatabase();
    void demoPasswordsAreFresh();
    void hashPasswordsOfAFileOfTheOriginal();
    void hashPasswordsRefuses_data();
    void hashPasswordsRefuses();
    void copyBothWaysKeepsEveryRow();
    void copyRefuses();
    void copyOfAFileOfTheOriginalLeavesItAsItWas();
    void cleanupTestCase();

private:
    // A place for a new database: a file name in the test's folder, or on the
    // test server a new, empty database.
    QString newTarget(const QString &name);

    QTemporaryDir m_dir;
    QStringList m_serverDatabases;
};

void tst_Admin::initTestCase()
{
    QVERIFY2(QFileInfo(adminProgram()).isExecutable(),
             qPrintable(QStringLiteral("corvan-admin not built at %1").arg(adminProgram())));
    QVERIFY(m_dir.isValid());
}

QString tst_Admin::newTarget(const QString &name)
{
    if (!TestSupport::OnServer())
        return m_dir.filePath(name);
    m_serverDatabases.append(TestSupport::NewServerDatabase());
    return m_serverDatabases.last();
}

void tst_Admin::cleanupTestCase()
{
    for (const QString &location : std::as_const(m_serverDatabases))
        TestSupport::DropServerDatabase(location);
}

void tst_Admin::help()
{
    const Run r = runAdmin({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QLatin1String("corvan-admin init PATH --admin NAME")));
    QVERIFY(r.out.contains(QLatin1String("corvan-admin demo PATH")));
    QVERIFY(r.out.contains(QLatin1String("corvan-admin hash-passwords PATH")));
}

void tst_Admin::initReadsPasswordFromStdin()
{
    const QString path = newTarget(QStringLiteral("init.db"));
    const Run r = runAdmin({QStringLiteral("init"), path, QStringLiteral("--admin"), QStringLiteral("老板")},
                           QStringLiteral("Geheim 密码1\r\n").toUtf8());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(!r.out.contains(QLatin1String("Geheim")));  // the password is not echoed back

    Db db(path);
    QVERIFY(db.ok());
    const auto users = db.rows(QStringLiteral(R"(SELECT "UserID", "UserName", "Password", "UserLevel" FROM "tblUser")"));
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][0].toInt(), 1);
    QCOMPARE(users[0][1].toString(), QStringLiteral("老板"));
    QCOMPARE(users[0][3].toInt(), 1);
    const QString hash = users[0][2].toString();
    QVERIFY2(hash.startsWith(QLatin1String("$argon2id$")), qPrintable(hash));
    // The line end is not part of the password; letter case counts.
    QVERIFY(VerifyPassword(hash, QStringLiteral("Geheim 密码1")));
    QVERIFY(!VerifyPassword(hash, QStringLiteral("Geheim 密码1\r")));
    QVERIFY(!VerifyPassword(hash, QStringLiteral("geheim 密码1")));
    QCOMPARE(db.count(QStringLiteral("tblMember")), 0);
    QCOMPARE(db.count(QStringLiteral("tblAccount")), 0);
}

void tst_Admin::initRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("file");  // must not exist afterwards ("" = nothing to check)

    const QString path = m_dir.filePath(QStringLiteral("refused.db"));
    QTest::newRow("empty password") << QStringList{"init", path, "--admin", "boss"} << QByteArray("\n") << path;
    QTest::newRow("no input at all") << QStringList{"init", path, "--admin", "boss"} << QByteArray() << path;
    QTest::newRow("no --admin") << QStringList{"init", path} << QByteArray("pw\n") << path;
    QTest::newRow("blank admin name") << QStringList{"init", path, "--admin", "  "} << QByteArray("pw\n") << path;
    QTest::newRow("--admin without name") << QStringList{"init", path, "--admin"} << QByteArray("pw\n") << path;
    QTest::newRow("no path") << QStringList{"init", "--admin", "boss"} << QByteArray("pw\n") << QString();
    QTest::newRow("two paths") << QStringList{"init", path, path + "2", "--admin", "boss"} << QByteArray("pw\n")
                               << path;
    QTest::newRow("unknown command") << QStringList{"wipe", path} << QByteArray() << path;
    QTest::newRow("no command") << QStringList{} << QByteArray() << QString();
    QTest::newRow("unknown option") << QStringList{"demo", path, "--force"} << QByteArray() << path;
    QTest::newRow("missing folder") << QStringList{"init", m_dir.filePath(QStringLiteral("no/such/x.db")), "--admin", "boss"}
                                    << QByteArray("pw\n") << m_dir.filePath(QStringLiteral("no"));
    QTest::newRow("demo into a missing folder") << QStringList{"demo", m_dir.filePath(QStringLiteral("none/x.db"))}
                                                << QByteArray() << m_dir.filePath(QStringLiteral("none"));
}

void tst_Admin::initRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, file);

    const Run r = runAdmin(arguments, input);
    QVERIFY2(isOneErrorLine(r), qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.exitCode).arg(r.err)));
    if (!file.isEmpty())
        QVERIFY(!QFileInfo::exists(file));
}

void tst_Admin::refusesToOverwrite_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("init") << "init";
    QTest::newRow("demo") << "demo";
}

void tst_Admin::refusesToOverwrite()
{
    QFETCH(QString, command);
    QStringList arguments{command};
    if (command == QLatin1String("init"))
        arguments << QStringLiteral("--admin") << QStringLiteral("boss");
    if (TestSupport::OnServer()) {
        // A server database that has the tables (and a row) already.
        const QString location = newTarget({});
        Schema::CreateDatabase(location);
        {
            Db db(location);
            QVERIFY(db.ok());
            db.rows(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName", "UserLevel") VALUES ('keep', 1))"));
        }
        const Run r = runAdmin(arguments << location, "pw\n");
        QVERIFY2(isOneErrorLine(r), qPrintable(r.err));
        QVERIFY(r.err.contains(location));
        Db db(location);
        QCOMPARE(db.count(QStringLiteral("tblUser")), 1);
        QCOMPARE(db.count(QStringLiteral("tblMember")), 0);
        return;
    }
    const QString path = m_dir.filePath(QStringLiteral("existing-%1.db").arg(command));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious data");
    }
    const Run r = runAdmin(arguments << path, "pw\n");
    QVERIFY2(isOneErrorLine(r), qPrintable(r.err));
    QVERIFY(r.err.contains(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious data"));
}

void tst_Admin::demoDatabase()
{
    const QString path = newTarget(QStringLiteral("demo.db"));
    const Run r = runAdmin({QStringLiteral("demo"), path});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    // The printed table: role, name or card, password.
    QHash<QString, QString> secrets;
    const QRegularExpression line(QStringLiteral(R"(^(operator level [123]|member)\s+(\S+)\s+(\S+))"));
    for (const QString &text : r.out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            secrets.insert(m.captured(2), m.captured(3));
    }

    Db db(path);
    QVERIFY(db.ok());

    // Operators: one per level, passwords as printed, stored as hashes.
    const auto users = db.rows(QStringLiteral(R"(SELECT "UserName", "UserLevel", "UserID", "Password" FROM "tblUser" ORDER BY "UserLevel")"));
    QCOMPARE(users.size(), 3);
    const QStringList names{QStringLiteral("admin"), QStringLiteral("manager"), QStringLiteral("clerk")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(users[i][0].toString(), names[i]);
        QCOMPARE(users[i][1].toInt(), i + 1);
        QCOMPARE(users[i][2].toInt(), i + 1);
        QVERIFY(secrets.contains(names[i]));
        QVERIFY(!users[i][3].toString().contains(secrets[names[i]]));
        QVERIFY(VerifyPassword(users[i][3].toString(), secrets[names[i]]));
    }

    // Members: 5 or 6, 15-digit cards, 6-digit PINs, every column filled.
    const auto members = db.rows(QStringLiteral(R"(SELECT "卡号", "CardPsw", "名字", "性别", "年龄", "联系电话", )"
                                                R"("邮箱", "通信地址", "邮编", "备注", "身份证号", "ID" FROM "tblMember")"));
    QVERIFY(members.size() >= 5 && members.size() <= 6);
    const QRegularExpression card(QStringLiteral(R"(^\d{15}$)"));
    const QRegularExpression pin(QStringLiteral(R"(^\d{6}$)"));
    const QRegularExpression chinese(QStringLiteral(R"(^[\x{4e00}-\x{9fff}]+$)"));
    QSet<QString> cards;
    for (const QVariantList &m : members) {
        const QString number = m[0].toString();
        QVERIFY2(card.match(number).hasMatch(), qPrintable(number));
        cards.insert(number);
        QVERIFY(pin.match(secrets.value(number)).hasMatch());
        QVERIFY(VerifyPassword(m[1].toString(), secrets.value(number)));
        QVERIFY2(chinese.match(m[2].toString()).hasMatch(), qPrintable(m[2].toString()));
        QVERIFY(m[3].toString() == QStringLiteral("男") || m[3].toString() == QStringLiteral("女"));
        for (int c = 4; c < m.size(); ++c)
            QVERIFY2(!m[c].toString().isEmpty(), qPrintable(QStringLiteral("%1 column %2").arg(number).arg(c)));
    }
    QCOMPARE(cards.size(), members.size());

    // The ledger, in the order it was written.
    const auto rows = db.rows(QStringLiteral(R"(SELECT "CardID", "Momeny", "Action", "FlagCardID", "ManagerID", )"
                                             R"("LogInCount", "date" FROM "tblAccount" ORDER BY rowid)"));
    QVERIFY(rows.size() >= 10);
    QSet<QString> actions;
    QHash<QString, qint64> balance;
    QHash<QString, qint64> dayOut;
    QHash<QString, qint64> sessionOut;
    QSet<QString> days;
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString lastMonth = QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM"));
    QString previousDate;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantList &row = rows[i];
        const QString cardId = row[0].toString();
        const qint64 units = row[1].toLongLong();
        const QString action = row[2].toString();
        const QString date = Recordset::typedValue(QStringLiteral("date"), row[6]).toDateTime().toString(kStoredDateFormat);
        QVERIFY2(cards.contains(cardId), qPrintable(cardId));
        QVERIFY(QDateTime::fromString(date, kStoredDateFormat).isValid());
        QVERIFY2(date >= previousDate, qPrintable(date));
        previousDate = date;
        actions.insert(action);
        days.insert(date.left(10));

        balance[cardId] += units;
        QVERIFY2(balance[cardId] >= 0, qPrintable(cardId));
        if (units < 0) {
            dayOut[cardId + date.left(10)] -= units;
            QVERIFY(dayOut[cardId + date.left(10)] <= Money::fromYuan(5000).units());
        }
        if (action == QStringLiteral("存入")) {
            QVERIFY(units > 0);
            QVERIFY(!row[4].toString().isEmpty());
            QVERIFY(row[5].toLongLong() == 0);
        } else if (action == QStringLiteral("取出")) {
            QVERIFY(units < 0);
            QVERIFY(Money::fromUnits(units).isMultipleOfYuan(50));
            QVERIFY(row[5].toLongLong() > 0);
            const QString session = cardId + QLatin1Char('#') + row[5].toString();
            sessionOut[session] -= units;
            QVERIFY(sessionOut[session] <= Money::fromYuan(1000).units());
        } else if (action == QStringLiteral("转出")) {
            // The receiving row follows: opposite amount, cards swapped, same session.
            QVERIFY(units < 0);
            QVERIFY(i + 1 < rows.size());
            const QVariantList &in = rows[i + 1];
            QCOMPARE(in[2].toString(), QStringLiteral("转入"));
            QCOMPARE(in[1].toLongLong(), -units);
            QCOMPARE(in[0].toString(), row[3].toString());
            QCOMPARE(in[3].toString(), cardId);
            QCOMPARE(in[5].toLongLong(), row[5].toLongLong());
            QVERIFY(row[5].toLongLong() > 0);
        } else if (action == QStringLiteral("转入")) {
            QVERIFY(i > 0);
            QCOMPARE(rows[i - 1][2].toString(), QStringLiteral("转出"));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown action %1").arg(action)));
        }
    }
    QCOMPARE(actions, (QSet<QString>{QStringLiteral("存入"), QStringLiteral("取出"), QStringLiteral("转入"),
                                     QStringLiteral("转出")}));
    QVERIFY(days.contains(yesterday));
    bool sawLastMonth = false;
    for (const QString &day : std::as_const(days))
        sawLastMonth = sawLastMonth || day.startsWith(lastMonth);
    QVERIFY(sawLastMonth);
    // Some amount carries a fraction of a yuan.
    bool fraction = false;
    for (const QVariantList &row : rows)
        fraction = fraction || row[1].toLongLong() % Money::kScale != 0;
    QVERIFY(fraction);
}

void tst_Admin::demoPasswordsAreFresh()
{
    const QString a = newTarget(QStringLiteral("fresh-a.db"));
    const QString b = newTarget(QStringLiteral("fresh-b.db"));
    const Run ra = runAdmin({QStringLiteral("demo"), a});
    const Run rb = runAdmin({QStringLiteral("demo"), b});
    QCOMPARE(ra.exitCode, 0);
    QCOMPARE(rb.exitCode, 0);
    auto adminPassword = [](const QString &out) {
        const QRegularExpression line(QStringLiteral(R"(^operator level 1\s+admin\s+(\S+))"),
                                      QRegularExpression::MultilineOption);
        return line.match(out).captured(1);
    };
    QVERIFY(!adminPassword(ra.out).isEmpty());
    QVERIFY(adminPassword(ra.out) != adminPassword(rb.out));
}

void tst_Admin::hashPasswordsOfAFileOfTheOriginal()
{
    CORVAN_ONLY_ON_SQLITE("a file as the original program left it");
    // A file as the original program left it, its passwords in the clear.
    const QString path = m_dir.filePath(QStringLiteral("original.mdb"));
    TestSupport::CreateOriginalLayoutDatabase(path);
    const QString hash = HashPassword(QStringLiteral("777777"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        const QList<std::pair<QString, QVariant>> members = {
            {QStringLiteral("622848001000001"), QStringLiteral("123456")},
            {QStringLiteral("622848001000002"), QStringLiteral("abcDEF")},
            {QStringLiteral("622848001000003"), QStringLiteral("")},
            {QStringLiteral("622848001000004"), QVariant()},
            {QStringLiteral("622848001000005"), hash}};
        for (const auto &[card, stored] : members) {
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "CardPsw") VALUES (?, ?))")));
            q.addBindValue(card);
            q.addBindValue(stored);
            QVERIFY(q.exec());
        }
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(R"(INSERT INTO "tblUser" VALUES (1, 'admin', 'Secret1', 1), (3, 'clerk', '', 3))")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    const Run first = runAdmin({QStringLiteral("hash-passwords"), path});
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.out.contains(QStringLiteral("Hashed 2 card passwords and 1 operator passwords in %1").arg(path)),
             qPrintable(first.out));
    {
        Db db(path);
        QVERIFY(db.ok());
        const QList<QVariantList> members =
            db.rows(QStringLiteral(R"(SELECT "卡号", "CardPsw" FROM "tblMember" ORDER BY "ID")"));
        QCOMPARE(members.size(), 5);
        QVERIFY(VerifyPassword(members[0][1].toString(), QStringLiteral("123456")));
        QVERIFY(VerifyPassword(members[1][1].toString(), QStringLiteral("abcDEF")));
        QCOMPARE(members[2][1].toString(), QString());
        QVERIFY(members[3][1].isNull());
        QCOMPARE(members[4][1].toString(), hash);
        const QList<QVariantList> users = db.rows(QStringLiteral(R"(SELECT "UserName", "Password" FROM "tblUser")"));
        QVERIFY(VerifyPassword(users[0][1].toString(), QStringLiteral("Secret1")));
        QCOMPARE(users[1][1].toString(), QString());
        // No password is left in the file in the clear.
        QVERIFY(db.rows(QStringLiteral(R"(SELECT 1 FROM "tblMember" WHERE "CardPsw" IN ('123456', 'abcDEF'))")).isEmpty());
    }

    const Run second = runAdmin({QStringLiteral("hash-passwords"), path});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains(QLatin1String("Hashed 0 card passwords and 0 operator passwords")),
             qPrintable(second.out));
}

void tst_Admin::hashPasswordsRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("content");   // of the file at the path before ("" = no file)

    const QString path = m_dir.filePath(QStringLiteral("hash-refused.mdb"));
    QTest::newRow("missing file") << QStringList{"hash-passwords", path} << QByteArray();
    QTest::newRow("not a database") << QStringList{"hash-passwords", path} << QByteArray("precious data");
    QTest::newRow("no path") << QStringList{"hash-passwords"} << QByteArray();
    QTest::newRow("with --admin") << QStringList{"hash-passwords", path, "--admin", "boss"} << QByteArray();
}

void tst_Admin::hashPasswordsRefuses()
{
    CORVAN_ONLY_ON_SQLITE("files that are missing or no database");
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(QStringLiteral("hash-refused.mdb"));
    QFile::remove(path);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Run r = runAdmin(arguments);
    QVERIFY2(isOneErrorLine(r), qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.exitCode).arg(r.err)));
    if (content.isEmpty()) {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    QFile::remove(path);
}

// A demo database copied to a new file and from there to a third database of
// the engine under test: the same rows in every table, every ID kept, and the
// copies open as databases of the program's own.
void tst_Admin::copyBothWaysKeepsEveryRow()
{
    const QString original = newTarget(QStringLiteral("copy-from.db"));
    QCOMPARE(runAdmin({QStringLiteral("demo"), original}).exitCode, 0);
    const QString file = m_dir.filePath(QStringLiteral("copy-middle.mdb"));
    const QString back = newTarget(QStringLiteral("copy-back.db"));

    const Run toFile = runAdmin({QStringLiteral("copy"), original, file});
    QVERIFY2(toFile.exitCode == 0, qPrintable(toFile.err));
    QVERIFY(toFile.out.contains(QLatin1String("checked")));
    const Run onward = runAdmin({QStringLiteral("copy"), file, back});
    QVERIFY2(onward.exitCode == 0, qPrintable(onward.err));

    const QStringList rows = Db(original).everything();
    QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("^tblMember:"))).size(), 6);
    QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("^tblUser:"))).size(), 3);
    QVERIFY(rows.filter(QRegularExpression(QStringLiteral("^tblAccount:"))).size() >= 10);
    QCOMPARE(Db(file).everything(), rows);
    QCOMPARE(Db(back).everything(), rows);
    QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The copy hands out new IDs after the copied ones.
    {
        Db db(back);
        db.rows(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号") VALUES ('622848009999999'))"));
        const auto ids = db.rows(QStringLiteral(R"(SELECT max("ID"), count(*) FROM "tblMember")"));
        QCOMPARE(ids.first().at(0).toInt(), ids.first().at(1).toInt());
    }
}

void tst_Admin::copyRefuses()
{
    const QString original = newTarget(QStringLiteral("refuse-from.db"));
    QCOMPARE(runAdmin({QStringLiteral("demo"), original}).exitCode, 0);
    const QStringList before = Db(original).everything();
    // Onto a database that holds the tables: refused, both left as they were.
    const QString taken = newTarget(QStringLiteral("refuse-to.db"));
    QCOMPARE(runAdmin({QStringLiteral("demo"), taken}).exitCode, 0);
    const QStringList takenBefore = Db(taken).everything();
    Run r = runAdmin({QStringLiteral("copy"), original, taken});
    QVERIFY2(isOneErrorLine(r), qPrintable(r.err));
    QCOMPARE(Db(taken).everything(), takenBefore);
    QCOMPARE(Db(original).everything(), before);
    // From a location that is no database, and with a password in a server location.
    r = runAdmin({QStringLiteral("copy"), m_dir.filePath(QStringLiteral("nothing.mdb")), m_dir.filePath(QStringLiteral("x.mdb"))});
    QVERIFY2(isOneErrorLine(r), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("x.mdb"))));
    r = runAdmin({QStringLiteral("copy"), original, QStringLiteral("postgresql://bank:secret@127.0.0.1:1/x")});
    QVERIFY2(isOneErrorLine(r), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("secret")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("含有密码")), qPrintable(r.err));
    // Only FROM and TO.
    r = runAdmin({QStringLiteral("copy"), original});
    QVERIFY2(isOneErrorLine(r), qPrintable(r.err));
}

// A file as the original program left it (no schema version, no posting
// keys) is copied as it is: the copy has every row and the current schema,
// the source keeps every byte (it is only read, not upgraded in place).
void tst_Admin::copyOfAFileOfTheOriginalLeavesItAsItWas()
{
    const QString path = m_dir.filePath(QStringLiteral("original-copied.mdb"));
    QFile::remove(path);
    TestSupport::CreateOriginalLayoutDatabase(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill-original"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "CardPsw", "名字") VALUES ('622848001000001', '123456', '张三'))")));
        QVERIFY(q.exec(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "date") VALUES
                                         ('622848001000001', 10000000, '存入', '2006-03-01 09:00:00'),
                                         ('622848001000001', -2000000, '取出', '2006-03-02 10:00:00'))")));
        QVERIFY(q.exec(QStringLiteral(R"(INSERT INTO "tblUser" VALUES (1, 'admin', 'Secret1', 1))")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill-original"));
    QFile source(path);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray before = source.readAll();
    source.close();

    const QString copy = newTarget(QStringLiteral("original-copy.db"));
    const Run r = runAdmin({QStringLiteral("copy"), path, copy});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QLatin1String("Copied 1 members, 2 ledger rows and 1 operators")), qPrintable(r.out));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(source.readAll(), before);
    Db db(copy);
    QVERIFY(db.ok());
    QCOMPARE(db.count(QStringLiteral("tblMember")), 1);
    QCOMPARE(db.count(QStringLiteral("tblAccount")), 2);
    QCOMPARE(db.count(QStringLiteral("CorvanPostings")), 0);
    QCOMPARE(db.rows(QStringLiteral(R"(SELECT sum("Momeny") FROM "tblAccount")")).value(0).value(0).toLongLong(),
             8000000);
}

QTEST_MAIN(tst_Admin)
#include "tst_admin.moc"
