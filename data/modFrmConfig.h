#pragma once
#include <QString>
#include <optional>

// Settings of the file "UserDefault.ini" in the program folder, section "UserDefault".
inline constexpr const char *kSettingsFileName = "UserDefault.ini";
inline constexpr const char *kSettingsSection = "UserDefault";
inline constexpr int kSettingReadLimitBytes = 78;

// Reads `key`; at most 78 bytes come back, cut at a character boundary. With no
// `file` and a `defaultValue`, an empty value is replaced by the default, which
// is then written to the settings file. With an explicit `file` the default
// plays no part. Consults the disk on every call.
QString ReadSetting(const QString &key,
                    const std::optional<QString> &defaultValue = std::nullopt,
                    const std::optional<QString> &file = std::nullopt);

// Writes `value` under `key`; creates file and section on the first write. The
// outcome is not examined.
void WriteSetting(const QString &key, const QString &value,
                  const std::optional<QString> &file = std::nullopt);
