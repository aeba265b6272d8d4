// The database location and the title suffix. The query helpers declared in
// modFunction.h live in modFunctionDb.cpp, the export in ExportToExcel.cpp.
#include "data/modFunction.h"

#include "data/engines/DatabaseEngine.h"
#include "data/Platform.h"
#include "data/files/modFrmConfig.h"
#include "data/files/modIni.h"

#include <QFileInfo>

namespace {

const QString kDatabaseFileName = QStringLiteral("Data.mdb");
const QString kDatabasePathKey = QStringLiteral("DataBaseFilePath");

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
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
    } else if (fileExists(candidate)) {
        return candidate;
    } else {
        const DatabaseEngine &engine = EngineFor(candidate);
        const LocationCheck check = engine.checkLocation(candidate);
        if (check.verdict == LocationCheck::Verdict::Usable)
            return candidate.trimmed();
        // A file that is gone is not suggested again; what else was refused
        // is, with the reason.
        shownFirst = check.message;
        candidate = shownFirst.isEmpty() ? QString() : engine.shownInPrompt(candidate);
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
            candidate = EngineFor(candidate).shownInPrompt(candidate);
            continue;
        }
        const DatabaseEngine &engine = EngineFor(candidate);
        const LocationCheck check = engine.checkLocation(candidate);
        if (check.verdict == LocationCheck::Verdict::Usable) {
            if (!check.notice.isEmpty())
                Platform::NotifyLocation(check.notice);
            break;
        }
        if (!check.message.isEmpty()) {
            Platform::NotifyLocation(check.message);
            candidate = engine.shownInPrompt(candidate);
        }
    }

    // 5. Remember the location for the next start, whole (never a secret: a
    //    location with a password was refused above).
    WriteSetting(kDatabasePathKey, candidate);
    return candidate;
}
