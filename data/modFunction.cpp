// The database location and the title suffix. The query helpers declared in
// modFunction.h live in modFunctionDb.cpp, the export in ExportToExcel.cpp.
#include "data/modFunction.h"

#include "data/Platform.h"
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

    // 2./3. The stored location, when a file is still there.
    QString candidate = ReadSetting(kDatabasePathKey);
    if (fileExists(candidate))
        return candidate;
    candidate.clear();

    // 4. Ask until the entry names an existing file; an empty entry or Cancel
    //    ends the program.
    const QString prompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
    const QString title = QStringLiteral(CORVAN_PROMPT_BRAND) + GetAppTitle();
    const QString suggestion = QStringLiteral("/mnt/" CORVAN_FILE_SERVER "/ShareFile/Data.mdb");
    for (;;) {
        if (candidate.isEmpty())
            candidate = suggestion;
        const std::optional<QString> entry = Platform::AskLocation(prompt, title, candidate);
        candidate = entry ? entry->trimmed() : QString();
        if (candidate.isEmpty()) {
            Platform::EndProgram(0);
            return QString();  // only reached when a test handler lets EndProgram return
        }
        if (fileExists(candidate))
            break;
    }

    // 5. Remember the location for the next start.
    WriteSetting(kDatabasePathKey, candidate);
    return candidate;
}
