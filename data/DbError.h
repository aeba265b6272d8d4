#pragma once
#include <QString>
#include <exception>

// The one error type of the data layer. Every failed database operation throws
// it; window handlers catch it (ui: RunGuarded) and report it in one message box.
class DbError final : public std::exception
{
public:
    explicit DbError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
