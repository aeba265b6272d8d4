#pragma once
#include <QString>
#include <optional>

// Settings of the file "UserDefault.ini" in the program folder, section "UserDefault".
inline constexpr const char *kSettingsFileName = "UserDefault.ini";
inline constexpr const char *kSettingsSection = "UserDefault";

// Reads `key`, whole: a value is never cut (one too long to be read whole, see
// Ini::kLongestLine, counts as not there and is left as it is). With no
// `file` and a `defaultValue`, an empty value is replaced by the default,
// which is then written to the settings file. With an explicit `file` the
// default plays no part. Consults the disk on every call.
QString ReadSetting(const QString &key,
                    const std::optional<QString> &defaultValue = std::nullopt,
                    const std::optional<QString> &file = std::nullopt);

// The stored value of `key` (no default), or nullopt when the value stored
// there is too long to be read whole: such a value is never used cut.
std::optional<QString> ReadStoredSetting(const QString &key, const std::optional<QString> &file = std::nullopt);

// Writes `value` under `key`; creates file and section on the first write. The
// outcome is not examined.
void WriteSetting(const QString &key, const QString &value,
                  const std::optional<QString> &file = std::nullopt);

// Why `value` cannot be written under `key` and read back exactly as it is
// (too long for the settings file, a line break, blanks around it, characters
// that have no UTF-8 form), as a Chinese sentence; "" when it can.
QString SettingRefusal(const QString &key, const QString &value);
