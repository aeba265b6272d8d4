#include "data/keys/Password.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace {

// argon2id at these costs takes a few tens of milliseconds per verification,
// well inside the login's budget, and still makes guessing a stolen table slow.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

void ensureSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw PasswordError(QStringLiteral("无法初始化密码库"));
    });
}

} // namespace

bool IsPasswordHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2"));
}

QString HashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()), kOpsLimit, kMemLimit) != 0)
        throw PasswordError(QStringLiteral("密码无法加密保存(内存不足)"));
    return QString::fromLatin1(hash);
}

bool VerifyPassword(const QString &storedHash, const QString &password)
{
    // Anything but a hash string (an empty value, a password left in the clear
    // by an old installation) never matches and is never compared as text.
    if (!IsPasswordHash(storedHash))
        return false;
    const QByteArray stored = storedHash.toLatin1();
    if (stored.size() >= qsizetype(crypto_pwhash_STRBYTES) || std::memchr(stored.constData(), 0, stored.size()))
        return false;
    ensureSodium();
    char buffer[crypto_pwhash_STRBYTES] = {};
    std::memcpy(buffer, stored.constData(), std::size_t(stored.size()));
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(buffer, utf8.constData(), quint64(utf8.size())) == 0;
}
