#include "data/files/modFrmConfig.h"

#include "data/files/IniFile.h"
#include "data/files/modIni.h"

namespace {

QString settingsFile(const std::optional<QString> &file)
{
    return file ? *file : GetAppFolder() + QLatin1String(kSettingsFileName);
}

bool isIniBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

std::optional<QString> ReadStoredSetting(const QString &key, const std::optional<QString> &file)
{
    bool overlong = false;
    // Bytes that are not UTF-8 become U+FFFD.
    const QString value =
        QString::fromUtf8(Ini::ReadValue(settingsFile(file), QLatin1String(kSettingsSection), key, &overlong));
    if (overlong)
        return std::nullopt;
    return value;
}

QString ReadSetting(const QString &key, const std::optional<QString> &defaultValue,
                    const std::optional<QString> &file)
{
    const std::optional<QString> stored = ReadStoredSetting(key, file);
    const QString value = stored.value_or(QString());
    if (!file && defaultValue && value.isEmpty()) {
        // A value too long to be read is not replaced behind the user's back.
        if (stored)
            WriteSetting(key, *defaultValue);
        return *defaultValue;
    }
    return value;
}

void WriteSetting(const QString &key, const QString &value, const std::optional<QString> &file)
{
    // The outcome is not examined: a failed write shows up as a missing value
    // at the next read.
    (void)Ini::WriteValue(settingsFile(file), QLatin1String(kSettingsSection), key, value);
}

QString SettingRefusal(const QString &key, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (QString::fromUtf8(utf8) != value)
        return QStringLiteral("其中有无法保存的字符。");
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return QStringLiteral("其中不能有换行。");
    if (!value.isEmpty() && (isIniBlank(value.front()) || isIniBlank(value.back())))
        return QStringLiteral("前后不能有空格。");
    const qsizetype longest = Ini::LongestValueBytes(key);
    if (utf8.size() > longest)
        return QStringLiteral("它有 %1 字节，设置文件最多能完整保存 %2 字节。").arg(utf8.size()).arg(longest);
    return {};
}
