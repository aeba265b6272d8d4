#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

// A statement or printout that could not be written or shown (a full disk, a
// folder that is not the user's own, no program to show it). Not a database
// failure: the windows show its message as it is (ui: ExportAndReport).
class SpreadsheetError final : public std::exception
{
public:
    explicit SpreadsheetError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
