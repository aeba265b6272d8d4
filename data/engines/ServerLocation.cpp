#include "data/engines/ServerLocation.h"

#include "data/engines/DatabaseEngine.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <libpq-fe.h>

#include <optional>

// The URI is split here, not by QUrl (which knows one host per URI) nor by
// libpq (whose messages quote the whole text, a password included), along
// libpq's own rules, so that what the driver is handed is what libpq would
// have made of the URI:
//  - the user part ends at the last "@" before the first "/" or "?"; a ":" in
//    it starts a password;
//  - hosts are separated by ",", each a name or a bracketed IPv6 address with
//    an optional ":port";
//  - the path is the database name; parameters are "keyword=value" pairs
//    joined by "&", keywords of libpq only, where host= and port= replace
//    what the authority part gave (as libpq's later keywords do) and ssl=true
//    stands for sslmode=require;
//  - every part is percent-decoded; %00 is refused.

namespace {

const QString kPasswordRefusal =
    QStringLiteral("数据库地址中含有密码（这里不显示它）。请把密码放在 ~/.pgpass（或 PGPASSFILE）、服务文件或 "
                   "PGPASSWORD 中，地址里只写用户名。");
const QString kMalformed = QStringLiteral("数据库地址的格式不正确：");

// libpq quoting of one connection-string value.
QString quoted(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool isSecretKeyword(const QString &key)
{
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0
           || key.compare(QLatin1String("sslpassword"), Qt::CaseInsensitive) == 0;
}

// Every keyword this libpq knows.
const QSet<QString> &libpqKeywords()
{
    static const QSet<QString> keywords = [] {
        QSet<QString> names;
        char *error = nullptr;
        if (PQconninfoOption *options = PQconninfoParse("", &error)) {
            for (const PQconninfoOption *o = options; o->keyword; ++o)
                names.insert(QString::fromLatin1(o->keyword));
            PQconninfoFree(options);
        }
        PQfreemem(error);
        return names;
    }();
    return keywords;
}

bool hexDigit(char c, int &value)
{
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return false;
    return true;
}

// Percent-decoding as libpq does it; nullopt for a bad escape, %00 or bytes
// that are not UTF-8.
std::optional<QString> decoded(QStringView part)
{
    const QByteArray bytes = part.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '%') {
            out += bytes.at(i);
            continue;
        }
        int high = 0;
        int low = 0;
        if (i + 2 >= bytes.size() || !hexDigit(bytes.at(i + 1), high) || !hexDigit(bytes.at(i + 2), low))
            return std::nullopt;
        const char byte = char(high * 16 + low);
        if (byte == '\0')
            return std::nullopt;
        out += byte;
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(out);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// Characters that would change how a shown URI splits are percent-encoded;
// everything else (Chinese names too) is shown as it is.
QString encodedPart(const QString &text, const QString &keep = {})
{
    static const QString reserved = QStringLiteral("%/?@,:&=#[] ");
    QString out;
    for (const QChar c : text) {
        if ((reserved.contains(c) && !keep.contains(c)) || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            for (const char byte : QString(c).toUtf8())
                out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// The text as typed with whatever may be a password replaced by "***": all
// between the first ":" after the scheme and the last "@" (a password may
// hold "/", "?" or "@"; a text refused for another reason may so lose a
// little more than its password), and the value of a password keyword
// (however its keyword is encoded or spelt).
QString redacted(const QString &text)
{
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return text;
    const qsizetype start = schemeEnd + 3;
    QString rest = text.mid(start);
    qsizetype afterUser = 0;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const qsizetype colon = rest.left(at).indexOf(QLatin1Char(':'));
        if (colon >= 0)
            rest = rest.left(colon + 1) + QStringLiteral("***") + rest.mid(at);
        afterUser = rest.lastIndexOf(QLatin1Char('@'));
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'), afterUser);
    if (question >= 0) {
        QStringList pairs = rest.mid(question + 1).split(QLatin1Char('&'));
        for (QString &pair : pairs) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = decoded(QStringView(pair).left(eq)).value_or(QString());
            // A keyword that cannot even be read may be anything.
            if (key.isEmpty() || isSecretKeyword(key.trimmed()))
                pair = pair.left(eq + 1) + QStringLiteral("***");
        }
        rest = rest.left(question + 1) + pairs.join(QLatin1Char('&'));
    }
    return text.left(start) + rest;
}

bool validPort(const QString &port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    return port.isEmpty() || (digits.match(port).hasMatch() && port.toInt() >= 1 && port.toInt() <= 65535);
}

bool hasDriverSeparator(const QString &value)
{
    // The driver turns ";" into blanks between options.
    return value.contains(QLatin1Char(';')) || value.contains(QChar(0));
}

// The host and port lists of a location's authority ("h1:p1,[::1]:p2"),
// split as libpq splits them: an error text, or "" when they parse.
QString parseAuthorityHosts(const QString &authority, QStringList &hostNames, QStringList &ports)
{
    if (authority.isEmpty())
        return {};
    bool anyPort = false;
    for (const QString &piece : authority.split(QLatin1Char(','))) {
        QString name;
        QString port;
        if (piece.startsWith(QLatin1Char('['))) {
            const qsizetype close = piece.indexOf(QLatin1Char(']'));
            if (close < 0)
                return kMalformed + QStringLiteral("IPv6 地址缺少“]”。");
            name = piece.mid(1, close - 1);
            const QString after = piece.mid(close + 1);
            if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
                return kMalformed + QStringLiteral("IPv6 地址的“]”后面只能是“:端口”。");
            if (name.isEmpty())
                return kMalformed + QStringLiteral("IPv6 地址为空。");
            port = after.mid(1);
            anyPort = anyPort || after.startsWith(QLatin1Char(':'));
        } else {
            const qsizetype colon = piece.indexOf(QLatin1Char(':'));
            name = colon < 0 ? piece : piece.left(colon);
            port = colon < 0 ? QString() : piece.mid(colon + 1);
            anyPort = anyPort || colon >= 0;
        }
        const std::optional<QString> host = decoded(name);
        if (!host)
            return kMalformed + QStringLiteral("主机名中有无效的 % 转义。");
        hostNames.append(*host);
        ports.append(port);
    }
    if (!anyPort)
        ports.clear();
    return {};
}

// The query's "name=value" options: host, port, user and dbname go where the
// authority's would, the rest into the options. An error text, or "".
QString parseQueryOptions(const QString &query, ServerLocation &location, QStringList &hostNames, QStringList &ports)
{
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0 || pair.indexOf(QLatin1Char('='), eq + 1) >= 0)
            return kMalformed + QStringLiteral("每个参数都应写成“名称=值”（值中的“=”写作 %3D）。");
        const std::optional<QString> key = decoded(QStringView(pair).left(eq));
        std::optional<QString> value = decoded(QStringView(pair).mid(eq + 1));
        if (key && isSecretKeyword(*key))
            return kPasswordRefusal;
        if (!key || !value)
            return kMalformed + QStringLiteral("参数中有无效的 % 转义。");
        QString keyword = *key;
        if (keyword == QLatin1String("ssl") && *value == QLatin1String("true")) {
            keyword = QStringLiteral("sslmode");
            value = QStringLiteral("require");
        }
        static const QRegularExpression plainKeyword(QStringLiteral("^[a-z_][a-z0-9_]{0,39}$"));
        if (!libpqKeywords().contains(keyword)) {
            return plainKeyword.match(keyword).hasMatch()
                ? QStringLiteral("数据库地址中的参数“%1”不是有效的连接参数。").arg(keyword)
                : QStringLiteral("数据库地址中有一个参数不是有效的连接参数。");
        }
        if (hasDriverSeparator(*value))
            return QStringLiteral("数据库地址中参数“%1”的值含有不允许的字符。").arg(keyword);
        if (keyword == QLatin1String("host")) {
            hostNames = value->split(QLatin1Char(','));
        } else if (keyword == QLatin1String("port")) {
            ports = value->split(QLatin1Char(','));
        } else if (keyword == QLatin1String("user")) {
            location.user = *value;
        } else if (keyword == QLatin1String("dbname")) {
            location.database = *value;
        } else {
            // As in libpq, a keyword given twice counts with its last value.
            bool replaced = false;
            for (auto &option : location.options) {
                if (option.first == keyword) {
                    option.second = *value;
                    replaced = true;
                }
            }
            if (!replaced)
                location.options.append({keyword, *value});
        }
    }
    return {};
}

// The hosts paired with their ports (one port for all, or one each): an
// error text, or "".
QString joinHosts(ServerLocation &location, QStringList hostNames, const QStringList &ports)
{
    for (const QString &port : std::as_const(ports)) {
        if (!validPort(port))
            return QStringLiteral("数据库地址中的端口号不正确（应为 1 到 65535 的数字）。");
    }
    if (hostNames.size() == 1 && hostNames.constFirst().isEmpty() && ports.size() <= 1)
        hostNames.clear();   // "postgresql:///db" and "host=": libpq's default
    const qsizetype hostCount = qMax<qsizetype>(hostNames.size(), 1);
    if (ports.size() > 1 && ports.size() != hostCount)
        return QStringLiteral("数据库地址中端口号的个数（%1）与服务器的个数（%2）不一致。")
            .arg(ports.size())
            .arg(hostCount);
    for (qsizetype i = 0; i < hostNames.size(); ++i) {
        const QString &name = hostNames.at(i);
        if (name.isEmpty())
            return QStringLiteral("数据库地址中有一个服务器的名称为空。");
        if (hasDriverSeparator(name))
            return QStringLiteral("数据库地址中的服务器名称含有不允许的字符。");
        location.hosts.append({name, ports.size() > 1 ? ports.at(i) : ports.value(0)});
    }
    if (hostNames.isEmpty() && !ports.value(0).isEmpty())
        location.hosts.append({QString(), ports.constFirst()});
    return {};
}

// What the driver will hand libpq must parse there as well: an error text,
// or "".
QString checkWithLibpq(const ServerLocation &location)
{
    QString conninfo = location.driverOptions();
    conninfo.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (location.hosts.size() == 1) {
        conninfo += QStringLiteral(" host=") + quoted(location.driverHost());
        if (location.driverPort() >= 0)
            conninfo += QStringLiteral(" port=") + quoted(QString::number(location.driverPort()));
    }
    if (!location.user.isEmpty())
        conninfo += QStringLiteral(" user=") + quoted(location.user);
    if (!location.database.isEmpty())
        conninfo += QStringLiteral(" dbname=") + quoted(location.database);
    char *error = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!parsed)
        return kMalformed + QStringLiteral("连接参数无法解析。");
    PQconninfoFree(parsed);
    return {};
}

} // namespace

QString ServerLocation::driverHost() const
{
    return hosts.size() == 1 ? hosts.constFirst().name : QString();
}

int ServerLocation::driverPort() const
{
    return hosts.size() == 1 && !hosts.constFirst().port.isEmpty() ? hosts.constFirst().port.toInt() : -1;
}

QString ServerLocation::driverOptions() const
{
    QStringList parts;
    if (hosts.size() > 1) {
        QStringList names;
        QStringList ports;
        bool anyPort = false;
        for (const Host &host : hosts) {
            names.append(host.name);
            ports.append(host.port);
            anyPort = anyPort || !host.port.isEmpty();
        }
        parts.append(QStringLiteral("host=") + quoted(names.join(QLatin1Char(','))));
        if (anyPort)
            parts.append(QStringLiteral("port=") + quoted(ports.join(QLatin1Char(','))));
    }
    for (const auto &[key, value] : options)
        parts.append(key + QLatin1Char('=') + quoted(value));
    return parts.join(QLatin1Char(';'));
}

QString ServerLocation::display() const
{
    if (!error.isEmpty())
        return m_redacted;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += encodedPart(user) + QLatin1Char('@');
    QStringList shown;
    for (const Host &host : hosts) {
        QString name = host.name.contains(QLatin1Char(':'))
            ? QLatin1Char('[') + encodedPart(host.name, QStringLiteral(":")) + QLatin1Char(']')
            : encodedPart(host.name);
        if (!host.port.isEmpty())
            name += QLatin1Char(':') + host.port;
        shown.append(name);
    }
    text += shown.join(QLatin1Char(',')) + QLatin1Char('/') + encodedPart(database);
    QStringList pairs;
    for (const auto &[key, value] : options)
        pairs.append(key + QLatin1Char('=') + encodedPart(value));
    if (!pairs.isEmpty())
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    return text;
}

ServerLocation ParseServerLocation(const QString &text)
{
    ServerLocation location;
    const QString trimmed = text.trimmed();
    location.m_redacted = redacted(trimmed);
    const auto refuse = [&location](const QString &why) {
        location.error = why;
        location.hosts.clear();
        location.options.clear();
        location.user.clear();
        location.database.clear();
        return location;
    };

    static const QRegularExpression scheme(QStringLiteral("^postgres(ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch schemeMatch = scheme.match(trimmed);
    if (!schemeMatch.hasMatch())
        return refuse(QStringLiteral("数据库位置不是 postgresql:// 形式的地址。"));
    const QString rest = trimmed.mid(schemeMatch.capturedLength());

    static const QRegularExpression authorityEnd(QStringLiteral("[/?]"));
    qsizetype end = rest.indexOf(authorityEnd);
    if (end < 0)
        end = rest.size();
    QString authority = rest.left(end);
    QString tail = rest.mid(end);

    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userPart = authority.left(at);
        if (userPart.contains(QLatin1Char(':')))
            return refuse(kPasswordRefusal);
        const std::optional<QString> user = decoded(userPart);
        if (!user)
            return refuse(kMalformed + QStringLiteral("用户名中有无效的 % 转义。"));
        location.user = *user;
        authority = authority.mid(at + 1);
    }

    // The two lists libpq keeps (host and port keywords), put together at the end.
    QStringList hostNames;
    QStringList ports;
    if (const QString why = parseAuthorityHosts(authority, hostNames, ports); !why.isEmpty())
        return refuse(why);

    if (tail.startsWith(QLatin1Char('/'))) {
        const qsizetype question = tail.indexOf(QLatin1Char('?'));
        const QString path = question < 0 ? tail.mid(1) : tail.mid(1, question - 1);
        tail = question < 0 ? QString() : tail.mid(question);
        const std::optional<QString> database = decoded(path);
        if (!database)
            return refuse(kMalformed + QStringLiteral("数据库名称中有无效的 % 转义。"));
        if (database->contains(QLatin1Char('/')))
            return refuse(QStringLiteral("数据库地址只能指定一个数据库名称。"));
        location.database = *database;
    }

    if (tail.startsWith(QLatin1Char('?'))) {
        if (const QString why = parseQueryOptions(tail.mid(1), location, hostNames, ports); !why.isEmpty())
            return refuse(why);
    }
    if (const QString why = joinHosts(location, hostNames, ports); !why.isEmpty())
        return refuse(why);
    if (const QString why = checkWithLibpq(location); !why.isEmpty())
        return refuse(why);
    return location;
}

QString DisplayLocation(const QString &location)
{
    return EngineFor(location).displayLocation(location);
}

QString ReadOnlyServerRefusal(const QString &server, bool inRecovery)
{
    if (inRecovery)
        return QStringLiteral("数据库服务器 %1 是只读的备用服务器（正在恢复），不能在上面记账。请在数据库位置中写上主服务器；"
                              "列出几台服务器时加上 target_session_attrs=read-write，由连接程序找出主服务器。")
            .arg(server);
    return QStringLiteral("数据库服务器 %1 只允许读取（default_transaction_read_only），不能在上面记账。").arg(server);
}
