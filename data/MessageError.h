#pragma once
// The base of the program's error types: a failure that carries the text the
// user is shown. Each layer throws a type of its own (DbError for the
// database, PasswordError for hashing), so a handler can tell them apart.

#include <QByteArray>
#include <QString>
#include <exception>

class MessageError : public std::exception
{
public:
    explicit MessageError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
