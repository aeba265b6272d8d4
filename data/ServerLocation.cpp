/*
 * Splits a typed PostgreSQL address into connection fields, and turns those fields back into
 * driver options or message text. ParseServerLocation checks the scheme, the URL syntax and then
 * passwords before it fills any field, and returns at the first problem. Fields read before a
 * later problem stay filled, so callers must look at error first.
 */
#include "data/ServerLocation.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// libpq quoting of one connection-string value.
QString quoted(const QString &value)
{
    QString text = value;
    // Backslashes are doubled first; in the other order the one added before a quote would be
    // doubled too. The value it's becomes 'it\'s'.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool isSecretKeyword(const QString &key)
{
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

// "user:secret@" (an empty secret too) in the authority part of the URI.
bool hasUserInfoPassword(const QString &uri)
{
    QString authority = uri.section(QStringLiteral("://"), 1);
    // Cut at the end of the authority, so that "@" or ":" in a path or parameter does not count.
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    // A colon before the last "@" belongs to the user part, one after it to the port: "u:@h:5432"
    // is caught, "u@h:5432" is not.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    return at >= 0 && authority.left(at).contains(QLatin1Char(':'));
}

} // namespace

QString ServerLocation::driverOptions() const
{
    QStringList parts;
    for (const auto &[key, value] : options)
        parts.append(key + QLatin1Char('=') + quoted(value));
    // The driver turns ";" into blanks between options.
    return parts.join(QLatin1Char(';'));
}

QString ServerLocation::display() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    // A socket folder is percent-encoded so that its slashes do not read as the path: /run/pg
    // shows as %2Frun%2Fpg.
    text += host.contains(QLatin1Char('/')) ? QString::fromUtf8(QUrl::toPercentEncoding(host)) : host;
    if (port >= 0)
        text += QLatin1Char(':') + QString::number(port);
    text += QLatin1Char('/') + database;
    return text;
}

ServerLocation ParseServerLocation(const QString &text)
{
    ServerLocation location;
    const QString trimmed = text.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^postgres(ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!scheme.match(trimmed).hasMatch()) {
        location.error = QStringLiteral("数据库位置不是 postgresql:// 形式的地址。");
        return location;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        location.error = QStringLiteral("数据库地址的格式不正确：%1").arg(url.errorString());
        return location;
    }
    // QUrl gives an empty password for both "u@" and "u:@", so the text itself is searched as
    // well.
    if (!url.password().isEmpty() || hasUserInfoPassword(trimmed)) {
        location.error = QStringLiteral("数据库地址中不能写密码。请把密码放在 ~/.pgpass（或 PGPASSFILE）、"
                                        "服务文件或 PGPASSWORD 中，地址里只写用户名。");
        return location;
    }
    location.user = url.userName(QUrl::FullyDecoded);
    location.host = url.host(QUrl::FullyDecoded);
    location.port = url.port(-1);
    QString path = url.path(QUrl::FullyDecoded);
    // "/shop" becomes "shop"; a slash still left after that is refused below.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.contains(QLatin1Char('/'))) {
        location.error = QStringLiteral("数据库地址只能指定一个数据库名称。");
        return location;
    }
    location.database = path;

    // Keys go unquoted into driverOptions, so "=", ";" and quotes must not get through here.
    static const QRegularExpression keyword(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // host, port, user and dbname fill only a field that is still unset; given again, they join
    // the options like other keywords.
    for (const auto &[key, value] : items) {
        if (isSecretKeyword(key)) {
            location.error = QStringLiteral("数据库地址中不能写密码。请把密码放在 ~/.pgpass（或 PGPASSFILE）、"
                                            "服务文件或 PGPASSWORD 中，地址里只写用户名。");
            return location;
        }
        if (!keyword.match(key).hasMatch()) {
            location.error = QStringLiteral("数据库地址中的参数“%1”不是有效的连接参数。").arg(key);
            return location;
        }
        // The driver would replace ";" even inside a quoted value, and a null character would end
        // the C string libpq reads.
        if (value.contains(QLatin1Char(';')) || value.contains(QChar(0))) {
            location.error = QStringLiteral("数据库地址中参数“%1”的值含有不允许的字符。").arg(key);
            return location;
        }
        // The usual fields may also come as parameters (a socket folder as host=).
        if (key == QLatin1String("host") && location.host.isEmpty())
            location.host = value;
        else if (key == QLatin1String("port") && location.port < 0)
            location.port = value.toInt();
        else if (key == QLatin1String("user") && location.user.isEmpty())
            location.user = value;
        else if (key == QLatin1String("dbname") && location.database.isEmpty())
            location.database = value;
        else
            location.options.append({key, value});
    }
    return location;
}
