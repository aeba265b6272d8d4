#include "data/modFrmConfig.h"

#include "data/IniFile.h"
#include "data/modIni.h"

namespace {

QString settingsFile(const std::optional<QString> &file)
{
    return file ? *file : GetAppFolder() + QLatin1String(kSettingsFileName);
}

} // namespace

QString ReadSetting(const QString &key, const std::optional<QString> &defaultValue,
                    const std::optional<QString> &file)
{
    const QByteArray stored = Ini::ReadValue(settingsFile(file), QLatin1String(kSettingsSection), key);
    // The value comes back through a fixed buffer of 78 bytes; a longer value is
    // cut, but never in the middle of a character. Bytes that are not UTF-8
    // become U+FFFD.
    const QString value = QString::fromUtf8(Ini::CutAtCharBoundary(stored, kSettingReadLimitBytes));
    if (!file && defaultValue && value.isEmpty()) {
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
