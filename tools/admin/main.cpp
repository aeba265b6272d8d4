// corvan-admin: prepares database files for the program.
//
//   corvan-admin init PATH --admin NAME   new database, one level-1 operator
//   corvan-admin demo PATH                demo database with generated passwords
//   corvan-admin copy FROM TO             the whole database into a new file or an empty server database
//   corvan-admin hash-passwords PATH      hashes the passwords stored in the clear
//
// Neither init nor demo overwrites an existing file. Passwords are never built in:
// `init` reads the operator's password (twice, without echo, on a terminal;
// one line otherwise), `demo` draws fresh ones and prints them once.

#include "data/schema/DatabaseCopy.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/keys/LegacyPasswords.h"
#include "data/Money.h"
#include "data/keys/Password.h"
#include "data/schema/Schema.h"
#include "data/engines/ServerLocation.h"
#include "data/session/SideConnection.h"
#include "data/session/TransactionGuard.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Manual.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {


// A failure that ends the tool with one line on stderr.
struct Failure {
    // Holds the text without the program name; main() puts "corvan-admin: " in front.
    QString message;
    // 1 stands for work that failed, 2 for a command line that was wrong.
    int exitCode = 1;
};

// Throws instead of calling exit(), so that destructors run on the way to main(): connections are
// closed and createDatabase() can roll back.
[[noreturn]] void fail(const QString &message, int exitCode = 1)
{
    throw Failure{message, exitCode};
}

// ---------------------------------------------------------------- arguments

struct Arguments {
    QString command;
    // The command word itself has been taken out, so index 0 is the first file.
    QStringList operands;  // the command's files, in the order of its synopsis
    // Filled only after the operands have been checked, and the same as operands[0].
    QString path;          // the first operand
    // Trimmed, and empty for commands that take no --admin.
    QString adminName;
};

// Refuses an existing file and a folder that is missing or not writable,
// before anything is asked or written.
void checkTarget(const QString &path)
{
    // A server database is checked when it is opened: it must exist and hold
    // none of the tables yet.
    if (!EngineFor(path).keepsDatabaseInFile())
        return;
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        fail(QStringLiteral("%1 exists already; it is not overwritten").arg(DisplayLocation(path)));
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir())
        fail(QStringLiteral("the folder %1 does not exist").arg(folder.filePath()));
    if (!folder.isWritable())
        fail(QStringLiteral("the folder %1 is not writable").arg(folder.filePath()));
}

// ---------------------------------------------------------------- passwords

std::string readLine(bool &gotLine)
{
    std::string line;
    // False only when the input ends before any character was read; a last line without a newline
    // still counts.
    gotLine = static_cast<bool>(std::getline(std::cin, line));
    // getline() removes the newline but leaves the carriage return of input with CRLF line ends,
    // which would otherwise become part of the password: "abc\r" is cut to "abc".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

// Prompts, switches the terminal's echo off, reads one line and restores the saved settings. A
// failed read gives an empty string, which readPassword() refuses.
QString readHidden(const char *prompt)
{
    // Prompts go to stderr, so that redirected standard output holds only the result.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // Fails when standard input is not a terminal; the line is then read without touching any
    // settings.
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the newline with ECHO off, so the next prompt starts on a line of
        // its own.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH discards input typed before the prompt, so stray keys do not end up in the
        // password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool gotLine = false;
    const std::string line = readLine(gotLine);
    if (haveTerminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // At the end of input the user typed no newline that could have been echoed, so one is written
    // here.
    if (!gotLine)
        std::fputc('\n', stderr);
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

// Returns a non-empty password or ends in fail(). Only a terminal user is asked twice, since
// hidden typing errors cannot be seen; piped input is taken from a single line.
QString readPassword(const QString &name)
{
    QString password;
    if (isatty(STDIN_FILENO)) {
        const QByteArray prompt = QStringLiteral("Password for %1: ").arg(name).toLocal8Bit();
        password = readHidden(prompt.constData());
        if (password.isEmpty())
            fail(QStringLiteral("an empty password is not accepted"));
        if (readHidden("Repeat the password: ") != password)
            fail(QStringLiteral("the two passwords differ"));
    } else {
        bool gotLine = false;
        const std::string line = readLine(gotLine);
        password = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
        if (password.isEmpty())
            fail(QStringLiteral("an empty password is not accepted (one line on standard input)"));
    }
    return password;
}

// Draws each character independently. randombytes_uniform(n) returns 0 to n-1 without the bias
// that a plain modulo would bring. The alphabet must not be empty, and sodium_init() must have
// succeeded before, which main() sees to before it runs a command.
QString randomText(const char *alphabet, int length)
{
    const auto size = uint32_t(std::strlen(alphabet));
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[randombytes_uniform(size)]);
    return text;
}

// Letters and digits that cannot be mistaken for one another when read aloud.
QString newOperatorPassword()
{
    return randomText("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 12);
}

QString newPin()
{
    // The PIN stays text throughout, so leading zeros are kept: 004217 remains six characters.
    return randomText("0123456789", 6);
}

// ---------------------------------------------------------------- database

// How the tool opens a database: to make it, to change it, or only to read
// it (the source of a copy, which is left exactly as it was).
using Access = SideConnection::Access;

// The tool's own connection to a database of either engine; removed when it
// goes out of scope.
class Connection final
{
public:
    Connection(const QString &location, Access access, const QString &purpose = QStringLiteral("admin"))
        : m_connection(location, access, purpose)
    {
        // A server that cannot be reached, or whose session could not be set
        // up, is asked again a few times after growing pauses.
        for (int pauseMs = 500; !m_connection.isOpen() && m_connection.failure() == DbFailure::ConnectionLost
             && pauseMs <= 2000;
             pauseMs *= 2) {
            QTextStream(stderr) << "corvan-admin: " << m_connection.error() << "; trying again in " << pauseMs / 1000.0
                                << " s\n";
            QThread::msleep(pauseMs);
            m_connection.retry();
        }
        if (!m_connection.isOpen())
            fail(QStringLiteral("cannot open %1: %2").arg(DisplayLocation(location), m_connection.error()));
    }

    QSqlDatabase db() const { return m_connection.db(); }
    const DatabaseEngine &engine() const { return m_connection.engine(); }
    const SideConnection &side() const { return m_connection; }

    // Statements without values run as they are (a server prepares no DDL).
    void exec(const QString &sql, const QVariantList &values = {}) const
    {
        // With values, the statement is prepared and they are bound to the question marks in list
        // order. Any error becomes a Failure, so callers need no check after each statement, and
        // inside createDatabase() it leads to the rollback.
        QSqlQuery query(db());
        if (values.isEmpty()) {
            if (!query.exec(sql))
                fail(QStringLiteral("cannot write to the database: %1").arg(query.lastError().text()));
            return;
        }
        if (!query.prepare(sql))
            fail(QStringLiteral("cannot prepare %1: %2").arg(sql, query.lastError().text()));
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            fail(QStringLiteral("cannot write to the database: %1").arg(query.lastError().text()));
    }

private:
    SideConnection m_connection;
};

// The level doubles as UserID, so one database gets at most one operator per level this way: init
// writes ID 1, demo writes 1, 2 and 3. Only the hash of the password goes into the statement.
void insertOperator(const Connection &c, const QString &name, const QString &password, int level)
{
    c.exec(QStringLiteral(R"(INSERT INTO "tblUser" ("UserID", "UserName", "Password", "UserLevel") VALUES (?, ?, ?, ?))"),
           {level, name, HashPassword(password), level});
}

// Makes the schema and runs `fill` in one write transaction: a new file of the
// embedded engine (made private, removed again when anything fails), or an
// existing server database that holds none of the tables (left as it was when
// anything fails), so that no half-made database is left behind.
template <typename Fill>
void createDatabase(const QString &location, Fill fill)
{
    const DatabaseEngine &engine = EngineFor(location);
    // A file that could not be made leaves nothing of ours to remove.
    auto c = std::make_unique<Connection>(location, Access::Create);
    try {
        if (c->engine().hasCorvanTables(c->db()))
            fail(QStringLiteral("%1 holds the tables of a Corvan database already; nothing was changed")
                     .arg(DisplayLocation(location)));
        TransactionGuard transaction(c->side(), TransactionGuard::Kind::Write,
                                     [&](QSqlDatabase &, const QString &sql) { c->exec(sql); });
        for (const auto &[sql, values] : c->engine().schemaStatements())
            c->exec(sql, values);
        fill(*c);
        transaction.commit();
    } catch (...) {
        c.reset();
        engine.removeDatabaseFiles(location);
        throw;
    }
}

// ---------------------------------------------------------------- copy

int runCopy(const Arguments &args)
{
    const QString from = args.operands.value(0);
    const QString to = args.operands.value(1);
    checkTarget(to);
    // The source is only read: a file of an older layout is copied as it is,
    // not upgraded in place.
    Connection source(from, Access::Read, QStringLiteral("admin-source"));
    try {
        source.engine().checkSchemaForReading(source.db());
    } catch (const DbError &e) {
        fail(QStringLiteral("cannot copy %1: %2").arg(DisplayLocation(from), e.message()));
    }
    CopyReport report;
    try {
        if (!EngineFor(to).keepsDatabaseInFile()) {
            Connection target(to, Access::Write, QStringLiteral("admin-target"));
            report = CopyDatabase(source.db(), source.engine(), target.db(), target.engine());
        } else {
            report = CopyIntoNewFile(source.db(), source.engine(), to);
        }
    } catch (const DbError &e) {
        fail(QStringLiteral("cannot copy %1 to %2: %3").arg(DisplayLocation(from), DisplayLocation(to), e.message()));
    }
    QTextStream(stdout) << "Copied " << report.members << " members, " << report.ledgerRows << " ledger rows and "
                        << report.operators << " operators from " << DisplayLocation(from) << " to "
                        << DisplayLocation(to)
                        << "; row counts and every card's total checked.\n";
    return 0;
}

// ---------------------------------------------------------------- init

int runInit(const Arguments &args)
{
    checkTarget(args.path);
    const QString password = readPassword(args.adminName);
    createDatabase(args.path, [&](const Connection &c) { insertOperator(c, args.adminName, password, 1); });
    QTextStream(stdout) << "Created " << DisplayLocation(args.path) << " with operator " << args.adminName
                        << " (level 1).\n";
    return 0;
}

// ---------------------------------------------------------------- demo

struct DemoMember {
    QString card, name, sex, age, phone, mail, address, postcode, remark, idNumber;
};

// The list is built on the first call and shared after that. Its order matters: fillDemoLedger()
// picks the first five members by index, and the sixth keeps an empty ledger.
const QList<DemoMember> &demoMembers()
{
    static const QList<DemoMember> members = {
        {QStringLiteral("622848001000001"), QStringLiteral("张伟"), QStringLiteral("男"), QStringLiteral("35"),
         QStringLiteral("13800138001"), QStringLiteral("zhangwei@example.com"),
         QStringLiteral("北京市海淀区中关村大街27号"), QStringLiteral("100080"),
         QStringLiteral("老客户,常用柜台存款"), QStringLiteral("110108198903150012")},
        {QStringLiteral("622848001000002"), QStringLiteral("王芳"), QStringLiteral("女"), QStringLiteral("28"),
         QStringLiteral("13900139002"), QStringLiteral("wangfang@example.com"),
         QStringLiteral("上海市浦东新区世纪大道100号"), QStringLiteral("200120"),
         QStringLiteral("工资卡"), QStringLiteral("310115199605200024")},
        {QStringLiteral("622848001000003"), QStringLiteral("李娜"), QStringLiteral("女"), QStringLiteral("42"),
         QStringLiteral("13700137003"), QStringLiteral("lina@example.com"),
         QStringLiteral("广州市天河区体育西路8号"), QStringLiteral("510620"),
         QStringLiteral("存款带角分"), QStringLiteral("440106198209080046")},
        {QStringLiteral("622848001000004"), QStringLiteral("刘洋"), QStringLiteral("男"), QStringLiteral("51"),
         QStringLiteral("13600136004"), QStringLiteral("liuyang@example.com"),
         QStringLiteral("成都市武侯区人民南路四段12号"), QStringLiteral("610041"),
         QStringLiteral("大额转账客户"), QStringLiteral("510107197311110038")},
        {QStringLiteral("622848001000005"), QStringLiteral("陈静"), QStringLiteral("女"), QStringLiteral("24"),
         QStringLiteral("13500135005"), QStringLiteral("chenjing@example.com"),
         QStringLiteral("杭州市西湖区文三路90号"), QStringLiteral("310012"),
         QStringLiteral("学生卡"), QStringLiteral("330106200001010020")},
        {QStringLiteral("622848001000006"), QStringLiteral("赵磊"), QStringLiteral("男"), QStringLiteral("60"),
         QStringLiteral("13300133006"), QStringLiteral("zhaolei@example.com"),
         QStringLiteral("南京市鼓楼区中山路18号"), QStringLiteral("210008"),
         QStringLiteral("新开户,尚无交易"), QStringLiteral("320106196406060016")},
    };
    return members;
}

// Writes the demo ledger in time order, row by row through the ledger's own
// INSERT (LedgerEntryInsert), and keeps the books the way the program would:
// session numbers as NextLogInCount hands them out, no balance below zero,
// withdrawals within the terminal's limits (ledger/Withdrawal.h).
class DemoLedger final
{
public:
    // Keeps only a reference, so the connection must outlive the ledger.
    explicit DemoLedger(const Connection &c) : m_c(c) {}

    // A new terminal session of `card`: one more than its largest session number.
    qint64 login(const QString &card) { return m_maxSession.value(card) + 1; }

    void deposit(const QDateTime &when, const QString &card, const QString &yuan, const QString &manager)
    {
        // Counter deposits carry session 0, so they never raise a card's largest session number.
        post(when, card, money(yuan), LedgerAction::Deposit, {}, manager, 0);
    }

    void withdraw(const QDateTime &when, const QString &card, qint64 session, qint64 yuan)
    {
        const Money amount = Money::fromYuan(yuan);
        // Adds the new amount to what the session has already paid out, so several small
        // withdrawals are held to the same limit as one large one.
        if (!amount.isMultipleOfYuan(kWithdrawMultipleYuan)
            || m_sessionWithdrawn[sessionKey(card, session)] + amount > Money::fromYuan(kSessionLimitYuan))
            fail(QStringLiteral("demo data breaks the withdrawal rules (%1)").arg(card));
        m_sessionWithdrawn[sessionKey(card, session)] += amount;
        post(when, card, -amount, LedgerAction::Withdrawal, {}, {}, session);
    }

    // Writes two rows with the same time and session, each naming the other card. The outgoing row
    // comes first, so an overdraft stops the transfer before the receiver is credited.
    void transfer(const QDateTime &when, const QString &from, qint64 session, const QString &to,
                  const QString &yuan)
    {
        const Money amount = money(yuan);
        post(when, from, -amount, LedgerAction::TransferOut, to, {}, session);
        // The receiver's row carries the sender's session number and so raises the receiver's
        // largest one too. The first transfer has session 1, which is why the receiving card's
        // next login gets 2 although it never had a session 1 of its own.
        post(when, to, amount, LedgerAction::TransferIn, from, {}, session);
    }

private:
    static Money money(const QString &yuan)
    {
        // Parsing from text lets the demo use amounts with a fraction, such as 2500.25, without
        // going through a double.
        const std::optional<Money> m = Money::parse(yuan);
        if (!m)
            fail(QStringLiteral("bad demo amount %1").arg(yuan));
        return *m;
    }
    static QString sessionKey(const QString &card, qint64 session)
    {
        // The separator keeps keys apart that would otherwise run together: card 12 with session 3
        // and card 1 with session 23 would both give 123.
        return card + QLatin1Char('#') + QString::number(session);
    }

    // Every row goes through here. It checks the balance and the day's limit first and writes
    // last, so a row that breaks a rule never reaches the database. The running totals need each
    // card's rows in time order.
    void post(const QDateTime &when, const QString &card, Money amount, LedgerAction action, const QString &flag,
              const QString &manager, qint64 session)
    {
        const Money balance = m_balance.value(card) + amount;
        if (balance.isNegative())
            fail(QStringLiteral("demo data overdraws %1").arg(card));
        m_balance[card] = balance;
        // Withdrawals and outgoing transfers both count towards the day. 1000 withdrawn and 4000
        // sent on the same date make a day total of 5000, which is compared with the limit.
        if (amount.isNegative()) {
            const QString dayKey = card + QLatin1Char('@') + when.date().toString(Qt::ISODate);
            m_dayOut[dayKey] += -amount;
            if (m_dayOut[dayKey] > Money::fromYuan(kDailyLimitYuan))
                fail(QStringLiteral("demo data breaks the daily limit (%1)").arg(card));
        }
        // Keeps the maximum and not the latest number, since an incoming transfer may bring a
        // lower session than the card already has.
        if (session > m_maxSession.value(card))
            m_maxSession[card] = session;

        const LedgerInsert insert = LedgerEntryInsert(LedgerEntry{card, amount, action, flag, manager, session, when});
        m_c.exec(insert.sql, insert.values);
    }

    const Connection &m_c;
    QHash<QString, Money> m_balance;
    QHash<QString, Money> m_dayOut;
    QHash<QString, Money> m_sessionWithdrawn;
    QHash<QString, qint64> m_maxSession;
};

QDateTime at(const QDate &day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute));
}

// The calls have to stay in time order, because each balance and session number builds on the rows
// before it. Changing an amount or date can break a limit, and then the whole demo database is
// rolled back.
void fillDemoLedger(const Connection &c)
{
    const QList<DemoMember> &m = demoMembers();
    const QString zhang = m[0].card, wang = m[1].card, li = m[2].card, liu = m[3].card, chen = m[4].card;

    const QDate today = QDate::currentDate();
    // addMonths() falls back to the last day of a shorter month, so 31 March gives the end of
    // February.
    const QDate lastMonth = today.addMonths(-1);
    const QDate yesterday = today.addDays(-1);
    // Today's rows lie before now, so that they are in the past when shown.
    const QDateTime now = QDateTime::currentDateTime();
    auto earlierToday = [&](int minutesAgo) {
        // Shortly after midnight the time would fall on the day before, so it is moved up to
        // 00:00. At 00:30, 50 minutes ago becomes 00:00 and 20 minutes ago stays 00:10, which
        // keeps the order.
        QDateTime t = now.addSecs(-60 * minutesAgo);
        if (t.date() != today)
            t = QDateTime(today, QTime(0, 0));
        return t;
    };

    DemoLedger ledger(c);
    // Last month: counter deposits, then terminal sessions.
    ledger.deposit(at(lastMonth, 9, 5), zhang, QStringLiteral("5000"), QStringLiteral("clerk"));
    ledger.deposit(at(lastMonth, 9, 20), wang, QStringLiteral("3000"), QStringLiteral("clerk"));
    ledger.deposit(at(lastMonth, 9, 40), liu, QStringLiteral("20000"), QStringLiteral("manager"));
    // Deposits used session 0, so this first login gives 1. The variable s is reused, so each card
    // has to log in again before its next rows.
    qint64 s = ledger.login(zhang);
    ledger.withdraw(at(lastMonth, 14, 10), zhang, s, 500);
    ledger.transfer(at(lastMonth, 14, 12), zhang, s, wang, QStringLiteral("300"));
    s = ledger.login(liu);
    ledger.withdraw(at(lastMonth, 16, 0), liu, s, 1000);
    ledger.transfer(at(lastMonth, 16, 3), liu, s, chen, QStringLiteral("4000"));

    // Yesterday.
    ledger.deposit(at(yesterday, 10, 0), li, QStringLiteral("1000.5"), QStringLiteral("clerk"));
    s = ledger.login(zhang);
    ledger.withdraw(at(yesterday, 11, 30), zhang, s, 1000);
    s = ledger.login(wang);
    ledger.withdraw(at(yesterday, 12, 15), wang, s, 800);
    s = ledger.login(liu);
    ledger.withdraw(at(yesterday, 15, 45), liu, s, 1000);
    // Leaves the sender 11499.75: 20000 - 1000 - 4000 from last month, then 1000 and 2500.25 here.
    ledger.transfer(at(yesterday, 15, 50), liu, s, zhang, QStringLiteral("2500.25"));

    // Today, a little before now; the daily limits still leave room.
    ledger.deposit(earlierToday(50), zhang, QStringLiteral("2000"), QStringLiteral("admin"));
    s = ledger.login(zhang);
    ledger.withdraw(earlierToday(40), zhang, s, 200);
    s = ledger.login(wang);
    ledger.transfer(earlierToday(30), wang, s, li, QStringLiteral("150"));
    s = ledger.login(chen);
    ledger.withdraw(earlierToday(20), chen, s, 1000);
    // A second login gives a new session, so this withdrawal starts a new session total, while the
    // day's total goes on to 1050.
    ledger.withdraw(earlierToday(19), chen, ledger.login(chen), 50);
}

int runDemo(const Arguments &args)
{
    checkTarget(args.path);

    struct Credential {
        QString role, name, secret, holder;
    };
    QList<Credential> credentials;
    createDatabase(args.path, [&](const Connection &c) {
        const QList<std::pair<QString, int>> operators = {
            {QStringLiteral("admin"), 1}, {QStringLiteral("manager"), 2}, {QStringLiteral("clerk"), 3}};
        for (const auto &[name, level] : operators) {
            const QString password = newOperatorPassword();
            insertOperator(c, name, password, level);
            credentials.append({QStringLiteral("operator level %1").arg(level), name, password, {}});
        }
        for (const DemoMember &m : demoMembers()) {
            const QString pin = newPin();
            c.exec(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "CardPsw", "名字", "性别", "年龄", "联系电话", )"
                                  R"("邮箱", "通信地址", "邮编", "备注", "身份证号") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))"),
                   {m.card, HashPassword(pin), m.name, m.sex, m.age, m.phone, m.mail, m.address, m.postcode,
                    m.remark, m.idNumber});
            credentials.append({QStringLiteral("member"), m.card, pin, m.name});
        }
        fillDemoLedger(c);
    });

    QTextStream out(stdout);
    out << "Created demo database " << DisplayLocation(args.path) << "\n";
    out << "Passwords are shown this once; they are stored only as hashes.\n\n";
    const QString row = QStringLiteral("%1  %2  %3  %4\n");
    out << row.arg(QStringLiteral("role"), -16).arg(QStringLiteral("name / card"), -15)
               .arg(QStringLiteral("password"), -12).arg(QStringLiteral("holder"));
    for (const Credential &cr : std::as_const(credentials))
        out << row.arg(cr.role, -16).arg(cr.name, -15).arg(cr.secret, -12).arg(cr.holder);
    return 0;
}

int runHashPasswords(const Arguments &args)
{
    const HashedPasswordCount count = HashPlainTextPasswordsInFile(args.path);
    QTextStream(stdout) << "Hashed " << count.cardPasswords << " card passwords and " << count.operatorPasswords
                        << " operator passwords in " << DisplayLocation(args.path) << ".\n";
    return 0;
}

// ---------------------------------------------------------------- commands

// Every command of the tool. A new command is one more row: its operands (the
// words of `operands`, each one file or value), whether it takes --admin, the
// help text and the function that does its work.
enum class AdminName { Refused, Required };

struct Command {
    const char *name;
    // The words are counted by splitting at each space, so they must be separated by exactly one:
    // "FROM TO" asks for two operands.
    const char *operands;
    AdminName admin;
    // Each \n starts a new line, which usageText() indents. The text is read as Latin-1.
    const char *help;
    // Gets arguments that have already been checked against this row, and returns the exit code of
    // the tool.
    int (*run)(const Arguments &);
};

const Command kCommands[] = {
    {"init", "PATH", AdminName::Required,
     "Creates a new database at PATH (a new file, or an empty server database\n"
     "given as postgresql://[user@]host[:port][,host[:port]...]/dbname[?...]) with\n"
     "the tables and one operator NAME at level 1 (super administrator). Of\n"
     "several servers the one libpq reaches is used (target_session_attrs=\n"
     "read-write: the primary); a standby is refused. The password is asked\n"
     "twice on a terminal, or read as one line from standard input. An existing\n"
     "file, or a server database that has the tables, is not overwritten.",
     runInit},
    {"demo", "PATH", AdminName::Refused,
     "Creates a demo database at PATH (a new file or an empty server database):\n"
     "three operators (levels 1 to 3), six members and ledger rows of every\n"
     "kind. The generated passwords and card PINs are printed once. An existing\n"
     "file, or a server database that has the tables, is not overwritten.",
     runDemo},
    {"copy", "FROM TO", AdminName::Refused,
     "Copies the whole database at FROM (a file or a postgresql:// location)\n"
     "to TO: a new file, or a server database that holds no Corvan tables yet.\n"
     "Every ID is kept; row counts and each card's total are checked before\n"
     "the copy is committed.",
     runCopy},
    {"hash-passwords", "PATH", AdminName::Refused,
     "Replaces every card and operator password that the database at PATH\n"
     "still holds in the clear (as the original program stored them) by its\n"
     "hash, and tells how many.",
     runHashPasswords},
};

// The match is exact and case-sensitive. Returns null for an unknown name.
const Command *findCommand(const QString &name)
{
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString synopsis(const Command &command)
{
    QString line = QStringLiteral("corvan-admin %1 %2").arg(QLatin1String(command.name), QLatin1String(command.operands));
    if (command.admin == AdminName::Required)
        line += QStringLiteral(" --admin NAME");
    return line;
}

// The options, for the parser, the help and the man page alike.
struct Option {
    const char *names;  // "h,help": the short name first
    const char *value;  // the value's name, or nullptr
    const char *help;
};

const Option kOptions[] = {
    {"admin", "NAME", "The name of the first operator, at level 1 (init only)."},
    {"h,help", nullptr, "Prints this text and exits."},
    {"version", nullptr, "Prints the version of the tool and exits."},
    // The man page's own sections, made from these tables (packaging/man/).
    {"help-man", nullptr, nullptr},
};

QStringList optionNames(const Option &option)
{
    return QString::fromLatin1(option.names).split(QLatin1Char(','));
}

QCommandLineOption commandLineOption(const char *name)
{
    for (const Option &option : kOptions) {
        if (optionNames(option).contains(QLatin1String(name))) {
            return option.value ? QCommandLineOption(optionNames(option), QString(), QLatin1String(option.value))
                                : QCommandLineOption(optionNames(option), QString());
        }
    }
    qFatal("no option %s", name);
}

QList<ToolManual::Entry> commandEntries()
{
    QList<ToolManual::Entry> entries;
    for (const Command &command : kCommands)
        entries.append({synopsis(command).mid(int(qstrlen("corvan-admin "))), QString::fromLatin1(command.help)});
    return entries;
}

QList<ToolManual::Entry> optionEntries()
{
    QList<ToolManual::Entry> entries;
    for (const Option &option : kOptions) {
        if (!option.help)
            continue;
        QStringList typed;
        for (const QString &name : optionNames(option))
            typed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString term = typed.join(QStringLiteral(", "));
        if (option.value)
            term += QLatin1Char(' ') + QLatin1String(option.value);
        entries.append({term, QString::fromLatin1(option.help)});
    }
    return entries;
}

QString usageText()
{
    QString text = QStringLiteral("Usage:\n");
    for (const Command &command : kCommands) {
        text += QStringLiteral("  %1\n").arg(synopsis(command));
        for (const QString &line : QString::fromLatin1(command.help).split(QLatin1Char('\n')))
            text += QStringLiteral("      %1\n").arg(line);
    }
    text += QStringLiteral("  corvan-admin --help | --version\n\nOptions:\n") + ToolManual::HelpList(optionEntries());
    return text;
}

QString manSections()
{
    QStringList lines;
    for (const Command &command : kCommands)
        lines << synopsis(command);
    lines << QStringLiteral("corvan-admin --help | --version");
    return ToolManual::RoffSynopsis(lines) + ToolManual::RoffEntries(QStringLiteral("COMMANDS"), commandEntries())
           + ToolManual::RoffEntries(QStringLiteral("OPTIONS"), optionEntries());
}

struct Parsed {
    bool help = false;
    bool helpMan = false;
    bool version = false;
    Arguments arguments;
};

// Checks the operands and the --admin option against the command's row.
void checkAgainstCommand(const Command &command, const Arguments &parsed, bool adminGiven)
{
    // "PATH" gives 1 and "FROM TO" gives 2. Too many operands are refused just like too few.
    const qsizetype wanted = QString::fromLatin1(command.operands).split(QLatin1Char(' ')).size();
    if (parsed.operands.size() != wanted) {
        fail(QStringLiteral("%1 needs exactly %2 (see --help)")
                 .arg(parsed.command,
                      wanted == 1 ? QStringLiteral("one ") + QLatin1String(command.operands)
                                  : QString::fromLatin1(command.operands)),
             2);
    }
    for (const QString &operand : parsed.operands) {
        if (operand.isEmpty())
            fail(QStringLiteral("an operand of %1 is empty").arg(parsed.command), 2);
    }
    // The name was trimmed before, so one made only of spaces counts as missing too.
    if (command.admin == AdminName::Required && parsed.adminName.isEmpty())
        fail(QStringLiteral("%1 needs --admin NAME (see --help)").arg(parsed.command), 2);
    // Goes by whether the option was given, not by its value, so an empty --admin is refused here
    // as well.
    if (command.admin == AdminName::Refused && adminGiven)
        fail(QStringLiteral("%1 takes no --admin (see --help)").arg(parsed.command), 2);
}

Parsed parseArguments(const QStringList &args)
{
    QCommandLineParser parser;
    const QCommandLineOption help = commandLineOption("help");
    const QCommandLineOption helpMan = commandLineOption("help-man");
    const QCommandLineOption version = commandLineOption("version");
    const QCommandLineOption admin = commandLineOption("admin");
    parser.addOptions({help, helpMan, version, admin});
    if (!parser.parse(args))
        fail(ToolCommandLine::Problem(parser, args) + QStringLiteral(" (see --help)"), 2);

    Parsed result;
    result.help = parser.isSet(help);
    result.helpMan = parser.isSet(helpMan);
    result.version = parser.isSet(version);
    if (result.help || result.helpMan || result.version)
        return result;

    Arguments &parsed = result.arguments;
    parsed.operands = parser.positionalArguments();
    if (parsed.operands.isEmpty())
        fail(QStringLiteral("no command given (see --help)"), 2);
    parsed.command = parsed.operands.takeFirst();
    const Command *command = findCommand(parsed.command);
    if (!command)
        fail(QStringLiteral("unknown command %1 (see --help)").arg(parsed.command), 2);
    // The last --admin counts, as with most tools.
    parsed.adminName = parser.value(admin).trimmed();
    checkAgainstCommand(*command, parsed, parser.isSet(admin));
    parsed.path = parsed.operands.constFirst();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvan-admin"));
    QCoreApplication::setApplicationVersion(ToolCommandLine::Version());
    try {
        const Parsed parsed = parseArguments(QCoreApplication::arguments());
        if (parsed.help) {
            QTextStream(stdout) << usageText();
            return 0;
        }
        if (parsed.helpMan) {
            QTextStream(stdout) << manSections();
            return 0;
        }
        if (parsed.version) {
            QTextStream(stdout) << "corvan-admin " << QCoreApplication::applicationVersion() << '\n';
            return 0;
        }
        if (sodium_init() < 0)
            fail(QStringLiteral("cannot initialise libsodium"));
        return findCommand(parsed.arguments.command)->run(parsed.arguments);
    } catch (const Failure &f) {
        std::fprintf(stderr, "corvan-admin: %s\n", qPrintable(f.message));
        return f.exitCode;
    } catch (const MessageError &e) {   // DbError, PasswordError
        std::fprintf(stderr, "corvan-admin: %s\n", qPrintable(e.message()));
        return 1;
    }
}
