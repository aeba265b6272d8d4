// The database location and the title suffix. The query helpers declared in
// modFunction.h live in modFunctionDb.cpp, the export in ExportToExcel.cpp.
#include "data/modFunction.h"

#include "data/DatabaseEngine.h"
#include "data/NetworkMount.h"
#include "data/Platform.h"
#include "data/ServerLocation.h"
#include "data/modFrmConfig.h"
#include "data/modIni.h"

#include <QFileInfo>

namespace {

const QString kDatabaseFileName = QStringLiteral("Data.mdb");
const QString kDatabasePathKey = QStringLiteral("DataBaseFilePath");

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A location refused as it stands, as the prompt shows it again: a server
// location that could not be taken apart without anything that may be a
// password (the prompt never shows one on the screen).
QString shownAgain(const QString &candidate)
{
    if (!IsServerLocation(candidate))
        return candidate;
    const ServerLocation server = ParseServerLocation(candidate);
    return server.error.isEmpty() ? candidate : server.display();
}

} // namespace

QString GetAppTitle()
{
    return QStringLiteral("-" CORVAN_SITE_LABEL "-银行ATM系统演示程序");
}

QString GetDatabasePath()
{
    // 1. A database beside the program wins; the settings file is left alone.
    const QString besideProgram = GetAppFolder() + kDatabaseFileName;
    if (fileExists(besideProgram))
        return besideProgram;

    // 2./3. The stored location, when a file is still there (or the server
    //       answers and holds the tables). A location is used whole or not
    //       at all: one cut short could drop its TLS options, or name
    //       another file.
    const std::optional<QString> stored = ReadStoredSetting(kDatabasePathKey);
    QString candidate = stored.value_or(QString());
    QString shownFirst;   // why the stored location is not used now
    if (!stored) {
        shownFirst = QStringLiteral("设置文件中保存的数据库位置太长，无法完整读出，没有使用它。请重新输入数据库位置。");
    } else if (IsServerLocation(candidate)) {
        const LocationCheck check = EngineFor(candidate).checkLocation(candidate);
        if (check.verdict == LocationCheck::Verdict::Usable)
            return candidate.trimmed();
        shownFirst = check.message;
        candidate = shownAgain(candidate);
    } else if (fileExists(candidate)) {
        return candidate;
    } else {
        candidate.clear();
    }

    // 4. Ask until the entry names an existing file or a usable server; an
    //    empty entry or Cancel ends the program. A server location that does
    //    not answer, refuses the login or has no tables says why, once per try.
    const QString prompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
    const QString title = QStringLiteral(CORVAN_PROMPT_BRAND) + GetAppTitle();
    const QString suggestion = QStringLiteral("/mnt/" CORVAN_FILE_SERVER "/ShareFile/Data.mdb");
    if (!shownFirst.isEmpty())
        Platform::NotifyLocation(shownFirst);
    for (;;) {
        if (candidate.isEmpty())
            candidate = suggestion;
        const std::optional<QString> entry = Platform::AskLocation(prompt, title, candidate);
        candidate = entry ? entry->trimmed() : QString();
        if (candidate.isEmpty()) {
            Platform::EndProgram(0);
            return QString();  // only reached when a test handler lets EndProgram return
        }
        // What the settings file cannot give back whole is not accepted: the
        // next start would read something else.
        if (const QString why = SettingRefusal(kDatabasePathKey, candidate); !why.isEmpty()) {
            Platform::NotifyLocation(QStringLiteral("这个数据库位置无法完整保存在设置文件中：%1请改用较短的位置"
                                                    "（服务器的连接参数可以写进服务文件，地址中只写 service=名称）。")
                                         .arg(why));
            candidate = shownAgain(candidate);
            continue;
        }
        if (IsServerLocation(candidate)) {
            const LocationCheck check = EngineFor(candidate).checkLocation(candidate);
            if (check.verdict == LocationCheck::Verdict::Usable)
                break;
            Platform::NotifyLocation(check.message);
            candidate = shownAgain(candidate);
            continue;
        }
        if (fileExists(candidate)) {
            const QString network = NetworkFileSystemOf(candidate);
            if (!network.isEmpty())
                Platform::NotifyLocation(
                    QStringLiteral("注意：数据库文件 %1 位于网络文件系统（%2）上。数据库文件不能放在网络共享上"
                                   "供多台机器同时使用，否则可能损坏账目；多台机器请使用 PostgreSQL 数据库服务器。")
                        .arg(candidate, network));
            break;
        }
    }

    // 5. Remember the location for the next start, whole (never a secret: a
    //    location with a password was refused above).
    WriteSetting(kDatabasePathKey, candidate);
    return candidate;
}
