#pragma once
// A small INI reader/writer of our own (there are no profile-string functions on
// this platform). Files are text in the locale's encoding (UTF-8); lines are
// "[section]" or "key=value"; other lines are kept as they are when writing.
// Tolerates garbage lines, invalid UTF-8, CRLF line ends and a missing final newline.
// A file with a UTF-16 byte order mark is read as UTF-16 and never written.

#include <QByteArray>
#include <QString>

namespace Ini {

// A line longer than this is not read whole (only its beginning is looked at).
inline constexpr qsizetype kLongestLine = 64 * 1024;

// The raw bytes of `key` in `section`, or an empty array when the file, the
// section or the key is missing. Section and key names match without regard
// to ASCII letter case, as the profile-string functions do. The file is read a
// piece at a time up to the first match, never whole. A value on a line too
// long to be read whole is never returned cut: the result is then empty and
// `overlong` (when given) true.
QByteArray ReadValue(const QString &file, const QString &section, const QString &key, bool *overlong = nullptr);

// The most bytes of UTF-8 that WriteValue stores under `key` (so that
// ReadValue gives them back whole).
qsizetype LongestValueBytes(const QString &key);

// Parses INI text from memory (the same rules as ReadValue for a file in the
// narrow encoding; used by the fuzzer).
QByteArray ReadValueFromText(const QByteArray &text, const QString &section, const QString &key);

// Writes `value` (UTF-8) under `key` in `section`, replacing an existing value or
// adding the key; creates the file and the section when missing. Every other
// line of the file is kept byte for byte. A new file is private (PrivateFile.h).
// Returns false when the file cannot be written, or is UTF-16, or the value is
// longer than LongestValueBytes(key) (callers ignore it).
bool WriteValue(const QString &file, const QString &section, const QString &key, const QString &value);

} // namespace Ini
