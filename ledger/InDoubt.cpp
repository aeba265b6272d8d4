#include "ledger/InDoubt.h"

#include "data/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Atomic, so that it can be read and set from different threads.
std::atomic<int> waitSeconds{10};

QString systemReason()
{
    // Reads errno, so it must be called right after the failed system call, before anything else
    // can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString stateHome()
{
    const QString override = Platform::StateHomeOverride();
    if (!override.isEmpty())
        return override;
    // The XDG rule: a relative value is to be ignored.
    const QString given = qEnvironmentVariable("XDG_STATE_HOME");
    if (!given.isEmpty() && !QDir::isRelativePath(given))
        return given;
    const QString home = qEnvironmentVariable("HOME");
    // An empty result makes the journal path empty too, which JournalLock reports as an error.
    if (home.isEmpty() || QDir::isRelativePath(home))
        return {};
    return home + QStringLiteral("/.local/state");
}

// One field of a journal line: percent-encoded, so no tab or line break in it.
QByteArray field(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

QString unfield(const QByteArray &bytes)
{
    return QUrl::fromPercentEncoding(bytes);
}

QByteArray lineOf(const InDoubtPosting &p)
{
    return field(p.key) + '\t' + field(p.kind) + '\t' + field(p.cardID) + '\t' + QByteArray::number(p.amount.units()) +
           '\t' + field(p.when.toString(Qt::ISODate)) + '\t' + field(p.location) + '\t' + field(p.session.toText()) +
           '\n';
}

std::optional<InDoubtPosting> postingOf(const QByteArray &line)
{
    // Lines of an older program have no session: its postings are never
    // declared absent (the session cannot be fenced), only found posted.
    const QList<QByteArray> parts = line.split('\t');
    if (parts.size() != 6 && parts.size() != 7)
        return std::nullopt;
    bool number = false;
    InDoubtPosting p;
    p.key = unfield(parts.at(0));
    p.kind = unfield(parts.at(1));
    p.cardID = unfield(parts.at(2));
    p.amount = Money::fromUnits(parts.at(3).toLongLong(&number));
    p.when = QDateTime::fromString(unfield(parts.at(4)), Qt::ISODate);
    p.location = unfield(parts.at(5));
    if (parts.size() == 7)
        p.session = ServerSessionId::fromText(unfield(parts.at(6)));
    if (!number || p.key.isEmpty() || p.location.isEmpty())
        return std::nullopt;
    return p;
}

// The journal's folder, made private, and a lock on it held while this
// object lives (two programs of one account may share the journal).
class JournalLock
{
public:
    JournalLock()
    {
        const QString path = InDoubtJournalPath();
        if (path.isEmpty()) {
            m_error = QStringLiteral("没有设置用户主文件夹");
            return;
        }
        const QString folder = QFileInfo(path).path();
        QDir().mkpath(QFileInfo(folder).path());
        const QByteArray native = QFile::encodeName(folder);
        // Only this last folder is created with owner-only access; the ones above it get the
        // default mode. A folder that exists already is fine.
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
            m_error = systemReason();
            return;
        }
        // The lock sits on a file of its own because writeJournal renames a new file over the
        // journal, and a lock on the replaced file would no longer keep others out.
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
        // flock waits until another holder lets go. If it fails, the descriptor stays open until
        // the destructor closes it.
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            m_error = systemReason();
    }
    ~JournalLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // releases the lock
    }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

QList<InDoubtPosting> readJournal()
{
    QList<InDoubtPosting> postings;
    QFile file(InDoubtJournalPath());
    // A journal that does not exist yet reads as an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return postings;
    // A journal is a handful of lines; anything far larger is not ours.
    const QByteArray bytes = file.read(1 << 20);
    // The empty piece after the last line break has one part instead of six, so postingOf rejects
    // it like any malformed line.
    for (const QByteArray &line : bytes.split('\n'))
        if (const std::optional<InDoubtPosting> p = postingOf(line.trimmed()))
            postings.append(*p);
    return postings;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // One write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Replaces the journal by `postings`: a new file, flushed, renamed over the
// old one, and the folder flushed, so that a power cut leaves either journal.
QString writeJournal(const QList<InDoubtPosting> &postings)
{
    const QString path = InDoubtJournalPath();
    const QByteArray target = QFile::encodeName(path);
    // In the same folder as the journal, because rename replaces a file in one step only within
    // one file system.
    const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
    QByteArray bytes;
    for (const InDoubtPosting &p : postings)
        bytes += lineOf(p);
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return systemReason();
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Taken before close, which may overwrite errno.
    const QString why = ok ? QString() : systemReason();
    ::close(fd);
    // On failure the old journal is still in place and only the partial file is removed.
    if (!ok || ::rename(part.constData(), target.constData()) != 0) {
        const QString reason = ok ? systemReason() : why;
        ::unlink(part.constData());
        return reason;
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already succeeded here, so a folder that cannot be opened or flushed is not
    // reported as an error.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

QString kindText(const QString &kind)
{
    if (kind == QLatin1String(PostingKind::kWithdrawal))
        return QStringLiteral("取款");
    if (kind == QLatin1String(PostingKind::kTransfer))
        return QStringLiteral("转账");
    if (kind == QLatin1String(PostingKind::kDeposit))
        return QStringLiteral("存款");
    if (kind == QLatin1String(PostingKind::kPinChange))
        return QStringLiteral("修改密码");
    if (kind == QLatin1String(PostingKind::kPasswordChange))
        return QStringLiteral("修改卡密码");
    // An unknown kind is shown as it was journaled.
    return kind;
}

} // namespace

QString InDoubtJournalPath()
{
    const QString home = stateHome();
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + QStringLiteral("/corvan/in-doubt"));
}

QString JournalInDoubt(const InDoubtPosting &posting)
{
    // Held from the read to the rewrite; otherwise an entry added by another program in between
    // would be lost.
    const JournalLock lock;
    if (!lock.error().isEmpty())
        return lock.error();
    QList<InDoubtPosting> postings = readJournal();
    // Journaling the same key again counts as success and keeps the first entry.
    for (const InDoubtPosting &p : std::as_const(postings))
        if (p.key == posting.key)
            return {};
    postings.append(posting);
    return writeJournal(postings);
}

QString ForgetInDoubt(const QString &key)
{
    const JournalLock lock;
    if (!lock.error().isEmpty())
        return lock.error();
    QList<InDoubtPosting> postings = readJournal();
    const qsizetype before = postings.size();
    postings.removeIf([&](const InDoubtPosting &p) { return p.key == key; });
    // Nothing was removed, so the file is left alone.
    if (postings.size() == before)
        return {};
    return writeJournal(postings);
}

QList<InDoubtPosting> PendingInDoubt()
{
    const JournalLock lock;
    // Because the journal is replaced by a rename, a reader finds either the old list or the new
    // one, not a half-written one.
    return readJournal();
}

QList<InDoubtResolution> ResolvePendingInDoubt()
{
    QList<InDoubtResolution> resolutions;
    for (const InDoubtPosting &posting : PendingInDoubt()) {
        InDoubtResolution r{posting, LookUpPostingKeyAt(posting.location, posting.key, posting.session)};
        if (r.lookup.state != KeyLookup::State::Unreachable)
            ForgetInDoubt(posting.key);
        resolutions.append(r);
    }
    return resolutions;
}

QString InDoubtReport(const QList<InDoubtResolution> &resolutions)
{
    if (resolutions.isEmpty())
        return {};
    QString text = QStringLiteral("以下交易提交时与数据库的连接中断,当时未能确认结果:\n");
    for (const InDoubtResolution &r : resolutions) {
        const InDoubtPosting &p = r.posting;
        QString outcome;
        switch (r.lookup.state) {
        case KeyLookup::State::Posted:
            outcome = QStringLiteral("已记账");
            break;
        case KeyLookup::State::NotPosted:
            outcome = QStringLiteral("没有记账");
            break;
        case KeyLookup::State::Unreachable:
            outcome = QStringLiteral("仍无法确认,下次启动时再查");
            break;
        }
        // The amount is shown without its sign: -1000000 units print as 100. Passing all texts in
        // one arg call keeps a "%" sequence inside one of them from being taken as a placeholder.
        text += QStringLiteral("\n%1 卡号 %2 %3 %4 元:%5")
                    .arg(p.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), p.cardID, kindText(p.kind),
                         (p.amount.units() < 0 ? -p.amount : p.amount).toString(), outcome);
    }
    return text;
}

int InDoubtWaitSeconds()
{
    return waitSeconds.load();
}

void SetInDoubtWaitSeconds(int seconds)
{
    waitSeconds = seconds;
}

QString InDoubtUnknownText(const QString &key)
{
    // The text ends with the posting key, which identifies this transaction in the database.
    return QStringLiteral("与数据库服务器的连接中断,本次交易的结果暂时无法确认。\n"
                          "请不要重复这笔交易,请与银行联系核对该卡的账目。\n交易编号:%1")
        .arg(key);
}

QString InDoubtNotPostedText()
{
    return QStringLiteral("提交时与数据库服务器的连接中断;经查询,本次交易没有记账。");
}

QString InDoubtWaitCaption(int secondsLeft)
{
    return QStringLiteral("正在确认交易结果... %1秒").arg(secondsLeft);
}
