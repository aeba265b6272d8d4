#include "common/TestSupport.h"

#include "data/Password.h"
#include "data/Platform.h"
#include "data/Schema.h"
#include "data/SessionState.h"
#include "data/clsCurrentDb.h"
#include "ledger/modAccount.h"
#include "ui/modFunction.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace TestSupport {

// ---------------------------------------------------------------- messages

MessageRecorder::MessageRecorder(int fallbackAnswer) : m_fallback(fallbackAnswer)
{
    SetMessagePresenter([this](const QString &text, int style, const QString &title) {
        m_messages.append(RecordedMessage{text, style, title});
        return m_answers.isEmpty() ? m_fallback : m_answers.takeFirst();
    });
}

MessageRecorder::~MessageRecorder()
{
    SetMessagePresenter({});
}

void MessageRecorder::script(std::initializer_list<int> answers)
{
    for (int answer : answers)
        m_answers.append(answer);
}

void MessageRecorder::clear()
{
    m_messages.clear();
    m_answers.clear();
}

const QList<RecordedMessage> &MessageRecorder::messages() const
{
    return m_messages;
}

QStringList MessageRecorder::texts() const
{
    QStringList result;
    for (const RecordedMessage &m : m_messages)
        result.append(m.text);
    return result;
}

QString MessageRecorder::lastText() const
{
    return m_messages.isEmpty() ? QString() : m_messages.constLast().text;
}

int MessageRecorder::count() const
{
    return int(m_messages.size());
}

// ---------------------------------------------------------------- end of program

EndRecorder::EndRecorder()
{
    Platform::SetEndProgramHandler([this](int exitCode) { m_codes.append(exitCode); });
}

EndRecorder::~EndRecorder()
{
    Platform::SetEndProgramHandler({});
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
    const QString dbPath = file(QStringLiteral("Data.mdb"));
    Schema::CreateDatabaseFile(dbPath);
    return dbPath;
}

// ---------------------------------------------------------------- fixture rows

int AddMember(const QString &card, const QString &pin, const QString &name, const QString &age)
{
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字", "CardPsw", "性别", "年龄", "联系电话", )"
                       R"("邮箱", "通信地址", "邮编", "备注", "身份证号") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))"),
        {card, name, HashPassword(pin), QStringLiteral("男"), age, QStringLiteral("13800138000"),
         QStringLiteral("member@example.com"), QStringLiteral("北京市海淀区中关村大街1号"),
         QStringLiteral("100080"), QStringLiteral("测试会员"), QStringLiteral("110108199001011234")});
    return q.lastInsertId().toInt();
}

void AddOperator(const QString &name, const QString &password, int level)
{
    CurrentDb().ExeSql(
        QStringLiteral(R"(INSERT INTO "tblUser" ("UserID", "UserName", "Password", "UserLevel") VALUES (?, ?, ?, ?))"),
        {level, name, HashPassword(password), level});
}

void AddLedgerRow(const QString &card, Money amount, int action, const QString &flagCardID,
                  const QString &managerID, qint64 logInCount, const QString &dateText)
{
    QStringList columns{QStringLiteral("\"CardID\""), QStringLiteral("\"Momeny\""), QStringLiteral("\"Action\"")};
    QVariantList values{card, amount.units(), LedgerActionText(static_cast<LedgerAction>(action))};
    if (!flagCardID.isEmpty()) {
        columns.append(QStringLiteral("\"FlagCardID\""));
        values.append(flagCardID);
    }
    if (!managerID.isEmpty()) {
        columns.append(QStringLiteral("\"ManagerID\""));
        values.append(managerID);
    }
    if (logInCount != 0) {
        columns.append(QStringLiteral("\"LogInCount\""));
        values.append(logInCount);
    }
    if (!dateText.isEmpty()) {
        columns.append(QStringLiteral("\"date\""));
        values.append(dateText);
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    CurrentDb().ExeSql(QStringLiteral("INSERT INTO \"tblAccount\" (%1) VALUES (%2)")
                           .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                       values);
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

OtherProgram::OtherProgram(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kOtherProgramConnection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    m_open = db.open();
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

DatabaseSnapshot SnapshotDatabase()
{
    DatabaseSnapshot result;
    QSqlQuery tables(CurrentDb().connection());
    tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','index') ORDER BY name"));
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    tables.finish();
    for (const QString &name : std::as_const(names)) {
        QList<QStringList> rows;
        QSqlQuery q(CurrentDb().connection());
        if (q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(name))) {
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                rows.append(row);
            }
        }
        result.insert(name, rows);   // an index reads as an empty list
    }
    return result;
}

QList<QStringList> AddedRows(const DatabaseSnapshot &before, DatabaseSnapshot after, const QString &table)
{
    const QList<QStringList> was = before.value(table);
    const QList<QStringList> now = after.value(table);
    if (now.size() < was.size() || now.mid(0, was.size()) != was)
        return {{QStringLiteral("<rows of %1 changed>").arg(table)}};
    after.insert(table, was);
    // The engine's own counter of automatic row numbers moves with every new
    // member; it is bookkeeping, not data.
    DatabaseSnapshot others = before;
    const QString counters = QStringLiteral("sqlite_sequence");
    others.remove(counters);
    after.remove(counters);
    if (after != others)
        return {{QStringLiteral("<other tables changed>")}};
    return now.mid(was.size());
}

// ---------------------------------------------------------------- windows

void ClickCentre(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void ResetOperatorSession()
{
    OperatorLoggedIn = false;
    OperatorName.clear();
    OperatorLevel.clear();
}

void DeleteTopLevelWindows()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget> &w : std::as_const(windows))
        delete w.data();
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
